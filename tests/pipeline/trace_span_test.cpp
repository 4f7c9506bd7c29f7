// The log lines of a result's stages carry its trace: the stage's span under the "trace" span
// with the result's request id.
#include "pipeline/trace_span.hpp"

#include <gtest/gtest.h>

#include "pipeline/session_output_order.hpp"
#include "pipeline/text_output_stage.hpp"
#include "support/run_on_runtime.hpp"

namespace murmurpad::pipeline {
namespace {

// A missing key gives no value, so a comparison with the expected text fails cleanly. The span
// itself must not be null, which is why the test asserts it before asking for fields.
std::optional<std::string> field(const log::SpanRef& span, std::string_view key) {
  for (const log::Field& f : span->fields) {
    if (f.key == key) return f.value;
  }
  return std::nullopt;
}

// The job of a session cancelled just before its output.
asio::awaitable<bool> output_cancelled(TextOutputJob job, ResultProcessorState& state) {
  // Cancelling comes first and reads the session id while the job is still whole, because the next
  // line moves the job away.
  co_await cancel_session_output(job.meta.session_id, state);
  co_await text_output_stage(std::move(job), state);
  co_return true;
}

TEST(TraceSpan, ATextOutputLogsUnderItsRequestsTrace) {
  const core::SessionId session = "b1b1b1b1-0000-4000-8000-000000000001";
  ResultProcessorState state;
  TextOutputJob job;
  job.meta.session_id = session;
  job.meta.model = "whisper-large-v3";
  job.meta.duration_ms = 1500;
  job.meta.request_id = "req-42";
  // Set by hand, since the test starts the stage directly and puts no job into a queue.
  state.queued_output_jobs = 1;
  // Must exist before the run, or the message would be logged with nothing there to record it.
  log::ScopedCapture capture;
  ASSERT_TRUE(murmurpad::testing::run_on_runtime(output_cancelled(job, state)));

  const std::vector<log::Record> records = capture.records();
  // Searches by part of the message, so other lines logged on the way do not disturb the test.
  const auto dropped = std::find_if(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.find("Dropping text output for cancelled session") != std::string::npos;
  });
  ASSERT_NE(dropped, records.end());
  ASSERT_TRUE(dropped->span);
  EXPECT_EQ(dropped->span->name, "text_output_stage");
  EXPECT_EQ(field(dropped->span, "model"), "whisper-large-v3");
  EXPECT_EQ(field(dropped->span, "duration_ms"), "1500");
  // The stage's span holds the facts of the recording, while its parent holds the ids that tie the
  // log lines of one result together.
  const log::SpanRef trace = dropped->span->parent;
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->name, "trace");
  EXPECT_EQ(trace->target, kTracingTarget);
  EXPECT_EQ(field(trace, "span_name"), "text_output");
  EXPECT_EQ(field(trace, "request_id"), "req-42");
  EXPECT_EQ(field(trace, "session_id"), session);
}

TEST(TraceSpan, AResultWithoutARequestIdGetsAFreshOne) {
  const TraceSpan first = trace_span("result_processor", std::nullopt, std::nullopt);
  const TraceSpan second = trace_span("result_processor", std::nullopt, std::nullopt);
  // A random UUID in text form has 36 characters in groups of 8, 4, 4, 4 and 12. Index 14
  // therefore opens the third group, where the version digit 4 stands.
  EXPECT_EQ(first.request_id.size(), 36u);
  EXPECT_EQ(first.request_id[14], '4');
  EXPECT_NE(first.request_id, second.request_id);
}

}  // namespace
}  // namespace murmurpad::pipeline
