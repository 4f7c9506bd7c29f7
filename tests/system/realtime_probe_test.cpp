// The Volcano Engine realtime probe against a loopback WebSocket stand-in.
#include "system/realtime_probe.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "support/ws_stand_in.hpp"
#include "system_headless.hpp"

namespace murmurpad::system {
namespace {

using namespace murmurpad::system::testing;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::TempHome;
using murmurpad::testing::WsStandIn;

json probe(json args) {
  return answer(run_headless({request(1, "probe_volcanoengine_realtime_permission", std::move(args))}), 1);
}

// Members are built in declaration order: server_ has to exist before endpoint_ asks it for its
// URL. The other overrides unset variables that could otherwise bring the caller's own resource or
// credentials into the answers.
class RealtimeProbe : public ::testing::Test {
 protected:
  TempHome home_;
  WsStandIn server_;
  ScopedEnv endpoint_{"VOLCANO_ENGINE_RT_WS_URL", server_.url() + "/api/v3/sauc/bigmodel_async"};
  ScopedEnv resource_{"VOLCANO_ENGINE_RT_RESOURCE_ID", std::nullopt};
  ScopedEnv no_app_id_{"VOLCANO_APP_ID", std::nullopt};
  ScopedEnv no_token_{"VOLCANO_TOKEN", std::nullopt};
};

TEST_F(RealtimeProbe, AnOpenedHandshakeIsClosedAtOnceWithoutACode) {
  // The blanks around the app ID are there to be trimmed: the header further down carries plain
  // app-1.
  EXPECT_EQ(probe({{"appId", " app-1 "}, {"token", "secret-token"}}),
            ok({{"ok", true}, {"permission_denied", false}, {"http_status", 101}, {"message", nullptr}}));
  const auto handshakes = server_.handshakes();
  ASSERT_EQ(handshakes.size(), 1u);
  EXPECT_EQ(handshakes[0].target, "/api/v3/sauc/bigmodel_async");
  std::vector<std::string> ours;
  for (const auto& [name, value] : handshakes[0].headers) {
    if (name.starts_with("X-Api-")) ours.push_back(name + "=" + value);
  }
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours[0], "X-Api-App-Key=app-1");
  EXPECT_EQ(ours[1], "X-Api-Access-Key=secret-token");
  EXPECT_EQ(ours[2], "X-Api-Resource-Id=volc.bigasr.sauc.duration");
  EXPECT_EQ(ours[3].size(), std::string("X-Api-Connect-Id=").size() + 36);
  // The close frame may arrive after the answer, so wait for it; the assertion also keeps
  // frames[0] in range.
  ASSERT_TRUE(server_.wait_for_frames(1));
  const auto frames = server_.frames();
  EXPECT_EQ(frames[0].kind, murmurpad::testing::WsFrame::Kind::close);
  EXPECT_EQ(frames[0].bytes, "");  // no status code
}

TEST_F(RealtimeProbe, ARefusedHandshakeIsAnAnswerNotAFailure) {
  server_.reject_upgrade(403, "  access denied for resource \n");
  EXPECT_EQ(probe({{"appId", "a"}, {"token", "t"}}),
            ok({{"ok", false}, {"permission_denied", true}, {"http_status", 403},
                {"message", "access denied for resource"}}));
  // With an empty body there is no server text to pass on, so the message is built from the
  // status. Unlike 403, a 401 does not count as permission denied.
  server_.reject_upgrade(401, "");
  EXPECT_EQ(probe({{"appId", "a"}, {"token", "t"}}),
            ok({{"ok", false}, {"permission_denied", false}, {"http_status", 401},
                {"message", "Realtime websocket handshake failed with HTTP 401"}}));
}

TEST_F(RealtimeProbe, CredentialsComeWholeFromThePageOrFromTheStore) {
  // A blank token counts as missing, and the store does not fill in for it once the page has
  // supplied the app ID.
  EXPECT_EQ(probe({{"appId", "a"}, {"token", "  "}}),
            err("Access Token missing while testing VolcanoEngine realtime permission"));
  EXPECT_EQ(probe({{"token", "t"}, {"appId", nullptr}}),
            err("App ID missing while testing VolcanoEngine realtime permission"));
  // With neither value given the store is consulted, and the temporary home has no credentials to
  // load.
  const std::string stored = probe(json::object())["err"].get<std::string>();
  EXPECT_TRUE(stored.starts_with("Unable to load VolcanoEngine credentials: ")) << stored;
  EXPECT_EQ(probe({{"appId", "a\nb"}, {"token", "t"}}),
            err("Invalid VolcanoEngine App ID header: failed to parse header value"));
  EXPECT_TRUE(server_.handshakes().empty());
}

TEST_F(RealtimeProbe, PlainWebSocketsOnlyReachThisMachine) {
  // Overrides the fixture's loopback endpoint until this test ends.
  ScopedEnv far("VOLCANO_ENGINE_RT_WS_URL", "ws://example.invalid/api");
  EXPECT_EQ(probe({{"appId", "a"}, {"token", "t"}}),
            err("Failed to connect to VolcanoEngine realtime websocket: ws:// is allowed only for "
                "this machine; use wss://"));
}

TEST(VolcanoWsUrl, SchemesAreNormalised) {
  const char* fallback = "wss://default/api/v3/sauc/bigmodel_async";
  struct Case {
    const char* text;
    const char* url;
  };
  // Only the scheme is rewritten: http becomes ws even for a remote host, and a missing scheme
  // becomes wss. Blank text takes the fallback.
  for (const Case& c : {Case{"", fallback}, Case{"  ", fallback}, Case{"wss://h/p", "wss://h/p"},
                        Case{"ws://127.0.0.1:1/p", "ws://127.0.0.1:1/p"},
                        Case{"https://h/p", "wss://h/p"}, Case{"http://h/p", "ws://h/p"},
                        Case{"//h/p", "wss://h/p"}, Case{"h/p", "wss://h/p"}}) {
    EXPECT_EQ(normalize_volcano_ws_url(c.text, fallback), c.url) << c.text;
  }
}

}  // namespace
}  // namespace murmurpad::system
