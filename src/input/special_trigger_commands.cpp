/*
 * Answers the commands that list, read and change the special triggers. A changing command builds
 * a TriggerChange, a function that edits settings in memory, and hands it to change_trigger_file.
 * That takes the asynchronous file lock and runs load, change, write and sync_shortcuts in this
 * order on the blocking pool, so a failed step stops the later ones. Reading the settings takes no
 * file lock and asks the running trigger manager first. register_trigger_commands has to come
 * before the commands that need the AppState, because it stores the one that trigger_app_state
 * copies out.
 */
#include "input/special_trigger_commands.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "input/event_tap.hpp"
#include "input/raw_input_availability.hpp"
#include "input/shortcut_registration.hpp"
#include "input/trigger_manager.hpp"
#include "input/trigger_settings_file.hpp"
#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::input {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
namespace asio = boost::asio;

constexpr std::string_view kTriggerCommandsTarget =
    "murmurpad_speech::modules::commands::trigger_commands";

// Guards trigger_command_state, which is empty until register_trigger_commands fills it.
std::mutex trigger_state_mutex;
std::optional<core::AppState> trigger_command_state;

// Returns a copy, so a command works on its own AppState value after the lock is gone. The state
// must have been stored before: dereferencing an empty optional is undefined behaviour.
core::AppState trigger_app_state() {
  std::lock_guard lock(trigger_state_mutex);
  return *trigger_command_state;
}

// Held by every command that changes trigger_settings.json, from its read to the sync.
runtime::AsyncMutex& trigger_file_lock() {
  // Allocated once and not deleted, so the mutex stays usable for a command that is still running
  // while static objects are destroyed at exit.
  static runtime::AsyncMutex* const lock = new runtime::AsyncMutex();
  return *lock;
}

// One row of the source list given to the client. The views point at string literals, so rows can
// be copied freely. requires_input_listener decides whether a row is marked unavailable when raw
// input cannot be read.
struct SourceDescriptor {
  std::string_view id, label, icon, description;
  bool requires_input_listener;
};
// The rows are sent in this order. Only "standard_shortcut" does without the input listener. Caps
// Lock has no row, although a shortcut text can name it.
constexpr std::array<SourceDescriptor, 21> kSources = {{
    {"fn", "Fn/Globe", "\U0001F310", "Press Fn/Globe key (macOS only)", true},
    {"right_option", "Right Option", "\u2325\u2192", "Press right Option key alone", true},
    {"right_command", "Right Command", "\u2318\u2192", "Press right Command key alone", true},
    {"mouse_middle", "Mouse Middle", "\U0001F5B1\uFE0F", "Click mouse middle button/scroll wheel",
     true},
    {"right_shift", "Right Shift", "\u21E7\u2192", "Press right Shift key alone", true},
    {"right_control", "Right Control", "^\u2192", "Press right Control key alone", true},
    {"option_command", "Option + Command", "\u2325\u2318", "Press Option and Command together",
     true},
    {"control_command", "Control + Command", "^\u2318", "Press Control and Command together", true},
    {"control_option", "Control + Option", "^\u2325", "Press Control and Option together", true},
    {"shift_command", "Shift + Command", "\u21E7\u2318", "Press Shift and Command together", true},
    {"option_shift", "Option + Shift", "\u2325\u21E7", "Press Option and Shift together", true},
    {"control_shift", "Control + Shift", "^\u21E7", "Press Control and Shift together", true},
    {"double_option", "Double Option/Alt", "\u2325\u2325", "Quickly double tap Option/Alt key",
     true},
    {"double_command", "Double Command/Win", "\u2318\u2318", "Quickly double tap Command/Win key",
     true},
    {"mouse_x1", "Mouse Back", "\u25C0", "Click mouse side back button", true},
    {"mouse_x2", "Mouse Forward", "\u25B6", "Click mouse side forward button", true},
    {"option", "Option (Any)", "\u2325", "Press any Option key (left or right)", true},
    {"command", "Command (Any)", "\u2318", "Press any Command key (left or right)", true},
    {"shift", "Shift (Any)", "\u21E7", "Press any Shift key (left or right)", true},
    {"control", "Control (Any)", "^", "Press any Control key (left or right)", true},
    {"standard_shortcut", "Keyboard Shortcut", "\u2328\uFE0F", "Custom keyboard combination",
     false},
}};

