#include "core/volcano_variant.hpp"

#include "core/config_dir.hpp"
#include "core/provider_manager.hpp"
#include "core/settings_text.hpp"
#include "log/log.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {

Result<std::string> read_volcano_engine_variant() {
  const auto dir = resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  // The content is read only so that an unreadable file is reported; no stored name selects
  // anything but the standard workflow.
  const auto text =
      read_text_file_locked(*dir / "volcanoengine_variant.txt", "Volcengine variant file");
  if (!text) return fail(text.error());
  return std::string(kStandardVolcanoEngineVariant);
}

void resolve_volcano_engine_variant(std::string_view variant) {
  if (unicode::ascii_iequals(variant, kStandardVolcanoEngineVariant)) return;
  log::warn(kProviderManagerLogTarget,
            "[VOLCANO ENGINE] Variant '" + std::string(variant) +
                "' requested but Flash is deprecated; using standard workflow");
}

}  // namespace murmurpad::core
