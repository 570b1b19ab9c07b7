#include "platform/speech/pocketsphinx/voice_gate.h"

#include <algorithm>
#include <cmath>

namespace zuvo::platform {
namespace {

// Mean power of a frame against a full-scale square wave, in dB: 0 is as loud as 16-bit
// audio gets, a full-scale sine is -3.
double levelDb(const std::int16_t* samples, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  double power = sum / static_cast<double>(count) / (32768.0 * 32768.0);
  return power > 1e-12 ? 10 * std::log10(power) : -120;
}

}  // namespace

VoiceGate::VoiceGate(double sampleRate)
    : frameSize_(std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate * kFrameSeconds))),
      floorFrames_(static_cast<std::size_t>(kFloorWindowSeconds / kFrameSeconds)) {}

double VoiceGate::floorDb() const {
  return lows_.empty() ? kQuietestFloorDb : std::max(lows_.front().second, kQuietestFloorDb);
}

void VoiceGate::startUtterance() {
  recent_.clear();
  heard_ = false;
}

void VoiceGate::listen(const std::int16_t* samples, std::size_t count) {
  std::size_t i = 0;
  if (!partial_.empty()) {
    std::size_t take = std::min(count, frameSize_ - partial_.size());
    partial_.insert(partial_.end(), samples, samples + take);
    i = take;
    if (partial_.size() < frameSize_) return;
    frame(partial_.data());
    partial_.clear();
  }
  for (; i + frameSize_ <= count; i += frameSize_) frame(samples + i);
  partial_.insert(partial_.end(), samples + i, samples + count);
}

void VoiceGate::frame(const std::int16_t* samples) {
  double level = levelDb(samples, frameSize_);
  // Judged against the floor before this frame joins it.
  bool voiced = level >= floorDb() + kVoiceAboveFloorDb;

  // The sliding minimum: each entry is lower than all after it.
  std::uint64_t index = frames_++;
  while (!lows_.empty() && lows_.back().second >= level) lows_.pop_back();
  lows_.emplace_back(index, level);
  while (lows_.front().first + floorFrames_ <= index) lows_.pop_front();

  recent_.push_back(voiced ? std::optional<double>(level) : std::nullopt);
  if (recent_.size() > static_cast<std::size_t>(kWindow)) recent_.pop_front();
  if (heard_) return;
  int count = 0;
  double lowest = 0, highest = 0;
  for (const auto& l : recent_) {
    if (!l) continue;
    lowest = count ? std::min(lowest, *l) : *l;
    highest = count ? std::max(highest, *l) : *l;
    ++count;
  }
  heard_ = count >= kVoicedFrames && highest - lowest >= kVoiceVariesDb;
}

}  // namespace zuvo::platform
