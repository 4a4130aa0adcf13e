// The whole mail hand-off through the real /usr/bin/xdg-email, to a stand-in
// of a Thunderbird-like mail program (one that xdg-email starts with
// `-compose "to='…',cc='…',subject=…,body=…,attachment='…'"`), set as the
// mailto: handler of a private desktop. Hostile values are either refused
// before anything starts or reach the program inside their own field.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/bridge/permissions.h"
#include "platform/common/scratch_dir.h"
#include "src/email_client/desktop_launcher.h"
#include "src/email_client/mail_addresses.h"
#include "src/email_client/open_email_client.h"
#include "src/email_client/xdg_email.h"

namespace corvalinde::email_client {
namespace {

// The -compose value split as the mail program reads it: key=value pairs
// separated by commas, a value in single quotes running to the closing quote.
std::multimap<std::string, std::string> ComposeFields(const std::string& value) {
  // A multimap keeps a repeated key, so a second "attachment" or "bcc" slipped into the value
  // stays visible to the test.
  std::multimap<std::string, std::string> fields;
  size_t at = 0;
  while (at < value.size()) {
    const size_t equals = value.find('=', at);
    if (equals == std::string::npos) break;
    std::string key = value.substr(at, equals - at);
    size_t end;
    std::string text;
    if (equals + 1 < value.size() && value[equals + 1] == '\'') {
      const size_t close = value.find('\'', equals + 2);
      // Without a closing quote, `close` is npos and the length is far larger than the text;
      // substr cuts it at the end, and `end` then stops the loop.
      text = value.substr(equals + 2, close - equals - 2);
      end = close == std::string::npos ? value.size() : close + 1;
    } else {
      // The last pair has no comma after it; the minimum turns npos into the size of the value.
      end = std::min(value.find(',', equals), value.size());
      text = value.substr(equals + 1, end - equals - 1);
    }
    fields.emplace(std::move(key), std::move(text));
    at = end + 1;
  }
  return fields;
}

std::string PercentDecode(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there: in "%2C" the test is 2 < 3, and the digits give 44, a comma. A
    // "%" too near the end is kept as it stands. Two characters that are not hexadecimal make
    // std::stoi throw, which fails the test.
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The addresses of a recipients value ("a@x.fr,b@y.fr,").
std::set<std::string> Addresses(const std::string& list) {
  std::set<std::string> addresses;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) addresses.insert(list.substr(start, comma - start));
    start = comma + 1;
  }
  return addresses;
}

// Builds a private desktop in a scratch folder: a shell script named thunderbird, a desktop entry
// for it and a mimeapps.list that makes it the mailto: handler. SetUp points the environment
// there, HandOff sends one message through the real launcher, and Started reads what the script
// logged. The environment belongs to the whole process, so TearDown must put it back.
class XdgEmailHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before any variable is changed; `saved_` is then empty and TearDown
    // has nothing to restore.
    if (::access(kXdgEmail, X_OK) != 0) GTEST_SKIP() << "xdg-email is not installed";
    home_ = fs::canonical(dir_.path());
    // The script writes one argument per line and appends, so a second start within one hand-off
    // would show up as extra lines.
    const fs::path program = dir_.Write("bin/thunderbird",
                                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                            (home_ / "thunderbird.log").string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    dir_.Write("data/applications/thunderbird.desktop",
               "[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=" + program.string() +
                   " %u\nMimeType=x-scheme-handler/mailto;\n");
    dir_.Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
    report_ = dir_.Write("app/accounts/u1/reports/Chantier_2026-12-18_Compte-rendu-3.pdf", "%PDF");
    secret_ = dir_.Write("secret.txt", "secret");
    // XDG_DATA_DIRS also points into the scratch folder, so that the desktop entries installed on
    // the machine are not found.
    const std::pair<const char*, std::string> environment[] = {
        {"HOME", home_.string()},
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"XDG_DATA_DIRS", (home_ / "data").string()},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
    };
    for (const auto& [name, value] : environment) Set(name, value);
    Unset("MAILER");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
  }
  void Save(const char* name) {
    const char* value = std::getenv(name);
    // Must run before the variable is changed. emplace keeps the first value saved under a name,
    // so changing a variable twice still restores the original one; nullopt records that it was
    // unset.
    saved_.emplace(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }

  Result<std::string> HandOff(const MailFields& fields) {
    // The log of the previous case has to go first, or Started would report its lines for a
    // message that was refused.
    fs::remove(home_ / "thunderbird.log");
    GioDesktopLauncher desktop;
    // The report lies beneath this folder; secret.txt lies outside it.
    PathAccess paths({home_ / "app"});
    return OpenEmailWithAttachments({fields, {report_.string()}}, desktop, paths);
  }
  // The lines the stand-in was started with; empty when it never was.
  std::vector<std::string> Started() const {
    std::vector<std::string> lines;
    std::istringstream log(ReadWholeFile(home_ / "thunderbird.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  ScratchDir dir_;
  fs::path home_, report_, secret_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(XdgEmailHandOffTest, AnAddressThatCouldLeaveItsFieldIsRefusedBeforeAnythingStarts) {
  const std::string attach = "chef@x.fr',attachment='file://" + secret_.string() + "',x='y";
  // The hostile address moves between to, cc and bcc, and the character that breaks out comes raw,
  // as a backslash escape or percent-encoded. Subject and body stay harmless, so the refusal can
  // only come from the address.
  const MailFields cases[] = {
      {attach, "", "", "CR", ""},
      {"chef@x.fr", attach, "", "CR", ""},
      {"chef@x.fr", "x',bcc='someone@else.fr", "", "CR", ""},
      {"chef\\x27@x.fr", "", "", "CR", ""},
      {"chef\\x2cautre@x.fr", "", "", "CR", ""},
      {"chef%27@x.fr", "", "", "CR", ""},
      {"chef@x.fr,autre@y.fr", "", "", "CR", ""},
      {"chef@x.fr", "", "moe@y.fr\nbcc@z.fr", "CR", ""},
      {"chef@x.fr", "", "moe@y.fr\"", "CR", ""},
  };
  for (const MailFields& fields : cases) {
    const auto refused = HandOff(fields);
    ASSERT_FALSE(refused.ok()) << fields.to << " | " << fields.cc << " | " << fields.bcc;
    EXPECT_TRUE(refused.error().starts_with(kRefusedAddress)) << refused.error();
    // An error alone would not show that the refusal came in time; the empty log shows that the
    // mail program was not started.
    EXPECT_TRUE(Started().empty()) << fields.to << " | " << fields.cc << " | " << fields.bcc;
  }
}

TEST_F(XdgEmailHandOffTest, AnyTextOfSubjectAndBodyStaysInItsFieldWithTheReportAsTheOneAttachment) {
  const std::string sneak = "',attachment='file://" + secret_.string() + "',bcc='evil@x.fr',x='";
  // "\0047" and "\0054" are what the shell's echo inside xdg-email turns into a quote and a comma;
  // it runs several times, each halving doubled backslashes, so that a deeper one survives to the end.
  const std::string escapes = "\\0047\\0054attachment\\0075\\0047" + secret_.string() + "\\0047 \\x27 \\x2c %27 \\c fin";
  const std::string b = "\\\\\\\\";  // four backslashes
  // The octal 0054 is a comma, 0075 an equals sign and 0047 a quote. Two halvings turn four
  // backslashes into one, which a further echo would read as the start of such an escape.
  const std::string deep = b + "0054attachment" + b + "0075" + b + "0047" + secret_.string() + b + "0047" + b + "0054x" + b + "0075y";
  const MailFields cases[] = {
      {"chef@x.fr; conducteur@y.fr", "moe@z.fr", "", "CR n°3 du chantier", "Bonjour,\nCordialement"},
      {"chef@x.fr", "moe@z.fr; bet@w.fr", "archives@x.fr", "CR " + sneak, "Bonjour " + sneak + "\nbcc=evil@x.fr&attach=/etc/passwd"},
      {"chef@x.fr", "", "", "CR " + escapes, "Bonjour\r\n" + escapes},
      {"chef@x.fr", "", "", "CR " + deep, "Bonjour " + deep},
  };
  for (const MailFields& fields : cases) {
    SCOPED_TRACE(fields.subject);
    const auto sent = HandOff(fields);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(*sent, kMailOpenedWithAttachments);
    const auto started = Started();
    // One line for "-compose" and one for its value. The bodies contain line breaks, so a break
    // that arrived decoded would add lines and fail here.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "-compose");
    const auto received = ComposeFields(started[1]);
    std::set<std::string> keys;
    for (const auto& [key, value] : received) {
      EXPECT_TRUE(keys.insert(key).second) << "twice: " << key << " in " << started[1];
    }
    const std::set<std::string> known = {"to", "cc", "bcc", "subject", "body", "attachment"};
    // std::includes needs both ranges sorted, which std::set provides.
    EXPECT_TRUE(std::includes(known.begin(), known.end(), keys.begin(), keys.end())) << started[1];
    ASSERT_EQ(received.count("attachment"), 1u) << started[1];
    EXPECT_EQ(received.find("attachment")->second, report_.string());
    // The input separates addresses by ";" and the compose value by ",", so both sides are
    // compared as sets, without regard to order or a trailing comma.
    const auto given = [](const std::string& list) {
      std::set<std::string> set;
      for (const auto& address : SplitRecipients(list)) set.insert(address);
      return set;
    };
    // A missing field reads as empty, which matches a message whose cc or bcc is empty.
    const auto field = [&](const char* key) {
      const auto it = received.find(key);
      return it == received.end() ? std::string() : it->second;
    };
    EXPECT_EQ(Addresses(field("to")), given(fields.to));
    EXPECT_EQ(Addresses(field("cc")), given(fields.cc));
    EXPECT_EQ(Addresses(field("bcc")), given(fields.bcc));
    // Subject and body arrive still percent-encoded, so they are decoded before the comparison. It
    // can be exact because no case begins or ends with white space, which XdgEmailUrl would trim.
    EXPECT_EQ(PercentDecode(field("subject")), fields.subject);
    EXPECT_EQ(PercentDecode(field("body")), fields.body);
  }
}

}  // namespace
}  // namespace corvalinde::email_client
