// A reader of Windows bitmap (BMP) files for photo shrinking. The image
// library reads BMP only through a loader that stays blocked (it hands the
// bytes to a large external library), so BMP photos are decoded here.
//
// Handled: the core, info and v2 to v5 headers; 1, 4 and 8 bits with a
// palette, 16, 24 and 32 bits; uncompressed, RLE8, RLE4 and bit-field
// masks; bottom-up and top-down rows. Refused: embedded JPEG or PNG, and
// anything that does not add up. Every size is checked against the bytes
// actually given before it is used, and the decoded pixels are bounded.
//
//   auto bmp = ReadBmp(bytes, kMaxSourcePixels);
//   if (!bmp.ok()) return Fail(bmp.error());  // French text
//   Use(bmp->width, bmp->height, bmp->rgb);    // 3 bytes a pixel, rows top first
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace corvalinde::pdf_image {

struct BmpImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // Red, green, blue bytes of each pixel, rows from the top; alpha dropped.
  std::vector<uint8_t> rgb;
};

// Decodes `bytes` as a BMP file of at most `max_pixels` pixels. Errors: a
// French text saying what is wrong ("BMP invalide : …", "image trop grande
// (W x H pixels)"). Thread-safe (no shared state).
Result<BmpImage> ReadBmp(std::string_view bytes, uint64_t max_pixels);

}  // namespace corvalinde::pdf_image
