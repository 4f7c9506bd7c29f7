/*
 * Holds the current transcription provider in memory, mirrors it to a settings file, and reacts
 * when it changes. A manager needs its host attached before load_state, which reads the saved
 * identifier or, failing that, tries the legacy file through set_current_provider. That method
 * checks the registry, swaps the identifier under a lock, then runs the release and warm-up steps
 * and saves. Host and identifier have separate mutexes, held just long enough to copy or replace
 * the value. The free functions share one process-wide manager, and the first one installed stays.
 */
#include "core/provider_manager.hpp"

#include <system_error>
#include <utility>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/provider_files.hpp"
#include "core/settings_text.hpp"
#include "runtime/task.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = kProviderManagerLogTarget;
constexpr std::string_view kDefaultProvider = "groq";
constexpr std::string_view kLocalProvider = "local";
constexpr std::string_view kDefaultLocalModel = "sensevoice-small";
constexpr std::string_view kCurrentProviderFile = "current_provider.txt";
constexpr std::string_view kLegacyProviderFile = "api_provider.txt";
constexpr std::string_view kMissingCurrentProvider = "Current provider file does not exist";

// Gives the operations one level and target, so a nested step differs by its name, fields and
// parent.
log::SpanRef operation_span(std::string name, std::vector<log::Field> fields,
                            const log::SpanRef& parent) {
  return log::make_span(log::Level::info, std::string(kTarget), std::move(name), std::move(fields),
                        parent);
}

// The host is held for the whole task: the warm-up may refer to what its hook captured.
asio::awaitable<void> warm_up_and_report(
    [[maybe_unused]] std::shared_ptr<const ProviderManagerHost> host,
    asio::awaitable<Result<>> warm_up, log::SpanRef span) {
  // The task is spawned detached and nobody awaits its outcome, so a failure ends here as a
  // warning and the provider switch stands.
  const Result<> warmed = co_await std::move(warm_up);
  if (!warmed) {
    log::warn(kTarget, "Failed to warm local runtime after provider switch: " + warmed.error(), {},
              span);
  }
}

// The mutex guards the pointer. Once set, the pointer is not replaced, so callers throughout the
// process keep seeing the same manager.
struct GlobalSlot {
  std::mutex mutex;
  std::shared_ptr<ProviderManager> manager;
};

GlobalSlot& global_slot() {
  static GlobalSlot slot;
  return slot;
}

}  // namespace

ProviderManager::ProviderManager()
    : current_provider_(kDefaultProvider), registry_(build_provider_registry()) {}

void ProviderManager::with_app_handle(ProviderManagerHost host) {
  // Built before the lock is taken. A warm-up already running keeps the earlier host alive through
  // its own shared pointer.
  auto shared = std::make_shared<const ProviderManagerHost>(std::move(host));
  std::lock_guard lock(host_mutex_);
  host_ = std::move(shared);
}

bool ProviderManager::has_app_handle() const {
  return host() != nullptr;
}

// Returns a copy of the pointer, so hooks can be called without holding host_mutex_ and the host
// stays alive meanwhile.
std::shared_ptr<const ProviderManagerHost> ProviderManager::host() const {
  std::lock_guard lock(host_mutex_);
  return host_;
}

Result<> ProviderManager::load_state() {
  const auto span = operation_span("load_state", {}, nullptr);
  if (!host()) return fail("App handle not initialized");

  // Three outcomes matter below: an error, no text (missing or not UTF-8), or text.
  // load_current_provider_file folds the second into an error, which would hide the case that
  // needs a copy kept aside.
  const auto stored = read_current_provider_file();
  const bool readable = stored && stored->has_value();
  {
    // The lock must end with this block: the migration below calls set_current_provider, which
    // locks the same non-recursive mutex and would deadlock. The identifier is stored without a
    // registry check, since get_current_provider makes that check on each call.
    std::unique_lock lock(current_mutex_);
    current_provider_ =
        readable ? std::string(unicode::trim(**stored)) : std::string(kDefaultProvider);
  }
  if (readable) return {};

  // No text was read. A file that is there all the same is not UTF-8; the next provider change
  // would replace it, so a copy is kept aside first.
  if (stored) {
    if (auto path = get_current_provider_file_path(); path) {
      std::error_code ec;
      if (fs::exists(*path, ec)) (void)move_aside_invalid(*path);
    }
  }
  migrate_legacy_provider_file(span);
  return {};
}

