/*
 * Checks the page server from request path to finished policy, against the files embedded in this
 * build and the configured policy. The tests of keys and of policy completion use fixed inputs,
 * while those that serve pages need the built pages in the table. Nonces are random, so the policy
 * tests look for the text around them and not for their values.
 */
#include "platform/webview/page_server.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "platform/webview/embedded_files.h"

namespace corvalinde {
namespace {

// Covers the empty path, the removed final slash, a decoded escape and a malformed one, which must
// come through unchanged.
TEST(PageServerTest, RequestKeys) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/settings/", "/settings"},
      {"/projects/a%20b", "/projects/a b"},
      {"/bad%zzescape", "/bad%zzescape"},
      {"/assets/x.js", "/assets/x.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestKey(c.path), c.key) << c.path;
}

TEST(PageServerTest, RoutePathsServeTheMainPage) {
  // These are routes inside the page, which need no file of their own: "/projects/x" tries
  // "/projects/x.html" and "/projects/x/index.html" before the main page answers.
  for (const char* path : {"/", "/settings", "/diagnostic", "/projects/x", "/projects/p1/meetings/m1",
                           "/settings/account-deletion"}) {
    ServedFile f = ServeEmbedded(path);
    ASSERT_EQ(f.status, 200) << path;
    EXPECT_EQ(f.content_type, "text/html") << path;
    EXPECT_NE(f.body.find("<div id=\"root\">"), std::string::npos) << path;
  }
}

TEST(PageServerTest, ScriptsServedAsJavascriptAndHashedIntoThePolicy) {
  ASSERT_GT(embedded::kScriptHashCount, 0u) << "build the pages (dist/) before the host";
  std::string script_key;
  for (size_t i = 0; i < embedded::kFileCount; ++i) {
    std::string key = embedded::kFiles[i].path;
    // Script names are looked up in the table rather than written here; with several scripts the
    // last one is taken.
    if (key.size() > 3 && key.substr(key.size() - 3) == ".js") script_key = key;
  }
  ServedFile js = ServeEmbedded(script_key);
  EXPECT_EQ(js.content_type, "text/javascript");
  EXPECT_TRUE(js.content_security_policy.empty());

  ServedFile page = ServeEmbedded("/");
  const std::string& csp = page.content_security_policy;
  // rfind from position 0 tests for a prefix, so nothing may stand before default-src.
  EXPECT_EQ(csp.rfind("default-src 'self'; connect-src 'self' https://api.corvalinde.fr", 0), 0u) << csp;
  const size_t script_src = csp.find("script-src 'self' 'sha256-");
  ASSERT_NE(script_src, std::string::npos) << csp;
  // Searching from script_src on keeps a hash placed in an earlier directive from passing.
  for (const auto& hash : embedded::ScriptHashes()) EXPECT_NE(csp.find(hash, script_src), std::string::npos);
  // Finding font-src right behind 'unsafe-inline' shows that no style nonce was added, which would
  // turn inline styles off.
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'; font-src"), std::string::npos) << csp;
}

TEST(PageServerTest, ConfiguredPolicyHasSixDirectivesInOrder) {
  // Compared as a whole, because the other tests here rely on which directive follows which.
  EXPECT_EQ(config::ContentSecurityPolicy(),
            "default-src 'self'; connect-src 'self' https://api.corvalinde.fr https://www.corvalinde.fr "
            "http://127.0.0.1:1420 ws://127.0.0.1:1420; img-src 'self' data: blob:; style-src 'self' "
            "'unsafe-inline'; font-src 'self' data:; script-src 'self'");
}

TEST(PageServerTest, PolicyCompletionWithNoncesAndHashes) {
  const std::string base = "default-src 'self'; style-src 'unsafe-inline'; script-src 'none'";
  {
    std::string html = "<p>no scripts</p>";
    // With neither nonces nor hashes the policy must come back unchanged, without even an added
    // 'self'.
    EXPECT_EQ(CompletePolicy(base, html, {}), base);
  }
  {
    std::string html = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) + "\"></script>";
    std::string csp = CompletePolicy(base, html, {"'sha256-abc='"});
    EXPECT_EQ(html.find(kScriptNoncePlaceholder), std::string::npos);
    EXPECT_NE(csp.find("script-src 'none' 'self' 'nonce-"), std::string::npos) << csp;
    // The leading quote closes the nonce, so this also checks that hashes follow the nonces.
    EXPECT_NE(csp.find("' 'sha256-abc='"), std::string::npos) << csp;
    EXPECT_NE(csp.find("style-src 'unsafe-inline';"), std::string::npos) << csp;
  }
  {
    std::string html = std::string("<style nonce=\"") + std::string(kStyleNoncePlaceholder) + "\"></style>";
    std::string csp = CompletePolicy(base, html, {});
    EXPECT_NE(csp.find("style-src 'unsafe-inline' 'self' 'nonce-"), std::string::npos) << csp;
  }
}

TEST(PageServerTest, CorruptDataIsNotServed) {
  // A copy of the table entry, so the other tests keep the true size.
  embedded::EmbeddedFile bogus = embedded::kFiles[0];
  bogus.plain_size += 1;  // recorded size no longer matches
  EXPECT_FALSE(embedded::Decompress(bogus).has_value());
  // Keeps the reduced size below at 1 or more.
  ASSERT_GT(embedded::kFiles[0].plain_size, 1u);
  bogus.plain_size = embedded::kFiles[0].plain_size - 1;  // would overflow the cap
  EXPECT_FALSE(embedded::Decompress(bogus).has_value());
}

}  // namespace
}  // namespace corvalinde

namespace corvalinde {
namespace {

TEST(PageServerTest, WindowPolicyLetsThePageReachTheBridge) {
  ServedFile page = ServeEmbedded("/", "ipc://localhost");
  // The origin must land at the end of connect-src, just before img-src.
  EXPECT_NE(page.content_security_policy.find("ws://127.0.0.1:1420 ipc://localhost; img-src"), std::string::npos)
      << page.content_security_policy;
  // Without a bridge origin, as when the page's own origin serves the bridge, the policy must not
  // name the scheme.
  EXPECT_EQ(ServeEmbedded("/").content_security_policy.find("ipc:"), std::string::npos);
}

}  // namespace
}  // namespace corvalinde
