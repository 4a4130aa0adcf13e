// French reasons for failed hand-offs to the desktop's default programs.
#include "platform/services/opener/launch_failure.h"

#include <gio/gio.h>

namespace corvalinde {

std::string LaunchFailureReason(const GError* error, std::string_view uri) {
  // `mailto:x` gives `mailto`; text without a colon is taken whole.
  const std::string_view scheme = uri.substr(0, uri.find(':'));
  const std::string system_text = error != nullptr ? error->message : "unknown error";
  // A string_view need not end in a NUL, hence the explicit length.
  g_message("opening a %.*s: address failed: %s", static_cast<int>(scheme.size()), scheme.data(),
            system_text.c_str());
  // GLib error codes are unique only within their domain, so the domain is compared before the
  // code.
  if (error != nullptr && error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_NOT_SUPPORTED) {
      return scheme == "mailto" ? "aucune application de messagerie n'est définie sur cet ordinateur"
                                : "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur";
    }
    if (error->code == G_IO_ERROR_NOT_FOUND) return "l'élément est introuvable";
  }
  return system_text;
}

}  // namespace corvalinde
