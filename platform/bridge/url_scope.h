// URL parsing and URL patterns of the permission set.
//
// A URL is split into its parts the way the HTTP client will read it, and a
// pattern is compared part by part, never as one string: in
// "https://api.corvalinde.fr@evil.com/" the host is evil.com, and
// "http://127.0.0.1:8000.evil.com" has no valid port. Anything this strict
// parser does not understand (spaces, backslashes, control characters, odd
// hosts) is refused rather than guessed.
//
//   auto url = ParseUrl("https://api.corvalinde.fr/api/me");
//   bool ok = UrlMatchesPattern(*url, "https://api.corvalinde.fr/*");
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvalinde {

struct ParsedUrl {
  std::string scheme;    // lower case, without ":"
  std::string userinfo;  // before "@" in the authority; empty when absent
  bool has_userinfo = false;
  std::string host;      // lower case
  int port = -1;         // explicit port, or the scheme's default; -1 when none
  std::string path;      // "/" when the URL has an authority and no path
  std::string query;     // after "?", without it
  bool has_query = false;
};

// Parses an absolute hierarchical URL ("scheme://authority/path?query#frag").
// Nothing on any URL this parser cannot read with certainty.
std::optional<ParsedUrl> ParseUrl(std::string_view url);

// True when `url` matches `pattern` ("https://*.corvalinde.fr/*"): same scheme,
// same port, no user information, the host and the path (with "?" and the
// query appended) matching their part of the pattern, where "*" stands for
// any characters. A pattern without a path matches the path "/" only.
bool UrlMatchesPattern(const ParsedUrl& url, std::string_view pattern);

// True when `text` matches `pattern` where "*" stands for any characters.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace corvalinde
