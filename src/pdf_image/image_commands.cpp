// The host commands `optimize_image_for_pdf` and `compress_photo` (see optimize_image.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/bridge/args.h"
#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/scoped_path.h"
#include "platform/services/host_environment.h"
#include "src/pdf_image/optimize_image.h"

namespace corvalinde::pdf_image {

namespace {

// Both paths of a command, each judged once against the file scope and
// opened as judged: the source (a regular file) and the output's folder
// (made when missing). The image work then goes through these descriptors,
// so a link swapped in after the check is never followed.
class CommandPaths {
 public:
  // The opened paths, or the refusal: "forbidden path: " outside the scope,
  // else the command's own texts (source missing or unreadable, folder that
  // cannot be made).
  static Result<std::shared_ptr<CommandPaths>> Open(const Capability* capability, const std::string& source,
                                                    const std::string& output) {
    using R = Result<std::shared_ptr<CommandPaths>>;
    std::optional<ScopedPath> checked[2];
    const std::string* named[2] = {&source, &output};
    for (int i = 0; i < 2; ++i) {
      if (capability != nullptr) checked[i] = ResolveInScope(capability->paths(), fs::absolute(*named[i]));
      if (!checked[i]) return R::Error("forbidden path: " + *named[i]);
    }
    auto paths = std::make_shared<CommandPaths>();
    paths->source_ = OpenRegularInScope(*checked[0], O_RDONLY);
    if (paths->source_ < 0) {
      if (errno == ENOENT) return R::Error("Image source introuvable : " + source);
      return R::Error("Impossible de lire l'image " + source + " : " + std::strerror(errno));
    }
    paths->output_folder_ = MakeFolderOf(*checked[1]);
    if (paths->output_folder_.fd() < 0) {
      return R::Error("Impossible de créer le dossier " + fs::path(output).parent_path().string() + " : " +
                      std::strerror(paths->output_folder_.error()));
    }
    return paths;
  }
  CommandPaths() = default;
  CommandPaths(const CommandPaths&) = delete;
  CommandPaths& operator=(const CommandPaths&) = delete;
  ~CommandPaths() {
    if (source_ >= 0) ::close(source_);
  }
  OpenedPaths opened() const { return {source_, output_folder_.fd()}; }

 private:
  int source_ = -1;
  OpenFolder output_folder_ = OpenFolder::Adopt(-1);
};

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
    auto paths = CommandPaths::Open(capability, *source, *output);
    if (!paths.ok()) return Reply::Error(paths.error());
    auto written = OptimizeImage({*source, *max_width, *max_height, *quality, *output, (*paths)->opened()});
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
    auto paths = CommandPaths::Open(capability, *source, *output);
    if (!paths.ok()) return Reply::Error(paths.error());
    auto written = CompressPhoto({*source, std::max<uint32_t>(1, *max_edge), *quality, *output, (*paths)->opened()});
    if (!written.ok()) return Reply::Error(written.error());
    return Reply::Json(*written);
  });
}

}  // namespace corvalinde::pdf_image
