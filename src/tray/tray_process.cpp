/*
 * Connects the tray's data and pictures to the running application. Two tray instances, speech and
 * shell, send requests for the icon, the title and the menu, and all of them end at the one status
 * item "main". Icon and title requests go straight to the main thread, while a menu is first built
 * on the blocking pool and then installed there. set_tray_host has to supply the application state
 * before a rebuild can produce a menu; until then the item keeps the one from create_tray.
 */
#include "tray/tray_process.hpp"

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "frontend/window_icon.hpp"
#include "host/app_exiting.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"
#include "sessions/session_pool.hpp"
#include "tray/recent_native_menus.hpp"
#include "tray/tray_desktop.hpp"

namespace murmurpad::tray {
namespace {

// How many replaced native menus each slot set keeps alive; the fourth pushes out the oldest.
constexpr std::size_t kStaleMenus = 3;

struct TrayHost {
  std::mutex mutex;
  std::optional<core::AppState> state;
  std::shared_ptr<TrayServices> services;
};

TrayHost& host() {
  static TrayHost value;
  return value;
}

// Returns a copy, so the lock is not held while the caller reads files or draws with the state.
std::optional<core::AppState> host_state() {
  std::lock_guard lock(host().mutex);
  return host().state;
}

void on_menu_choice(std::string id) {
  // The actions are gathered anew at each choice, so a menu made before set_tray_host still acts
  // on the state and services set since.
  handle_tray_menu_event(tray_actions(), id);
}

// Menu rebuilds of one tray instance. The menu's inputs come from settings and key files, so it is
// built on the blocking pool and only installed on the main thread; requests made while a build
// runs wait for it and are served by one more build, with the latest recording flag.
struct MenuRebuilds {
  std::mutex mutex;
  bool building = false;
  std::optional<bool> recording;  // a request not yet served
  bool force = false;             // one of those requests asked to clear the menu first
};

// Each kind has its own queue, so a build for one kind does not hold back a request of the other.
MenuRebuilds& menu_rebuilds(TrayInstanceKind kind) {
  static MenuRebuilds speech;
  static MenuRebuilds shell;
  return kind == TrayInstanceKind::Shell ? shell : speech;
}

std::optional<TrayMenu> read_tray_menu(bool recording) {
  const std::optional<core::AppState> state = host_state();
  if (!state) return std::nullopt;
  return build_tray_menu(read_tray_menu_inputs(*state, recording));
}

// Main thread: the menu last set on the status item by a rebuild; none after start-up's menu.
std::optional<TrayMenu>& shown_menu() {
  static std::optional<TrayMenu> menu;
  return menu;
}

// Main thread: the state the item's title last told.
TrayState& shown_title_state() {
  static TrayState state = TrayState::Ready;
  return state;
}

// Main thread. Never destroyed: its native menus must not outlive the toolkit at exit.
RecentNativeMenus& recent_native_menus() {
  static RecentNativeMenus* const menus = new RecentNativeMenus();
  return *menus;
}

// A native menu takes the main thread for milliseconds, so a rebuild that comes to the menu the
// item already shows leaves it in place, and one that comes back to one of the last two menus
// installs that one's native menu again (a forced one clears the menu and makes it anew).
void install_built_menu(TrayInstanceKind kind, TrayMenu menu, bool force) {
  // Looked up at installation and not carried along from the request, since the build ran
  // elsewhere in between.
  StatusItem* item = tray_desktop().find_status_item("main");
  if (!item) return;
  // Compares the whole tree, including enabled states, marks and access keys, so any visible
  // difference leads to an installation.
  if (force || shown_menu() != menu) {
    if (force) install_tray_menu(menu_slots(kind), *item, nullptr);
    NativeMenuRef native = recent_native_menus().menu_for(menu, force, [](const TrayMenu& entries) {
      return tray_desktop().make_native_menu(entries, on_menu_choice);
    });
    install_tray_menu(menu_slots(kind), *item, std::move(native));
    shown_menu() = std::move(menu);
  }
  // Set even when the menu stays: the title is translated here, so it follows a change of
  // interface language that left the tray state as it was.
  item->set_tooltip(tray_title_for(shown_title_state(), core::current_ui_language()));
}

// Serves requests until none is left, with at most one such loop for each kind. The lock covers
// only taking a request, never the build, so new requests can be filed meanwhile.
asio::awaitable<void> run_menu_rebuilds(TrayInstanceKind kind) {
  MenuRebuilds& rebuilds = menu_rebuilds(kind);
  for (;;) {
    bool recording = false;
    bool force = false;
    {
      std::lock_guard lock(rebuilds.mutex);
      // Looking for a request and clearing `building` happen under one lock. A request filed just
      // after finds false and starts a new loop; with two separate locks it could fall in between
      // and never be served.
      if (!rebuilds.recording) {
        rebuilds.building = false;
        co_return;
      }
      recording = *rebuilds.recording;
      force = rebuilds.force;
      rebuilds.recording.reset();
      rebuilds.force = false;
    }
    auto read = [recording] { return read_tray_menu(recording); };
    Result<std::optional<TrayMenu>> menu = co_await runtime::run_blocking(std::move(read));
    // A failed build, or one made before the application state was set, installs nothing; the loop
    // goes on to see whether another request has come.
    if (!menu || !*menu) continue;
    runtime::run_on_main([kind, force, menu = std::move(**menu)]() mutable {
      install_built_menu(kind, std::move(menu), force);
    });
  }
}

void request_tray_menu(TrayInstanceKind kind, bool recording, bool force) {
  MenuRebuilds& rebuilds = menu_rebuilds(kind);
  {
    std::lock_guard lock(rebuilds.mutex);
    rebuilds.recording = recording;
    // The recording flag is overwritten but force adds up: a forced request with true followed by
    // a plain one with false leads to one build, for false and forced.
    rebuilds.force = rebuilds.force || force;
    if (rebuilds.building) return;
    rebuilds.building = true;
  }
  // Started after the lock is released, as the loop's first step is to take the same mutex.
  runtime::spawn_detached(runtime::global().executor(), run_menu_rebuilds(kind));
}

std::shared_ptr<TrayInstance> make_instance(TrayInstanceKind kind) {
  return TrayInstance::create(TrayInstanceOptions{
      .kind = kind,
      .clock = &runtime::real_clock(),
      .executor = runtime::global().executor(),
      .sessions = {
          .any_recording = [] { return sessions::global_session_pool().has_recording_session(); },
          .any_processing =
              [] {
                return sessions::global_session_pool().any_in_state(
                    sessions::SessionState::Processing);
              }},
      .requests = {
          .icon =
              [](TrayIconRequest request) {
                runtime::run_on_main([request] { redraw_tray_icon(request); });
              },
          .tooltip =
              [](TrayState state) { runtime::run_on_main([state] { apply_tray_tooltip(state); }); },
          .menu = [kind](bool recording,
                         bool force) { request_tray_menu(kind, recording, force); }},
      .exiting = host::app_exiting});
}

// The first call creates both instances, whichever kind is asked for; they then live until the
// process ends.
std::shared_ptr<TrayInstance>& instance(TrayInstanceKind kind) {
  static std::shared_ptr<TrayInstance> speech = make_instance(TrayInstanceKind::Speech);
  static std::shared_ptr<TrayInstance> shell = make_instance(TrayInstanceKind::Shell);
  return kind == TrayInstanceKind::Shell ? shell : speech;
}

bool monochrome_icon() {
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  // Without a configuration directory or a readable setting the icon stays in colour.
  return dir && core::read_boolean_setting(*dir, core::BooleanSetting::monochrome_tray_icon)
                    .value_or(false);
}

std::optional<TrayImage> application_icon() {
  static const frontend::WindowIcon icon = frontend::default_window_icon();
  // Turns an icon without pixels into none, which makes choose_tray_picture draw the figure
  // instead.
  if (icon.rgba.empty()) return std::nullopt;
  return icon;
}

}  // namespace

void install_tray_menu(TrayMenuSlots& slots, StatusItem& item, NativeMenuRef menu) {
  std::lock_guard active(slots.active_mutex);
  // Takes the old menu out before the new one goes in. After a forced rebuild has installed null
  // there is nothing to retire, so null never enters the stale list. The active lock is taken
  // before the stale one; other code that needs both must keep this order.
  if (NativeMenuRef replaced = std::exchange(slots.active, nullptr)) {
    std::lock_guard stale(slots.stale_mutex);
    // The replaced menu is held on to, not released at once, and goes only after three more have
    // been replaced.
    slots.stale.push_back(std::move(replaced));
    while (slots.stale.size() > kStaleMenus) slots.stale.pop_front();
  }
  // Keeps a reference of its own before the menu is moved into the status item, so the slot still
  // holds it if set_menu fails.
  slots.active = menu;
  if (Result<> set = item.set_menu(std::move(menu)); !set) {
    log::warn(kShellTrayTarget, "Failed to set tray menu: " + set.error());
  }
}

void set_tray_host(core::AppState state, std::shared_ptr<TrayServices> services) {
  std::lock_guard lock(host().mutex);
  host().state = std::move(state);
  host().services = std::move(services);
}

TrayInstance& speech_tray() {
  return *instance(TrayInstanceKind::Speech);
}
TrayInstance& shell_tray() {
  return *instance(TrayInstanceKind::Shell);
}

TrayMenuSlots& menu_slots(TrayInstanceKind kind) {
  static TrayMenuSlots speech;
  static TrayMenuSlots shell;
  return kind == TrayInstanceKind::Shell ? shell : speech;
}

void redraw_tray_icon(TrayIconRequest request) {
  StatusItem* item = tray_desktop().find_status_item("main");
  if (!item) return;
  const std::optional<core::AppState> state = host_state();
  // Before the application state is set no badge is drawn.
  const bool pending = state && state->has_pending_achievements->load();
  (void)item->set_icon(choose_tray_picture(request, monochrome_icon(), pending, application_icon()),
                       false);
  item->set_icon_as_template(false);
}

std::string tray_title_for(TrayState state, std::string_view language) {
  switch (state) {
    case TrayState::Recording:
      return std::string(kTrayTooltip) + " - " +
             core::translate_ui_text("tray.tooltip.recording", language);
    case TrayState::Transcribing:
      return std::string(kTrayTooltip) + " - " +
             core::translate_ui_text("tray.tooltip.transcribing", language);
    // Leaves the switch for the plain name: Ready adds no suffix.
    case TrayState::Ready:
      break;
  }
  return std::string(kTrayTooltip);
}

void apply_tray_tooltip(TrayState state) {
  // Stored before the item is looked up, so a state told while there is no item is still used when
  // a later menu installation sets the title.
  shown_title_state() = state;
  if (StatusItem* item = tray_desktop().find_status_item("main"))
    item->set_tooltip(tray_title_for(state, core::current_ui_language()));
}

Result<> create_tray() {
  StatusItem::Options options;
  options.tooltip = std::string(kTrayTooltip);
  options.template_flag = monochrome_icon();
  options.on_secondary_activate = [] { handle_tray_click(tray_actions()); };
  // A failure returns here, before the remembered menu or the slots have changed.
  if (Result<> created = tray_desktop().create_status_item(std::move(options)); !created)
    return created;
  StatusItem* item = tray_desktop().find_status_item("main");
  // Forgets the menu of an earlier item. Otherwise a rebuild that came to the same entries would
  // take them as already shown and leave the start-up menu in place.
  shown_menu().reset();
  // Installed directly and not recorded in shown_menu, so the first rebuild always replaces it.
  install_tray_menu(menu_slots(TrayInstanceKind::Shell), *item,
                    tray_desktop().make_native_menu(startup_tray_menu(core::current_ui_language()),
                                                    on_menu_choice));
  return {};
}

TrayActionsRef tray_actions() {
  // The mutex is not recursive, so the fields are read straight from host() below; calling
  // host_state() here would lock it a second time.
  std::lock_guard lock(host().mutex);
  auto actions = std::make_shared<TrayActions>();
  actions->services = host().services;
  // Before set_tray_host has run, a newly created state takes the place of the application's, so
  // the actions always hold one. The services have no such replacement and may still be null then.
  actions->state = host().state.value_or(core::create_app_state(nullptr));
  actions->shell = instance(TrayInstanceKind::Shell);
  actions->executor = runtime::global().executor();
  return actions;
}

}  // namespace murmurpad::tray