// One row per behaviour, used both for the list sent to the client and by behavior_named. An id
// that is offered is therefore also accepted, and a new row serves both at once.
struct BehaviorDescriptor {
  std::string_view id, label, description;
  TriggerBehavior behavior;
};
constexpr std::array<BehaviorDescriptor, 5> kBehaviors = {{
    {"toggle", "Toggle", "Click to start, click again to stop", TriggerBehavior::Toggle},
    {"hold", "Hold", "Hold to record, release to stop", TriggerBehavior::Hold},
    {"double_tap", "Double Tap", "Double tap to start, double tap to stop",
     TriggerBehavior::DoubleTap},
    {"single_or_long", "Single or Long", "Tap to toggle, hold to keep recording",
     TriggerBehavior::SingleOrLong},
    {"toggle_or_hold", "Toggle or Hold", "Short press toggles, long press holds",
     TriggerBehavior::ToggleOrHold},
}};

// Gives run_blocking one concrete callable type, whatever lambda the work came from. The work must
// not be empty, because calling an empty std::function throws std::bad_function_call.
class Blocking {
 public:
  explicit Blocking(std::function<Result<>()> work) : work_(std::move(work)) {}
  Result<> operator()() const { return work_(); }

 private:
  std::function<Result<>()> work_;
};

// Runs the work away from the coroutine's thread and folds two results into one. The outer result
// tells whether the work could be run, the inner one what it answered; the caller sees a single
// error either way.
asio::awaitable<Result<>> on_blocking_pool(std::function<Result<>()> work) {
  Blocking blocking(std::move(work));
  Result<Result<>> done = co_await runtime::run_blocking(std::move(blocking));
  if (!done) co_return fail(done.error());
  co_return *done;
}

// Reads the file, changes it, writes it and brings the running triggers in line, under the file's
// command lock; the first error is the answer.
using TriggerChange = std::function<Result<>(TriggerSettings&)>;

// Builds the job but does not start it. The state and the change are moved into the lambda,
// because it runs later on another thread and cannot lean on the caller's locals.
std::function<Result<>()> file_change(core::AppState app, TriggerChange change) {
  return [app = std::move(app), change = std::move(change)]() -> Result<> {
    Result<TriggerSettings> settings = load_trigger_settings();
    if (!settings) return fail(settings.error());
    // A refused change, such as an unknown source, returns before the write, so the file stays as
    // it was.
    if (Result<> changed = change(*settings); !changed) return changed;
    if (Result<> written = write_trigger_settings(*settings); !written) return written;
    // Has to follow the write, because sync_shortcuts loads the file again for its merge and would
    // otherwise apply the old contents.
    return sync_shortcuts(app);
  };
}

asio::awaitable<Result<>> change_trigger_file(TriggerChange change) {
  // The guard lives in the coroutine frame, so the lock is held across the wait for the blocking
  // pool. Without it two commands could load the same contents, and the later write would lose the
  // earlier change. A waiting command suspends instead of blocking its thread.
  runtime::AsyncMutex::Guard held = co_await trigger_file_lock().lock();
  std::function<Result<>()> work = file_change(trigger_app_state(), std::move(change));
  co_return co_await on_blocking_pool(std::move(work));
}

asio::awaitable<CommandAnswer> get_available_trigger_sources(AsyncCommandCall) {
  co_return commands::value_answer(trigger_source_descriptors());
}

asio::awaitable<CommandAnswer> get_available_trigger_behaviors(AsyncCommandCall) {
  co_return commands::value_answer(trigger_behavior_descriptors());
}

// Tells two obstacles apart. Without raw input the answer is "not available" with the reason, and
// no permission is asked for. Otherwise the sources count as available, and permission_required
// says whether access is still to be granted.
asio::awaitable<CommandAnswer> check_rdev_availability(AsyncCommandCall) {
  if (std::optional<std::string> unavailable = raw_input_unavailable_reason()) {
    nlohmann::ordered_json answer;
    answer["available"] = false;
    answer["permission_required"] = false;
    answer["permission_name"] = "Accessibility";
    answer["message"] = *unavailable;
    co_return commands::value_answer(answer);
  }
  // A status other than Granted counts as still required, including one that is merely
  // undetermined.
  const bool required = platform::platform_factories().permissions()->accessibility_status() !=
                        platform::PermissionStatus::Granted;
  nlohmann::ordered_json answer;
  answer["available"] = true;
  answer["permission_required"] = required;
  answer["permission_name"] = "Accessibility";
  answer["message"] = required ? "Special triggers need an X11 session with the XTest and XInput2 "
                                 "extensions"
                               : "Special triggers are available";
  co_return commands::value_answer(answer);
}

