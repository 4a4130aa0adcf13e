// The image work of `optimize_image_for_pdf` and `compress_photo` (see
// optimize_image.h), built into the image module with libvips.
#include "src/pdf_image/optimize_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>
#include <vips/vips8>

#include "platform/common/atomic_file.h"
#include "src/pdf_image/bmp_reader.h"

namespace corvalinde::pdf_image {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

enum class Decoder { kJpeg, kPng, kWebp, kGif, kBmp };

std::optional<Decoder> DecoderFor(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jfif") return Decoder::kJpeg;
  if (ext == ".png" || ext == ".apng") return Decoder::kPng;
  if (ext == ".webp") return Decoder::kWebp;
  if (ext == ".gif") return Decoder::kGif;
  if (ext == ".bmp") return Decoder::kBmp;
  return std::nullopt;
}

// The decoder of the content, found from its first bytes whatever the file's
// name, as the web view's image decoding does.
std::optional<Decoder> DecoderOfContent(std::string_view bytes) {
  const auto starts = [&](std::string_view magic, size_t at = 0) { return bytes.substr(at, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return Decoder::kJpeg;
  if (starts("\x89PNG\r\n\x1A\n")) return Decoder::kPng;
  if (starts("RIFF") && starts("WEBP", 8)) return Decoder::kWebp;
  if (starts("GIF87a") || starts("GIF89a")) return Decoder::kGif;
  if (starts("BM")) return Decoder::kBmp;
  return std::nullopt;
}

// The start of the read text; the cause follows.
std::string ReadText(const std::string& src) { return "Impossible de lire l'image " + src + " : "; }

// The library's error text on one line, without its trailing line break.
// The library keeps its error texts until cleared: clear them for the next call.
std::string LibraryText(const vips::VError& error) {
  std::string text = error.what();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Reads the whole open file, refusing one larger than kMaxSourceBytes by the
// bytes actually read.
Result<std::string> ReadBoundedFrom(int fd) {
  std::string data;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Result<std::string>::Error(std::strerror(errno));
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxSourceBytes) return Result<std::string>::Error("fichier trop volumineux");
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

// The same for the file at `path`, or for `opened_fd` when the command opened it.
Result<std::string> ReadBounded(const fs::path& path, int opened_fd) {
  if (opened_fd >= 0) return ReadBoundedFrom(opened_fd);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::Error(std::strerror(errno));
  auto data = ReadBoundedFrom(fd);
  close(fd);
  return data;
}

// Decodes with the library's loader (the first frame of a GIF); a JPEG may be
// decoded `shrink` times smaller (1, 2, 4 or 8), which libjpeg does far
// faster than a full decode. Throws the library's error.
VImage DecodeWithLibrary(Decoder decoder, VipsBlob* blob, int shrink) {
  auto options = VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL);
  switch (decoder) {
    case Decoder::kJpeg:
      if (shrink > 1) options->set("shrink", shrink);
      return VImage::jpegload_buffer(blob, options);
    case Decoder::kPng: return VImage::pngload_buffer(blob, options);
    case Decoder::kWebp: return VImage::webpload_buffer(blob, options);
    case Decoder::kGif: return VImage::gifload_buffer(blob, options);
    case Decoder::kBmp: break;
  }
  return VImage();
}

// The image of `bytes`: BMP through our own reader, into `bmp_pixels`, which
// must outlive the image; the other formats through the library (a JPEG
// `shrink` times smaller). Errors: the cause, for the read text.
Result<VImage> Decode(Decoder decoder, const std::string& bytes, std::vector<uint8_t>& bmp_pixels, int shrink = 1) {
  if (decoder == Decoder::kBmp) {
    auto bmp = ReadBmp(bytes, kMaxSourcePixels);
    if (!bmp.ok()) return Result<VImage>::Error(bmp.error());
    bmp_pixels = std::move(bmp->rgb);
    return VImage::new_from_memory(bmp_pixels.data(), bmp_pixels.size(), static_cast<int>(bmp->width),
                                   static_cast<int>(bmp->height), 3, VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  }
  // The blob points into `bytes`, which outlives every image made from it.
  VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
  try {
    VImage image = DecodeWithLibrary(decoder, blob, shrink);
    vips_area_unref(VIPS_AREA(blob));
    return image;
  } catch (const vips::VError& error) {
    vips_area_unref(VIPS_AREA(blob));
    return Result<VImage>::Error(LibraryText(error));
  }
}

// The largest JPEG decoding shrink (8, 4 or 2; 1 for none) that keeps the
// decoded image at least the final size on both sides, as libvips' own
// thumbnail does: the Lanczos step only ever reduces.
int JpegShrinkOnLoad(PixelSize source, PixelSize fit) {
  for (const int shrink : {8, 4, 2}) {
    const uint64_t width = (source.width + shrink - 1) / shrink;
    const uint64_t height = (source.height + shrink - 1) / shrink;
    if (width >= fit.width && height >= fit.height) return shrink;
  }
  return 1;
}

// Three 8-bit sRGB channels: alpha dropped as stored (no blending), grey and
// 16-bit images converted.
VImage ToOpaqueRgb(VImage image) {
  if (image.has_alpha()) image = image.extract_band(0, VImage::option()->set("n", image.bands() - 1));
  return image.colourspace(VIPS_INTERPRETATION_sRGB);
}

// Three 8-bit sRGB channels as a drawing canvas encodes a picture: alpha
// flattened onto black.
VImage ToCanvasRgb(VImage image) {
  if (image.has_alpha()) image = image.flatten();
  return image.colourspace(VIPS_INTERPRETATION_sRGB);
}

// The orientation recorded in the image's metadata (1 to 8; 1 when none).
int OrientationOf(const VImage& image) {
  return image.get_typeof(VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION) : 1;
}

// How a picture is re-encoded: the size it is resampled to, from its stored
// size, and whether it is made as the canvas makes it (alpha on black, the
// recorded orientation applied) or kept as stored.
struct Recipe {
  std::function<PixelSize(const VImage& stored)> fit;
  uint8_t quality = 0;
  bool as_canvas = false;
};

// Decodes `bytes`, resamples the picture to the recipe's size and encodes it
// as JPEG. Errors: the read, invalid-image and conversion texts.
Result<std::string> ReencodeToJpeg(const std::string& bytes, Decoder decoder, const Recipe& recipe,
                                   const std::string& src) {
  using R = Result<std::string>;
  const std::string read_text = ReadText(src);
  std::vector<uint8_t> bmp_pixels;
  auto decoded = Decode(decoder, bytes, bmp_pixels);
  if (!decoded.ok()) return R::Error(read_text + decoded.error());
  VImage image = *decoded;

  const PixelSize size{static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height())};
  if (size.width == 0 || size.height == 0) return R::Error("Image invalide : " + src);
  if (uint64_t{size.width} * size.height > kMaxSourcePixels) {
    return R::Error(read_text + "image trop grande (" + std::to_string(size.width) + " x " +
                    std::to_string(size.height) + " pixels)");
  }
  const PixelSize fit = recipe.fit(image);
  // A JPEG is decoded already shrunk as far as the box allows (the header
  // gave its size without decoding); Lanczos then makes the exact size.
  if (const int shrink = decoder == Decoder::kJpeg ? JpegShrinkOnLoad(size, fit) : 1; shrink > 1) {
    auto shrunk = Decode(decoder, bytes, bmp_pixels, shrink);
    if (!shrunk.ok()) return R::Error(read_text + shrunk.error());
    image = *shrunk;
  }
  const PixelSize decoded_size{static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height())};
  try {
    image = recipe.as_canvas ? ToCanvasRgb(image) : ToOpaqueRgb(image);
    if (fit != decoded_size) {
      image = image.resize(static_cast<double>(fit.width) / decoded_size.width,
                           VImage::option()
                               ->set("vscale", static_cast<double>(fit.height) / decoded_size.height)
                               ->set("kernel", VIPS_KERNEL_LANCZOS3));
    }
    if (recipe.as_canvas) image = image.autorot();
    VipsBlob* encoded = image.jpegsave_buffer(
        VImage::option()->set("Q", EffectiveQuality(recipe.quality))->set("strip", true));
    size_t length = 0;
    const void* data = vips_blob_get(encoded, &length);
    std::string jpeg(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(encoded));
    return jpeg;
  } catch (const vips::VError& error) {
    // Decoding is lazy: a source whose pixels are corrupt fails only here,
    // and the library names its loader in the text.
    const std::string text = LibraryText(error);
    if (text.find("load") != std::string::npos) return R::Error(read_text + text);
    return R::Error("Conversion JPEG impossible : " + text);
  }
}

// libvips keeps one error buffer for the whole process: the text of a call
// that fails while others run could carry their lines, or lose its own to
// their clearing. Calls do their image work side by side under a shared
// lock; one that failed runs again alone, the buffer emptied first, so that
// the text it reports is its own.
Result<std::string> ReencodeWithItsOwnText(const std::string& bytes, Decoder decoder, const Recipe& recipe,
                                           const std::string& src) {
  static std::shared_mutex library;
  {
    std::shared_lock side_by_side(library);
    auto jpeg = ReencodeToJpeg(bytes, decoder, recipe, src);
    if (jpeg.ok()) return jpeg;
  }
  std::unique_lock alone(library);
  vips_error_clear();
  return ReencodeToJpeg(bytes, decoder, recipe, src);
}

// The source's bytes and its decoder (by the name's extension, else by the
// content), the output's folder made first. Errors: the not-found, folder and
// read texts.
struct Source {
  std::string bytes;
  Decoder decoder;
};

enum class FormatBy { kExtension, kContent };

Result<Source> ReadSource(const fs::path& src, const fs::path& out, FormatBy format_by, const OpenedPaths& opened) {
  using R = Result<Source>;
  std::error_code ec;
  // A command's paths were opened (and the output's folder made) by the command.
  if (opened.source_fd < 0 && !fs::exists(src, ec)) return R::Error("Image source introuvable : " + src.string());
  if (opened.output_folder_fd < 0 && out.has_parent_path()) {
    fs::create_directories(out.parent_path(), ec);
    if (ec) {
      return R::Error("Impossible de créer le dossier " + out.parent_path().string() + " : " + ec.message());
    }
  }
  const std::string read_text = ReadText(src.string());
  std::optional<Decoder> decoder;
  if (format_by == FormatBy::kExtension && !(decoder = DecoderFor(src))) {
    return R::Error(read_text + "format non pris en charge");
  }
  if (!EnsureImageLibrary()) return R::Error(read_text + "bibliothèque d'images indisponible");
  auto bytes = ReadBounded(src, opened.source_fd);
  if (!bytes.ok()) return R::Error(read_text + bytes.error());
  if (format_by == FormatBy::kContent && !(decoder = DecoderOfContent(*bytes))) {
    return R::Error(read_text + "format non pris en charge");
  }
  return Source{std::move(*bytes), *decoder};
}

// The size whose longest side is at most `max_edge` (never enlarged): scale
// s = min(max_edge / longest side, 1), sides rounded half up, each at least 1.
PixelSize LongestSideFit(PixelSize size, uint32_t max_edge) {
  const double scale = std::min(static_cast<double>(max_edge) / std::max(size.width, size.height), 1.0);
  const auto side = [&](uint32_t length) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(length * scale + 0.5)));
  };
  return {side(size.width), side(size.height)};
}

