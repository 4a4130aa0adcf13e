// The reason a user reads when the desktop could not hand an address or a
// file to its default program.
//
// GIO's texts are English and technical ("Operation not supported" where no
// program handles the address); the user gets a French reason instead, and
// GIO's own text goes to the log. Errors without a known reason keep GIO's
// text, which is then the best there is.
//
//   if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
//     return Status::Error(LaunchFailureReason(error, uri));
#pragma once

#include <string>
#include <string_view>

typedef struct _GError GError;

namespace corvalinde {

// The French reason for `error` (not freed here), which came from opening
// `uri`; logs GIO's text with the address's scheme only (the address itself
// may hold a whole e-mail).
std::string LaunchFailureReason(const GError* error, std::string_view uri);

}  // namespace corvalinde
