// The few calls of start-up, its tasks and the exit into the subsystems that a test or the
// headless driver replaces; start-up calls every other subsystem directly. The application
// module fills every seam (app/app_startup_seams.hpp), the desktop and the headless driver add
// the permissions tab, and start-up refuses a table with an empty seam.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "core/host_dirs.hpp"
#include "platform/platform_permissions.hpp"
#include "runtime/result.hpp"
#include "telemetry/event_emitter.hpp"

namespace murmurpad::app {

namespace asio = boost::asio;

struct StartupSeams {
  struct Audio {
    // The start-up task tests see whether the device listener starts.
    std::function<void()> start_device_monitor;
  };
  struct Sessions {
    // The session pool with its subscribers (mute counter, interface, transcriber), the pool's
    // recording sink for the capture stream, and the commands over them. The application test
    // host wraps it to empty the result pipeline's style lookup afterwards.
    std::function<void(const core::AppState&)> init_session_pool;
    // The start-up task tests answer these for the tray refresh of unlocked achievements.
    std::function<bool()> is_recording_active;
    std::function<bool()> any_session_processing;
  };
  struct Transcription {
    // The application test host puts in a slow shut-down to check the exit's bounded wait.
    std::function<asio::awaitable<Result<>>()> shutdown;
  };
  struct Output {
    // Announces the permission status, shows the main window on its permissions tab. A window of
    // the toolkit: the desktop fills it, the headless driver its windowless refusal, and the
    // start-up task tests count the calls.
    std::function<Result<>(platform::PermissionStatus microphone, bool accessibility_trusted)>
        show_permissions_tab;
  };
  struct Tray {
    // The start-up task tests count the tray refreshes.
    std::function<void(bool recording, bool force)> schedule_menu_update;
    std::function<void(bool recording, bool processing)> schedule_icon_update;
  };
  struct History {
    // Fills the history manager slot with the host's directories and its event emitter. The
    // application test host leaves it empty to check that start-up refuses the table.
    std::function<void(std::shared_ptr<const core::HostDirs>,
                       std::shared_ptr<telemetry::EventEmitter>)>
        install_manager;
  };

  Audio audio;
  Sessions sessions;
  Transcription transcription;
  Output output;
  Tray tray;
  History history;
};

// The names ("audio.start_device_monitor", …) of the seams left empty, in table order.
std::vector<std::string> missing_seams(const StartupSeams& seams);

// Fails with "Entry points not installed: <names>" when any seam is empty: a start-up with a
// subsystem left out stops before a user reaches it.
Result<> check_startup_seams(const StartupSeams& seams);

}  // namespace murmurpad::app
