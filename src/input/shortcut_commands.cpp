// The shortcut list commands, the single-shortcut registration and the capture flag.
#include "input/shortcut_commands.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <mutex>
#include <utility>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "core/config_dir.hpp"
#include "core/shortcuts_file.hpp"
#include "input/shortcut_log.hpp"
#include "input/shortcut_registration.hpp"
#include "input/shortcut_registration_plugin.hpp"
#include "input/special_trigger_commands.hpp"
#include "input/trigger_model.hpp"
#include "log/log.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/blocking.hpp"
#include "unicode/text.hpp"

namespace murmurpad::input {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
using core::ShortcutConfig;
using core::ShortcutMode;
using core::TriggerAction;
using List = std::vector<ShortcutConfig>;
namespace asio = boost::asio;

// Guards command_state, which the commands read through state(); usage_mutex does the same for
// usage_sender. The two are separate, so sending a usage event never waits for a reader of the
// state.
std::mutex state_mutex;
std::optional<core::AppState> command_state;
std::mutex usage_mutex;
ShortcutUsageSender usage_sender;

// Held by every list command from the copy it edits until the registrations follow it.
runtime::AsyncMutex& shortcuts_file_lock() {
  // Allocated once and never freed, so a command still waiting for the lock while the program
  // exits does not meet a destroyed mutex.
  static runtime::AsyncMutex* const lock = new runtime::AsyncMutex();
  return *lock;
}

// Returns a copy, so callers work without holding the mutex. register_shortcut_commands must have
// run before: the optional is dereferenced without a test.
core::AppState state() {
  std::lock_guard lock(state_mutex);
  return *command_state;
}

void send_usage(std::string name, std::map<std::string, std::string> params) {
  // The sender is copied under the mutex and called after it is released. A slow sender then
  // blocks nobody, and one that installs another sender does not deadlock on usage_mutex.
  ShortcutUsageSender sender;
  {
    std::lock_guard lock(usage_mutex);
    sender = usage_sender;
  }
  if (sender) sender(std::move(name), std::move(params));
}

// Makes a random version 4 UUID in lower-case hex, 36 characters long with its dashes.
std::string new_entry_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, or be interrupted and return -1. Only
  // positive counts move `filled`, and the next round asks for the rest.
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  // The fixed bits of a version 4 UUID: the high half of byte 6 becomes 4 (0xAB turns into 0x4B),
  // and the top two bits of byte 8 become binary 10 (0xFF turns into 0xBF).
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

// Usage-event names of the modes.
std::string mode_event_name(ShortcutMode mode) {
  switch (mode) {
    case ShortcutMode::Hold:
      return "Hold";
    case ShortcutMode::Toggle:
      return "Toggle";
    case ShortcutMode::SingleOrLong:
      return "SingleOrLong";
    case ShortcutMode::DoubleTap:
      return "DoubleTap";
  }
  // Reached only by a value outside the enumerators; a new mode needs its own case above, or it is
  // reported as Hold.
  return "Hold";
}

std::string action_text(TriggerAction action) {
  return std::string(core::serialize_shortcut_action(action));
}

CommandAnswer list_answer(const List& list) {
  return CommandAnswer{.ok = true, .json = serialize_shortcut_list(list)};
}

// The pointer leads into the list's own storage, so it is good only until the list grows, is
// sorted or loses an entry. Null when no entry has the id.
ShortcutConfig* find_entry(List& list, const std::string& id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// Folds only A to Z, whatever the locale: "Ctrl+A" equals "ctrl+a", while letters outside ASCII
// must match byte for byte.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

template <class T>
Result<T> argument(const AsyncCommandCall& call, std::string_view key) {
  return commands::record_argument<T>(call.args, key, call.name);
}

// Answers from the list in memory. It neither reads the file nor waits for the command lock, so
// while an edit is running it can still answer the list from before it.
asio::awaitable<CommandAnswer> get_shortcuts(AsyncCommandCall) {
  co_return list_answer(state().shortcuts->get());
}

using UsageEvent = std::pair<std::string, std::map<std::string, std::string>>;
// Changes the list in place and answers the usage events to send once it is saved, or the error
// that refuses the change.
using Edit = std::function<Result<std::vector<UsageEvent>>(List&)>;

// What a finished edit hands back from the blocking job: the list for the answer, and the events,
// which are sent only after the command lock is released.
struct Edited {
  List list;
  std::vector<UsageEvent> events;
};

// Edits the stored list (read again under the file's lock, so a change that another process saved
// meanwhile is kept), saves it, puts it in the state and registers it; a refused change or a
// failed save changes neither the file nor the state. A named job: g++ 12 can copy a closure
// written inside a coroutine.
class EditJob {
 public:
  EditJob(core::AppState app, Edit edit) : app_(std::move(app)), edit_(std::move(edit)) {}

  // The order matters: the file is written first, then the state, then the registrations. Each
  // step starts only when the one before it succeeded, so the state never holds a list that could
  // not be saved.
  Result<Edited> operator()() const {
    Result<std::filesystem::path> dir = core::resolve_app_config_dir();
    if (!dir) return fail(dir.error());
    std::vector<UsageEvent> events;
    Result<List> list =
        core::update_shortcuts_file(*dir, app_.shortcuts->get(), [&](List& stored) -> Result<> {
          Result<std::vector<UsageEvent>> edited = edit_(stored);
          if (!edited) return fail(std::move(edited.error()));
          events = std::move(*edited);
          return {};
        });
    if (!list) return fail(std::move(list.error()));
    app_.shortcuts->set(*list);
    // By now the new list is saved and in the state. If synchronising fails, the caller gets the
    // error and no usage events are sent, but neither the file nor the state is rolled back.
    if (Result<> synced = sync_shortcuts(app_); !synced) return fail(std::move(synced.error()));
    return Edited{std::move(*list), std::move(events)};
  }

 private:
  core::AppState app_;
  Edit edit_;
};

// Runs the edit under the command lock until the registrations follow it, then sends its usage
// events.
asio::awaitable<CommandAnswer> edit_shortcuts(Edit edit) {
  // Declared outside the block so that the result outlives the guard: the lock is released at the
  // closing brace, before the events are sent and the answer is built.
  Result<Edited> edited;
  {
    runtime::AsyncMutex::Guard held = co_await shortcuts_file_lock().lock();
    // Two results are nested here: the outer one fails when the job could not be run, the inner
    // one when the edit, the save or the synchronising failed. The state is copied only once the
    // lock is held.
    Result<Result<Edited>> done = co_await runtime::run_blocking(EditJob(state(), std::move(edit)));
    if (!done) co_return commands::error_answer(done.error());
    edited = std::move(*done);
  }
  if (!edited) co_return commands::error_answer(edited.error());
  for (auto& [name, params] : edited->events) send_usage(std::move(name), std::move(params));
  co_return list_answer(edited->list);
}

// The returned closure holds its own copies of the arguments, because it runs later inside the
// blocking job, when this call has long returned. Existing keys are compared byte for byte.
Edit add_edit(std::string keys, ShortcutMode mode, TriggerAction action) {
  return [keys, mode, action](List& list) -> Result<std::vector<UsageEvent>> {
    if (std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.keys == keys; })) {
      return fail("Shortcut already exists");
    }
    // The new entry goes behind the highest order: 1, 2 and 7 give 8, and an empty list gives 1.
    // At the largest 32-bit value it repeats that value, since adding one would wrap to 0 and move
    // the entry to the front.
    std::uint32_t order = 1;
    if (!list.empty()) {
      std::uint32_t highest = 0;
      for (const ShortcutConfig& s : list) highest = std::max(highest, s.order);
      order = highest == UINT32_MAX ? highest : highest + 1;
    }
    list.push_back(ShortcutConfig{.id = new_entry_id(),
                                  .keys = keys,
                                  .mode = mode,
                                  .action = action,
                                  .enabled = true,
                                  .is_default = false,
                                  .order = order,
                                  .style_mode = core::StyleMode::automatic()});
    if (list.size() > 1) {
      // The sort is stable, so among equal orders the entry just appended stays last and the older
      // ones keep their sequence.
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return a.order < b.order; });
    }
    return std::vector<UsageEvent>{
        {"shortcut_added",
         {{"keys", keys}, {"mode", mode_event_name(mode)}, {"action", action_text(action)}}}};
  };
}

