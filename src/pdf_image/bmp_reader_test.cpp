#include "src/pdf_image/bmp_reader.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvalinde::pdf_image {
namespace {

std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xffff) + Le16(v >> 16); }

struct Fixture {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // after the info header (bit fields)
  std::string pixels;             // as stored
  uint32_t header_size = 40;
};

// A BMP file: file header, info (or core) header, masks, palette, pixels.
std::string Bmp(const Fixture& f) {
  std::string dib;
  if (f.header_size == 12) {
    dib = Le32(12) + Le16(static_cast<uint32_t>(f.width)) + Le16(static_cast<uint32_t>(f.height)) + Le16(1) + Le16(f.bits);
  } else {
    dib = Le32(f.header_size) + Le32(static_cast<uint32_t>(f.width)) + Le32(static_cast<uint32_t>(f.height)) + Le16(1) +
          Le16(f.bits) + Le32(f.compression) + Le32(static_cast<uint32_t>(f.pixels.size())) + Le32(2835) + Le32(2835) +
          Le32(static_cast<uint32_t>(f.palette.size())) + Le32(0);
    // Masks after the info header, or inside a larger header that they pad out.
    std::string masks;
    for (uint32_t m : f.masks) masks += Le32(m);
    if (f.header_size > 40) masks.resize(f.header_size - 40, '\0');
    dib += masks;
  }
  std::string palette;
  for (uint32_t c : f.palette) {
    palette += std::string{static_cast<char>(c & 0xff), static_cast<char>((c >> 8) & 0xff), static_cast<char>((c >> 16) & 0xff)};
    if (f.header_size != 12) palette += '\0';
  }
  const uint32_t offset = static_cast<uint32_t>(14 + dib.size() + palette.size());
  return "BM" + Le32(static_cast<uint32_t>(offset + f.pixels.size())) + Le32(0) + Le32(offset) + dib + palette + f.pixels;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The decoded pixels as 0xRRGGBB, rows from the top.
std::vector<uint32_t> Colors(const BmpImage& image) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    out.push_back(uint32_t{image.rgb[i]} << 16 | uint32_t{image.rgb[i + 1]} << 8 | image.rgb[i + 2]);
  }
  return out;
}

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kWhite = 0xffffff, kBlack = 0;

