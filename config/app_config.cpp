// Text forms of the built-in configuration.
#include "config/app_config.h"

#include <string>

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

}  // namespace corvalinde::config
