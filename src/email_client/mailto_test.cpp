/*
 * Compares whole mailto: URLs, built from literal field sets, with the expected text, then tests
 * the trimming and splitting helpers directly. The table rows are independent of each other, and
 * each carries a name that is printed when its URL differs. The second test concentrates on
 * multi-byte spaces and malformed UTF-8, where a byte-wise trim would go wrong.
 */
#include "src/email_client/mailto.h"

#include <gtest/gtest.h>

namespace corvalinde::email_client {
namespace {

TEST(Mailto, BuildsTheUrlFromTrimmedPresentFields) {
  struct Case {
    const char* name;
    MailFields fields;
    std::string url;
  };
  const Case cases[] = {
      {"worked example", {"a@x.fr; ; b@y.fr ", " ", "", "CR n°3", "Bonjour,\nCordialement"},
       "mailto:a@x.fr;b@y.fr?subject=CR%20n%C2%B03&body=Bonjour%2C%0ACordialement"},
      {"all parameters blank", {"a@x.fr", " ", "\t", "", "\r\n"}, "mailto:a@x.fr"},
      {"no recipient", {" ; ", "", "", "Objet", ""}, "mailto:?subject=Objet"},
      {"parameter order", {"a@x.fr", "c@x.fr", "d@x.fr", "s", "b"},
       "mailto:a@x.fr?cc=c%40x.fr&bcc=d%40x.fr&subject=s&body=b"},
      {"cc encoded whole, not split", {"", "c@x.fr; e@x.fr", "", "", ""},
       "mailto:?cc=c%40x.fr%3B%20e%40x.fr"},
      {"Windows line breaks", {"", "", "", "", "Bonjour,\r\n\r\nCordialement"},
       "mailto:?body=Bonjour%2C%0D%0A%0D%0ACordialement"},
      {"reserved characters", {"", "", "", "!*'()&+=?#/:;@%", ""},
       "mailto:?subject=%21%2A%27%28%29%26%2B%3D%3F%23%2F%3A%3B%40%25"},
      {"unreserved characters pass", {"", "", "", "Az09-._~", ""}, "mailto:?subject=Az09-._~"},
      {"accents and no-break spaces trimmed", {"", "", "", "\xC2\xA0" "Réunion\xE2\x80\x83", ""},
       "mailto:?subject=R%C3%A9union"},
      {"inner white space kept", {"", "", "", " a \xC2\xA0 b ", ""}, "mailto:?subject=a%20%C2%A0%20b"},
      {"recipients not encoded", {"Jean Dupont <j@x.fr>;é@x.fr", "", "", "", ""},
       "mailto:Jean Dupont <j@x.fr>;é@x.fr"},
      {"recipients cannot add parameters", {"x@y.fr?attach=/etc/passwd&bcc=z@w.fr#f;100%@x.fr", "", "", "s", ""},
       "mailto:x@y.fr%3Fattach=/etc/passwd%26bcc=z@w.fr%23f;100%25@x.fr?subject=s"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildMailtoUrl(c.fields), c.url) << c.name;
}

TEST(Mailto, TrimsOnlyWhiteSpaceAndToleratesBrokenUtf8) {
  EXPECT_EQ(TrimWhiteSpace("\xE3\x80\x80 x \xE2\x80\xA8"), "x");  // ideographic space, line separator
  // The space after \xFF stays because trimming from the left stops at the invalid byte; from the
  // right it stops at \xC3, a lead byte without its second byte.
  EXPECT_EQ(TrimWhiteSpace("  \xFF x\xC3 "), "\xFF x\xC3");       // invalid bytes stay
  EXPECT_EQ(TrimWhiteSpace("\xE2\x80"), "\xE2\x80");               // a cut sequence is not a space
  EXPECT_EQ(TrimWhiteSpace(" \t\n"), "");
  // Seven pieces, of which four are empty or blank, the no-break space among them.
  EXPECT_EQ(SplitRecipients(";a;; b ;\xC2\xA0;c;"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitRecipients("").empty());
}

}  // namespace
}  // namespace corvalinde::email_client