// Writes the copy under a fresh name beside `path` (relative to the folder
// `at`, or AT_FDCWD) and renames it over `path`, so that a reader of `path`
// (a later report reusing the copy, or a report made at the same time) finds
// the whole old file or the whole new one, never a part. Not flushed: the
// copy can always be made again.
Status WriteCopy(int at, const fs::path& path, std::string_view bytes) {
  static std::atomic<uint64_t> next{0};
  fs::path temp = path;
  temp += ".part-" + std::to_string(getpid()) + "-" + std::to_string(next++);
  const int fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Status::Error(std::strerror(errno));
  int err = 0;
  for (std::string_view rest = bytes; !rest.empty() && err == 0;) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::renameat(at, temp.c_str(), at, path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(at, temp.c_str(), 0);
    return Status::Error(std::strerror(err));
  }
  return Status::Ok();
}

// Writes `bytes` as the file `out`: into the folder the command opened, under
// out's file name, or at `out` itself.
Status WriteOutput(const fs::path& out, const OpenedPaths& opened, std::string_view bytes, bool durable) {
  const bool in_folder = opened.output_folder_fd >= 0;
  if (!durable) return WriteCopy(in_folder ? opened.output_folder_fd : AT_FDCWD, in_folder ? out.filename() : out, bytes);
  if (!in_folder) return WriteFileAtomically(out, bytes, 0644);
  const OpenFolder folder = OpenFolder::Adopt(::fcntl(opened.output_folder_fd, F_DUPFD_CLOEXEC, 0));
  return WriteFileAtomicallyIn(folder, out.filename(), bytes, 0644);
}

}  // namespace

