// Dictations through the headless driver with a private HOME holding a Groq key, a private sound
// server with a test microphone, and a stand-in of the Groq speech service on loopback.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {

inline constexpr const char* kGroqTranscriptionPath = "/openai/v1/audio/transcriptions";

class GroqDictationFixture : public ::testing::Test {
 protected:
  testing::TempHome home;
  testing::PulseSession pulse;
  testing::TempDir scratch;
  testing::HttpStandIn service;
  testing::ScopedEnv groq_url{"MURMURPAD_GROQ_BASE_URL", service.base_url()};

  void SetUp() override {
    feed_sink_ = pulse.add_speakers_and_microphone().feed_sink;
    testing::write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  }
  // The sink whose monitor the test microphone records.
  const std::string& feed_sink() const { return feed_sink_; }

 private:
  std::string feed_sink_;
};

}  // namespace murmurpad::commands
