/*
 * Exercises MuteGuard alone: named holders share one mute, and the guard lifts only a mute it made
 * itself. Each test has its own FakeOutput, handed to the guard through its audio factory, so the
 * platform table is not involved. The write counters show how often the output was really
 * switched, while is_muted() shows where it ended up, whoever caused it. Failures are switched on
 * for single calls to see what the guard remembers afterwards.
 */
#include "audio/mute_guard.hpp"

#include <gtest/gtest.h>

#include "fake_output.hpp"
#include "log/log.hpp"

namespace murmurpad::audio {
namespace {

using testing::FakeAudio;
using testing::FakeOutput;

class MuteGuardTest : public ::testing::Test {
 protected:
  // acquire() and release() run with the fake clock standing still, whereas reset() goes through
  // drive(), which moves the clock on if the task sleeps.
  Result<> acquire(const std::string& holder) { return run(guard_.acquire(holder)); }
  Result<> release(const std::string& holder) { return run(guard_.release(holder)); }
  void reset() {
    auto done = testing::drive(clock_, runtime::spawn(guard_.reset()));
    ASSERT_TRUE(done.has_value());
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto outcome = runtime::block_on(std::move(task));
    // An ASSERT cannot be used in a function that returns a value. This checks only that the task
    // completed; the guard's own Result goes back to the test.
    EXPECT_TRUE(outcome.has_value());
    return std::move(*outcome);
  }

