// Serving the embedded pages: address -> file, content type, and the
// Content-Security-Policy of each HTML answer.
//
//   ServedFile f = ServeEmbedded("/projects/abc");   // the main page
//   if (f.status == 200) answer(f.content_type, f.body, f.content_security_policy);
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvalinde {

// Nonce placeholders a page may carry; each occurrence gets a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__CORVALINDE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__CORVALINDE_STYLE_NONCE__";

struct ServedFile {
  int status = 404;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // only for HTML answers
};

// The table key for a request path: one trailing "/" removed, percent escapes
// decoded, "" -> "/index.html". Malformed escapes are kept as written.
std::string RequestKey(std::string_view path);

// The key of the file that answers `key`: the key itself, key + ".html",
// key + "/index.html", else "/index.html"; empty when none exists.
std::string ResolveFileKey(const std::string& key);

// Content type by extension (text/html, text/javascript, text/css, image/png).
std::string ContentTypeFor(std::string_view key);

// Completes `policy` for one HTML page: replaces nonce placeholders in `html`
// with fresh nonces and adds "'self'", the nonces and `script_hashes` to
// script-src (and the style nonces to style-src) when there are any.
std::string CompletePolicy(const std::string& policy, std::string& html,
                           const std::vector<std::string>& script_hashes);

// Answers a request path from the embedded files. 404 when even the main
// page is missing or a file cannot be decompressed. `bridge_origin`, when
// given, is added to connect-src of HTML answers so that the page may reach
// the host's bridge ("ipc://localhost" in the window; the harness bridge is
// the page's own origin and needs nothing).
ServedFile ServeEmbedded(std::string_view path, std::string_view bridge_origin = {});

}  // namespace corvalinde