// The default entry keeps its action.
Edit update_edit(std::string id, std::optional<ShortcutMode> mode,
                 std::optional<TriggerAction> action) {
  // An absent mode or action leaves that field alone, and each field that changes yields its own
  // event. Changing both gives two events, mode first.
  return [id, mode, action](List& list) -> Result<std::vector<UsageEvent>> {
    ShortcutConfig* entry = find_entry(list, id);
    if (!entry) return fail("Shortcut not found");
    std::vector<UsageEvent> events;
    // Compares the event names of the old and new values, so setting a field to what it already
    // holds sends nothing. `entry` stays valid here because this edit never adds or removes
    // entries.
    auto changed = [&](std::string field, std::string old_value, std::string new_value) {
      if (old_value == new_value) return;
      events.push_back({"shortcut_updated",
                        {{"keys", entry->keys},
                         {"field", std::move(field)},
                         {"old_value", std::move(old_value)},
                         {"new_value", std::move(new_value)}}});
    };
    if (mode) {
      const std::string old_name = mode_event_name(entry->mode);
      entry->mode = *mode;
      changed("mode", old_name, mode_event_name(entry->mode));
    }
    // For the default entry a requested action is skipped without an error, while a mode in the
    // same request still applies.
    if (action && !entry->is_default) {
      const std::string old_name = action_text(entry->action);
      entry->action = *action;
      changed("action", old_name, action_text(entry->action));
    }
    return events;
  };
}