// Earlier versions kept the provider in "api_provider.txt". Every failure simply ends the
// migration.
void ProviderManager::migrate_legacy_provider_file(const log::SpanRef& span) {
  const auto dir = resolve_app_config_dir();
  if (!dir) return;
  const fs::path legacy = *dir / kLegacyProviderFile;
  const auto text = read_text_file_locked(legacy, "API provider file");
  if (!text || !text->has_value()) return;
  const std::string provider_id(unicode::trim(**text));
  // An unknown identifier or a failed save stops here and leaves the legacy file as it was. On
  // success with a host, the current provider file now exists, so the next load_state reads it and
  // skips the migration.
  if (!set_current_provider(provider_id, span)) return;

  // Start-up still reads "api_provider.txt" for the application state's provider, so removing it
  // would make that answer fall back to groq while this manager says otherwise. The file is
  // rewritten with the migrated identifier instead, and both files agree.
  if (auto rewritten = write_settings_file(legacy, provider_id, "API provider file"); !rewritten) {
    log::warn(kTarget, rewritten.error(), {}, span);
  }
  log::info(kTarget, "Migrated provider state from legacy system", {}, span);
}

std::string ProviderManager::get_current_provider() const {
  const auto span = operation_span("get_current_provider", {}, nullptr);
  std::string provider_id;
  {
    // A shared lock lets readers run side by side; the registry lookup and the warning work on the
    // copy, after the lock is gone.
    std::shared_lock lock(current_mutex_);
    provider_id = current_provider_;
  }
  if (registry_.lookup_provider_descriptor(provider_id)) return provider_id;
  log::warn(kTarget, "Unknown provider '" + provider_id + "', falling back to 'groq'", {}, span);
  return std::string(kDefaultProvider);
}

Result<> ProviderManager::set_current_provider(std::string_view provider_id,
                                               const log::SpanRef& parent) {
  const std::string id(provider_id);
  const auto span = operation_span("set_current_provider", {{"provider_id", id}}, parent);
  log::info(kTarget, "Setting provider to: " + id, {}, span);
  // Checked before anything changes, so an unknown identifier leaves memory, file and local
  // runtime untouched.
  if (!registry_.lookup_provider_descriptor(id)) {
    log::error(kTarget, "Unknown provider: " + id, {}, span);
    return fail("Unknown provider: " + id);
  }

  std::string previous;
  {
    std::unique_lock lock(current_mutex_);
    // Reading the old value and storing the new one in a single locked step means that concurrent
    // switches each see the provider they really replaced.
    previous = std::exchange(current_provider_, id);
  }
  release_local_model_if_switching(previous, id, span);
  warm_local_runtime_if_needed(id, span);
  // Saving comes last, and a failure does not roll memory back: the caller gets the error while
  // the new provider is already in use.
  if (host()) {
    if (auto saved = save_current_provider_file(id); !saved) return saved;
  }
  log::info(kTarget, "Provider changed to: " + id, {}, span);
  return {};
}

Result<fs::path> ProviderManager::get_current_provider_file_path() const {
  auto dir = resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  return *dir / kCurrentProviderFile;
}

Result<std::optional<std::string>> ProviderManager::read_current_provider_file() const {
  const auto path = get_current_provider_file_path();
  if (!path) return fail(path.error());
  return read_text_file_locked(*path, "current provider file");
}

Result<std::string> ProviderManager::load_current_provider_file() const {
  const auto text = read_current_provider_file();
  if (!text) return fail(text.error());
  if (!text->has_value()) return fail(std::string(kMissingCurrentProvider));
  return std::string(unicode::trim(**text));
}

// Does not consult the registry; set_current_provider has validated the identifier before it calls
// this.
Result<> ProviderManager::save_current_provider_file(std::string_view provider_id) const {
  const auto path = get_current_provider_file_path();
  if (!path) return fail(path.error());
  return write_settings_file(*path, provider_id, "current provider file");
}

