#include "host/bridge.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "commands/command_answer.hpp"
#include "commands/command_request.hpp"
#include "commands/dispatcher.hpp"
#include "commands/front_end_events.hpp"
#include "host/bridge_script.hpp"
#include "host/event_names.hpp"
#include "host/navigation_policy.hpp"
#include "host/plugin_registry.hpp"
#include "host/web_log_target.hpp"
#include "host/window_registry.hpp"
#include "json/bounded_parse.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"

namespace murmurpad::host {
namespace {

// Runs `script` in the window's page if the window still exists when the main thread gets to it.
void run_in_window(std::string label, std::string script) {
  runtime::run_on_main([label = std::move(label), script = std::move(script)] {
    if (AppWindow* window = find_window(label)) window->run_script(script);
  });
}

// The events each window's page has listeners for, by window label. The page tells of the first
// listener of each event name ("plugin:event|listen"); a new page of the window (a new token)
// starts afresh.
struct PageListening {
  std::string page;
  std::set<std::string, std::less<>> events;
};

struct Listening {
  std::mutex mutex;
  std::map<std::string, PageListening, std::less<>> by_window;
};

// Never destroyed: events may still go out while the process ends.
Listening& listening() {
  static auto* const registry = new Listening();
  return *registry;
}

// The one answer of one request. The reply that carries it may be answered, or released
// unanswered (a body that lost it, or a name the dispatcher does not know): whichever comes first
// decides, and a released reply is answered with an error once the bridge has handed it over.
class PendingAnswer {
 public:
  PendingAnswer(std::string label, std::string page, std::uint64_t id, std::string name)
      : label_(std::move(label)), page_(std::move(page)), id_(id), name_(std::move(name)) {}

  void send(const commands::CommandAnswer& answer) {
    if (claim()) deliver(answer);
  }

  // The reply was released without an answer.
  void released() {
    std::unique_lock lock(mutex_);
    released_ = true;
    if (!handed_over_ || sent_) return;
    sent_ = true;
    lock.unlock();
    deliver(unanswered());
  }

  // The request has been taken by a plug-in operation or the dispatcher.
  void handed_over() {
    std::unique_lock lock(mutex_);
    handed_over_ = true;
    if (!released_ || sent_) return;
    sent_ = true;
    lock.unlock();
    deliver(unanswered());
  }

 private:
  bool claim() {
    std::lock_guard lock(mutex_);
    return !std::exchange(sent_, true);
  }

  commands::CommandAnswer unanswered() const {
    return commands::error_answer("Command " + name_ + " ended without an answer");
  }

  void deliver(const commands::CommandAnswer& answer) const {
    // The trace of a page's load: which commands it waited for, and how long each took.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked_);
    log::debug(kWebLogTarget, "Window " + label_ + " answered " + name_ + " in " +
                                  std::to_string(took.count()) + " ms");
    // The answer's JSON text travels as a string literal and is parsed by the page, so no text
    // of the answer ever becomes script.
    run_in_window(label_, "window.__MURMURPAD__&&window.__MURMURPAD__.__answer(" +
                              json::quote(page_) + "," + std::to_string(id_) + "," +
                              (answer.ok ? "true" : "false") + "," + json::quote(answer.json) +
                              ")");
  }

  std::mutex mutex_;
  bool sent_ = false;
  bool released_ = false;
  bool handed_over_ = false;
  const std::string label_;
  const std::string page_;
  const std::uint64_t id_;
  const std::string name_;
  const std::chrono::steady_clock::time_point asked_ = std::chrono::steady_clock::now();
};

// Lives inside the reply's callback; tells the answer when the callback goes away unused.
class ReleaseGuard {
 public:
  explicit ReleaseGuard(std::shared_ptr<PendingAnswer> answer) : answer_(std::move(answer)) {}
  ReleaseGuard(ReleaseGuard&& other) noexcept : answer_(std::exchange(other.answer_, nullptr)) {}
  ReleaseGuard& operator=(ReleaseGuard&&) = delete;
  ~ReleaseGuard() {
    if (answer_) answer_->released();
  }
  void answered(const commands::CommandAnswer& answer) {
    std::exchange(answer_, nullptr)->send(answer);
  }

