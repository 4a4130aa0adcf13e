/*
 * Checks the re-encoding of pictures to small JPEGs, first by calling OptimizeImage and
 * CompressPhoto directly, then by sending commands through a Dispatcher. Fixtures are drawn with
 * libvips or assembled byte by byte, saved in a scratch folder, run through the code, and the
 * written file is opened again to look at its size, bands, metadata and a few pixels. Failing
 * sources are compared by error text, alone and in parallel threads. The last test exchanges a
 * folder with a link while both commands run. Libvips has to be started before a fixture is drawn,
 * which the fixture class does ahead of each test body.
 */
#include "src/pdf_image/optimize_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <future>
#include <tuple>
#include <vector>
#include <vips/vips8>

#include <gtest/gtest.h>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/common/link_swapper.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/host_environment.h"

namespace corvalinde::pdf_image {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

// A w x h picture with `bands` bands (3 RGB, 4 RGBA, 1 grey): a gradient, so
// that the encoder has something to encode.
VImage Picture(int w, int h, int bands) {
  // Band 0 of the coordinate image holds x and band 1 holds y. Their sum is clipped at 255 by the
  // cast, so pixel (30, 20) is 50 while large pictures are flat white away from their top left
  // corner.
  VImage x = VImage::xyz(w, h);
  VImage ramp = (x[0] + x[1]).cast(VIPS_FORMAT_UCHAR);
  VImage image = ramp;
  // A fourth band is the constant 255, an opaque alpha; the other bands repeat the ramp, which
  // makes the colour pictures grey.
  for (int b = 1; b < bands; ++b) image = image.bandjoin(b == 3 ? ramp * 0 + 255 : ramp);
  return image.copy(VImage::option()->set(
      "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// Encodes in the format of `suffix` and stores the bytes under whatever name `path` has, so that a
// test can give a file a name that disagrees with its content.
fs::path SaveAs(const VImage& image, const fs::path& path, const std::string& suffix) {
  fs::create_directories(path.parent_path());
  void* data = nullptr;
  size_t length = 0;
  image.write_to_buffer(suffix.c_str(), &data, &length);
  // The stream is a temporary, destroyed at the end of this statement: the file is flushed and
  // closed before a caller reads it.
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
  // The buffer was allocated by libvips through GLib and belongs to the caller, so it is released
  // with g_free rather than free or delete.
  g_free(data);
  return path;
}

// Shared by all the tests here: a started image library and a scratch folder. Googletest builds a
// new object for each test, and the tests that list the folder count on finding just what they
// wrote.
class OptimizeImageTest : public ::testing::Test {
 protected:
  // The fixtures call libvips themselves before the tested function has a chance to start it. A
  // failed assertion here skips the test body.
  void SetUp() override { ASSERT_TRUE(EnsureImageLibrary()); }
  ScratchDir dir_;
};

// Each case goes through the extension-based path, with the requested box and the exact size
// expected from it.
TEST_F(OptimizeImageTest, WritesAThreeChannelJpegOfTheFittedSizeForEachDecoder) {
  struct Case {
    const char* name;
    VImage image;
    const char* suffix;  // the encoder of the fixture
    const char* file;    // the name the command sees
    uint32_t max_width, max_height;
    int width, height;
  };
  // Landscape: the height limits, 437 / 3000 = 0.1457, and 4000 times that is 582.7, so 583. A
  // shrink of 8 would decode to 500 x 375, too small, so 4 is used (1000 x 750). The odd JPEG
  // decodes at 8 to 501 x 375, sides rounded up, still above 400 x 300. Thin: 3 x 2727 / 5625 =
  // 1.45 rounds to a width of 1, and the expected height follows that rounded width, 5625 / 3 =
  // 1875. A zero box width still gives one pixel.
  const Case cases[] = {
      {"landscape JPEG", Picture(4000, 3000, 3), ".jpg", "photo.jpg", 1287, 437, 583, 437},
      {"odd JPEG, decoded eight times smaller", Picture(4001, 2999, 3), ".jpg", "odd.jpg", 400, 400, 400, 300},
      {"upper-case extension", Picture(800, 600, 3), ".jpg", "photo.JPG", 400, 400, 400, 300},
      {"jpeg and jfif", Picture(80, 60, 3), ".jpg", "photo.jfif", 40, 40, 40, 30},
      {"PNG with alpha, smaller than the box", Picture(300, 200, 4), ".png", "logo.png", 400, 200,
       300, 200},
      {"grey PNG", Picture(50, 50, 1), ".png", "grey.apng", 100, 100, 50, 50},
      {"WebP", Picture(640, 480, 3), ".webp", "photo.webp", 320, 320, 320, 240},
      {"no width", Picture(64, 48, 3), ".jpg", "tiny.jpeg", 0, 100, 1, 1},
      {"thin", Picture(3, 5625, 3), ".png", "thin.png", 724, 2727, 1, 1875},
  };
  for (const auto& c : cases) {
    const fs::path src = SaveAs(c.image, dir_.path() / "in" / c.file, c.suffix);
    const fs::path out = dir_.path() / "out" / (std::string(c.file) + ".jpg");
    // The `opened` member is left out, so both descriptors stay at -1 and the paths are used by
    // name.
    auto written = OptimizeImage({src.string(), c.max_width, c.max_height, 80, out.string()});
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
    EXPECT_EQ(*written, out.string());
    const VImage result = VImage::new_from_file(out.c_str());
    // Libvips records the loader it chose from the content, which proves the bytes are JPEG
    // whatever the output is called.
    EXPECT_EQ(result.get_string("vips-loader"), std::string("jpegload")) << c.name;
    EXPECT_EQ(result.width(), c.width) << c.name;
    EXPECT_EQ(result.height(), c.height) << c.name;
    EXPECT_EQ(result.bands(), 3) << c.name;
  }
}

// Guards the shrink-on-load path by content and not just by size. 4000 x 3000 in a 500 box gives
// 500 x 375, exactly what a shrink of 8 decodes to, so the Lanczos step is skipped and the
// decoder's pixels are encoded directly.
TEST_F(OptimizeImageTest, AJpegDecodedSmallerKeepsItsPicture) {
  // Red on the left half, blue on the right.
  const VImage x = VImage::xyz(4000, 3000)[0];
  const VImage left = (x < 2000).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
  // Red is `left`, green is zero and blue is the inverse of `left`; the copy tags the three bands
  // as sRGB without changing a pixel.
  const VImage picture = left.bandjoin(left * 0).bandjoin(255 - left).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const fs::path src = SaveAs(picture, dir_.path() / "in" / "halves.jpg", ".jpg");
  const fs::path out = dir_.path() / "out" / "halves.jpg";
  ASSERT_TRUE(OptimizeImage({src.string(), 500, 500, 80, out.string()}).ok());
  const VImage result = VImage::new_from_file(out.c_str());
  ASSERT_EQ(result.width(), 500);
  ASSERT_EQ(result.height(), 375);
  // The colours meet at column 250 of the result. Columns 20 and 480 are far enough from it that
  // JPEG's blur around the edge cannot reach them, and the loose bounds absorb the rest of the
  // loss.
  const std::vector<double> red = result.getpoint(20, 180), blue = result.getpoint(480, 180);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);
  EXPECT_LT(blue[0], 60);
  EXPECT_GT(blue[2], 200);
}

// A w x h 24-bit BMP file (rows bottom first, padded to 4 bytes), every pixel `rgb`.
std::string SolidBmp(uint32_t w, uint32_t h, const std::array<uint8_t, 3>& rgb) {
  // BMP numbers are stored lowest byte first, whatever the byte order of the machine.
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  };
  // Rounds the row up to a multiple of 4: a width of 3 takes 9 bytes, and (9 + 3) / 4 * 4 = 12.
  const uint32_t stride = (w * 3 + 3) / 4 * 4;
  std::string row(stride, '\0');
  for (uint32_t x = 0; x < w; ++x) {
    // BMP stores blue first, hence the reversed indexes into `rgb`.
    row[x * 3] = static_cast<char>(rgb[2]);
    row[x * 3 + 1] = static_cast<char>(rgb[1]);
    row[x * 3 + 2] = static_cast<char>(rgb[0]);
  }
  std::string pixels;
  for (uint32_t y = 0; y < h; ++y) pixels += row;
  // The header adds up to the 40 bytes it declares: 4 + 4 + 4 + 4 + 24. The length 4 is passed
  // explicitly because the literal contains zero bytes, at which the string would otherwise end.
  const std::string info = le32(40) + le32(w) + le32(h) + std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0');
  // The pixels start at byte 54: 14 bytes of file header (the two letters and three numbers), then
  // the 40 of `info`.
  return "BM" + le32(54 + static_cast<uint32_t>(pixels.size())) + le32(0) + le32(54) + info + pixels;
}

// The GIF goes through libvips and the BMP through ReadBmp. The upper-case .GIF also passes
// through the lowering of the extension.
TEST_F(OptimizeImageTest, DecodesGifAndBmpPhotos) {
  const fs::path gif = SaveAs(Picture(640, 480, 3), dir_.path() / "in" / "anim.GIF", ".gif");
  const fs::path bmp = dir_.Write("scan.bmp", SolidBmp(400, 300, {200, 30, 10}));
  for (const auto& [src, width, height] : {std::tuple{gif, 320, 240}, std::tuple{bmp, 320, 240}}) {
    const fs::path out = dir_.path() / "out" / (src.filename().string() + ".jpg");
    auto written = OptimizeImage({src.string(), 320, 320, 90, out.string()});
    ASSERT_TRUE(written.ok()) << src << ": " << written.error();
    const VImage result = VImage::new_from_file(out.c_str());
    EXPECT_EQ(result.width(), width) << src;
    EXPECT_EQ(result.height(), height) << src;
    EXPECT_EQ(result.bands(), 3) << src;
  }
  // The three channels have different values, so an exchange of red and blue in the BMP reader
  // would show here. A solid colour loses little in JPEG, hence the narrow margin of 4.
  const std::vector<double> centre = VImage::new_from_file((dir_.path() / "out" / "scan.bmp.jpg").c_str()).getpoint(160, 120);
  EXPECT_NEAR(centre[0], 200, 4);
  EXPECT_NEAR(centre[1], 30, 4);
  EXPECT_NEAR(centre[2], 10, 4);

  // The cut leaves 46 bytes of pixels after the 54 of headers, where 30 rows of 120 bytes are
  // declared.
  const fs::path broken = dir_.Write("broken.bmp", SolidBmp(40, 30, {0, 0, 0}).substr(0, 100));
  auto refused = OptimizeImage({broken.string(), 320, 320, 90, (dir_.path() / "out" / "b.jpg").string()});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Impossible de lire l'image " + broken.string() + " : BMP invalide : pixels tronqués");
}

TEST_F(OptimizeImageTest, DropsAlphaWithoutBlendingAndKeepsStoredPixelOrder) {
  // Fully transparent black pixels stay black (no white background).
  const VImage transparent_black = VImage::black(20, 10, VImage::option()->set("bands", 4))
                                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const auto png = SaveAs(transparent_black, dir_.path() / "clear.png", ".png");
  const auto out = dir_.path() / "clear.jpg";
  ASSERT_TRUE(OptimizeImage({png.string(), 100, 100, 90, out.string()}).ok());
  // The maximum is taken over all pixels and channels, so one pixel blended towards white would
  // exceed it; the margin of 8 allows for encoding loss.
  EXPECT_LT(VImage::new_from_file(out.c_str()).max(), 8.0);

  // A photo marked "turn a quarter" in EXIF keeps its stored 400 x 200 pixels,
  // and no metadata reaches the copy.
  VImage marked = Picture(400, 200, 3).copy();
  // Set on a copy, since metadata is changed in place.
  marked.set(VIPS_META_ORIENTATION, 6);
  const auto jpg = SaveAs(marked, dir_.path() / "marked.jpg", ".jpg");
  // Makes sure the tag really reached the file; without it the size check below would hold even if
  // orientation were applied.
  ASSERT_EQ(VImage::new_from_file(jpg.c_str()).get_int(VIPS_META_ORIENTATION), 6);
  const auto turned = dir_.path() / "marked-out.jpg";
  ASSERT_TRUE(OptimizeImage({jpg.string(), 1000, 1000, 90, turned.string()}).ok());
  const VImage copy = VImage::new_from_file(turned.c_str());
  // Applying orientation 6 would have given 200 x 400.
  EXPECT_EQ(copy.width(), 400);
  EXPECT_EQ(copy.height(), 200);
  EXPECT_EQ(copy.get_typeof(VIPS_META_EXIF_NAME), 0u) << "EXIF copied";
}

// A PNG that declares `width` x `height` and holds no pixels.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  // The CRC that PNG requires after each chunk, computed bit by bit. A wrong one could have the
  // file refused as corrupt before its size is looked at.
  auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
      crc ^= c;
      // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  // PNG numbers are stored highest byte first, the reverse of le32 above.
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  const std::string idat = "IDAT" + std::string("\x78\x9c\x03\x00", 4);
  // Each chunk is its length, its type and data, then the CRC. The length counts the data alone
  // (13 for the header: 4 + 4 + 5), while the CRC covers the type as well.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(4) +
         idat + be32(crc32(idat)) + be32(0) + "IEND" + be32(crc32("IEND"));
}

// One source or output for each step that can refuse, in the order of the steps: finding the
// source, choosing and running the decoder, checking the size, making the folder, writing.
TEST_F(OptimizeImageTest, RejectsWithTheTextOfTheFailingStep) {
  const fs::path root = dir_.path();
  const auto png_bytes = SaveAs(Picture(30, 20, 3), root / "real.png", ".png");
  std::ifstream in(png_bytes, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The extension picks the JPEG loader, which then fails on PNG bytes: this function does not
  // fall back to the content.
  const auto png_named_jpg = dir_.Write("png-named.jpg", png);
  const auto gif = dir_.Write("anim.gif", "GIF89a");
  const auto empty = dir_.Write("empty.jpg", "");
  // Valid PNG bytes, still refused, because without an extension no decoder is chosen and the file
  // is not even read.
  const auto no_extension = dir_.Write("photo", png);
  // 20000 x 20000 is 400 million pixels, over the limit of 250 million. The header alone gives the
  // size, so the refusal comes before pixels are decoded.
  const auto huge = dir_.Write("huge.png", PngHeaderOnly(20000, 20000));
  // A regular file where the output's parent folder should be, which makes create_directories
  // fail.
  const auto blocker = dir_.Write("blocker", "a file, not a folder");
  // A folder already at the output path: the temporary file is written, the rename over the folder
  // fails, and the temporary file is removed.
  fs::create_directories(root / "a-folder.jpg");

  const std::string out = (root / "out/o.jpg").string();
  struct Case {
    std::string source, output, expected_prefix;
  };
  const Case cases[] = {
      {(root / "missing.jpg").string(), out, "Image source introuvable : " + (root / "missing.jpg").string()},
      {png_named_jpg.string(), out, "Impossible de lire l'image " + png_named_jpg.string() + " : "},
      {gif.string(), out, "Impossible de lire l'image " + gif.string() + " : "},
      {empty.string(), out, "Impossible de lire l'image " + empty.string() + " : "},
      {no_extension.string(), out, "Impossible de lire l'image " + no_extension.string() + " : "},
      {huge.string(), out, "Impossible de lire l'image " + huge.string() + " : image trop grande"},
      {png_bytes.string(), (blocker / "o.jpg").string(),
       "Impossible de créer le dossier " + blocker.string() + " : Not a directory"},
      {png_bytes.string(), (root / "a-folder.jpg").string(),
       "Impossible d'écrire l'image optimisée " + (root / "a-folder.jpg").string() + " : Is a directory"},
  };
  for (const auto& c : cases) {
    auto written = OptimizeImage({c.source, 100, 100, 80, c.output});
    ASSERT_FALSE(written.ok()) << c.source;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(written.error().rfind(c.expected_prefix, 0), 0u)
        << written.error() << "\n  expected: " << c.expected_prefix;
    EXPECT_GT(written.error().size(), c.expected_prefix.size() - 1) << "no library text";
  }
  // ReadSource makes the folder before it looks at the extension or the bytes, so even refused
  // sources leave it behind.
  EXPECT_TRUE(fs::is_directory(root / "out")) << "the output folder is made before reading";
  EXPECT_FALSE(fs::exists(out));
}

// Exercises the retry in ReencodeWithItsOwnText: a call that fails beside others runs again under
// the exclusive lock with the library's error buffer emptied.
TEST_F(OptimizeImageTest, CallsFailingTogetherEachReportTheirOwnText) {
  const fs::path root = dir_.path();
  std::ifstream in(SaveAs(Picture(300, 200, 3), root / "real.png", ".png"), std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream jpeg_in(SaveAs(Picture(300, 200, 3), root / "real.jpg", ".jpg"), std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(jpeg_in)), std::istreambuf_iterator<char>());
  // Sources that fail in different ways, and the text each gives alone.
  const std::vector<fs::path> sources = {
      dir_.Write("png-named.jpg", png),
      dir_.Write("bogus.jpg", jpeg.substr(0, 2) + std::string(200, '\x42')),
      dir_.Write("junk.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x17')),
      dir_.Write("noise.webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ") + std::string(64, '\x55')),
  };
  // The reference texts, gathered one call at a time. They name the source and not the output, so
  // the different output names used below do not alter them.
  std::vector<std::string> alone;
  for (const auto& source : sources) {
    auto failed = OptimizeImage({source.string(), 100, 100, 80, (root / "out.jpg").string()});
    ASSERT_FALSE(failed.ok()) << source;
    alone.push_back(failed.error());
  }
  std::vector<std::future<std::string>> together;
  for (int round = 0; round < 12; ++round) {
    for (size_t i = 0; i < sources.size(); ++i) {
      // The async policy forces a thread per call; the default could defer the calls and run them
      // one after another. `i` and `round` are copied because they change while the tasks run.
      together.push_back(std::async(std::launch::async, [&, i, round] {
        const std::string out = (root / ("out-" + std::to_string(round) + "-" + std::to_string(i) + ".jpg")).string();
        auto failed = OptimizeImage({sources[i].string(), 100, 100, 80, out});
        return failed.ok() ? std::string("succeeded") : failed.error();
      }));
    }
  }
  // Futures were added source by source in each round, so the remainder finds the source: future 6
  // of 4 sources is source 2.
  for (size_t n = 0; n < together.size(); ++n) EXPECT_EQ(together[n].get(), alone[n % sources.size()]);
}

TEST_F(OptimizeImageTest, ReplacesAnExistingOutputInOneStepAndLeavesNothingElse) {
  const auto src = SaveAs(Picture(100, 100, 3), dir_.path() / "p.png", ".png");
  // Far longer than the new JPEG, and still readable in full through `held` once the name points
  // to the new file.
  const auto out = dir_.Write("o.jpg", std::string(100000, 'x'));
  // A reader that opened the old file keeps reading the old file: the new one is renamed over it.
  std::ifstream held(out, std::ios::binary);
  ASSERT_TRUE(OptimizeImage({src.string(), 50, 50, 80, out.string()}).ok());
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 50);
  std::string old_content((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
  EXPECT_EQ(old_content, std::string(100000, 'x'));
  // A link at the output is replaced, never written through.
  const auto elsewhere = dir_.Write("elsewhere.jpg", "kept");
  const fs::path link = dir_.path() / "link.jpg";
  fs::create_symlink(elsewhere, link);
  // A rename replaces the link itself, whereas opening the output for writing would have followed
  // it to `elsewhere`.
  ASSERT_TRUE(OptimizeImage({src.string(), 50, 50, 80, link.string()}).ok());
  EXPECT_FALSE(fs::is_symlink(link));
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "kept");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted. The exact list also shows that no
  // ".part-" file stays behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.jpg", "link.jpg", "o.jpg", "p.png"}));
}

// Turns the dispatcher's callback into a plain return value. It blocks until the reply arrives,
// which also keeps `reply` alive for the callback that refers to it.
Reply CallCommand(const Dispatcher& dispatcher, Call call) {
  call.args = json::parse(call.args.dump());  // numbers typed as they come from a page
  std::promise<Reply> reply;
  dispatcher.Handle(std::move(call), [&reply](Reply r) { reply.set_value(std::move(r)); });
  return reply.get_future().get();
}

TEST_F(OptimizeImageTest, CommandChecksArgumentsAndPathsBeforeReading) {
  const fs::path app = dir_.path() / "app";
  const auto src = SaveAs(Picture(100, 80, 3), app / "photos/p.png", ".png");
  const std::string out = (app / "pdf/p.jpg").string();
  // Declared before the dispatcher, which gets a bare pointer to it, so that it is destroyed after
  // the dispatcher.
  auto capability = main_window_capability(app);
  Dispatcher dispatcher{capability.get()};
  RegisterOptimizeImageForPdf(dispatcher, {app, dir_.path() / "local", capability.get(), false});
  auto call = [&](json args) {
    return CallCommand(dispatcher, Call{"optimize_image_for_pdf", "main", true, std::move(args)});
  };
  // 255 is the largest quality that fits the request's 8-bit field: it is accepted and brought
  // down to 95, while 256 below is refused.
  const json good = {{"sourcePath", src.string()}, {"maxWidth", 50}, {"maxHeight", 50},
                     {"quality", 255}, {"outputPath", out}};

  const Reply done = call(good);
  EXPECT_TRUE(done.ok()) << done.body;
  // A successful body is JSON, so the path comes quoted; the refusals below are compared as plain
  // text.
  EXPECT_EQ(done.body, json(out).dump());

  json high_quality = good;
  high_quality["quality"] = 256;
  EXPECT_NE(call(high_quality).body.find("`quality`"), std::string::npos);
  json negative = good;
  negative["maxWidth"] = -1;
  EXPECT_NE(call(negative).body.find("`maxWidth`"), std::string::npos);

  // The file exists, so its refusal cannot be mistaken for a missing source.
  const auto outside = dir_.Write("outside.png", "");
  json foreign = good;
  foreign["sourcePath"] = outside.string();
  EXPECT_EQ(call(foreign).body, "forbidden path: " + outside.string());
  json escape = good;
  // The path begins with the application folder as text but leads out of it, so a comparison of
  // prefixes alone would let it through.
  escape["outputPath"] = (app / "../escape.jpg").string();
  EXPECT_EQ(call(escape).body, "forbidden path: " + (app / "../escape.jpg").string());
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.jpg"));
}

// The photo compression: the size of the picture as shown, the format from
// the content, transparency on black, and a command with the same path rule.
TEST_F(OptimizeImageTest, CompressesAPhotoAsTheCanvasWouldShowIt) {
  // Red on the left half, blue on the right; stored turned a quarter (orientation 6: shown turned clockwise).
  const VImage x = VImage::xyz(400, 300)[0];
  const VImage left = (x < 200).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
  const VImage halves = left.bandjoin(left * 0).bandjoin(255 - left).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  VImage turned = halves.copy();
  // Orientations from 5 up exchange width and height when the picture is shown.
  turned.set(VIPS_META_ORIENTATION, 6);
  struct Case {
    const char* name;
    VImage image;
    const char* suffix;
    const char* file;
    uint32_t max_edge;
    int width, height;
  };
  // Sides round half up: 3001 x 1920 / 4001 = 1440.1 gives 1440, and 200 x 100 / 300 = 66.7 gives
  // 67. The turned picture is stored as 400 x 300 and shown as 300 x 400; fitted to 200 that is
  // 150 x 200, so the stored pixels are resampled to 200 x 150 and turned last. The names without
  // a matching extension work because the format is read from the content.
  const Case cases[] = {
      {"4001 x 3001 to 1920", Picture(4001, 3001, 3), ".jpg", "big.jpg", 1920, 1920, 1440},
      {"portrait", Picture(3000, 4000, 3), ".jpg", "portrait.jpg", 1920, 1440, 1920},
      {"never enlarged", Picture(1000, 800, 3), ".png", "small.png", 1920, 1000, 800},
      {"a JPEG named .png", Picture(1600, 1200, 3), ".jpg", "IMG_0042.PNG", 640, 640, 480},
      {"no extension", Picture(300, 200, 3), ".webp", "photo", 100, 100, 67},
      {"recorded orientation", turned, ".jpg", "turned.jpg", 200, 150, 200},
  };
  for (const auto& c : cases) {
    const fs::path src = SaveAs(c.image, dir_.path() / "in" / c.file, c.suffix);
    const fs::path out = dir_.path() / "out" / (std::string(c.file) + ".jpg");
    auto written = CompressPhoto({src.string(), c.max_edge, 74, out.string()});
    ASSERT_TRUE(written.ok()) << c.name << ": " << written.error();
    const VImage result = VImage::new_from_file(out.c_str());
    EXPECT_EQ(result.get_string("vips-loader"), std::string("jpegload")) << c.name;
    EXPECT_EQ(result.width(), c.width) << c.name;
    EXPECT_EQ(result.height(), c.height) << c.name;
    EXPECT_EQ(result.bands(), 3) << c.name;
    // The turn is now in the pixels; a tag left in place would make a viewer turn the picture a
    // second time.
    EXPECT_EQ(result.get_typeof(VIPS_META_ORIENTATION), 0u) << c.name << ": no metadata is kept";
  }
  // Turned clockwise: the red left half is now on top.
  const VImage shown = VImage::new_from_file((dir_.path() / "out" / "turned.jpg.jpg").c_str());
  // In the 150 x 200 result the colours meet at row 100, so rows 20 and 180 are well inside each
  // half.
  const std::vector<double> top = shown.getpoint(75, 20), bottom = shown.getpoint(75, 180);
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60);
  EXPECT_GT(bottom[2], 200);
  // Only the written files are left in the folder: the temporary one was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "out"), fs::directory_iterator()), 6);

  // A transparent picture on black; a file that is no picture is unreadable.
  const VImage clear = Picture(40, 30, 3).bandjoin(Picture(40, 30, 1) * 0);
  const auto png = SaveAs(clear.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), dir_.path() / "in" / "clear.png", ".png");
  const fs::path black = dir_.path() / "out" / "clear.jpg";
  ASSERT_TRUE(CompressPhoto({png.string(), 1920, 74, black.string()}).ok());
  // The hidden colour at (30, 20) is 50. Dropping the alpha, as OptimizeImage does, would keep it;
  // flattening onto black brings it to 0.
  EXPECT_LT(VImage::new_from_file(black.c_str()).getpoint(30, 20)[0], 10);
  // The .jpg name does not help here: the first bytes match no known format, so the library is
  // never asked to decode.
  const auto text = dir_.Write("notes.jpg", "pas une image");
  EXPECT_EQ(CompressPhoto({text.string(), 1920, 74, (dir_.path() / "x.jpg").string()}).error(),
            "Impossible de lire l'image " + text.string() + " : format non pris en charge");
}