  std::shared_ptr<FakeOutput> output_ = std::make_shared<FakeOutput>();
  runtime::FakeClock clock_;
  MuteGuard guard_{[output = output_] { return std::make_unique<FakeAudio>(output); }, clock_};
};

TEST_F(MuteGuardTest, OverlappingHoldersMuteOnceAndUnmuteAtTheLastRelease) {
  ASSERT_TRUE(acquire("a"));
  EXPECT_TRUE(output_->is_muted());
  ASSERT_TRUE(acquire("b"));
  EXPECT_EQ(guard_.ref_count(), 2U);
  ASSERT_TRUE(release("a"));
  EXPECT_TRUE(output_->is_muted());
  // A second release by the same holder does not take the other holder's share.
  ASSERT_TRUE(release("a"));
  EXPECT_TRUE(output_->is_muted());
  EXPECT_EQ(guard_.ref_count(), 1U);
  ASSERT_TRUE(release("b"));
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(guard_.ref_count(), 0U);
  EXPECT_EQ(output_->mute_writes, 1);
  EXPECT_EQ(output_->unmute_writes, 1);
}

// Holders are kept by name and not by number of calls, so one release balances both acquires.
TEST_F(MuteGuardTest, AcquiringTwiceForOneHolderCountsOnce) {
  ASSERT_TRUE(acquire("a"));
  ASSERT_TRUE(acquire("a"));
  EXPECT_EQ(guard_.ref_count(), 1U);
  ASSERT_TRUE(release("a"));
  EXPECT_FALSE(output_->is_muted());
}

TEST_F(MuteGuardTest, AUserMuteSurvivesEveryDictationAndReset) {
  // The guard mutes and unmutes for a first dictation, so its last engagement saw the output
  // unmuted; the user's mute afterwards must still never be undone.
  ASSERT_TRUE(acquire("first"));
  ASSERT_TRUE(release("first"));
  output_->set_muted_by_user(true);
  for (int i = 0; i < 3; ++i) {
    const std::string holder = "dictation-" + std::to_string(i);
    ASSERT_TRUE(acquire(holder));
    ASSERT_TRUE(release(holder));
    // By now no holder is left, so this takes the underflow path, whose recovery unmute must leave
    // the user's mute alone, as must the reset below.
    ASSERT_TRUE(release(holder));
    reset();
    EXPECT_TRUE(output_->is_muted()) << i;
  }
  // The one unmute belongs to the first dictation; none of the three rounds added another.
  EXPECT_EQ(output_->unmute_writes, 1);
  EXPECT_FALSE(guard_.holds_own_mute());
}

TEST_F(MuteGuardTest, AFailedUnmuteIsReportedAndRetriedByTheNextRelease) {
  ASSERT_TRUE(acquire("a"));
  output_->fail_unmute = true;
  auto failed = release("a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "unmute refused");
  EXPECT_TRUE(output_->is_muted());
  // The guard remembers that the mute is its own, which is what allows a later call to lift it.
  EXPECT_TRUE(guard_.holds_own_mute());

  output_->fail_unmute = false;
  log::ScopedCapture capture;
  // The failed release had already dropped "a", so the count is 0 and any name will do: the call
  // warns of the underflow and retries the unmute.
  ASSERT_TRUE(release("anyone"));
  EXPECT_TRUE(capture.contains(log::Level::warn, "release called with ref_count=0 (underflow)"));
  EXPECT_FALSE(output_->is_muted());
  EXPECT_FALSE(guard_.holds_own_mute());
}

TEST_F(MuteGuardTest, ALeftoverOwnMuteIsUndoneByTheNextEngagementOrAReset) {
  ASSERT_TRUE(acquire("a"));
  output_->fail_unmute = true;
  ASSERT_FALSE(release("a"));
  output_->fail_unmute = false;

  // The next dictation finds the output muted by the guard itself and undoes it at its end.
  ASSERT_TRUE(acquire("b"));
  // The output was already muted, so no second write was made, yet the guard still counts the mute
  // as its own.
  EXPECT_EQ(output_->mute_writes, 1);
  ASSERT_TRUE(release("b"));
  EXPECT_FALSE(output_->is_muted());

  ASSERT_TRUE(acquire("c"));
  // A reset does not wait for holders: "c" never releases, and still the mute is lifted and the
  // count returns to 0.
  reset();
  EXPECT_FALSE(output_->is_muted());
  EXPECT_EQ(guard_.ref_count(), 0U);
}

TEST_F(MuteGuardTest, AFailedQueryKeepsTheHolderAndTouchesNothing) {
  output_->fail_query = true;
  auto failed = acquire("a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "query refused");
  // The holder is registered although acquire failed, so a caller may pair it with a release as
  // usual. That release then finds no mute of the guard's own and writes nothing.
  EXPECT_EQ(guard_.ref_count(), 1U);
  output_->fail_query = false;
  ASSERT_TRUE(release("a"));
  EXPECT_EQ(output_->mute_writes + output_->unmute_writes, 0);
}

TEST_F(MuteGuardTest, ReleasingWithoutHoldersWarnsOfTheUnderflowAndTouchesNothing) {
  log::ScopedCapture capture;
  ASSERT_TRUE(release("nobody"));
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[MuteGuardV2] release called with ref_count=0 (underflow); "
                               "attempting recovery unmute"));
  EXPECT_EQ(output_->mute_writes + output_->unmute_writes, 0);

  // A holder that holds nothing while another holds is no underflow.
  ASSERT_TRUE(acquire("a"));
  // A separate capture, so that the warning from the first release does not count here.
  log::ScopedCapture second;
  ASSERT_TRUE(release("nobody"));
  EXPECT_FALSE(second.contains(log::Level::warn, "underflow"));
  EXPECT_TRUE(output_->is_muted());
  ASSERT_TRUE(release("a"));
}

// The query reports the output's state whoever set it: the user's mute reads as true with no
// holder at all.
TEST_F(MuteGuardTest, TheMuteQueryPassesErrorsOn) {
  EXPECT_EQ(run(guard_.is_system_output_muted()), false);
  output_->set_muted_by_user(true);
  EXPECT_EQ(run(guard_.is_system_output_muted()), true);
  output_->fail_query = true;
  EXPECT_EQ(run(guard_.is_system_output_muted()).error(), "query refused");
}

}  // namespace
}  // namespace murmurpad::audio
