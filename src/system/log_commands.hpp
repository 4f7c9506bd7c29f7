// The log commands: the running level filter (read, change, reset) and the log files (path,
// reveal, last lines, update debug log).
#pragma once

namespace murmurpad::system {

void register_log_commands();

}  // namespace murmurpad::system
