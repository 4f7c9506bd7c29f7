#include "service_fixture.hpp"

#include "providers/log_targets.hpp"
#include "providers/service_hooks.hpp"
#include "providers/test_wav.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::providers::testing {

using murmurpad::testing::ScopedEnv;

const murmurpad::testing::TestCa& process_test_ca() {
  static const murmurpad::testing::TestCa ca;
  return ca;
}

ServiceTest::ServiceTest(bool tls)
    : state(core::create_app_state(telemetry::make_user_stats_store())) {
  if (tls) {
    ca = &process_test_ca();
    ca_env = std::make_unique<ScopedEnv>("MURMURPAD_EXTRA_CA_FILE", ca->ca_file().string());
    server = std::make_unique<murmurpad::testing::HttpStandIn>(*ca);
  } else {
    server = std::make_unique<murmurpad::testing::HttpStandIn>();
  }
  groq_url = std::make_unique<ScopedEnv>("MURMURPAD_GROQ_BASE_URL", server->base_url());
  mistral_url = std::make_unique<ScopedEnv>("MURMURPAD_MISTRAL_BASE_URL", server->base_url());
  set_services_clock(clock);
  audio = make_test_wav();
  audio_path = (home.path() / "recording.wav").string();
  murmurpad::testing::write_file(audio_path, audio);
}

// The services keep the clock they are given; this test's clock ends with it.
ServiceTest::~ServiceTest() {
  set_services_clock(runtime::real_clock());
}

void ServiceTest::TearDown() {
  // No record, at any level, holds a key or eight bytes of one.
  std::vector<std::string> keys = secrets;
  keys.insert(keys.end(), {kGroqKey, kMistralKey});
  for (const std::string& key : keys) {
    for (const auto& record : capture.records()) {
      std::string text = record.message;
      for (const auto& field : record.fields) text += " " + field.key + "=" + field.value;
      // Slides an eight-byte window along the key, so a truncated key is found too. The 25 bytes
      // of kGroqKey give 18 windows, i from 0 to 17; a key shorter than eight bytes gives none.
      for (std::size_t i = 0; i + 8 <= key.size(); ++i) {
        ASSERT_EQ(text.find(key.substr(i, 8)), std::string::npos)
            << "a log record holds key material: " << record.message;
      }
    }
  }
}

void ServiceTest::pass_wait(std::chrono::milliseconds wait) {
  ASSERT_TRUE(clock.wait_for_sleepers(1)) << "no wait of " << wait.count() << " ms began";
  // Stops one millisecond short, so a sleeper already gone had asked for less. For a wait of 2000
  // ms the clock moves by 1999, then by 1.
  clock.advance(wait - std::chrono::milliseconds(1));
  ASSERT_EQ(clock.sleepers(), 1u) << "the wait was shorter than " << wait.count() << " ms";
  clock.advance(std::chrono::milliseconds(1));
}

std::vector<std::string> ServiceTest::api_log() const {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) {
    if (record.target == kApiTarget && record.level >= log::Level::info) {
      lines.push_back(record.message);
    }
  }
  return lines;
}

bool ServiceTest::logged(std::string_view text) const {
  for (const auto& record : capture.records()) {
    if (record.message == text) return true;
  }
  return false;
}

}  // namespace murmurpad::providers::testing
