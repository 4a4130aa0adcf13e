// Text forms of the built-in configuration, and the window's icons.
#include "config/app_config.h"

#include <string>

// The pixels of the larger window icons (scripts/embed-icons.mjs).
extern "C" const uint8_t corvalinde_window_icon_128[128 * 128 * 4];
extern "C" const uint8_t corvalinde_window_icon_256[256 * 256 * 4];

namespace corvalinde::config {

std::string ContentSecurityPolicy() {
  std::string policy;
  for (const auto& d : kContentSecurityPolicy) {
    if (!policy.empty()) policy += "; ";
    policy += d.name;
    for (int i = 0; i < d.source_count; ++i) {
      policy += ' ';
      policy += d.sources[i];
    }
  }
  return policy;
}

std::array<WindowIcon, 3> WindowIcons() {
  return {{{kIconSize, kDefaultIconRgba.data()},
           {128, corvalinde_window_icon_128},
           {256, corvalinde_window_icon_256}}};
}

}  // namespace corvalinde::config
