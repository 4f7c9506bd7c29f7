/*
 * Reads the fields that the four event types share and turns raw samples into audio chunks without
 * NaN. Blocks are never changed once built, which lets chunks share them: a chunk is passed on as
 * it is where possible, and cleaning or resampling writes a new block.
 */
#include "sessions/session_events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmurpad::sessions {
namespace {

// decltype(auto) at both levels keeps references: session_id() must refer into the stored event,
// while plain auto would return a reference to a dead copy. The callable has to compile for each
// event type.
template <class F>
decltype(auto) visit_common(const SessionEvent::Variant& event, F&& field) {
  return std::visit([&](const auto& e) -> decltype(auto) { return field(e); }, event);
}

bool has_nan(std::span<const float> samples) {
  return std::any_of(samples.begin(), samples.end(), [](float s) { return std::isnan(s); });
}

}  // namespace

std::string_view SessionEvent::topic() const {
  // The index follows the order of the types in Variant, with ProcessingCompleteEvent as the
  // default; reordering them changes the topics.
  switch (event_.index()) {
    case 0:
      return "recording.start";
    case 1:
      return "recording.end";
    case 2:
      return "recording.cancel";
    default:
      return "recording.processing_complete";
  }
}

const core::SessionId& SessionEvent::session_id() const {
  return visit_common(event_, [](const auto& e) -> const core::SessionId& { return e.session_id; });
}

std::uint64_t SessionEvent::generation() const {
  return visit_common(event_, [](const auto& e) { return e.generation; });
}

SteadyTime SessionEvent::timestamp() const {
  return visit_common(event_, [](const auto& e) { return e.timestamp; });
}

SampleBlock SampleBlock::copy_of(std::span<const float> samples) {
  SampleBlock block;
  if (samples.empty()) return block;
  // Left uninitialized, as the copy below fills each element before the block is handed out.
  std::shared_ptr<float[]> data = std::make_shared_for_overwrite<float[]>(samples.size());
  std::copy(samples.begin(), samples.end(), data.get());
  block.data_ = std::move(data);
  block.size_ = samples.size();
  return block;
}

AudioChunk new_audio_chunk(std::span<const float> samples, std::uint32_t sample_rate) {
  // Without NaN the samples are copied once; only otherwise are they cleaned in a vector first.
  // Infinities are kept.
  if (!has_nan(samples)) return AudioChunk{SampleBlock::copy_of(samples), sample_rate};
  std::vector<float> clean(samples.begin(), samples.end());
  for (float& sample : clean) {
    if (std::isnan(sample)) sample = 0.0F;
  }
  return AudioChunk{SampleBlock::copy_of(clean), sample_rate};
}

AudioChunk sanitize_audio_chunk(const SampleBlock& block, std::uint32_t sample_rate) {
  if (!has_nan(block.view())) return AudioChunk{block, sample_rate};
  // The block may be shared with other chunks, so the cleaning happens in a copy.
  return new_audio_chunk(block.view(), sample_rate);
}

AudioChunk resample_audio_chunk(const AudioChunk& chunk, std::uint32_t target_rate) {
  if (target_rate == 0 || target_rate == chunk.sample_rate) return chunk;
  const std::size_t length = chunk.samples.size();
  if (length == 0) return new_audio_chunk({}, target_rate);
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  // Input samples per output sample: 48000 to 16000 gives 3, so 5 samples become ceil(5 / 3) = 2,
  // read at positions 0 and 3.
  const double ratio = static_cast<double>(chunk.sample_rate) / static_cast<double>(target_rate);
  if (std::fabs(ratio - 1.0) < kEpsilon) return chunk;

  const double wanted = std::ceil(static_cast<double>(length) / ratio);
  const double most = static_cast<double>(std::numeric_limits<std::size_t>::max());
  // Converting a double too large for size_t is undefined, hence the cap before the cast.
  const std::size_t out_length = wanted >= most
                                     ? std::numeric_limits<std::size_t>::max()
                                     : std::max<std::size_t>(1, static_cast<std::size_t>(wanted));
  const std::span<const float> x = chunk.samples.view();
  // Interpolating between infinities gives NaN, which becomes 0 as in every chunk.
  auto interpolate = [&](std::span<float> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double position = static_cast<double>(i) * ratio;
      // The clamp matters when the rate rises: 3 samples at ratio 0.5 give 6, and the last reads
      // position 2.5, where hi would be 3 and is held at 2.
      const std::size_t lo = std::min(static_cast<std::size_t>(std::floor(position)), length - 1);
      const std::size_t hi = std::min(static_cast<std::size_t>(std::ceil(position)), length - 1);
      float value = x[lo];
      // Equal indexes need no blending. Position 1.5 between 0.2 and 0.6 has weight 0.5 and gives
      // 0.4.
      if (std::fabs(static_cast<double>(hi) - static_cast<double>(lo)) >= kEpsilon) {
        const auto weight = static_cast<float>(position - static_cast<double>(lo));
        value = x[lo] + (x[hi] - x[lo]) * weight;
      }
      out[i] = std::isnan(value) ? 0.0F : value;
    }
  };
  return AudioChunk{SampleBlock::written_by(out_length, interpolate), target_rate};
}

}  // namespace murmurpad::sessions