 private:
  std::shared_ptr<PendingAnswer> answer_;
};

struct Message {
  std::string page;
  std::uint64_t id = 0;
  std::string cmd;
  commands::CommandPayload args;
  bool too_deep = false;  // answered with kTooDeepRequest, never run
};

Result<Message> read_message(std::string_view text) {
  json::BoundedParse parsed = json::parse_bounded(text);
  nlohmann::json& json = parsed.value;
  if (json.is_discarded() || !json.is_object()) return fail("not a JSON object");
  // Compared as values: a text of another type is no key either.
  if (!json.contains("key") || json["key"] != bridge_key()) {
    return fail("not sent by the application's page");
  }
  Message message;
  if (!json.contains("page") || !json["page"].is_string()) return fail("no page token");
  if (!json.contains("id") || !json["id"].is_number_unsigned()) return fail("no request id");
  if (!json.contains("cmd") || !json["cmd"].is_string()) return fail("no command name");
  message.page = json["page"].get<std::string>();
  message.id = json["id"].get<std::uint64_t>();
  message.cmd = json["cmd"].get<std::string>();
  message.too_deep = parsed.too_deep;
  if (message.too_deep) return message;
  auto payload = commands::request_payload(json);
  if (!payload) {
    return fail(payload.error() == commands::BytesPayloadError::not_a_list
                    ? "bytes that are not a list"
                    : "bytes that are not byte values");
  }
  message.args = std::move(*payload);
  return message;
}

void handle_request(const std::string& label, Message message) {
  auto answer = std::make_shared<PendingAnswer>(label, message.page, message.id, message.cmd);
  if (message.too_deep) {
    answer->send(commands::error_answer(std::string(json::kTooDeepRequest)));
    return;
  }
  commands::CommandRequest request{
      .name = message.cmd,
      .args = std::move(message.args),
      .window = label,
      .reply = commands::CommandReply(
          [guard = ReleaseGuard(answer)](commands::CommandAnswer reply) mutable {
            guard.answered(reply);
          }),
  };
  if (!invoke_plugin(request) && !commands::invoke_handler(std::move(request))) {
    answer->send(commands::error_answer(commands::not_found_text(message.cmd)));
  }
  answer->handed_over();
}

// Whether the window's view shows a page of the application's own origin right now.
bool shows_app_page(const std::string& label) {
  AppWindow* window = find_window(label);
  const char* uri = window != nullptr ? webkit_web_view_get_uri(window->view()) : nullptr;
  return uri != nullptr && navigation_verdict(uri, false) == NavigationVerdict::kLoad;
}

void on_script_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                       gpointer label_data) {
  const std::string& label = *static_cast<std::string*>(label_data);
  if (!shows_app_page(label)) {
    log::warn(kWebLogTarget, "Ignored a bridge message of window " + label +
                                 ": its page is not the application's");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    log::warn(kWebLogTarget, "Ignored a bridge message of window " + label + " that is not a text");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  Result<Message> message = read_message(text);
  g_free(text);
  if (!message) {
    // Without a readable id there is no request to answer.
    log::warn(kWebLogTarget,
              "Ignored a bridge message of window " + label + ": " + message.error());
    return;
  }
  handle_request(label, std::move(*message));
}

std::string event_script(std::string_view event, std::string_view payload) {
  return "window.__MURMURPAD__&&window.__MURMURPAD__.__event(" + json::quote(event) + "," +
         json::quote(payload) + ")";
}

const nlohmann::json* object_args(const commands::CommandRequest& request) {
  const auto* args = std::get_if<nlohmann::json>(&request.args);
  return args != nullptr && args->is_object() ? args : nullptr;
}

Result<std::string> text_arg(const nlohmann::json& args, const char* key) {
  if (!args.contains(key) || !args[key].is_string()) {
    return fail(std::string("missing text argument `") + key + "`");
  }
  return args[key].get<std::string>();
}

// The event and payload of an emit request, or the reason it is refused.
Result<std::pair<std::string, std::string>> emitted(const commands::CommandRequest& request) {
  const nlohmann::json* args = object_args(request);
  if (args == nullptr) return fail("emit needs an object of arguments");
  Result<std::string> event = text_arg(*args, "event");
  if (!event) return fail(event.error());
  if (!is_valid_event_name(*event)) return fail("invalid event name " + json::quote(*event));
  std::string payload = args->contains("payload") ? json::to_compact((*args)["payload"]) : "null";
  return std::pair{std::move(*event), std::move(payload)};
}

void emit_operation(commands::CommandRequest request) {
  auto event = emitted(request);
  if (!event) {
    request.reply.send(commands::error_answer(event.error()));
    return;
  }
  log::debug(kWebLogTarget, "Window " + request.window + " emitted " + event->first);
  if (event->first == kPageSettledEvent) {
    log::info(kWebLogTarget, "Page of window " + request.window + " settled");
    if (request.window == "main") runtime::run_on_main(load_waiting_pages);
  }
  emit_to_all_windows(event->first, event->second);
  request.reply.send(commands::null_answer());
}

void listen_operation(commands::CommandRequest request) {
  const nlohmann::json* args = object_args(request);
  Result<std::string> event =
      args != nullptr ? text_arg(*args, "event")
                      : Result<std::string>(fail("listen needs an object of arguments"));
  Result<std::string> page = event ? text_arg(*args, "page") : event;
  if (!page) {
    request.reply.send(commands::error_answer(page.error()));
    return;
  }
  {
    Listening& registry = listening();
    std::lock_guard lock(registry.mutex);
    PageListening& window = registry.by_window[request.window];
    if (window.page != *page) window = PageListening{.page = *page, .events = {}};
    window.events.insert(*event);
  }
  request.reply.send(commands::null_answer());
}

void emit_to_operation(commands::CommandRequest request) {
  auto event = emitted(request);
  Result<std::string> target =
      event ? text_arg(*object_args(request), "target") : Result<std::string>(fail(event.error()));
  if (!target) {
    request.reply.send(commands::error_answer(target.error()));
    return;
  }
  emit_to_window(*target, event->first, event->second);
  request.reply.send(commands::null_answer());
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, const std::string& label) {
  const std::string source = bridge_script();
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string signal = "script-message-received::" + std::string(kBridgeHandlerName);
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_script_message), new std::string(label),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(
      manager, std::string(kBridgeHandlerName).c_str());
}

void emit_to_window(std::string_view label, std::string_view event, std::string_view payload) {
  run_in_window(std::string(label), event_script(event, payload));
}

void emit_to_all_windows(std::string_view event, std::string_view payload) {
  runtime::run_on_main([event = std::string(event), script = event_script(event, payload)] {
    for (const std::string& label : window_labels()) {
      if (!page_listens(label, event)) continue;
      if (AppWindow* window = find_window(label)) window->run_script(script);
    }
  });
}

bool page_listens(std::string_view label, std::string_view event) {
  Listening& registry = listening();
  std::lock_guard lock(registry.mutex);
  const auto window = registry.by_window.find(label);
  return window != registry.by_window.end() && window->second.events.contains(event);
}

bool install_window_event_sink() {
  return commands::set_event_sink([](std::string_view event, std::string_view payload) {
    if (!is_valid_event_name(event)) {
      log::warn(kWebLogTarget, "Dropped an event with the invalid name " + json::quote(event));
      return;
    }
    emit_to_all_windows(event, payload);
  });
}

void register_event_operations() {
  register_plugin_operation("plugin:event|emit", emit_operation);
  register_plugin_operation("plugin:event|emit_to", emit_to_operation);
  register_plugin_operation("plugin:event|listen", listen_operation);
}

}  // namespace murmurpad::host