// Only announces the release: the local runtime frees its own memory when it is told to.
void ProviderManager::release_local_model_if_switching(std::string_view previous_provider,
                                                       std::string_view new_provider,
                                                       const log::SpanRef& parent) const {
  const std::string previous(previous_provider);
  const auto span = operation_span(
      "release_local_model_if_switching",
      {{"previous_provider", previous}, {"new_provider", std::string(new_provider)}}, parent);
  // Goes on just when the local provider is being left. "local" to "groq" passes, "groq" to
  // "mistral" stops at the second test, and "Local" to "local" stops at the first because case is
  // ignored.
  if (unicode::ascii_iequals(previous, new_provider) ||
      !unicode::ascii_iequals(previous, kLocalProvider) || new_provider == kLocalProvider) {
    return;
  }
  if (!host()) {
    log::warn(kTarget, "Cannot release local model when switching providers (missing AppHandle)",
              {}, span);
    return;
  }
  // The model name is used for the log record alone, so a failed read or a blank file simply
  // yields the default name.
  const auto saved = load_provider_model(kLocalProvider);
  const std::string model = saved && !saved->empty() ? *saved : std::string(kDefaultLocalModel);
  log::info(kTarget,
            "Switching from local provider '" + previous + "', requesting release for model '" +
                model + "'",
            {}, span);
}

void ProviderManager::warm_local_runtime_if_needed(std::string_view new_provider,
                                                   const log::SpanRef& parent) const {
  const auto span = operation_span("warm_local_runtime_if_needed",
                                   {{"new_provider", std::string(new_provider)}}, parent);
  if (!unicode::ascii_iequals(new_provider, kLocalProvider)) return;
  if (!retain_microphone_permission_flag()) return;
  auto current_host = host();
  // The order of the tests matters: the host pointer comes before its hooks, and a hook is tested
  // before it is called, because calling an empty std::function throws. A closed stream means no
  // warm-up.
  if (!current_host || !current_host->persistent_stream_running ||
      !current_host->persistent_stream_running() || !current_host->warm_up_local_model) {
    return;
  }
  auto warm_up = current_host->warm_up_local_model();
  // Copied out first because the call below moves current_host, and argument evaluation order is
  // unspecified; reading the executor there could go through an emptied pointer.
  const auto executor = current_host->executor;
  // Returns without waiting, so set_current_provider can save and report success while the runtime
  // is still warming.
  runtime::spawn_detached(executor,
                          warm_up_and_report(std::move(current_host), std::move(warm_up), span));
}

std::shared_ptr<ProviderManager> global_provider_manager() {
  GlobalSlot& slot = global_slot();
  // Held across both the test and the creation, so simultaneous first callers receive the same
  // manager.
  std::lock_guard lock(slot.mutex);
  if (!slot.manager) {
    log::warn(kTarget, "Provider manager accessed before initialization, using default");
    slot.manager = std::make_shared<ProviderManager>();
  }
  return slot.manager;
}

void initialize_provider_manager(ProviderManagerHost host) {
  auto manager = std::make_shared<ProviderManager>();
  manager->with_app_handle(std::move(host));
  // The host must already be attached, or this fails at once. A failed load is not fatal: the
  // manager is still installed.
  if (auto loaded = manager->load_state(); !loaded) {
    log::warn(kTarget, "Failed to load provider state: " + loaded.error() + ". Using defaults.");
  }
  GlobalSlot& slot = global_slot();
  // Locked only after loading, so file access does not block other users of the slot. If one of
  // them has meanwhile caused a default manager to be installed, that one wins and this one is
  // dropped.
  std::lock_guard lock(slot.mutex);
  if (!slot.manager) slot.manager = std::move(manager);
}

std::string current_provider_id() {
  return global_provider_manager()->get_current_provider();
}

// Removes the cached entry without rebuilding it. Like current_provider_id, it installs a manager
// without a host if none exists yet.
void refresh_provider_configs(std::string_view provider_id) {
  global_provider_manager()->invalidate_provider_cache(provider_id);
}

}  // namespace murmurpad::core
