// Timings of the report commands against the bare tools they stand on.
// Run by tests/bench/report_commands.sh; disabled in ordinary test runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <vips/vips8>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/common/scratch_dir.h"
#include "src/pdf_image/optimize_image.h"
#include "src/pdf_print/bounded_process.h"
#include "src/pdf_print/print_html_to_pdf.h"

namespace corvalinde {
namespace {

namespace fs = std::filesystem;
using vips::VImage;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Median wall time of `runs` runs of `fn`.
template <typename Fn>
double MedianSeconds(int runs, Fn fn) {
  // Needs `runs` of at least 1, since the median is read from this vector by index.
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // An ASSERT that fails inside `fn` returns from `fn` alone: the test is marked failed, but the
    // remaining runs and the caller's printf still happen.
    fn();
    times.push_back(Seconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // With 5 runs this is index 2, the true middle; an even count takes the upper of the two middle
  // values, so 4 runs also give index 2.
  return times[times.size() / 2];
}

// A JPEG with photo-like detail (smooth shapes plus sensor noise).
std::string PhotoJpeg(int width, int height, int seed) {
  VImage xyz = VImage::xyz(width, height);
  // The seed alters the horizontal wave, from 0.010 at seed 0 to 0.059 at seed 49, so the report's
  // photos differ. Before noise the values stay within 128 ± 110, that is 18 to 238.
  VImage shapes = ((xyz[0] * (0.01 + seed * 0.001)).sin() * 60 + (xyz[1] * 0.013).cos() * 50 + 128);
  // gaussnoise has a default mean of 128; subtracting it centres the noise on zero and keeps the
  // brightness of the shapes.
  VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 12.0)) - 128;
  VImage grey = shapes + noise;
  // Three bands from one: grey 200 becomes 200, 190, 180, while grey 100 stays 100 in each. The
  // cast clips whatever the noise pushed outside 0..255.
  VImage rgb = grey.bandjoin({grey * 0.9 + 10, grey * 0.8 + 20})
                   .cast(VIPS_FORMAT_UCHAR)
                   .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  void* data = nullptr;
  size_t length = 0;
  rgb.write_to_buffer(".jpg", &data, &length, VImage::option()->set("Q", 88));
  // The buffer belongs to the caller and is released with g_free, so the bytes are copied first,
  // by length because JPEG data may contain zeros.
  std::string bytes(static_cast<const char*>(data), length);
  g_free(data);
  return bytes;
}

TEST(ReportCommands, DISABLED_BenchPrintFiftyPhotoReport) {
  // Checked before the costly photo generation, and it is what permits the unchecked dereference
  // of the same search further down.
  if (!pdf_print::FindChromiumBrowser(pdf_print::BrowserSearch::FromEnvironment())) {
    GTEST_SKIP() << "no Chromium installed";
  }
  ASSERT_TRUE(pdf_image::EnsureImageLibrary());
  ScratchDir dir;
  std::string html =
      "<!doctype html><html><head><meta charset=utf-8><style>"
      "@page{size:A4;margin:15mm}figure{break-inside:avoid;margin:0 0 8mm}"
      "img{width:100%}</style></head><body><h1>Compte rendu n°12</h1>";
  for (int i = 0; i < 50; ++i) {
    const std::string photo = PhotoJpeg(1600, 1200, i);
    // The photos are inlined, so both printers get one self-contained document. Base64 turns 3
    // bytes into 4 characters, which makes the printed HTML size about a third larger than the
    // photos.
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(photo.data()), photo.size());
    html += "<figure><img src=\"data:image/jpeg;base64," + std::string(b64) +
            "\"><figcaption>Observation " + std::to_string(i + 1) + "</figcaption></figure>";
    g_free(b64);
  }
  html += "</body></html>";
  const auto file = dir.Write("report.html", html);
  gchar* url = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  const std::string document_url = url;
  g_free(url);
  const auto browser = *pdf_print::FindChromiumBrowser(pdf_print::BrowserSearch::FromEnvironment());

