// The sink the logging set-up installs: every record goes to the console (except the file-only
// target) and, as one line, to the queue of the log writer. Lines are formatted on the thread
// that logs; only the queue's writer thread touches the file.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>

#include "log/console_format.hpp"
#include "log/log.hpp"
#include "log/log_writer.hpp"

namespace murmurpad::log {

class LogSubscriber final : public Sink {
 public:
  LogSubscriber(ConsoleFormat format, std::shared_ptr<spdlog::sinks::sink> console,
                std::shared_ptr<LineQueue> file);

  void write(const Record& record) override;
  void flush() override;

 private:
  ConsoleFormat format_;
  std::shared_ptr<spdlog::sinks::sink> console_;
  std::shared_ptr<LineQueue> file_;
};

}  // namespace murmurpad::log
