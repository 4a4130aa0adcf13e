/*
 * Splits absolute URLs into parts and decides whether a URL fits a permission pattern. URLs and
 * patterns go through the same Parse, so both get the same lower-casing, default port and "/" path
 * before they are compared; the pattern flag additionally lets "*" into the host.
 * UrlMatchesPattern takes an already parsed URL, parses the pattern on each call, compares scheme
 * and port exactly, and leaves host and path with query to WildcardMatch. Input that cannot be
 * parsed yields nullopt, and such a pattern matches nothing. No state is kept between calls.
 */
#include "platform/bridge/url_scope.h"

#include <algorithm>
#include <cctype>

namespace corvalinde {

namespace {

// The cast matters: std::tolower is undefined for negative values, which a plain char may hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string ToLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

bool IsSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Host names and IPv4 numbers only; "*" is let through for patterns.
bool IsHostChar(char c, bool pattern) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || (pattern && c == '*');
}

// Characters a URL may carry raw; everything else (blanks, controls, "\",
// quotes, non-ASCII bytes) makes the URL unreadable for us.
bool IsUrlChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return c != '\\' && c != '"' && c != '<' && c != '>' && c != '^' && c != '`' && c != '{' &&
         c != '|' && c != '}';
}

std::optional<ParsedUrl> Parse(std::string_view url, bool pattern) {
  if (url.empty()) return std::nullopt;
  for (char c : url) {
    if (!IsUrlChar(c) && !(pattern && c == '*')) return std::nullopt;
  }
  ParsedUrl out;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return std::nullopt;
  }
  out.scheme = ToLower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_userinfo = true;
    out.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  out.port = DefaultPort(out.scheme);
  if (size_t port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    std::string_view digits = authority.substr(port_colon + 1);
    // Five digits at most keep the sum below within int; 99999 still fits and is then refused as
    // above 65535.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    out.port = port;
  }
  if (host.empty() || host.front() == '.' || host.back() == '.') return std::nullopt;
  for (char c : host) {
    if (!IsHostChar(c, pattern)) return std::nullopt;
  }
  out.host = ToLower(host);

  size_t q = tail.find('?');
  std::string_view path = tail.substr(0, q);
  out.path = path.empty() ? "/" : std::string(path);
  if (q != std::string_view::npos) {
    // The flag tells "/a?" from "/a", whose query strings are both empty.
    out.has_query = true;
    out.query = std::string(tail.substr(q + 1));
  }
  return out;
}

}  // namespace

std::optional<ParsedUrl> ParseUrl(std::string_view url) { return Parse(url, false); }

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a "*" in the text cannot use up the wildcard: "*b"
    // must match "*ab".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries. For "a*bc" on "abbc", "c" fails
      // against the second "b"; the star then takes the first "b" and "bc" matches the rest.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool UrlMatchesPattern(const ParsedUrl& url, std::string_view pattern_text) {
  auto pattern = Parse(pattern_text, true);
  if (!pattern) return false;
  if (url.has_userinfo) return false;
  if (url.scheme != pattern->scheme || url.port != pattern->port) return false;
  // "*" also spans dots: "*.corvalinde.fr" matches a.b.corvalinde.fr, but not corvalinde.fr
  // itself.
  if (!WildcardMatch(pattern->host, url.host)) return false;
  std::string target = url.path;
  if (url.has_query) target += "?" + url.query;
  std::string wanted = pattern->path;
  if (pattern->has_query) wanted += "?" + pattern->query;
  return WildcardMatch(wanted, target);
}

}  // namespace corvalinde
