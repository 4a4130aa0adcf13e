// The size arithmetic of photo shrinking: the box fit and the JPEG quality.
#pragma once

#include <cstdint>

namespace corvalinde::pdf_image {

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The size that fits `source` (both sides > 0) into max_width x max_height
// without enlarging it: scale s = min(max_width/width, max_height/height, 1)
// in single precision, sides rounded half away from zero, each at least 1.
PixelSize TargetSize(PixelSize source, uint32_t max_width, uint32_t max_height);

// The size the Lanczos3 resampling gives when asked to fit `source` into
// `target` keeping its aspect ratio: the fit again in double precision,
// each side rounded and at least 1. Equal to `target`, or smaller on one
// side (by one pixel for ordinary photos, more for very thin images).
PixelSize ResampledSize(PixelSize source, PixelSize target);

// The JPEG quality actually used: `quality` brought into 40..95.
int EffectiveQuality(uint8_t quality);

}  // namespace corvalinde::pdf_image