asio::awaitable<CommandAnswer> get_trigger_settings(AsyncCommandCall) {
  core::AppState app = trigger_app_state();
  // Runs on the blocking pool, because without a trigger manager the settings are computed by
  // loading the settings file. The lambda holds its own copy of the state.
  auto read = [app] { return current_trigger_settings(app); };
  Result<TriggerSettings> settings = co_await runtime::run_blocking(std::move(read));
  // Reading has no error of its own to return, so an error here comes from running it on the pool.
  if (!settings) co_return commands::error_answer(settings.error());
  co_return commands::value_answer(serialize_trigger_settings(*settings));
}

// Ignores what was loaded and puts the client's settings in its place, so entries the client left
// out are gone after a save. file_change still loads first, and a load error is the answer for a
// save too.
TriggerChange replace_change(TriggerSettings saved) {
  return [saved](TriggerSettings& file) -> Result<> {
    file = saved;
    return {};
  };
}

// Compares ids exactly, including case: "hold" gives Hold, while "Hold" gives none.
std::optional<TriggerBehavior> behavior_named(std::string_view id) {
  for (const BehaviorDescriptor& b : kBehaviors) {
    if (b.id == id) return b.behavior;
  }
  return std::nullopt;
}

// The source is checked before the behaviour, both after the file was read.
TriggerChange enable_change(std::string source_id, std::string behavior_id) {
  // Captures copies of both ids, since the lambda outlives this call and runs on the blocking
  // pool.
  return [source_id, behavior_id](TriggerSettings& file) -> Result<> {
    Result<TriggerSource> source = parse_trigger_source(source_id);
    if (!source) return fail(source.error());
    std::optional<TriggerBehavior> behavior = behavior_named(behavior_id);
    if (!behavior) return fail("Unknown trigger behavior: " + behavior_id);
    // Record as the action leaves a shortcut's own action in force: merge_special_trigger_settings
    // takes over an action from the file only when it is something else.
    upsert_trigger(file.triggers, *source, *behavior, core::TriggerAction::Record);
    return {};
  };
}

// Switches a source off by keeping an entry with enabled set to false instead of erasing it. The
// merge copies that flag over the trigger built from the shortcut list; with no entry in the file,
// a trigger coming from an enabled shortcut would simply stay on.
TriggerChange disable_change(std::string source_id) {
  return [source_id](TriggerSettings& file) -> Result<> {
    Result<TriggerSource> source = parse_trigger_source(source_id);
    if (!source) return fail(source.error());
    auto entry = std::find_if(file.triggers.begin(), file.triggers.end(),
                              [&](const TriggerConfig& c) { return c.source == *source; });
    if (entry == file.triggers.end()) {
      // A source the file does not mention gets a disabled entry, so disabling it succeeds and
      // also holds against a shortcut that names it.
      file.triggers.push_back(TriggerConfig{.source = *source,
                                            .behavior = TriggerBehavior::ToggleOrHold,
                                            .enabled = false,
                                            .action = core::TriggerAction::Record});
    } else {
      // Only the flag changes; behaviour and action stay in the file.
      entry->enabled = false;
    }
    return {};
  };
}

// The span a changing command's log lines carry, named after the command.
log::SpanRef command_span(const AsyncCommandCall& call) {
  return log::make_span(log::Level::info, std::string(kTriggerCommandsTarget),
                        std::string(call.name));
}

// Decodes the argument before taking the file lock, so a malformed request neither waits for other
// commands nor touches the file.
asio::awaitable<CommandAnswer> save_trigger_settings(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call);
  Result<TriggerSettings> settings =
      commands::record_argument<TriggerSettings>(call.args, "settings", call.name);
  if (!settings) co_return commands::error_answer(settings.error());
  // Counted now because the settings are moved into the change below; the number is needed only
  // for the log line after a successful save.
  std::size_t enabled = 0;
  for (const TriggerConfig& config : settings->triggers) enabled += config.enabled ? 1 : 0;
  TriggerChange change = replace_change(std::move(*settings));
  Result<> done = co_await change_trigger_file(std::move(change));
  if (!done) co_return commands::error_answer(done.error());
  log::info(kTriggerCommandsTarget,
            "Saved trigger settings: " + std::to_string(enabled) + " triggers enabled", {}, span);
  co_return commands::null_answer();
}

