/*
 * Turns panics and uncaught exceptions into crash logs and installs the fatal signal handlers. The
 * panic hook and the terminate handler both ask begin_crash_report for leave, then share
 * report_crash, which writes the file and logs the same facts. Installation publishes one
 * CrashSite that the terminate handler looks up and the panic hook captures.
 */
#include "crash/hook.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <typeinfo>

#include "crash/artifacts.hpp"
#include "crash/report.hpp"
#include "crash/signals.hpp"
#include "log/log.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::crash {
namespace {

// The handler replaced at installation, called after our report; null until then.
std::terminate_handler g_previous_terminate = nullptr;

std::string location_text(const std::source_location& where) {
  // A default-constructed location has an empty file name; the terminate handler passes one, since
  // it knows no source position.
  if (where.file_name()[0] == '\0') return "<unknown>";
  return std::string(log::source_path(where)) + ":" + std::to_string(where.line());
}

std::string backtrace_text(void* const* frames, int count) {
  std::string text;
  // backtrace_symbols returns a single malloc block holding both the pointers and their strings,
  // so one free releases it all and the strings must not be freed singly.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  if (!symbols) return text;
  for (int i = 0; i < count; ++i) text.append(symbols.get()[i]).append("\n");
  return text;
}

// Writes the crash log and logs the crash; `info` is the one-paragraph summary of what happened.
void report_crash(const CrashSite& site, std::string_view thread, std::string_view payload,
                  const std::source_location& where, const std::string& info) {
  void* frames[kMaxBacktraceFrames];
  const int frame_count = capture_backtrace(frames, kMaxBacktraceFrames);
  const CrashEvent event{.thread = thread,
                         .payload = payload,
                         .file = log::source_path(where),
                         .line = static_cast<unsigned>(where.line()),
                         .time = crash_time_now(),
                         .frames = frames,
                         .frame_count = frame_count};
  // The file is written before anything is logged, so it does not depend on the logging calls
  // below succeeding.
  const CrashLogResult result = write_crash_log(site, event);

  log::error(kCrashArtifactsTarget, "Murmurpad encountered a panic: " + info);
  log::error(kCrashArtifactsTarget, "Panic backtrace",
             {{"backtrace", backtrace_text(frames, frame_count)}});
  log::error(kCrashArtifactsTarget, "Location: " + location_text(where));
  if (result.written()) {
    log::error(kCrashArtifactsTarget, "Crash artifact written",
               {{"crash_id", result.crash_id}, {"crash_log", result.path}});
  } else {
    log::error(kCrashArtifactsTarget, "Failed to write crash artifact",
               {{"error", describe_crash_log_failure(site, result)}});
  }
  // The process is about to abort, so records still waiting in the logger have to go out now.
  log::flush();
}

void crash_panic_hook(const CrashSite& site, std::string_view text, std::string_view thread) {
  if (!begin_crash_report()) return;
  const std::source_location where = current_panic_location();
  report_crash(site, thread, text, where,
               "panicked at " + std::string(log::source_path(where)) + ":" +
                   std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n" +
                   std::string(text));
  // The runtime has already printed its report; it aborts once the hook returns.
}

std::string type_name(const std::type_info* type) {
  if (type == nullptr) return "<unknown type>";
  int status = 0;
  // The demangled name is malloc memory, hence std::free. "St13runtime_error" becomes
  // "std::runtime_error"; if demangling fails, the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

// The payload of a terminate: the exception's text where it has one.
std::string uncaught_exception_text() {
  const std::exception_ptr error = std::current_exception();
  if (!error) return "std::terminate called without an active exception";
  const std::string type = type_name(abi::__cxa_current_exception_type());
  try {
    // Rethrowing lets the catch clauses sort the exception by type. Thrown strings are returned as
    // they are, and other types fall through to the last line: `throw 42` gives "<non-string panic
    // payload: int>".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + type + ": " + e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
  }
  return "<non-string panic payload: " + type + ">";
}

[[noreturn]] void crash_terminate_handler() {
  const CrashSite* site = installed_crash_site();
  // When no site is installed or the report is refused, the handler goes straight to the previous
  // one.
  if (site != nullptr && begin_crash_report()) {
    const std::string payload = uncaught_exception_text();
    report_crash(*site, current_thread_name(), payload, std::source_location(),
                 "terminate called:\n" + payload);
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  // Reached only without a previous handler or if it returns; a terminate handler must not return.
  std::abort();
}

}  // namespace

void install_panic_hook(const std::filesystem::path& dir, const BuildInfo& build) {
  // Never freed on purpose: the hook's lambda and the installed site hold raw pointers to it, and
  // a crash may come at any moment up to process exit. A site replaced by a later installation
  // also stays valid for a report already using it.
  const CrashSite* site = new CrashSite(dir, build);
  // Set before the handlers go in, so a terminate right after installation finds its site.
  set_installed_crash_site(site);
  install_fatal_signal_handlers();
  set_panic_hook([site](std::string_view text, std::string_view thread) {
    crash_panic_hook(*site, text, thread);
  });
  const std::terminate_handler previous = std::set_terminate(crash_terminate_handler);
  // On a second installation the previous handler is our own; storing it would make the handler
  // call itself endlessly.
  if (previous != crash_terminate_handler) g_previous_terminate = previous;
}

}  // namespace murmurpad::crash
