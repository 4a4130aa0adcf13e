#include "src/pdf_image/image_fit.h"

#include <limits>

#include <gtest/gtest.h>

namespace corvalinde::pdf_image {
namespace {

TEST(ImageFit, FitsTheBoxWithoutEnlargingAndResamplesToTheRoundedFit) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  struct Case {
    PixelSize source;
    uint32_t max_width, max_height;
    PixelSize target, resampled;
  };
  const Case cases[] = {
      {{4000, 3000}, 1287, 437, {583, 437}, {583, 437}},     // a landscape photo in a wide box
      {{300, 200}, 400, 200, {300, 200}, {300, 200}},        // a logo already small enough
      {{3000, 4000}, 1600, 1600, {1200, 1600}, {1200, 1600}},  // portrait
      {{1600, 1200}, 1600, 1200, {1600, 1200}, {1600, 1200}},  // exactly the box
      {{4000, 3000}, 0, 1000, {1, 1}, {1, 1}},               // no width at all: 1 x 1
      {{4000, 3000}, 0, 0, {1, 1}, {1, 1}},
      {{3, 5625}, 724, 2727, {1, 2727}, {1, 1875}},          // thin: the refit shrinks a side
      {{7, 3}, kMax, kMax, {7, 3}, {7, 3}},
      {{1001, 1}, 500, 500, {500, 1}, {500, 1}},             // 0.4995 rounds up to 1
      {{5, 5}, 3, 3, {3, 3}, {3, 3}},
      {{999, 1000}, 500, 500, {500, 500}, {500, 500}},       // 499.5 rounds away from zero
  };
  for (const auto& c : cases) {
    const PixelSize target = TargetSize(c.source, c.max_width, c.max_height);
    EXPECT_EQ(target, c.target) << c.source.width << "x" << c.source.height << " in " << c.max_width
                                << "x" << c.max_height << " gave " << target.width << "x"
                                << target.height;
    const PixelSize resampled = ResampledSize(c.source, target);
    EXPECT_EQ(resampled, c.resampled) << c.source.width << "x" << c.source.height << " gave "
                                      << resampled.width << "x" << resampled.height;
  }
}

TEST(ImageFit, BringsTheQualityIntoFortyToNinetyFive) {
  const std::pair<uint8_t, int> cases[] = {{0, 40}, {39, 40}, {40, 40}, {41, 41},
                                           {82, 82}, {95, 95}, {96, 95}, {100, 95}, {255, 95}};
  for (const auto& [given, used] : cases) EXPECT_EQ(EffectiveQuality(given), used) << int{given};
}

}  // namespace
}  // namespace corvalinde::pdf_image
