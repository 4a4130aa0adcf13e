// The mailto: URL of a prepared e-mail.
//
//   BuildMailtoUrl({"a@x.fr; ;b@y.fr ", "", "", "CR n°3", "Bonjour,\nCordialement"})
//     == "mailto:a@x.fr;b@y.fr?subject=CR%20n%C2%B03&body=Bonjour%2C%0ACordialement"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvalinde::email_client {

struct MailFields {
  std::string to;  // recipients separated by ";"
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;
};

// `text` without the Unicode white space at both ends.
std::string_view TrimWhiteSpace(std::string_view text);

// `to` split at every ";", each piece trimmed, empty pieces dropped.
std::vector<std::string> SplitRecipients(const std::string& to);

// The UTF-8 bytes of `value`, A-Z a-z 0-9 - . _ ~ unchanged and every other
// byte as "%" and two upper-case hexadecimal digits.
std::string PercentEncode(std::string_view value);

// "mailto:" + the recipients joined with ";" (as written, but for "?", "&",
// "#" and "%", which are percent-encoded so that an address can neither end
// the recipients part nor add parameters), then "?" and the
// present parameters joined with "&" in the order cc, bcc, subject, body. A
// parameter is present when its trimmed value is not empty; the trimmed
// value is what is encoded.
std::string BuildMailtoUrl(const MailFields& fields);

}  // namespace corvalinde::email_client