Edit keys_edit(std::string id, std::string keys) {
  return [id, keys](List& list) -> Result<std::vector<UsageEvent>> {
    ShortcutConfig* entry = find_entry(list, id);
    if (!entry) return fail("Shortcut not found");
    for (const ShortcutConfig& other : list) {
      // The entry itself is left out of the comparison, so its own keys may be rewritten in
      // another case, "ctrl+a" to "Ctrl+A". Against other entries, keys that differ only in ASCII
      // case count as taken.
      if (&other != entry && ascii_equal_ignoring_case(other.keys, keys)) {
        return fail("Shortcut already exists");
      }
    }
    // Stores the new keys and keeps the old ones for the event. Unchanged keys are no error: the
    // list is still saved, but no event is sent.
    const std::string old_keys = std::exchange(entry->keys, keys);
    if (old_keys == keys) return std::vector<UsageEvent>{};
    return std::vector<UsageEvent>{
        {"shortcut_keys_changed",
         {{"old_keys", old_keys}, {"new_keys", keys}, {"action", action_text(entry->action)}}}};
  };
}

Edit style_edit(std::string id, core::StyleMode style) {
  return [id, style](List& list) -> Result<std::vector<UsageEvent>> {
    ShortcutConfig* entry = find_entry(list, id);
    if (!entry) return fail("Shortcut not found");
    // A style change is saved and registered like the other edits but has no usage event.
    entry->style_mode = style;
    return std::vector<UsageEvent>{};
  };
}

// An id that names no entry changes nothing and is no error.
Edit remove_edit(std::string id) {
  return [id](List& list) -> Result<std::vector<UsageEvent>> {
    ShortcutConfig* entry = find_entry(list, id);
    if (!entry) return std::vector<UsageEvent>{};
    if (entry->is_default) return fail("Cannot delete the default recording shortcut");
    // The event is built before the erase, which destroys the entry that `entry` points to.
    std::vector<UsageEvent> events{
        {"shortcut_removed", {{"keys", entry->keys}, {"action", action_text(entry->action)}}}};
    // The distance from the start of the storage is the index: a pointer to the third entry gives
    // 2, and begin() + 2 is erased.
    list.erase(list.begin() + (entry - list.data()));
    return events;
  };
}

// A mode or action that cannot be read is answered here, before the command lock is taken, so a
// malformed request does not hold up other edits.
asio::awaitable<CommandAnswer> add_shortcut(AsyncCommandCall call) {
  Result<ShortcutMode> mode = argument<ShortcutMode>(call, "mode");
  if (!mode) co_return commands::error_answer(mode.error());
  Result<TriggerAction> action = argument<TriggerAction>(call, "action");
  if (!action) co_return commands::error_answer(action.error());
  Edit edit = add_edit(call.args.get<std::string>("keys"), *mode, *action);
  co_return co_await edit_shortcuts(std::move(edit));
}

asio::awaitable<CommandAnswer> update_shortcut(AsyncCommandCall call) {
  // Reading into an optional lets the caller leave out a field; update_edit then keeps its present
  // value.
  Result<std::optional<ShortcutMode>> mode = argument<std::optional<ShortcutMode>>(call, "mode");
  if (!mode) co_return commands::error_answer(mode.error());
  Result<std::optional<TriggerAction>> action =
      argument<std::optional<TriggerAction>>(call, "action");
  if (!action) co_return commands::error_answer(action.error());
  Edit edit = update_edit(call.args.get<std::string>("id"), *mode, *action);
  co_return co_await edit_shortcuts(std::move(edit));
}

asio::awaitable<CommandAnswer> update_shortcut_keys(AsyncCommandCall call) {
  Edit edit = keys_edit(call.args.get<std::string>("id"), call.args.get<std::string>("keys"));
  co_return co_await edit_shortcuts(std::move(edit));
}

asio::awaitable<CommandAnswer> update_shortcut_style_mode(AsyncCommandCall call) {
  Result<core::StyleMode> style = argument<core::StyleMode>(call, "styleMode");
  if (!style) co_return commands::error_answer(style.error());
  Edit edit = style_edit(call.args.get<std::string>("id"), *style);
  co_return co_await edit_shortcuts(std::move(edit));
}

// Edits a copy like the others, so a failed write leaves the list as it was.
asio::awaitable<CommandAnswer> remove_shortcut(AsyncCommandCall call) {
  Edit edit = remove_edit(call.args.get<std::string>("id"));
  co_return co_await edit_shortcuts(std::move(edit));
}

