// The on-device models of the local provider as the models view and onboarding see them: the
// state of one model and the runtime's manager of each model it supports. This build ships no
// local runtime, so no model has a manager.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::config {

enum class ProgressStage { Idle, Downloading, Verifying, Finalizing };
enum class AcceleratorKind { Cpu, Gpu, Neural };

struct LocalModelAccelerator {
  std::string provider_id;
  std::string label;
  AcceleratorKind kind = AcceleratorKind::Cpu;
};

struct LocalModelStatus {
  std::string model_id;
  bool ready = false;
  bool downloading = false;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> current_file;
  std::optional<std::string> error;
  bool runtime_loaded = false;
  ProgressStage progress_stage = ProgressStage::Idle;
  std::optional<LocalModelAccelerator> accelerator;
};

// Every key in its fixed order; absent values are null, never left out.
nlohmann::ordered_json local_model_status_json(const LocalModelStatus& status);

class LocalModelManager {
 public:
  virtual ~LocalModelManager() = default;
  virtual boost::asio::awaitable<Result<>> prepare() = 0;
  virtual boost::asio::awaitable<Result<LocalModelStatus>> status() = 0;
  virtual boost::asio::awaitable<Result<>> remove() = 0;
  virtual boost::asio::awaitable<Result<>> cancel_download() = 0;
};

// The manager registered for exactly this id, else "Unsupported local model: <id>".
Result<std::shared_ptr<LocalModelManager>> local_model_manager(std::string_view model_id);

// The ids that have a manager, in the runtime's order (none in this build).
std::vector<std::string> supported_local_model_ids();

}  // namespace murmurpad::config