  const std::string ours_pdf = (dir.path() / "ours.pdf").string();
  const double ours = MedianSeconds(3, [&] {
    ASSERT_TRUE(pdf_print::PrintHtmlToPdf(html, ours_pdf, pdf_print::PrintOptions()).ok());
  });
  const std::string bare_pdf = (dir.path() / "bare.pdf").string();
  const double bare = MedianSeconds(3, [&] {
    std::vector<std::string> argv = {browser.string(), "--headless", "--print-to-pdf=" + bare_pdf};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back(document_url);
    // Replaces the default bound of 120 s. A run that hits the bound comes back with `exited`
    // false, so it fails the assertion below.
    auto run = pdf_print::RunBounded(argv, {std::chrono::seconds(300)});
    ASSERT_TRUE(run.ok() && run->exited && run->exit_status == 0);
  });
  // A ratio above 1 means print_html_to_pdf was the slower one.
  std::printf("print 50-photo report (%.1f MB HTML): print_html_to_pdf %.2f s, bare chromium %.2f s, "
              "ratio %.2f\n",
              html.size() / 1e6, ours, bare, ours / bare);
}

// Gives each test its own directory and a 4000 x 3000 source photo, made in SetUp and so outside
// the timed sections.
class ShrinkBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pdf_image::EnsureImageLibrary());
    photo_ = dir_.Write("photo-12mp.jpg", PhotoJpeg(4000, 3000, 1));
  }
  ScratchDir dir_;
  fs::path photo_;
};

TEST_F(ShrinkBench, DISABLED_BenchShrinkTwelveMegapixels) {
  const std::string out = (dir_.path() / "ours.jpg").string();
  const double ours = MedianSeconds(5, [&] {
    ASSERT_TRUE(pdf_image::OptimizeImage({photo_.string(), 1600, 1600, 82, out}).ok());
  });
  // The command goes through a shell, hence the quotes around the paths and the bracketed save
  // options. Starting the shell and the tool counts towards the measured time.
  const std::string command = "vipsthumbnail '" + photo_.string() + "' -s 1600 -o '" +
                              (dir_.path() / "thumb.jpg").string() + "[Q=82,strip]'";
  const double thumbnail = MedianSeconds(5, [&] { ASSERT_EQ(std::system(command.c_str()), 0); });
  std::printf("shrink 12 MP JPEG (%.1f MB) to 1600 px: optimize_image_for_pdf %.3f s, vipsthumbnail "
              "%.3f s, ratio %.2f\n",
              fs::file_size(photo_) / 1e6, ours, thumbnail, ours / thumbnail);
}

TEST_F(ShrinkBench, DISABLED_BenchShrinkFiftyPhotosConcurrently) {
  std::vector<pdf_image::OptimizeRequest> requests;
  for (int i = 0; i < 50; ++i) {
    // All requests read the same photo, but each has its own output, so simultaneous calls never
    // share a target file.
    requests.push_back({photo_.string(), 1600, 1600, 82,
                        (dir_.path() / ("out-" + std::to_string(i) + ".jpg")).string()});
  }
  // A single run, so the median is simply that run's time.
  const double sequential = MedianSeconds(1, [&] {
    for (const auto& r : requests) ASSERT_TRUE(pdf_image::OptimizeImage(r).ok());
  });
  const double concurrent = MedianSeconds(1, [&] {
    std::vector<std::future<Result<std::string>>> calls;
    for (const auto& r : requests) {
      // launch::async forces a thread per call; the default policy could defer the work until
      // get(). Capturing `r` by reference works because `requests` outlives the futures, whose
      // destructors wait for their calls.
      calls.push_back(std::async(std::launch::async, [&r] { return pdf_image::OptimizeImage(r); }));
    }
    for (auto& call : calls) ASSERT_TRUE(call.get().ok());
  });
  std::printf("shrink 50 x 12 MP JPEG to 1600 px: sequential %.2f s, 50 at once %.2f s, speed-up %.2f "
              "(%u cores)\n",
              sequential, concurrent, sequential / concurrent, std::thread::hardware_concurrency());
}

}  // namespace
}  // namespace corvalinde
