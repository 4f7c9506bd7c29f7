#include "polish/post_edit_tracking.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "chat_reply.hpp"
#include "log/log.hpp"
#include "polish_fixture.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::polish {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HttpStandIn;
using testing::StandInReply;

// A text field of another application whose focus and text the test changes while a tracker
// watches it.
struct Field {
  // Guards the snapshot and the value, which the test thread writes while the tracker reads them
  // from the executor.
  std::mutex mutex;
  platform::FocusSnapshot snapshot;
  // A Result, so that a test can also make reading the field fail.
  Result<std::string> value = std::string();

  Field() {
    snapshot.is_focused = true;
    snapshot.is_editable = true;
    snapshot.app_name = "text";
    snapshot.window_title = "Message";
    snapshot.target_id = platform::FocusTargetId{4242, 7, "org.example.Chat"};
  }
  template <class Change>
  void change(Change apply) {
    // Held while the change runs, so several members can be altered as one step. A change must not
    // call this method again on the same field, because the mutex is not recursive.
    std::lock_guard lock(mutex);
    apply(*this);
  }
};

// Only the focus snapshot and the element value carry data. Observers and subscriptions are
// refused, so the tracker has to work by polling.
class FieldInput final : public platform::TextInput {
 public:
  explicit FieldInput(std::shared_ptr<Field> field) : field_(std::move(field)) {}
  Result<platform::FocusSnapshot> focus_snapshot() override {
    std::lock_guard lock(field_->mutex);
    return field_->snapshot;
  }
  Result<platform::SelectionSnapshot> selected_text() override {
    return platform::SelectionSnapshot{};
  }
  Result<platform::TextAroundCursor> text_around_cursor(std::size_t, std::size_t) override {
    return fail(std::string("not supported here"));
  }
  Result<std::string> focused_element_value() override {
    std::lock_guard lock(field_->mutex);
    return field_->value;
  }
  Result<> start_focus_observer(runtime::UnboundedSender<platform::FocusSnapshot>) override {
    return fail(std::string("not supported here"));
  }
  void stop_focus_observer() override {}
  Result<> start_text_change_subscription(
      platform::FocusTargetId, runtime::UnboundedSender<platform::TextChange>) override {
    return fail(std::string("not supported here"));
  }
  void stop_text_change_subscription() override {}

 private:
  // Shared, so that a tracker still running keeps its own field after the test has moved on to a
  // new one.
  std::shared_ptr<Field> field_;
};

class PostEditTrackingTest : public PolishTest {
 protected:
  PostEditTrackingTest() {
    // Empties the event queue, so that a later wait cannot be met by an event from before this
    // test.
    front_end_events().take();
    env_.emplace_back("MURMURPAD_GROQ_BASE_URL", server_.base_url());
    server_.on("POST", "/openai/v1/chat/completions",
               StandInReply::json(chat_reply(R"({"hotwords":["Claude Code"]})")));
  }

  void start(std::string session, std::string output, runtime::Clock* clock = nullptr) {
    // The key lookup returns a fixed value, so no stored provider record is needed. The input
    // factory captures the current field pointer by value: assigning a new field to field_ later
    // does not redirect a tracker already started.
    PostEditTracking tracking{
        VocabularyLearning{state_, [](const core::AppState&) -> Result<std::string> {
                             return std::string("gsk_test_key_0123");
                           }},
        [field = field_] { return std::make_unique<FieldInput>(field); }, clock};
    start_post_edit_tracking(runtime::global().executor(), std::move(tracking),
                             std::move(session), std::move(output));
  }

  bool logged(std::string_view text) {
    // Captured lines accumulate over the whole test, so a text has to contain the session name if
    // several trackers run.
    return eventually([&] { return capture_.contains(log::Level::info, text); });
  }

  std::shared_ptr<Field> field_ = std::make_shared<Field>();
  HttpStandIn server_;
  core::AppState state_ = core::create_app_state(nullptr);
  log::ScopedCapture capture_;
};

