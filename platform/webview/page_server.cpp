// Address resolution, content types and policy completion for the pages.
#include "platform/webview/page_server.h"

#include <sodium.h>

#include <cstdlib>

#include "config/app_config.h"
#include "platform/bridge/ipc_request.h"
#include "platform/webview/embedded_files.h"

namespace corvalinde {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first: for a shorter `s` the subtraction would wrap around and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string FreshNonce() {
  // sodium_init returns 1 when already initialised, so calling it for each nonce is fine. Only a
  // negative result stops the program, since a nonce without good randomness must not go out.
  if (sodium_init() < 0) abort();
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // The length macro counts the closing NUL: 16 bytes give 24 characters plus one, so the array
  // converts to a string as it stands.
  char b64[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

// Replaces every placeholder in `html` by a fresh nonce; returns the nonces.
std::vector<std::string> FillNonces(std::string& html, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (size_t at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    nonces.push_back(FreshNonce());
    html.replace(at, placeholder.size(), nonces.back());
    // The search resumes behind the inserted nonce, whose length differs from the placeholder's.
    at += nonces.back().size();
  }
  return nonces;
}

// Appends sources to the directive `name` of `policy` (a "; "-joined list):
// "'self'" when missing, then the nonces, then `hashes` (any sources) as given; unchanged when both are empty.
std::string AddSources(const std::string& policy, std::string_view name, const std::vector<std::string>& nonces,
                       const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return policy;
  std::string out;
  size_t start = 0;
  bool found = false;
  // An empty policy still takes one pass, with an empty directive. After the last directive
  // `start` becomes size + 2, which ends the loop.
  while (start <= policy.size()) {
    size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    std::string directive = policy.substr(start, end - start);
    // The added space keeps "script-src" from matching a longer name such as "script-src-elem";
    // the equality covers a directive without sources.
    if (directive == name || directive.rfind(std::string(name) + " ", 0) == 0) {
      found = true;
      // An existing 'none' stays in place: browsers ignore it once other sources stand beside it.
      if (directive.find(" 'self'") == std::string::npos) directive += " 'self'";
      for (const auto& n : nonces) directive += " 'nonce-" + n + "'";
      for (const auto& h : hashes) directive += " " + h;
    }
    if (!out.empty()) out += "; ";
    out += directive;
    start = end + 2;
  }
  // A directive of its own replaces the fallback to default-src, so it begins with 'self' to keep
  // the page's own files loading.
  if (!found) {
    std::string directive(name);
    directive += " 'self'";
    for (const auto& n : nonces) directive += " 'nonce-" + n + "'";
    for (const auto& h : hashes) directive += " " + h;
    out += (out.empty() ? "" : "; ") + directive;
  }
  return out;
}

}  // namespace

std::string RequestKey(std::string_view path) {
  // Removed before decoding, so a final slash written as %2F is not taken off. "/" becomes empty
  // here and ends as "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string key = DecodeSegment(path);
  if (key.empty()) return "/index.html";
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

std::string ResolveFileKey(const std::string& key) {
  // The order matters: an exact file wins over the page of the same name. The last candidate lets
  // the page's own routes load the main page, but it also answers a missing asset with that page
  // rather than a 404.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (embedded::Find(candidate) != nullptr) return candidate;
  }
  return {};
}

// The comparison is case sensitive, and an unlisted extension falls back to plain bytes.
std::string ContentTypeFor(std::string_view key) {
  if (EndsWith(key, ".html")) return "text/html";
  if (EndsWith(key, ".js")) return "text/javascript";
  if (EndsWith(key, ".css")) return "text/css";
  if (EndsWith(key, ".png")) return "image/png";
  if (EndsWith(key, ".svg")) return "image/svg+xml";
  if (EndsWith(key, ".json")) return "application/json";
  if (EndsWith(key, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::string CompletePolicy(const std::string& policy, std::string& html,
                           const std::vector<std::string>& script_hashes) {
  // Both fills rewrite `html` in place, so the policy returned here belongs to this one body: sent
  // with another copy, its nonces would match no tag.
  const auto script_nonces = FillNonces(html, kScriptNoncePlaceholder);
  const auto style_nonces = FillNonces(html, kStyleNoncePlaceholder);
  std::string out = AddSources(policy, "script-src", script_nonces, script_hashes);
  // Without a style placeholder style-src stays as configured. That matters because a nonce there
  // makes browsers ignore 'unsafe-inline'.
  return AddSources(out, "style-src", style_nonces, {});
}

ServedFile ServeEmbedded(std::string_view path, std::string_view bridge_origin) {
  ServedFile served;
  // From here on the resolved key is used, not the path: a route such as "/projects/x" that falls
  // back to "/index.html" thus gets the type and policy of an HTML page.
  const std::string key = ResolveFileKey(RequestKey(path));
  const embedded::EmbeddedFile* file = key.empty() ? nullptr : embedded::Find(key);
  if (file == nullptr) return served;
  auto body = embedded::Decompress(*file);
  // `served` still holds its defaults here, so a failed lookup or decompression answers 404 with
  // an empty body.
  if (!body) return served;
  served.status = 200;
  served.content_type = ContentTypeFor(key);
  served.body = std::move(*body);
  if (EndsWith(key, ".html")) {
    served.content_security_policy =
        CompletePolicy(config::ContentSecurityPolicy(), served.body, embedded::ScriptHashes());
    if (!bridge_origin.empty()) {
      // The origin travels in the list meant for hashes, since AddSources appends those entries
      // unquoted and unchanged.
      served.content_security_policy =
          AddSources(served.content_security_policy, "connect-src", {}, {std::string(bridge_origin)});
    }
  }
  return served;
}

}  // namespace corvalinde
