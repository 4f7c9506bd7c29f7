/*
 * Checks the command table, the registration of bodies and the dispatch of requests to them.
 * invoke_handler looks a request up by name and returns false when there is no such command;
 * otherwise the answer arrives through the request's reply, on the calling thread for synchronous
 * commands and on a runtime worker for the others. Registered bodies are state shared by the whole
 * process, so what one test registers is seen by later tests in the same run. An AnswerCollector
 * gathers the answers and must outlive the requests made from it.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "answer_collector.hpp"
#include "commands/command_bodies.hpp"
#include "commands/command_entry.hpp"
#include "commands/command_table.hpp"
#include "commands/store_queues.hpp"
#include "commands/system_commands.hpp"
#include "front_end_command_names.hpp"

namespace murmurpad::commands {
namespace {

using testing::AnswerCollector;
using testing::kFrontEndCommands;
using testing::kSynchronousCommands;

// Answers with the command's name and the calling window after a hop through the runtime.
boost::asio::awaitable<CommandAnswer> awaiting_body(AsyncCommandCall call) {
  // Posting to its own executor makes the body really suspend and resume, so the answer comes
  // after a suspension. `call` is taken by value and therefore lives in the coroutine frame across
  // it.
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  co_return CommandAnswer{true, "\"" + std::string(call.name) + " from " + call.window + "\""};
}

CommandAnswer answer_with_name(const CommandCall& call) {
  return CommandAnswer{true, "\"" + std::string(call.name) + "\""};
}

// Every row gets a body once per process: the system commands their own, every row still
// without one a body that answers with the command's name.
void register_every_body() {
  // The static initialiser runs once, so later calls register nothing. The system commands go
  // first because rows_without_body then leaves them out; in the other order they would be given
  // the body that answers with the name.
  static const bool registered = [] {
    register_system_commands();
    std::vector<NamedBody> rest;
    for (std::string_view name : rows_without_body()) {
      rest.push_back({.name = name, .body = answer_with_name});
    }
    register_command_bodies(rest);
    return true;
  }();
  EXPECT_TRUE(registered);
}

bool is_synchronous(std::string_view name) {
  return std::ranges::find(kSynchronousCommands, name) != kSynchronousCommands.end();
}

TEST(CommandTable, HoldsExactlyTheFrontEndCommandsWithTheirModes) {
  std::map<std::string_view, ExecutionMode> table;
  for (const CommandSpec& command : command_table()) {
    EXPECT_TRUE(table.emplace(command.name, command.mode).second) << "repeated: " << command.name;
  }
  // Equal sizes, together with a row for each expected name, leave no room for an extra row in the
  // table, provided that the expected list repeats no name.
  EXPECT_EQ(table.size(), kFrontEndCommands.size());
  for (std::string_view name : kFrontEndCommands) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->command->mode,
              is_synchronous(name) ? ExecutionMode::kSync : ExecutionMode::kAsync)
        << name;
  }
}

TEST(CommandBodies, RegistrationRefusesMistakes) {
  // Each EXPECT_DEATH below runs its statement in a child process, so nothing these calls do to
  // the table is left behind for later tests.
  static constexpr auto plain = [](const CommandCall&) { return CommandAnswer{}; };
  const NamedBody unknown[] = {{.name = "get_platforms", .body = plain}};
  EXPECT_DEATH(register_command_bodies(unknown), "no command `get_platforms` to register");
  const NamedBody bodiless[] = {{.name = "get_model"}};
  EXPECT_DEATH(register_command_bodies(bodiless), "needs exactly one body");
  const NamedBody twice[] = {{.name = "get_model", .body = plain},
                             {.name = "get_model", .body = plain}};
  EXPECT_DEATH(register_command_bodies(twice), "registered twice");
  // A synchronous command has to have answered by the time dispatch returns, which a body that may
  // suspend cannot promise, so the pairing is refused at registration.
  const NamedBody awaitable_on_sync[] = {{.name = "get_platform", .async_body = awaiting_body}};
  EXPECT_DEATH(register_command_bodies(awaitable_on_sync), "`get_platform` is synchronous");
}

TEST(CommandBodies, RowsWithoutABodyAreNamedAndNeverAnswered) {
  // Needs a process in which no body has been registered yet: the next check expects the list to
  // be as long as the whole table.
  const std::vector<std::string_view> before = rows_without_body();
  ASSERT_EQ(before.size(), command_table().size());
  EXPECT_EQ(before.front(), command_table().front().name);
  const NamedBody bodies[] = {{.name = "get_model", .body = answer_with_name}};
  register_command_bodies(bodies);
  const std::vector<std::string_view> after = rows_without_body();
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(std::ranges::find(after, "get_model"), after.end());
  EXPECT_NE(std::ranges::find(after, "save_model"), after.end());
  // A row without a body is a wiring fault that start-up reports; a request never reaches it.
  const CommandRow* save_model = find_command("save_model");
  ASSERT_NE(save_model, nullptr);
  const CommandRequest request{
      .name = "save_model", .args = nlohmann::json{{"model", "m"}}, .window = "main", .reply = {}};
  EXPECT_DEATH((void)answer_request(*save_model, request), "command `save_model` has no body");
}

TEST(Dispatcher, AwaitableBodyAnswersFromItsTask) {
  const NamedBody bodies[] = {{.name = "get_model", .async_body = awaiting_body}};
  register_command_bodies(bodies);
  AnswerCollector collector;
  ASSERT_TRUE(invoke_handler(collector.request("get_model", nlohmann::json::object(), "bubble")));
  const auto answers = collector.wait_for(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].answer, (CommandAnswer{true, R"("get_model from bubble")"}));
  EXPECT_TRUE(answers[0].on_worker);
}

TEST(Dispatcher, AnswersEveryCommandOnceInItsMode) {
  register_every_body();
  const std::thread::id caller = std::this_thread::get_id();
  // The asynchronous commands share this collector, while each synchronous one gets its own, so
  // that its answer can be counted the moment dispatch returns.
  AnswerCollector asynchronous;
  std::size_t asynchronous_count = 0;
  for (std::string_view name : kFrontEndCommands) {
    if (is_synchronous(name)) {
      AnswerCollector own;
      ASSERT_TRUE(invoke_handler(own.request(std::string(name)))) << name;
      // count() does not wait, unlike wait_for, so an answer that is still on its way fails here.
      ASSERT_EQ(own.count(), 1u) << name << " had not answered when dispatch returned";
      EXPECT_EQ(own.wait_for(1)[0].thread, caller) << name;
    } else {
      ASSERT_TRUE(invoke_handler(asynchronous.request(std::string(name)))) << name;
      ++asynchronous_count;
    }
  }
  // The requests carry an empty object, so a command with required arguments answers with its
  // decoding failure; that counts as its one answer too.
  const auto answers = asynchronous.wait_for(asynchronous_count);
  ASSERT_EQ(answers.size(), asynchronous_count);
  std::map<std::string, int> per_command;
  for (const auto& received : answers) {
    ++per_command[received.command];
    EXPECT_TRUE(received.on_worker) << received.command << " did not run on the runtime";
  }
  for (std::string_view name : kFrontEndCommands) {
    if (!is_synchronous(name)) {
      // The total alone is not enough: one command answering twice could make up for another whose
      // answer was lost. A command without an answer reads as 0, since operator[] inserts a zero.
      EXPECT_EQ(per_command[std::string(name)], 1) << name;
    }
  }
}

TEST(Dispatcher, RefusesNamesThatOnlyResembleACommand) {
  const std::string near_misses[] = {
      "GET_PLATFORM", "get_platform ", " get_platform", "get_platforms",
      "get_platfor",  "get_modell",    "get_mode",      "",
      "Get_style",    "get-platform",
  };
  for (const std::string& name : near_misses) {
    AnswerCollector collector;
    EXPECT_FALSE(invoke_handler(collector.request(name))) << '"' << name << '"';
    // A refused request gets no answer from the dispatcher, so the caller has to act on the false
    // return value.
    EXPECT_EQ(collector.count(), 0u);
  }
  // The name is inserted as it was sent: its trailing space and the one in the sentence give two
  // spaces before `not found`.
  EXPECT_EQ(not_found_text("get_platform "), "Command get_platform  not found");
  EXPECT_EQ(not_found_text(""), "Command  not found");
}

TEST(Dispatcher, AnswersOfBuiltCommands) {
  register_every_body();
  struct Case {
    std::string name;
    nlohmann::json args;
    CommandAnswer expected;
  };
  // A true return from invoke_handler means that the name was found, not that the command
  // succeeded: the last two cases are dispatched and answer with an error. Commands without
  // arguments accept extra keys and even null. The expected platform text holds for Linux.
  const Case cases[] = {
      {"get_platform", {{"ignored", 1}}, {true, R"("linux")"}},
      {"is_debug_build", {{"debug", true}}, {true, "false"}},
      {"is_debug_build", nullptr, {true, "false"}},
      {"get_text_scale_factor", nlohmann::json::object(), {true, "1.0"}},
      {"open_windows_tray_settings",
       nlohmann::json::object(),
       {false, R"("This feature is only available on Windows")"}},
      {"bubble_log",
       nlohmann::json::object(),
       {false,
        R"("invalid args `message` for command `bubble_log`: command bubble_log missing required key message")"}},
  };
  for (const Case& c : cases) {
    AnswerCollector collector;
    ASSERT_TRUE(invoke_handler(collector.request(c.name, c.args)));
    const auto answers = collector.wait_for(1);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].answer, c.expected) << c.name;
  }
}

TEST(StoreQueues, SavesNameTheirStoreAndReadsNone) {
  EXPECT_EQ(store_of("save_vocabulary"), "vocabulary");
  // Saving and deleting a note name the same store, which differs from the one for styles; reads
  // give an empty name.
  EXPECT_EQ(store_of("save_note_text"), store_of("delete_note"));
  EXPECT_NE(store_of("save_note_text"), store_of("save_style"));
  EXPECT_EQ(store_of("get_vocabulary"), "");
  EXPECT_EQ(store_of("list_notes"), "");
}

TEST(Dispatcher, RunsRequestsForOneCommandSideBySide) {
  register_every_body();
  AnswerCollector collector;
  constexpr int kRequests = 50;
  std::thread other([&] {
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(invoke_handler(collector.request("get_model")));
  });
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(invoke_handler(collector.request("get_model")));
    ASSERT_TRUE(invoke_handler(collector.request("get_platform")));
  }
  other.join();
  // Each thread sends get_model 50 times and this one also sends get_platform 50 times, so 150
  // answers are due.
  const auto answers = collector.wait_for(3 * kRequests);
  EXPECT_EQ(answers.size(), 3u * kRequests);
}

}  // namespace
}  // namespace murmurpad::commands
