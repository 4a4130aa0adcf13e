// The check of the mail hand-off's recipients (see mail_addresses.h).
#include "src/email_client/mail_addresses.h"

namespace corvalinde::email_client {

namespace {

// Compares ranges instead of calling isalnum, so the locale has no say and the bytes of a UTF-8
// letter are refused.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Dots may only stand between other characters: "a.b" passes, ".a", "a." and "a..b" do not.
bool IsLocalPart(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : local) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  }
  return true;
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (const char c : label) {
    if (!IsAsciiAlnum(c) && c != '-') return false;
  }
  return true;
}

// Needs at least two labels: "example.org" counts 2 and passes, "localhost" counts 1 and fails. A
// final dot, as in "example.org.", leaves an empty last label, which IsLabel refuses.
bool IsDomain(std::string_view domain) {
  size_t labels = 0;
  for (;;) {
    const size_t dot = domain.find('.');
    if (!IsLabel(domain.substr(0, dot))) return false;
    ++labels;
    if (dot == std::string_view::npos) return labels >= 2;
    domain.remove_prefix(dot + 1);
  }
}

}  // namespace

// Splits at the first '@'; a second one falls into the domain, where no label may hold it. The
// limit of 254 counts bytes.
bool IsPlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (address.size() > 254 || at == std::string_view::npos) return false;
  return IsLocalPart(address.substr(0, at)) && IsDomain(address.substr(at + 1));
}

std::optional<std::string> FirstRefusedAddress(const MailFields& fields) {
  for (const std::string* list : {&fields.to, &fields.cc, &fields.bcc}) {
    for (const std::string& address : SplitRecipients(*list)) {
      if (!IsPlainAddress(address)) return address;
    }
  }
  return std::nullopt;
}

}  // namespace corvalinde::email_client
