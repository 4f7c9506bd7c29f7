/*
 * Keeps the process-wide map from command name to body, guarded by one shared mutex. Registration
 * takes it exclusively and checks each entry against the command table; the lookups and listings
 * share it.
 */
#include "commands/command_bodies.hpp"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "commands/command_table.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::commands {
namespace {

struct Registry {
  std::shared_mutex mutex;
  // Keys view the table's own names, which live as long as the program.
  std::unordered_map<std::string_view, NamedBody> bodies;
};

Registry& registry() {
  // Built on the first call, so it exists whichever caller comes first.
  static Registry instance;
  return instance;
}

}  // namespace

void register_command_bodies(std::span<const NamedBody> bodies) {
  Registry& reg = registry();
  std::unique_lock lock(reg.mutex);
  for (const NamedBody& entry : bodies) {
    const CommandRow* row = find_command(entry.name);
    if (row == nullptr) panic("no command `" + std::string(entry.name) + "` to register");
    // The two null tests are equal when both forms are missing or both are given, and either case
    // is refused.
    if ((entry.body == nullptr) == (entry.async_body == nullptr))
      panic("command `" + std::string(entry.name) + "` needs exactly one body");
    if (entry.async_body != nullptr && row->command->mode == ExecutionMode::kSync)
      panic("command `" + std::string(entry.name) + "` is synchronous");
    NamedBody stored = entry;
    // The caller's name may view text that does not last, so the table's own name replaces it
    // before it becomes the map key.
    stored.name = row->command->name;
    if (!reg.bodies.emplace(stored.name, stored).second)
      panic("command `" + std::string(entry.name) + "` registered twice");
  }
}

const NamedBody* find_body(std::string_view name) {
  Registry& reg = registry();
  std::shared_lock lock(reg.mutex);
  auto it = reg.bodies.find(name);
  // Map nodes never move and are never removed, so the pointer stays valid.
  return it == reg.bodies.end() ? nullptr : &it->second;
}

std::vector<NamedBody> registered_bodies() {
  Registry& reg = registry();
  std::shared_lock lock(reg.mutex);
  std::vector<NamedBody> out;
  out.reserve(reg.bodies.size());
  // Copies the entries, so the caller can walk the list without holding the lock.
  for (const auto& [name, body] : reg.bodies) out.push_back(body);
  return out;
}

std::vector<std::string_view> rows_without_body() {
  Registry& reg = registry();
  std::shared_lock lock(reg.mutex);
  std::vector<std::string_view> names;
  for (const CommandSpec& command : command_table()) {
    if (!reg.bodies.contains(command.name)) names.push_back(command.name);
  }
  return names;
}

}  // namespace murmurpad::commands
