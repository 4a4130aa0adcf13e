// The size arithmetic of photo shrinking (see image_fit.h).
#include "src/pdf_image/image_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvalinde::pdf_image {

namespace {

// Rounds half away from zero and saturates into 1..UINT32_MAX.
uint32_t ToSide(double value) {
  const double rounded = std::round(value);
  if (!(rounded >= 1.0)) return 1;  // also NaN
  if (rounded >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(rounded);
}

}  // namespace

PixelSize TargetSize(PixelSize source, uint32_t max_width, uint32_t max_height) {
  const float w = static_cast<float>(source.width);
  const float h = static_cast<float>(source.height);
  const float s = std::min({static_cast<float>(max_width) / w, static_cast<float>(max_height) / h, 1.0f});
  return {ToSide(std::round(w * s)), ToSide(std::round(h * s))};
}

PixelSize ResampledSize(PixelSize source, PixelSize target) {
  const double w = source.width;
  const double h = source.height;
  const double ratio = std::min(target.width / w, target.height / h);
  return {ToSide(w * ratio), ToSide(h * ratio)};
}

int EffectiveQuality(uint8_t quality) { return std::clamp<int>(quality, 40, 95); }

}  // namespace corvalinde::pdf_image
