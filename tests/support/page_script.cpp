#include "support/page_script.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

namespace murmurpad::testing {
namespace {

using Answer = std::function<void(const std::string&)>;

void finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    (*answer)(R"({"script-error":)" +
              nlohmann::json(error != nullptr ? error->message : "?").dump() + "}");
    if (error != nullptr) g_error_free(error);
    return;
  }
  gchar* json = jsc_value_to_json(value, 0);
  (*answer)(json != nullptr ? json : "null");
  g_free(json);
  g_object_unref(value);
}

}  // namespace

void await_in_page(WebKitWebView* view, const std::string& expression, Answer answer) {
  const std::string body =
      "try { return {ok: await (" + expression +
      ")}; } catch (e) { return {err: e instanceof Error ? 'Error: ' + e.message : e}; }";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, finished, new Answer(std::move(answer)));
}

void print_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // One write with its line end: the program's log lines go to the same file from other threads,
  // and one of them between a line and its end would join the two.
  const std::string whole = line + '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace murmurpad::testing
