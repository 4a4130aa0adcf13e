// The BMP reader of photo shrinking (see bmp_reader.h).
#include "src/pdf_image/bmp_reader.h"

#include <array>
#include <bit>
#include <optional>
#include <string>

namespace corvalinde::pdf_image {

namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

constexpr size_t kFileHeaderSize = 14;

using R = Result<BmpImage>;

R Invalid(const std::string& what) { return R::Error("BMP invalide : " + what); }

// Little-endian reads at an offset already checked against the size.
uint32_t U16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// One channel of a bit-field mask: where it sits and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;  // largest value of the field

  static std::optional<Channel> Of(uint32_t mask) {
    if (mask == 0) return Channel{};
    const int shift = std::countr_zero(mask);
    const uint32_t field = mask >> shift;
    if ((field & (field + 1)) != 0) return std::nullopt;  // not one run of bits
    return Channel{mask, shift, field};
  }
  uint8_t Scale(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + max / 2) / max);
  }
};

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows from the top
  uint32_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t colors_used = 0;
  size_t palette_at = 0;
  size_t palette_entry = 4;  // bytes of one palette entry (3 in the core header)
  std::array<uint32_t, 3> masks{};  // red, green, blue
  bool has_masks = false;
};

Result<Header> ReadHeader(std::string_view b) {
  using H = Result<Header>;
  if (b.size() < kFileHeaderSize + 4 || b.substr(0, 2) != "BM") return H::Error("BMP invalide : en-tête absent");
  const uint32_t dib = U32(b, kFileHeaderSize);
  if (dib < 12 || b.size() < kFileHeaderSize + dib) return H::Error("BMP invalide : en-tête tronqué");
  Header h;
  const size_t at = kFileHeaderSize + 4;
  if (dib == 12) {
    h.width = U16(b, at);
    h.height = U16(b, at + 2);
    h.bits = U16(b, at + 6);
    h.palette_entry = 3;
  } else if (dib >= 40) {
    h.width = static_cast<int32_t>(U32(b, at));
    h.height = static_cast<int32_t>(U32(b, at + 4));
    h.bits = U16(b, at + 10);
    h.compression = U32(b, at + 12);
    h.colors_used = U32(b, at + 28);
  } else {
    return H::Error("BMP invalide : en-tête de " + std::to_string(dib) + " octets");
  }
  h.palette_at = kFileHeaderSize + dib;
  if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
    // Masks inside a v2+ header, else right after the info header.
    const size_t masks_at = kFileHeaderSize + 40;
    if (dib == 40) {
      const size_t mask_bytes = h.compression == kBitFields ? 12 : 16;
      if (b.size() < masks_at + mask_bytes) return H::Error("BMP invalide : masques tronqués");
      h.palette_at += mask_bytes;
    } else if (dib < 52) {
      return H::Error("BMP invalide : masques absents");
    }
    h.masks = {U32(b, masks_at), U32(b, masks_at + 4), U32(b, masks_at + 8)};
    h.has_masks = true;
  }
  return h;
}

// The decoding of one file, once its header is known.
class Decoder {
 public:
  Decoder(std::string_view bytes, const Header& h, BmpImage& out, uint32_t height)
      : b_(bytes), h_(h), out_(out), height_(height), top_down_(h.height < 0) {}

  Result<void> ReadPalette() {
    if (h_.bits > 8) return {};
    const uint64_t full = uint64_t{1} << h_.bits;
    const uint64_t count = h_.colors_used == 0 || h_.colors_used > full ? full : h_.colors_used;
    if (h_.palette_at + count * h_.palette_entry > b_.size()) return Result<void>::Error("BMP invalide : palette tronquée");
    palette_.assign(full, {0, 0, 0});
    for (uint64_t i = 0; i < count; ++i) {
      const size_t at = h_.palette_at + i * h_.palette_entry;
      palette_[i] = {static_cast<uint8_t>(b_[at + 2]), static_cast<uint8_t>(b_[at + 1]), static_cast<uint8_t>(b_[at])};
    }
    return {};
  }

  Result<void> ReadRows(size_t data_at) {
    const uint64_t stride = (uint64_t{h_.bits} * out_.width + 31) / 32 * 4;
    if (data_at > b_.size() || stride * height_ > b_.size() - data_at) return Result<void>::Error("BMP invalide : pixels tronqués");
    std::optional<std::array<Channel, 3>> channels;
    if (h_.bits == 16 || h_.bits == 32) {
      std::array<uint32_t, 3> masks = h_.masks;
      if (!h_.has_masks) masks = h_.bits == 16 ? std::array<uint32_t, 3>{0x7c00, 0x03e0, 0x001f}
                                               : std::array<uint32_t, 3>{0xff0000, 0x00ff00, 0x0000ff};
      auto r = Channel::Of(masks[0]), g = Channel::Of(masks[1]), bl = Channel::Of(masks[2]);
      if (!r || !g || !bl) return Result<void>::Error("BMP invalide : masque de couleur");
      channels = std::array<Channel, 3>{*r, *g, *bl};
    }
    for (uint32_t row = 0; row < height_; ++row) {
      const std::string_view line = b_.substr(data_at + row * stride, stride);
      for (uint32_t x = 0; x < out_.width; ++x) {
        uint8_t* px = Pixel(x, row);
        if (h_.bits <= 8) {
          const uint64_t bit = uint64_t{x} * h_.bits;
          const uint8_t byte = static_cast<uint8_t>(line[bit / 8]);
          const unsigned index = (byte >> (8 - h_.bits - bit % 8)) & ((1u << h_.bits) - 1);
          SetIndex(px, index);
        } else if (h_.bits == 24) {
          const size_t at = size_t{x} * 3;
          px[0] = static_cast<uint8_t>(line[at + 2]);
          px[1] = static_cast<uint8_t>(line[at + 1]);
          px[2] = static_cast<uint8_t>(line[at]);
        } else {
          const uint32_t value = h_.bits == 16 ? U16(line, size_t{x} * 2) : U32(line, size_t{x} * 4);
          for (int c = 0; c < 3; ++c) px[c] = (*channels)[c].Scale(value);
        }
      }
    }
    return {};
  }

