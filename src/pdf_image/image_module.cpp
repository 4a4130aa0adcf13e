// The image module's entry points (see image_module.h); the module's other
// symbols stay hidden, so that its copies of the host's helpers never mix
// with the host's own.
#include "src/pdf_image/image_module.h"

namespace corvalinde::pdf_image {

// Checks at build time that each entry point has the type the host calls it with.
extern "C" __attribute__((visibility("default"))) bool corvalinde_images_start();
extern "C" __attribute__((visibility("default"))) void corvalinde_images_optimize(
    const OptimizeRequest& request, std::optional<Result<std::string>>& out);
extern "C" __attribute__((visibility("default"))) void corvalinde_images_compress(
    const CompressRequest& request, std::optional<Result<std::string>>& out);
static_assert(std::is_same_v<decltype(&corvalinde_images_start), StartEntry>);
static_assert(std::is_same_v<decltype(&corvalinde_images_optimize), OptimizeEntry>);
static_assert(std::is_same_v<decltype(&corvalinde_images_compress), CompressEntry>);

bool corvalinde_images_start() { return EnsureImageLibrary(); }

void corvalinde_images_optimize(const OptimizeRequest& request, std::optional<Result<std::string>>& out) {
  out.emplace(OptimizeImage(request));
}

void corvalinde_images_compress(const CompressRequest& request, std::optional<Result<std::string>>& out) {
  out.emplace(CompressPhoto(request));
}

}  // namespace corvalinde::pdf_image