TEST(BmpReader, DecodesEachLayoutToTheSameColours) {
  struct Case {
    const char* name;
    Fixture fixture;
    uint32_t width, height;
    std::vector<uint32_t> colors;
  };
  // Rows stored bottom first: the second stored row is the top one.
  const Case cases[] = {
      {"24 bits, rows padded to 4 bytes",
       {3, 2, 24, 0, {}, {}, Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
       3, 2, {kWhite, kBlack, kBlack, kRed, kGreen, kBlue}},
      {"24 bits top-down",
       {2, -1, 24, 0, {}, {}, Bytes({0, 0, 255, 255, 0, 0, 0, 0})}, 2, 1, {kRed, kBlue}},
      {"32 bits, fourth byte ignored",
       {1, 2, 32, 0, {}, {}, Bytes({255, 0, 0, 0, 0, 255, 0, 128})}, 1, 2, {kGreen, kBlue}},
      {"8 bits with a palette",
       {2, 1, 8, 0, {kRed, kGreen, kBlue}, {}, Bytes({2, 1, 0, 0})}, 2, 1, {kBlue, kGreen}},
      {"4 bits",
       {3, 1, 4, 0, {kBlack, kWhite, kRed}, {}, Bytes({0x12, 0x00, 0, 0})}, 3, 1, {kWhite, kRed, kBlack}},
      {"1 bit",
       {9, 1, 1, 0, {kBlack, kWhite}, {}, Bytes({0xa0, 0x80, 0, 0})}, 9, 1,
       {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
      {"16 bits 5-5-5",
       {2, 1, 16, 0, {}, {}, Bytes({0x00, 0x7c, 0x1f, 0x00})}, 2, 1, {kRed, kBlue}},
      {"16 bits 5-6-5 bit fields",
       {2, 1, 16, 3, {}, {0xf800, 0x07e0, 0x001f}, Bytes({0xe0, 0x07, 0x1f, 0x00})}, 2, 1, {kGreen, kBlue}},
      {"32 bits fields in a v5 header",
       {1, 1, 32, 3, {}, {0x000000ff, 0x0000ff00, 0x00ff0000}, Bytes({0x00, 0x00, 0xff, 0x00}), 124}, 1, 1, {kBlue}},
      {"core header",
       {1, 1, 24, 0, {}, {}, Bytes({0, 255, 0, 0}), 12}, 1, 1, {kGreen}},
      {"RLE8: run, end of line, literal, end of image",
       {3, 2, 8, 1, {kBlack, kRed, kBlue}, {}, Bytes({3, 1, 0, 0, 0, 3, 2, 0, 2, 0, 0, 1})}, 3, 2,
       {kBlue, kBlack, kBlue, kRed, kRed, kRed}},
      {"RLE8: a jump leaves index 0",
       {3, 1, 8, 1, {kBlack, kRed}, {}, Bytes({0, 2, 2, 0, 1, 1, 0, 1})}, 3, 1, {kBlack, kBlack, kRed}},
      {"RLE4: alternating run and literal",
       {5, 1, 4, 2, {kBlack, kRed, kBlue}, {}, Bytes({2, 0x12, 0, 3, 0x21, 0x20, 0, 1})}, 5, 1, {kRed, kBlue, kBlue, kRed, kBlue}},
  };
  for (const auto& c : cases) {
    auto image = ReadBmp(Bmp(c.fixture), 1000);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(Colors(*image), c.colors) << c.name;
  }
}

TEST(BmpReader, RefusesWhatDoesNotAddUpBeforeAllocating) {
  const std::string good = Bmp({2, 2, 24, 0, {}, {}, std::string(16, '\0')});
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"not a BMP", "GIF89a" + std::string(40, '\0'), "BMP invalide : en-tête absent"},
      {"empty", "", "BMP invalide : en-tête absent"},
      {"header cut", good.substr(0, 30), "BMP invalide : en-tête tronqué"},
      {"pixels cut", good.substr(0, good.size() - 1), "BMP invalide : pixels tronqués"},
      {"huge declared size", Bmp({100000, 100000, 24, 0, {}, {}, ""}), "image trop grande (100000 x 100000 pixels)"},
      {"zero width", Bmp({0, 2, 24, 0, {}, {}, ""}), "BMP invalide : dimensions nulles"},
      {"embedded JPEG", Bmp({1, 1, 24, 4, {}, {}, "jpeg"}), "BMP invalide : format 24 bits, compression 4 non pris en charge"},
      {"2 bits", Bmp({1, 1, 2, 0, {}, {}, "abcd"}), "BMP invalide : format 2 bits"},
      {"mask not one run", Bmp({1, 1, 16, 3, {}, {0xf00f, 0x07e0, 0x001f}, "abcd"}), "BMP invalide : masque de couleur"},
      {"palette cut", Bmp({1, 1, 8, 0, {}, {}, ""}).substr(0, 60), "BMP invalide : palette tronquée"},
      {"RLE data cut", Bmp({4, 4, 8, 1, {kRed}, {}, Bytes({4, 0})}), "BMP invalide : pixels compressés tronqués"},
      {"odd header size", "BM" + Le32(0) + Le32(0) + Le32(0) + Le32(20) + std::string(20, '\0'), "BMP invalide : en-tête de 20 octets"},
  };
  for (const auto& c : cases) {
    auto image = ReadBmp(c.bytes, 1'000'000);
    ASSERT_FALSE(image.ok()) << c.name;
    EXPECT_EQ(image.error().rfind(c.error, 0), 0u) << c.name << ": " << image.error();
  }
}

TEST(BmpReader, SurvivesEveryTruncationAndRandomDamage) {
  const std::string files[] = {
      Bmp({3, 2, 24, 0, {}, {}, std::string(24, '\x40')}),
      Bmp({5, 3, 8, 0, {kRed, kBlue}, {}, std::string(24, '\x01')}),
      Bmp({2, 2, 16, 3, {}, {0xf800, 0x07e0, 0x001f}, std::string(8, '\x7f')}),
      Bmp({3, 2, 8, 1, {kBlack, kRed, kBlue}, {}, Bytes({3, 1, 0, 0, 0, 3, 2, 0, 2, 0, 0, 2, 1, 0, 0, 1})}),
      Bmp({5, 1, 4, 2, {kBlack, kRed, kBlue}, {}, Bytes({2, 0x12, 0, 3, 0x21, 0x20, 0, 1})}),
  };
  std::mt19937 random(20260316);
  for (const std::string& file : files) {
    for (size_t length = 0; length < file.size(); ++length) (void)ReadBmp(file.substr(0, length), 1 << 20);
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = file;
      for (int hits = 1 + static_cast<int>(random() % 3); hits > 0; --hits) {
        damaged[random() % damaged.size()] = static_cast<char>(random());
      }
      auto image = ReadBmp(damaged, 1 << 20);
      if (image.ok()) {
        ASSERT_EQ(image->rgb.size(), uint64_t{image->width} * image->height * 3);
      }
    }
  }
}

}  // namespace
}  // namespace corvalinde::pdf_image
