// The local-model commands without a local runtime, and the status record they answer with one.
#include <gtest/gtest.h>

#include "config/local_models.hpp"
#include "config_headless.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

using LocalModelCommands = ConfigHeadless;

TEST_F(LocalModelCommands, EveryModelIsUnsupportedWithoutARuntime) {
  const HeadlessSession session = run({
      headless_request(1, "get_local_model_status", {{"model", "sensevoice-small"}}),
      headless_request(2, "prepare_local_model", {{"model", " paraformer-zh "}}),
      headless_request(3, "delete_local_model", {{"model", ""}}),
      headless_request(4, "cancel_local_model_download", {{"model", "whisper-large-v3-turbo"}}),
  });
  EXPECT_EQ(answer(session, 1)["err"], "Unsupported local model: sensevoice-small");
  EXPECT_EQ(answer(session, 2)["err"], "Unsupported local model:  paraformer-zh ");
  EXPECT_EQ(answer(session, 3)["err"], "Unsupported local model: ");
  EXPECT_EQ(answer(session, 4)["err"], "Unsupported local model: whisper-large-v3-turbo");
}

TEST(LocalModelStatusJson, AbsentValuesAreNullAndKeysKeepTheirOrder) {
  config::LocalModelStatus status;
  status.model_id = "sensevoice-small";
  EXPECT_EQ(config::local_model_status_json(status).dump(),
            R"({"model_id":"sensevoice-small","ready":false,"downloading":false,"downloaded_bytes":0,)"
            R"("total_bytes":0,"current_file":null,"error":null,"runtime_loaded":false,)"
            R"("progress_stage":"idle","accelerator":null})");
  status.downloading = true;
  status.downloaded_bytes = 18446744073709551615ULL;
  status.current_file = "model.onnx";
  status.progress_stage = config::ProgressStage::Verifying;
  status.accelerator = config::LocalModelAccelerator{"cuda", "NVIDIA GPU", config::AcceleratorKind::Gpu};
  const nlohmann::ordered_json written = config::local_model_status_json(status);
  EXPECT_EQ(written["downloaded_bytes"].dump(), "18446744073709551615");
  EXPECT_EQ(written["current_file"], "model.onnx");
  EXPECT_EQ(written["progress_stage"], "verifying");
  EXPECT_EQ(written["accelerator"].dump(), R"({"provider_id":"cuda","label":"NVIDIA GPU","kind":"gpu"})");
}

}  // namespace
}  // namespace murmurpad::testing
