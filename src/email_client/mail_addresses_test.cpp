/*
 * Runs address checks over literal inputs and compares the verdicts. One table feeds single
 * addresses to the strict form check, and a second test passes whole field sets to see which
 * recipient is reported.
 */
#include "src/email_client/mail_addresses.h"

#include <gtest/gtest.h>

namespace corvalinde::email_client {
namespace {

TEST(MailAddresses, TakesTheUsualFormsAndNothingThatCouldLeaveAField) {
  // The lengths at the end straddle the 254-byte limit: 245 + 5 = 250 bytes pass, 250 + 5 = 255 do
  // not. The explicit length 10 keeps the NUL inside the string, which would otherwise end at
  // "ch".
  const std::pair<std::string, bool> cases[] = {
      {"jean.dupont@entreprise.fr", true},  {"a+chantier_3@x.co.uk", true}, {"-b@sub-domaine.x.fr", true},
      {"CHEF@X.FR", true},                  {"", false},                    {"chef", false},
      {"chef@", false},                     {"@x.fr", false},               {"chef@localhost", false},
      {"chef@x..fr", false},                {"chef@-x.fr", false},          {"chef@x-.fr", false},
      {".chef@x.fr", false},                {"chef.@x.fr", false},          {"ch..ef@x.fr", false},
      {"chef@b@x.fr", false},               {"ché@x.fr", false},            {"chef@x.fr'", false},
      {"ch\"ef@x.fr", false},               {"ch,ef@x.fr", false},          {"ch;ef@x.fr", false},
      {"ch\\x27ef@x.fr", false},            {"ch%27ef@x.fr", false},        {"ch ef@x.fr", false},
      {"chef@x.fr\n", false},               {"ch\tef@x.fr", false},         {std::string("ch\0ef@x.fr", 10), false},
      {std::string(245, 'a') + "@x.fr", true}, {std::string(250, 'a') + "@x.fr", false},
  };
  for (const auto& [address, plain] : cases) EXPECT_EQ(IsPlainAddress(address), plain) << address;
}

TEST(MailAddresses, NamesTheFirstRefusedRecipientOfAnyList) {
  // Quotes, commas and semicolons in the subject and body do not count.
  EXPECT_EQ(FirstRefusedAddress({"a@x.fr; ;b@y.fr ", " c@z.fr", "", "Objet ' , ;", "Corps\n'"}), std::nullopt);
  // Only ";" splits, so the comma stays inside the refused piece.
  EXPECT_EQ(FirstRefusedAddress({"a@x.fr", "c@z.fr; x',bcc='d@e.fr", "", "", ""}), "x',bcc='d@e.fr");
  EXPECT_EQ(FirstRefusedAddress({"a@x.fr", "", " e@f.fr\\x2cg@h.fr ", "", ""}), "e@f.fr\\x2cg@h.fr");
}

}  // namespace
}  // namespace corvalinde::email_client