  // Run-length pixels: runs and literal runs of palette indexes, with end of
  // line, end of image and jumps; pixels never written keep index 0.
  Result<void> ReadRunLength(size_t data_at) {
    for (uint32_t row = 0; row < height_; ++row)
      for (uint32_t x = 0; x < out_.width; ++x) SetIndex(Pixel(x, row), 0);
    const bool four = h_.compression == kRle4;
    uint64_t x = 0, row = 0;
    size_t at = data_at;
    auto put = [&](unsigned index) {
      if (x < out_.width && row < height_) SetIndex(Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(row)), index);
      ++x;
    };
    while (row < height_) {
      if (at + 2 > b_.size()) return Result<void>::Error("BMP invalide : pixels compressés tronqués");
      const unsigned count = static_cast<uint8_t>(b_[at]);
      const unsigned value = static_cast<uint8_t>(b_[at + 1]);
      at += 2;
      if (count > 0) {
        for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (at + 2 > b_.size()) return Result<void>::Error("BMP invalide : pixels compressés tronqués");
        x += static_cast<uint8_t>(b_[at]);
        row += static_cast<uint8_t>(b_[at + 1]);
        at += 2;
      } else {
        const size_t bytes = four ? (value + 1) / 2 : value;
        if (at + bytes > b_.size()) return Result<void>::Error("BMP invalide : pixels compressés tronqués");
        for (unsigned i = 0; i < value; ++i) {
          const unsigned byte = static_cast<uint8_t>(b_[at + (four ? i / 2 : i)]);
          put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0f) : byte);
        }
        at += bytes + (bytes % 2);  // literal runs end on a 16-bit boundary
      }
    }
    return {};
  }

 private:
  // The pixel at column x of the file's row `row` (rows stored bottom first unless top-down).
  uint8_t* Pixel(uint32_t x, uint32_t row) {
    const uint64_t y = top_down_ ? row : height_ - 1 - row;
    return out_.rgb.data() + (y * out_.width + x) * 3;
  }
  void SetIndex(uint8_t* px, unsigned index) {
    const auto& color = index < palette_.size() ? palette_[index] : palette_.front();
    px[0] = color[0];
    px[1] = color[1];
    px[2] = color[2];
  }

  std::string_view b_;
  const Header& h_;
  BmpImage& out_;
  uint32_t height_;
  bool top_down_;
  std::vector<std::array<uint8_t, 3>> palette_;
};

}  // namespace

Result<BmpImage> ReadBmp(std::string_view bytes, uint64_t max_pixels) {
  auto header = ReadHeader(bytes);
  if (!header.ok()) return R::Error(header.error());
  const Header& h = *header;
  const int64_t height = h.height < 0 ? -h.height : h.height;
  if (h.width <= 0 || height <= 0) return Invalid("dimensions nulles");
  if (static_cast<uint64_t>(h.width) * static_cast<uint64_t>(height) > max_pixels) {
    return R::Error("image trop grande (" + std::to_string(h.width) + " x " + std::to_string(height) + " pixels)");
  }
  const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
  const bool run_length = (h.compression == kRle8 && h.bits == 8) || (h.compression == kRle4 && h.bits == 4);
  const bool masked = (h.compression == kBitFields || h.compression == kAlphaBitFields) && (h.bits == 16 || h.bits == 32);
  const bool plain = h.compression == kRgb && (palette || h.bits == 16 || h.bits == 24 || h.bits == 32);
  if (!run_length && !masked && !plain) {
    return Invalid("format " + std::to_string(h.bits) + " bits, compression " + std::to_string(h.compression) + " non pris en charge");
  }
  if (run_length && h.height < 0) return Invalid("image compressée enregistrée du haut vers le bas");

  BmpImage image;
  image.width = static_cast<uint32_t>(h.width);
  image.height = static_cast<uint32_t>(height);
  image.rgb.resize(uint64_t{image.width} * image.height * 3);
  Decoder decoder(bytes, h, image, image.height);
  if (auto read = decoder.ReadPalette(); !read.ok()) return R::Error(read.error());
  const uint32_t data_at = U32(bytes, 10);
  auto read = run_length ? decoder.ReadRunLength(data_at) : decoder.ReadRows(data_at);
  if (!read.ok()) return R::Error(read.error());
  return image;
}

}  // namespace corvalinde::pdf_image