TEST_F(PostEditTrackingTest, ACorrectionSentFromTheFieldIsLearned) {
  field_->change([](Field& f) { f.value = std::string("cloud code"); });
  start("session-learn", "cloud code");
  // The correction must wait for this line. Made earlier, it could become the first reading, and
  // no change would be seen.
  ASSERT_TRUE(logged("📝 [PostEdit] Text initial (session=session-learn"));
  // The element hash may change between readings; the process and application stay.
  field_->change([](Field& f) {
    f.value = std::string("Claude Code");
    f.snapshot.target_id->element_hash = 99;
  });
  // The lengths are those of "cloud code", 10, and "Claude Code", 11.
  ASSERT_TRUE(logged("📝 [PostEdit] Text changed! (session=session-learn, old_len=Some(10), "
                     "new_len=11)"));
  // An emptied field is what sending the message looks like to the tracker.
  field_->change([](Field& f) { f.value = std::string(); });
  ASSERT_TRUE(logged("📝 [PostEdit] Outcome=Learn (session=session-learn"));
  // Learning goes on after the outcome is logged, so the file is read only once this event has
  // arrived.
  ASSERT_TRUE(front_end_events().wait_for("vocabulary-added", 10s));
  EXPECT_EQ(read(config_dir() / "vocabulary.txt"), "Claude Code");
  EXPECT_EQ(server_.requests().size(), 1u);
  // The other application's text never reaches the log.
  for (const auto& record : capture_.records()) {
    if (record.target != "murmurpad_speech::modules::post_edit_learning") continue;
    // Leaving off the first letter finds the word in either case.
    EXPECT_EQ(record.message.find("laude"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("cloud"), std::string::npos) << record.message;
  }
}

TEST_F(PostEditTrackingTest, EndsWithoutLearningWhenTheFieldIsLeft) {
  struct Case {
    std::string session;
    std::function<void(Field&)> change;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"s-app", [](Field& f) { f.snapshot.target_id->pid = 1; },
       "📝 [PostEdit] Focus changed; ending tracking (session=s-app)"},
      {"s-secure", [](Field& f) { f.snapshot.is_secure_input = true; },
       "📝 [PostEdit] Focus became invalid (session=s-secure, is_secure=true, is_editable=true)"},
      {"s-title",
       [](Field& f) {
         f.snapshot.target_id.reset();
         f.snapshot.window_title = "Search";
       },
       "📝 [PostEdit] Focus changed; ending tracking (session=s-title)"},
  };
  for (const auto& c : cases) {
    // A fresh field per case keeps the change that ended the previous tracker from disturbing the
    // next one.
    field_ = std::make_shared<Field>();
    // The title is to decide in this case, so the target id has to be absent from the very first
    // snapshot and not vanish only with the change.
    if (c.session == "s-title") field_->change([](Field& f) { f.snapshot.target_id.reset(); });
    field_->change([](Field& f) { f.value = std::string("cloud code"); });
    start(c.session, "cloud code");
    ASSERT_TRUE(logged("📝 [PostEdit] Text initial (session=" + c.session));
    field_->change(c.change);
    EXPECT_TRUE(logged(c.line)) << c.session;
  }
  field_->change([](Field& f) { f.value = std::string(); });
  // Longer than the 200 ms between two readings, so a tracker still alive would have noticed the
  // empty field and logged an outcome.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(capture_.contains(log::Level::info, "Outcome="));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PostEditTrackingTest, ANewDeliverySupersedesABlankOneDoesNot) {
  field_->change([](Field& f) { f.value = std::string("first"); });
  start("s-first", "first");
  ASSERT_TRUE(logged("📝 [PostEdit] Text initial (session=s-first"));
  // A blank output is refused before it replaces the running tracker. The pause below gives the
  // first tracker time for another reading, in which it would report being superseded.
  start("s-blank", " \n ");
  EXPECT_TRUE(logged("📝 [PostEdit] Skipping empty output (session=s-blank)"));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(capture_.contains(log::Level::info, "Tracker superseded (session=s-first)"));
  start("s-second", "first");
  EXPECT_TRUE(logged("📝 [PostEdit] Tracker superseded (session=s-first)"));
  // The field still held exactly the delivered text, so clearing it counts as no edit.
  field_->change([](Field& f) { f.value = std::string(); });
  EXPECT_TRUE(logged("📝 [PostEdit] Outcome=Ignore (session=s-second"));
  EXPECT_TRUE(capture_.contains(log::Level::info, "reason=NoEdits)"));
}

TEST_F(PostEditTrackingTest, AnUnreadableFieldIsWatchedUntilTheTimeLimit) {
  runtime::FakeClock clock;
  field_->change([](Field& f) { f.value = fail(std::string("value not exposed")); });
  start("s-unreadable", "cloud code", &clock);
  ASSERT_TRUE(logged("📝 [PostEdit] get_current_text() failed (session=s-unreadable): value not "
                     "exposed"));
  // The clock may only move once the tracker is asleep. Moved earlier, the sleep would start from
  // the later time and end after the moment the test expects.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(120s);
  // Being asleep again shows that the reading at exactly 120 seconds is done, which gives the
  // check for a missing outcome its meaning.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_FALSE(capture_.contains(log::Level::info, "Outcome="));
  EXPECT_TRUE(capture_.contains(log::Level::info,
                                "📝 [PostEdit] Failed to read text (session=s-unreadable): value "
                                "not exposed"));
  // One more interval brings the elapsed time to 120200 ms, the first reading past the limit.
  // Failed readings do not end tracking earlier.
  clock.advance(200ms);
  EXPECT_TRUE(logged("📝 [PostEdit] Outcome=Ignore (session=s-unreadable, elapsed_ms=120200, "
                     "reason=Timeout)"));
}

}  // namespace
}  // namespace murmurpad::polish
