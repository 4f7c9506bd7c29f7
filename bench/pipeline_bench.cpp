// The result pipeline's hot path: a finished 2,000-character transcript from the enqueue to the
// moment its text would be handed to inject_text (turn-taking, text rules, polishing answered at
// once, translation check, script conversion) must stay under 20 ms; and the turn-taking step
// with 100 sessions waiting must stay under 1 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/ui_language.hpp"
#include "log/log.hpp"
#include "pipeline/ai_editing.hpp"
#include "pipeline/result_processor.hpp"
#include "pipeline/session_output_order.hpp"
#include "runtime/task.hpp"
#include "support/temp_home.hpp"
#include "telemetry/user_stats_store.hpp"
#include "text/chinese_variant.hpp"

namespace murmurpad::pipeline {
namespace {

// Pads the number to twelve digits so that the id keeps the shape of a UUID: 7 gives
// 00000000-0000-4000-8000-000000000007. Different numbers give different ids.
core::SessionId session(std::size_t n) {
  return fmt::format("00000000-0000-4000-8000-{:012d}", n);
}

std::string transcript() {
  std::string text;
  while (text.size() < 2000) text += "um so the build passed , uh and the tests are green now ? ";
  // The sentence has 58 characters, so the loop stops after 35 copies at 2,030; the cut makes the
  // length exactly 2,000.
  text.resize(2000);
  return text;
}

// Replaces the pipeline's surroundings with hooks that answer at once: every session counts as
// still processing, and the chat reply is the request's own user text. The figures therefore hold
// no network time.
void prepare(ResultProcessorState& state) {
  state.hooks.app_available = true;
  state.hooks.state = core::create_app_state(telemetry::make_user_stats_store());
  state.hooks.state.groq_api_key->set("gsk_bench_key_0123456789");
  state.hooks.session_state = [](const core::SessionId&) {
    return std::optional<PoolSessionState>(PoolSessionState::Processing);
  };
  state.hooks.chat_completion = [](ChatRequest request) -> asio::awaitable<Result<ChatReply>> {
    ChatReply reply;
    reply.text = std::move(request.user_text);
    co_return reply;
  };
}

// Takes one session through the pipeline in order: its turn is registered before its result
// arrives, and the finished job is then edited and converted here. The id and text are taken by
// value so that they live in the coroutine's frame; the state is a reference and must outlive the
// run.
asio::awaitable<void> one_result(ResultProcessorState& state, core::SessionId id,
                                 std::string text) {
  co_await register_session_output_order(id, state);
  TranscriptionResultMessage message;
  message.text = std::move(text);
  message.meta.language = "en";
  message.meta.session_id = id;
  (void)co_await handle_result_message(std::move(message), state);
  // Does not wait, so the job has to be in the queue by the time handle_result_message has
  // finished.
  auto job = state.output_receiver->try_recv();
  if (!job) co_return;
  // The benchmark takes the job off the queue itself, so it also lowers the count of queued jobs.
  state.queued_output_jobs.fetch_sub(1);
  AiEditingInput input;
  input.text = job->text;
  input.session_id = id;
  AiEditingResult editing = co_await apply_ai_editing(std::move(input), state);
  benchmark::DoNotOptimize(
      text::convert_chinese_variant(editing.final_text, core::current_ui_language()));
}

void BM_ResultToInjectCall(benchmark::State& bench) {
  ResultProcessorState state;
  prepare(state);
  const std::string text = transcript();
  std::size_t n = 0;
  // The state is shared by all iterations, so each one takes a new session number rather than
  // registering an id twice.
  for (auto _ : bench) {
    (void)runtime::block_on(one_result(state, session(n++), text));
  }
}
BENCHMARK(BM_ResultToInjectCall)->Unit(benchmark::kMillisecond);

// Registers waiting + 1 sessions, 0 to 100 for a count of 100, but hands in results only for 1 to
// 100. Session 0 stays open, and its result is left for the timed call.
asio::awaitable<void> release_behind_queue(ResultProcessorState& state, std::size_t waiting) {
  for (std::size_t i = 0; i <= waiting; ++i)
    co_await register_session_output_order(session(i), state);
  // Every later session is ready and waits for the first.
  for (std::size_t i = 1; i <= waiting; ++i) {
    TextOutputJob job;
    job.text = "ready";
    job.meta.session_id = session(i);
    (void)co_await release_outputs_in_order(session(i), std::move(job), state);
  }
}

void BM_ReleaseOutputsInOrder(benchmark::State& bench) {
  constexpr std::size_t kWaiting = 100;
  for (auto _ : bench) {
    bench.PauseTiming();
    // A new state for each iteration, since one release empties the queue that was built up for
    // it.
    ResultProcessorState state;
    prepare(state);
    (void)runtime::block_on(release_behind_queue(state, kWaiting));
    TextOutputJob first;
    first.text = "first";
    first.meta.session_id = session(0);
    bench.ResumeTiming();
    // The head's result releases all 101 jobs.
    (void)runtime::block_on(release_outputs_in_order(session(0), std::move(first), state));
    bench.PauseTiming();
    while (state.output_receiver->try_recv()) {
    }
    // The timer must be running again when the iteration ends, because the next one starts by
    // pausing it.
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_ReleaseOutputsInOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace murmurpad::pipeline

int main(int argc, char** argv) {
  // Declared first, so it is destroyed after everything else in main.
  murmurpad::testing::TempHome home;
  murmurpad::log::set_filter(*murmurpad::log::Filter::parse("error"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
