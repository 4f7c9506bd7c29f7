// The device monitor: a thread that looks at the server's default capture device whenever the
// server tells of a change (of the server's defaults or of a source) or the connection to it is
// lost, and makes the capture stream follow a change: a recording under way is stopped (its audio
// dropped) and the stream reopens at the next start; without a recording the stream is closed.
// Every change is reported to the front end as "device-switched-successfully" {"restart": bool}.
// Between changes the thread sleeps; only while no server can be reached does it try again every
// 2 seconds.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "audio/audio_sinks.hpp"

namespace murmurpad::audio {

inline constexpr std::string_view kDeviceMonitorTarget = "murmurpad_audio::device_monitor";

// Starts the monitor unless one runs; the sink of a running monitor stays.
void start_device_monitor(std::shared_ptr<AudioEventSink> event_sink);
// Stops the monitor and waits for its thread.
void stop_device_monitor();
bool device_monitor_running();

// Brings the capture stream onto a new device choice; answers a message for the user.
boost::asio::awaitable<std::string> apply_input_device_change();

// What a change of the default device does to the capture stream; true when a recording was
// stopped (the stream then reopens at the next recording start).
bool handle_input_device_change();

}  // namespace murmurpad::audio
