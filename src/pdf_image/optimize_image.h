// The host command `optimize_image_for_pdf`: a smaller JPEG copy of one
// photo, logo or cover for a PDF report.
//
// The decoder is chosen by the file extension alone (JPEG, PNG, WebP, GIF's
// first frame, BMP through our own reader: photos of those formats can be
// imported, and would otherwise be missing from every report); the
// image is shrunk with Lanczos3 to fit the box (never enlarged), its alpha
// channel dropped without blending, its stored pixel order kept (no EXIF
// turn), and written as a three-channel JPEG without metadata.
//
//   auto out = OptimizeImage({"/…/photo.jpg", 1600, 1600, 82, "/…/shrunk.jpg"});
//   if (!out.ok()) Show(out.error());   // French text with the path concerned
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/result.h"
#include "src/pdf_image/image_fit.h"

namespace corvalinde {
class Dispatcher;
struct HostEnvironment;
}  // namespace corvalinde

namespace corvalinde::pdf_image {

// The paths of a request as the command opened them after judging them
// (owned by the command): the source read through `source_fd`, the output
// written into `output_folder_fd` under the output path's file name. -1: the
// paths are used as they are named.
struct OpenedPaths {
  int source_fd = -1;
  int output_folder_fd = -1;
};

struct OptimizeRequest {
  std::string source_path;
  uint32_t max_width = 0;
  uint32_t max_height = 0;
  uint8_t quality = 0;  // brought into 40..95
  std::string output_path;
  OpenedPaths opened;
};

// Limits against hostile images: bytes read from the source, and decoded pixels.
inline constexpr uint64_t kMaxSourceBytes = 256ull << 20;
inline constexpr uint64_t kMaxSourcePixels = 250'000'000;

// Starts libvips once per process (thread-safe) with its untrusted loaders
// blocked, and one thread for each call's pipeline (calls run side by side).
// Returns false when libvips cannot start.
bool EnsureImageLibrary();

// Writes the shrunk JPEG at request.output_path (its folder created first;
// the file replaced in one step, so that a reader never sees half of it) and
// returns that path. Errors, each naming the path concerned:
// "Image source introuvable : ", "Impossible de créer le dossier ",
// "Impossible de lire l'image " (also for an unknown extension or a source
// over the limits), "Image invalide : ", "Conversion JPEG impossible : ",
// "Impossible d'écrire l'image optimisée ". Blocking; calls may run at once,
// and each reports its own library text.
Result<std::string> OptimizeImage(const OptimizeRequest& request);

struct CompressRequest {
  std::string source_path;
  uint32_t max_edge = 0;  // at least 1
  uint8_t quality = 0;    // brought into 40..95
  std::string output_path;
  OpenedPaths opened;
};

// A photo made smaller as the page's drawing canvas would make it, at the
// speed of the image library: the format found from the content (JPEG, PNG,
// WebP, GIF's first frame, BMP), the orientation recorded in its metadata
// applied, its longest side fitted to max_edge (never enlarged; sides
// rounded half up), alpha flattened onto black, written as a JPEG without
// metadata at request.output_path through a flushed temporary file (its
// folder made first). Returns that path; the errors of OptimizeImage.
Result<std::string> CompressPhoto(const CompressRequest& request);

// Registers `optimize_image_for_pdf` {sourcePath, maxWidth, maxHeight,
// quality, outputPath} -> output path, run as a task. Both paths must be
// inside the application folder ("forbidden path: ").
void RegisterOptimizeImageForPdf(Dispatcher& dispatcher, const HostEnvironment& env);

// Registers `compress_photo` {sourcePath, maxEdge, quality, outputPath} ->
// output path, run as a task, with the same path rule.
void RegisterCompressPhoto(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde::pdf_image