bool EnsureImageLibrary() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = vips_init("corvalinde") == 0;
    if (!started) return;
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);  // every call reads a different image: nothing to reuse
    // Calls run side by side on the host's worker threads (a report shrinks
    // all its photos at once): each call's pipeline runs on its own thread,
    // so that n calls use n threads rather than n times the cores.
    vips_concurrency_set(1);
  });
  return started;
}

Result<std::string> OptimizeImage(const OptimizeRequest& request) {
  using R = Result<std::string>;
  const fs::path src(request.source_path);
  const fs::path out(request.output_path);
  auto source = ReadSource(src, out, FormatBy::kExtension, request.opened);
  if (!source.ok()) return R::Error(source.error());
  const Recipe recipe{[&](const VImage& image) {
                        const PixelSize size{static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height())};
                        const PixelSize target = TargetSize(size, request.max_width, request.max_height);
                        return target != size ? ResampledSize(size, target) : size;
                      },
                      request.quality, false};
  auto jpeg = ReencodeWithItsOwnText(source->bytes, source->decoder, recipe, src.string());
  if (!jpeg.ok()) return R::Error(jpeg.error());

  if (auto written = WriteOutput(out, request.opened, *jpeg, false); !written.ok()) {
    return R::Error("Impossible d'écrire l'image optimisée " + out.string() + " : " + written.error());
  }
  return out.string();
}

