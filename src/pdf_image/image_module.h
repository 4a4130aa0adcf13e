// The image module: the image work of optimize_image.h built apart from the
// host, with libvips, into kImageModuleFile beside the program. The host
// loads it (and with it libvips and the libraries of every image format) the
// first time an image is made, rather than at each start.
#pragma once

#include <optional>
#include <string>

#include "platform/common/result.h"
#include "src/pdf_image/optimize_image.h"

namespace corvalinde::pdf_image {

inline constexpr const char* kImageModuleFile = "libcorvalinde-images.so";

// The module's entry points, by name and type. Each runs the function of
// optimize_image.h of the same name inside the module; the result goes to `out`.
inline constexpr const char* kStartEntry = "corvalinde_images_start";
using StartEntry = bool (*)();
inline constexpr const char* kOptimizeEntry = "corvalinde_images_optimize";
using OptimizeEntry = void (*)(const OptimizeRequest& request, std::optional<Result<std::string>>& out);
inline constexpr const char* kCompressEntry = "corvalinde_images_compress";
using CompressEntry = void (*)(const CompressRequest& request, std::optional<Result<std::string>>& out);

}  // namespace corvalinde::pdf_image
