// The host commands `optimize_image_for_pdf` and `compress_photo` (see optimize_image.h).
#include <algorithm>
#include <optional>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/services/host_environment.h"
#include "src/pdf_image/optimize_image.h"

namespace corvalinde::pdf_image {

namespace {

// Null when both paths lie inside the application folder, else the refusal.
std::optional<Reply> RefusedPath(const Capability* capability, const std::string& source, const std::string& output) {
  for (const std::string* path : {&source, &output}) {
    if (capability == nullptr || !capability->paths().IsAllowed(*path)) return Reply::Error("forbidden path: " + *path);
  }
  return std::nullopt;
}

}  // namespace

void RegisterOptimizeImageForPdf(Dispatcher& dispatcher, const HostEnvironment& env) {
  const Capability* capability = env.capability;
  dispatcher.AddCommand("optimize_image_for_pdf", Runs::kTask, [capability](const Call& call) {
    auto source = args::Text(call, "sourcePath");
    if (!source.ok()) return Reply::Error(source.error());
    auto max_width = args::U32(call, "maxWidth");
    if (!max_width.ok()) return Reply::Error(max_width.error());
    auto max_height = args::U32(call, "maxHeight");
    if (!max_height.ok()) return Reply::Error(max_height.error());
    auto quality = args::U8(call, "quality");
    if (!quality.ok()) return Reply::Error(quality.error());
    auto output = args::Text(call, "outputPath");
    if (!output.ok()) return Reply::Error(output.error());
    if (auto refused = RefusedPath(capability, *source, *output)) return *refused;
    auto written = OptimizeImage({*source, *max_width, *max_height, *quality, *output});
    if (!written.ok()) return Reply::Error(written.error());
    return Reply::Json(*written);
  });
}

void RegisterCompressPhoto(Dispatcher& dispatcher, const HostEnvironment& env) {
  const Capability* capability = env.capability;
  dispatcher.AddCommand("compress_photo", Runs::kTask, [capability](const Call& call) {
    auto source = args::Text(call, "sourcePath");
    if (!source.ok()) return Reply::Error(source.error());
    auto max_edge = args::U32(call, "maxEdge");
    if (!max_edge.ok()) return Reply::Error(max_edge.error());
    auto quality = args::U8(call, "quality");
    if (!quality.ok()) return Reply::Error(quality.error());
    auto output = args::Text(call, "outputPath");
    if (!output.ok()) return Reply::Error(output.error());
    if (auto refused = RefusedPath(capability, *source, *output)) return *refused;
    auto written = CompressPhoto({*source, std::max<uint32_t>(1, *max_edge), *quality, *output});
    if (!written.ok()) return Reply::Error(written.error());
    return Reply::Json(*written);
  });
}

}  // namespace corvalinde::pdf_image