TEST_F(OptimizeImageTest, CompressCommandChecksArgumentsAndPaths) {
  const fs::path app = dir_.path() / "app";
  const auto src = SaveAs(Picture(100, 80, 3), app / "photos/p.png", ".png");
  // The "compressed" folder does not exist yet, so success also shows that the command makes it.
  const std::string out = (app / "photos/compressed/p.jpg").string();
  auto capability = main_window_capability(app);
  Dispatcher dispatcher{capability.get()};
  RegisterCompressPhoto(dispatcher, {app, dir_.path() / "local", capability.get(), false});
  auto call = [&](json args) { return CallCommand(dispatcher, Call{"compress_photo", "main", true, std::move(args)}); };
  const json good = {{"sourcePath", src.string()}, {"maxEdge", 50}, {"quality", 74}, {"outputPath", out}};
  const Reply done = call(good);
  EXPECT_TRUE(done.ok()) << done.body;
  EXPECT_EQ(done.body, json(out).dump());
  EXPECT_EQ(VImage::new_from_file(out.c_str()).width(), 50);

  json fractional = good;
  // A fractional size is refused with the argument's name rather than cut to 1.
  fractional["maxEdge"] = 1.5;
  EXPECT_NE(call(fractional).body.find("`maxEdge`"), std::string::npos);
  const auto outside = dir_.Write("outside.png", "");
  json foreign = good;
  foreign["sourcePath"] = outside.string();
  EXPECT_EQ(call(foreign).body, "forbidden path: " + outside.string());
}