Result<std::string> CompressPhoto(const CompressRequest& request) {
  using R = Result<std::string>;
  const fs::path src(request.source_path);
  const fs::path out(request.output_path);
  auto source = ReadSource(src, out, FormatBy::kContent, request.opened);
  if (!source.ok()) return R::Error(source.error());
  const Recipe recipe{[&](const VImage& image) {
                        // The longest side is that of the picture as shown, turned by its orientation.
                        const bool turned = OrientationOf(image) >= 5;
                        const uint32_t width = static_cast<uint32_t>(image.width());
                        const uint32_t height = static_cast<uint32_t>(image.height());
                        const PixelSize shown = LongestSideFit(turned ? PixelSize{height, width} : PixelSize{width, height}, request.max_edge);
                        return turned ? PixelSize{shown.height, shown.width} : shown;
                      },
                      request.quality, true};
  auto jpeg = ReencodeWithItsOwnText(source->bytes, source->decoder, recipe, src.string());
  if (!jpeg.ok()) return R::Error(jpeg.error());
  if (auto written = WriteOutput(out, request.opened, *jpeg, true); !written.ok()) {
    return R::Error("Impossible d'écrire l'image optimisée " + out.string() + " : " + written.error());
  }
  return out.string();
}

}  // namespace corvalinde::pdf_image
