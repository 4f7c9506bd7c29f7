// The process-wide PulseAudio connection against a private daemon: server defaults, the source
// list with monitors told apart, the default source read in one request, change events, and a new connection after the server restarts.
#include "platform/linux/pulse/pulse_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/pulse/pulse_sources.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::pulse {
namespace {

using namespace std::chrono_literals;
using testing::PulseSession;
using testing::TempHome;

// Sets up devices on a daemon started for each test and compares them with what PulseConnection
// reads back. The connection is one shared instance, while each daemon lives only as long as its
// PulseSession, so the instance has to find a new server from test to test. In each test the
// temporary home comes before the session. find_source returns a pointer into the vector it is
// given, valid only while that vector lives and is unchanged, or null when no source has the name.
const SourceInfo* find_source(const std::vector<SourceInfo>& sources, const std::string& name) {
  auto it = std::ranges::find(sources, name, &SourceInfo::name);
  return it == sources.end() ? nullptr : &*it;
}

TEST(PulseConnection, ListsSourcesWithTheirDescriptionsAndMonitorsMarked) {
  TempHome home;
  PulseSession pulse;
  pulse.add_output("speakers", "Desk Speakers");
  // The two microphones differ in rate and channel count, so values taken from the wrong source or
  // from a server-wide default would show.
  pulse.add_microphone("mic1", "Test Mic One", 48000, 2);
  pulse.add_microphone("mic2", "Anna's Mic", 44100, 1);
  pulse.set_default_source("mic2");
  pulse.set_default_sink("speakers");

  Result<std::vector<SourceInfo>> sources = PulseConnection::instance().sources();
  ASSERT_TRUE(sources) << sources.error();
  const SourceInfo* mic1 = find_source(*sources, "mic1");
  const SourceInfo* mic2 = find_source(*sources, "mic2");
  // PulseAudio gives each output a monitor source, named after the sink with ".monitor" added; no
  // microphone call creates this one.
  const SourceInfo* monitor = find_source(*sources, "speakers.monitor");
  ASSERT_NE(mic1, nullptr);
  ASSERT_NE(mic2, nullptr);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(mic1->description, "Test Mic One");
  EXPECT_FALSE(mic1->is_monitor);
  EXPECT_EQ(mic1->rate, 48000u);
  EXPECT_EQ(mic1->channels, 2);
  EXPECT_EQ(mic2->description, "Anna's Mic");
  EXPECT_EQ(mic2->rate, 44100u);
  EXPECT_EQ(mic2->channels, 1);
  EXPECT_TRUE(monitor->is_monitor);

  Result<ServerInfo> info = PulseConnection::instance().server_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->default_source, "mic2");
  EXPECT_EQ(info->default_sink, "speakers");
}

// The default source follows the server's choice; a monitor is the default source but no default
// capture device.
TEST(PulseConnection, ReadsTheDefaultSourceAsTheServerNamesIt) {
  TempHome home;
  PulseSession pulse;
  pulse.add_output("speakers", "Desk Speakers");
  pulse.add_microphone("mic1", "Test Mic One", 48000, 2);
  pulse.add_microphone("mic2", "Anna's Mic", 44100, 1);
  struct Case {
    const char* default_source;
    const char* description;
    bool is_monitor;
  };
  // A null description marks the case in which no capture device is expected.
  for (const Case& c : {Case{"mic2", "Anna's Mic", false}, Case{"mic1", "Test Mic One", false},
                        Case{"speakers.monitor", nullptr, true}}) {
    SCOPED_TRACE(c.default_source);
    pulse.set_default_source(c.default_source);
    Result<ServerInfo> server = PulseConnection::instance().server_info();
    ASSERT_TRUE(server) << server.error();
    Result<std::optional<SourceInfo>> source = PulseConnection::instance().default_source();
    // There are two layers to check: the Result fails when the request does, and the optional
    // inside it is empty when there is no such source.
    ASSERT_TRUE(source) << source.error();
    ASSERT_TRUE(*source);
    EXPECT_EQ((*source)->name, server->default_source);
    EXPECT_EQ((*source)->is_monitor, c.is_monitor);
    // Reads the same default but leaves out monitors: for speakers.monitor the call still
    // succeeds, with an empty optional.
    Result<std::optional<SourceInfo>> input = default_input_source();
    ASSERT_TRUE(input) << input.error();
    if (c.description == nullptr) {
      EXPECT_FALSE(*input);
    } else {
      ASSERT_TRUE(*input);
      EXPECT_EQ((*input)->name, c.default_source);
      EXPECT_EQ((*input)->description, c.description);
    }
  }
}

TEST(PulseConnection, ReportsServerChangesToListeners) {
  TempHome home;
  PulseSession pulse;
  pulse.add_microphone("mic1", "Test Mic One");
  std::mutex mutex;
  std::condition_variable changed;
  int server_events = 0;
  // Registered before the change it waits for. The callback may run on another thread, so the
  // counter is touched only under the mutex.
  const std::uint64_t id = PulseConnection::instance().add_listener(
      PA_SUBSCRIPTION_MASK_SERVER, [&](pa_subscription_event_type_t, std::uint32_t) {
        std::lock_guard lock(mutex);
        ++server_events;
        changed.notify_all();
      });
  pulse.add_microphone("mic2", "Test Mic Two");
  // The mask lets through server events only, and a changed default is one; a new source by itself
  // is a source event.
  pulse.set_default_source("mic2");
  std::unique_lock lock(mutex);
  // The predicate looks at the counter first, so an event that arrived before the wait began is
  // not missed.
  EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return server_events > 0; }));
  // A callback in progress needs this mutex, so holding it while the listener is removed could
  // leave both sides waiting.
  lock.unlock();
  // The listener refers to locals of this test and must be gone before they are.
  PulseConnection::instance().remove_listener(id);
}

TEST(PulseConnection, FailsClearlyWithoutServerAndReconnectsWhenOneIsBack) {
  TempHome home;
  std::optional<PulseSession> pulse;
  pulse.emplace();
  // Makes a working connection first, so that the next request meets a lost server and not one
  // that was never reached.
  ASSERT_TRUE(PulseConnection::instance().server_info());
  // Copied now, because the session that knows the address is destroyed on the next line.
  const std::string server = pulse->server();
  pulse.reset();
  {
    // The daemon is gone; the client must not find or start another one.
    testing::ScopedEnv same_server("PULSE_SERVER", server);
    Result<ServerInfo> lost = PulseConnection::instance().server_info();
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().starts_with("PulseAudio connection failed: ")) << lost.error();
  }
  pulse.emplace();
  pulse->add_microphone("mic9", "Back Again");
  pulse->set_default_source("mic9");
  // The same instance recovers without being told to. mic9 exists only on the new daemon, so the
  // answer cannot be left over from the old one.
  Result<ServerInfo> again = PulseConnection::instance().server_info();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->default_source, "mic9");
}

}  // namespace
}  // namespace murmurpad::platform::pulse