// A folder swapped with a link to a folder outside while the commands run
// (renameat2 RENAME_EXCHANGE in a loop): neither command reads a picture
// outside nor writes into a folder outside, whatever the moment of the swap.
TEST_F(OptimizeImageTest, CommandsNeverFollowALinkSwappedInAfterTheirCheck) {
  const fs::path app = dir_.path() / "app";
  const fs::path outside = dir_.path() / "outside";
  SaveAs(Picture(100, 80, 3), app / "swap/pics/p.png", ".png");
  // The widths tell the pictures apart: 30 outside, 100 inside. The limit of 1000 used below
  // enlarges nothing, so the width of a result reveals which source was read.
  SaveAs(Picture(30, 20, 3), outside / "p.png", ".png");
  fs::create_symlink(outside, app / "swap/elsewhere");
  SaveAs(Picture(100, 80, 3), app / "new.png", ".png");
  auto capability = main_window_capability(app);
  Dispatcher dispatcher{capability.get()};
  RegisterCompressPhoto(dispatcher, {app, dir_.path() / "local", capability.get(), false});
  RegisterOptimizeImageForPdf(dispatcher, {app, dir_.path() / "local", capability.get(), false});
  auto call = [&](const char* command, const fs::path& source, const fs::path& output) {
    json args = {{"sourcePath", source.string()}, {"quality", 74}, {"outputPath", output.string()}};
    if (std::string(command) == "compress_photo") {
      args["maxEdge"] = 1000;
    } else {
      args["maxWidth"] = 1000;
      args["maxHeight"] = 1000;
    }
    return CallCommand(dispatcher, Call{command, "main", true, std::move(args)});
  };
  constexpr int kTries = 300;
  int outside_read = 0;
  {
    // The inner block bounds the swapper's life, so it is gone before the outside folder is
    // listed.
    LinkSwapper swap(app / "swap/pics", app / "swap/elsewhere");
    for (int i = 0; i < kTries; ++i) {
      for (const char* command : {"compress_photo", "optimize_image_for_pdf"}) {
        const fs::path out = app / "out" / (std::string(command) + std::to_string(i) + ".jpg");
        // Refusals are expected when the link is in place, so only successful calls are examined;
        // a result 30 pixels wide adds one to the count.
        if (call(command, app / "swap/pics/p.png", out).ok()) outside_read += VImage::new_from_file(out.c_str()).width() == 30;
        // The other direction: a fixed source written through the swapped folder. The reply is
        // ignored, since either outcome is allowed, and the listing at the end is the check.
        call(command, app / "new.png", app / "swap/pics" / (std::string(command) + std::to_string(i) + ".jpg"));
      }
    }
    // Shows that swapping really went on during the calls, without which the checks below would
    // prove nothing.
    EXPECT_GT(swap.swaps(), kTries);
  }
  EXPECT_EQ(outside_read, 0) << "a picture outside was read";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(outside)) names.push_back(entry.path().filename().string());
  // An exact list, so a temporary file left outside would be caught as well as a finished JPEG.
  EXPECT_EQ(names, std::vector<std::string>{"p.png"}) << "a file was written outside";
}

}  // namespace
}  // namespace corvalinde::pdf_image
