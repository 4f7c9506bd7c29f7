#include "platform/linux/atspi/atspi_thread.hpp"

#include <atspi/atspi.h>

#include <future>
#include <thread>

namespace murmurpad::platform::atspi {
namespace {

// Short library time-outs (milliseconds): a target that does not answer must not hold a caller
// near its one-second bound. The second applies while an application is starting.
constexpr int kMethodTimeout = 400;
constexpr int kStartupTimeout = 800;

struct AccessibilityThread {
  GMainContext* context = nullptr;
  bool ready = false;
};

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

// Started once and never stopped: libatspi keeps process-wide state bound to the context.
AccessibilityThread& accessibility_thread() {
  static AccessibilityThread* const instance = [] {
    auto* state = new AccessibilityThread();
    state->context = g_main_context_new();
    std::promise<bool> started;
    auto ready = started.get_future();
    std::thread([state, &started] {
      g_main_context_push_thread_default(state->context);
      atspi_set_main_context(state->context);
      const bool ok = atspi_init() <= 1 && atspi_get_a11y_bus() != nullptr;
      if (ok) atspi_set_timeout(kMethodTimeout, kStartupTimeout);
      started.set_value(ok);
      GMainLoop* loop = g_main_loop_new(state->context, FALSE);
      g_main_loop_run(loop);
    }).detach();
    state->ready = ready.get();
    return state;
  }();
  return *instance;
}

}  // namespace

Result<> post_to_accessibility_thread(std::function<void()> fn) {
  AccessibilityThread& thread = accessibility_thread();
  if (!thread.ready) return fail(std::string(kBusUnreachable));
  g_main_context_invoke_full(thread.context, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(fn)), delete_task);
  return {};
}

}  // namespace murmurpad::platform::atspi