asio::awaitable<CommandAnswer> set_recording_shortcut(AsyncCommandCall call) {
  const bool recording = call.args.get<bool>("isRecording");
  // Only sets a flag in the state; no file is touched, so the command lock is not needed.
  state().recording_shortcut_capture->set(recording);
  log::info(kShortcutsShellTarget,
            std::string("🔧 Set recording_shortcut flag to: ") + (recording ? "true" : "false"));
  co_return commands::null_answer();
}

// Works on a single shortcut beside the list: it talks to the plug-in directly and changes neither
// the list nor its file.
asio::awaitable<CommandAnswer> register_new_shortcut(AsyncCommandCall call) {
  const std::string text(unicode::trim(call.args.get<std::string>("shortcut")));
  if (text.empty()) co_return commands::error_answer("Shortcut cannot be empty");
  log::info(kShortcutsShellTarget, "🔄 Registering new shortcut: " + text);
  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  Result<GlobalShortcut> parsed = plugin.parse(text);
  if (!parsed) {
    co_return commands::error_answer("Failed to parse shortcut '" + text + "': " + parsed.error());
  }
  // Clears an earlier registration of the same combination first, so that it does not make the new
  // one fail. Nothing to clear is the normal case, hence the failure is logged and ignored.
  if (Result<> cleared = plugin.unregister_shortcut(*parsed); !cleared) {
    log::info(kShortcutsShellTarget, "⚠️ Note: Could not unregister '" + text +
                                         "' before registering: " + cleared.error() +
                                         " (probably wasn't registered)");
  }
  Result<> registered = plugin.register_shortcut(*parsed);
  if (!registered) {
    log::error(kShortcutsShellTarget,
               "❌ Failed to register shortcut '" + text + "': " + registered.error());
    // The error text is itself JSON, the report that the settings page reads. The earlier failures
    // of this command answer plain sentences.
    co_return commands::error_answer(
        serialize_error_report(classify_registration_error(text, registered.error())));
  }
  log::info(kShortcutsShellTarget, "✅ Successfully registered shortcut: " + text);
  // Set only after the registration succeeded, so a refused shortcut leaves the previous one in
  // the state. The menu update is asked for afterwards, when the new value can be read.
  state().legacy_recording_shortcut->set(text);
  request_tray_menu_update();
  log::info(kShortcutsShellTarget, "✅ Shortcut registered and menu updated: " + text);
  co_return commands::string_to_json_response("Shortcut registered successfully: " + text);
}

asio::awaitable<CommandAnswer> unregister_current_shortcut(AsyncCommandCall) {
  // The text comes from the state or, when none is set there, from the default.
  const std::string text = get_current_shortcut_or_default(state());
  log::info(kShortcutsShellTarget, "🔄 Unregistering current shortcut: " + text);
  GlobalShortcutPlugin& plugin = global_shortcut_plugin();
  Result<GlobalShortcut> parsed = plugin.parse(text);
  if (!parsed) {
    co_return commands::error_answer("Failed to parse current shortcut '" + text +
                                     "': " + parsed.error());
  }
  // A failed removal is only a warning: the command still answers the shortcut's text, and the
  // state keeps it.
  if (Result<> done = plugin.unregister_shortcut(*parsed); done) {
    log::info(kShortcutsShellTarget, "✅ Successfully unregistered shortcut: " + text);
  } else {
    log::warn(kShortcutsShellTarget, "⚠️ Warning: Could not unregister shortcut '" + text +
                                         "': " + done.error() + " (may already be unregistered)");
  }
  co_return commands::string_to_json_response(text);
}

}  // namespace

void set_shortcut_usage_sender(ShortcutUsageSender sender) {
  std::lock_guard lock(usage_mutex);
  usage_sender = std::move(sender);
}

void register_shortcut_commands(core::AppState app) {
  {
    std::lock_guard lock(state_mutex);
    // Must be stored before the bodies are registered below, since a command may run at once and
    // state() needs a value.
    command_state = std::move(app);
  }
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_shortcuts", .async_body = &get_shortcuts},
      {.name = "add_shortcut", .async_body = &add_shortcut},
      {.name = "update_shortcut", .async_body = &update_shortcut},
      {.name = "update_shortcut_keys", .async_body = &update_shortcut_keys},
      {.name = "update_shortcut_style_mode", .async_body = &update_shortcut_style_mode},
      {.name = "remove_shortcut", .async_body = &remove_shortcut},
      {.name = "set_recording_shortcut", .async_body = &set_recording_shortcut},
      {.name = "register_new_shortcut", .async_body = &register_new_shortcut},
      {.name = "unregister_current_shortcut", .async_body = &unregister_current_shortcut},
  });
  commands::register_command_bodies(kBodies);
  // Adds the commands of the special triggers over the same state; they are not in the table
  // above.
  register_trigger_commands(state());
}

}  // namespace murmurpad::input
