// Tells voice from the steady noise of a room by loudness. The decoder takes faint steady
// noise for words ("if", "a") and, fed nothing but noise, answers with them; its words count
// only once this gate has heard voice in the utterance. The gate keeps the noise floor, the
// quietest moments of the last few seconds, and hears voice in a stretch that stands well
// above it and rises and falls as syllables do: a noise that starts up stands above the old
// floor too, but evenly, until the floor has caught up with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace zuvo::platform {

class VoiceGate {
 public:
  static constexpr double kFrameSeconds = 0.02;
  // The floor is the quietest frame of this window.
  static constexpr double kFloorWindowSeconds = 3.0;
  // A floor below this is digital silence or a very quiet device; counted as this.
  static constexpr double kQuietestFloorDb = -70;
  // A frame is voiced this far above the floor.
  static constexpr double kVoiceAboveFloorDb = 10;
  // Voice: this many of the last kWindow frames are voiced (120 of 200 ms), and their levels
  // spread over at least kVoiceVariesDb, where steady noise keeps within a dB or two.
  static constexpr int kVoicedFrames = 6, kWindow = 10;
  static constexpr double kVoiceVariesDb = 6;

  explicit VoiceGate(double sampleRate);

  // Takes mono samples as they come.
  void listen(const std::int16_t* samples, std::size_t count);
  // A new utterance: no voice heard yet. The floor stays.
  void startUtterance();
  // Whether voice was heard in this utterance.
  bool heardVoice() const { return heard_; }
  double floorDb() const;

 private:
  void frame(const std::int16_t* samples);

  std::size_t frameSize_, floorFrames_;
  std::vector<std::int16_t> partial_;                  // samples short of a frame
  std::deque<std::pair<std::uint64_t, double>> lows_;  // the floor window's rising minima
  std::deque<std::optional<double>> recent_;           // the last kWindow frames' voiced levels
  std::uint64_t frames_ = 0;
  bool heard_ = false;
};

}  // namespace zuvo::platform