asio::awaitable<CommandAnswer> enable_trigger(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call);
  const std::string source_id = call.args.get<std::string>("sourceId");
  const std::string behavior_id = call.args.get<std::string>("behaviorId");
  log::info(
      kTriggerCommandsTarget,
      "🔧 [TRIGGER] enable_trigger called: source_id=" + source_id + ", behavior_id=" + behavior_id,
      {}, span);
  // The ids are passed on unchecked. enable_change validates them once the file is loaded, so a
  // wrong id first waits its turn for the lock and then comes back as the error answer.
  TriggerChange change = enable_change(source_id, behavior_id);
  Result<> done = co_await change_trigger_file(std::move(change));
  if (!done) co_return commands::error_answer(done.error());
  log::info(kTriggerCommandsTarget,
            "Enabled trigger: " + source_id + " with behavior: " + behavior_id, {}, span);
  co_return commands::null_answer();
}

asio::awaitable<CommandAnswer> disable_trigger(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call);
  const std::string source_id = call.args.get<std::string>("sourceId");
  log::info(kTriggerCommandsTarget, "🔧 [TRIGGER] disable_trigger called: source_id=" + source_id,
            {}, span);
  // Goes the same way as enabling. A source that is already off is no error: the file is written
  // again and the triggers are synced once more.
  TriggerChange change = disable_change(source_id);
  Result<> done = co_await change_trigger_file(std::move(change));
  if (!done) co_return commands::error_answer(done.error());
  log::info(kTriggerCommandsTarget, "Disabled trigger: " + source_id, {}, span);
  co_return commands::null_answer();
}

// Works directly on the key interception, without the file lock, a write or a sync, so nothing
// about it is stored in the trigger settings.
CommandAnswer enable_enter_key_grab(const commands::CommandCall&) {
  enable_enter_interception();
  return commands::null_answer();
}

CommandAnswer disable_enter_key_grab(const commands::CommandCall&) {
  disable_enter_interception();
  return commands::null_answer();
}

}  // namespace

nlohmann::ordered_json trigger_source_descriptors() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Asked once before the loop, so the rows of one answer agree with each other.
  const std::optional<std::string> unavailable = raw_input_unavailable_reason();
  for (const SourceDescriptor& s : kSources) {
    nlohmann::ordered_json item;
    item["id"] = s.id;
    item["label"] = s.label;
    item["icon"] = s.icon;
    item["description"] = s.description;
    item["requires_input_listener"] = s.requires_input_listener;
    // Where the session keeps raw input from us, a source that needs it says so and why.
    if (unavailable && s.requires_input_listener) {
      // These two fields are present only on affected rows. A client has to read a missing
      // "available" as usable, which is also what "standard_shortcut" shows when raw input is
      // unavailable.
      item["available"] = false;
      item["unavailable_reason"] = *unavailable;
    }
    list.push_back(std::move(item));
  }
  return list;
}

// Sends only the texts. The enum value stays on this side, and the client names a behaviour by its
// id, as in "double_tap".
nlohmann::ordered_json trigger_behavior_descriptors() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BehaviorDescriptor& b : kBehaviors) {
    nlohmann::ordered_json item;
    item["id"] = b.id;
    item["label"] = b.label;
    item["description"] = b.description;
    list.push_back(std::move(item));
  }
  return list;
}

// Prefers what the running manager uses now over what the files would give. The shared pointer
// keeps the manager alive during the call. The fallback loads the settings file, so call this
// where blocking is acceptable.
TriggerSettings current_trigger_settings(const core::AppState& app) {
  if (std::shared_ptr<TriggerManager> manager = trigger_manager()) return manager->settings();
  return rebuild_shortcut_triggers(app);
}

void register_trigger_commands(core::AppState app) {
  {
    // Stored before the bodies are registered, so a command that arrives right after registration
    // already finds a state. Calling this again replaces the state for later commands.
    std::lock_guard lock(trigger_state_mutex);
    trigger_command_state = std::move(app);
  }
  // Static storage lets the table outlive this call, so views of it stay valid. Commands that wait
  // for the file lock or the blocking pool need async_body, while the two Enter key commands
  // finish at once and use body.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_available_trigger_sources", .async_body = &get_available_trigger_sources},
      {.name = "get_available_trigger_behaviors", .async_body = &get_available_trigger_behaviors},
      {.name = "check_rdev_availability", .async_body = &check_rdev_availability},
      {.name = "get_trigger_settings", .async_body = &get_trigger_settings},
      {.name = "save_trigger_settings", .async_body = &save_trigger_settings},
      {.name = "enable_trigger", .async_body = &enable_trigger},
      {.name = "disable_trigger", .async_body = &disable_trigger},
      {.name = "enable_enter_key_grab", .body = &enable_enter_key_grab},
      {.name = "disable_enter_key_grab", .body = &disable_enter_key_grab},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::input
