/*
 * Tests Vault and the salt helper on real files in scratch folders. A vault is opened with a pass
 * phrase and a salt, changed in memory, and written by Save; opening the file a second time shows
 * what was really stored. Damage is simulated by rewriting the file's bytes, and failed writes by
 * a hook passed to Save. KeyDerivationCount is read before and after steps to show when the costly
 * derivation happens.
 */
#include "platform/services/vault/vault.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/services/vault/salt.h"

namespace corvalinde::vault {
namespace {

namespace fs = std::filesystem;

// Returns the raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// open sees all the bytes.
void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// Each test starts with a salt on disk and a vault path at which no file exists yet.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cv-vault-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "fr.corvalinde.desktopvault.hold";
    // The salt goes into its own subfolder, so after a save dir_ holds exactly two entries:
    // "state" and the vault file. FailedSaveLeavesTheOldFile relies on that number.
    auto salt = LoadOrCreateSalt(dir_ / "state");
    ASSERT_TRUE(salt.ok()) << salt.error();
    salt_ = *salt;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Uses EXPECT because the ASSERT macros need a function returning void. After a failed opening
  // it returns null, and the test has already been marked as failed.
  std::unique_ptr<Vault> OpenOk(const std::string& pass = "correct horse battery stapl") {
    auto v = Vault::Open(file_, pass, salt_);
    EXPECT_TRUE(v.ok()) << v.error();
    return v.ok() ? std::move(*v) : nullptr;
  }
  // A saved vault holding one token record.
  void WriteSample() {
    auto v = OpenOk();
    // The client must exist first: SaveRecord does not create it and fails for an unknown one.
    v->CreateClient("corvalinde_auth");
    ASSERT_TRUE(v->SaveRecord("corvalinde_auth", "cv_refresh_token", "tok-1").ok());
    ASSERT_TRUE(v->Save().ok());
  }
  // Folds three outcomes into one text: an unknown client gives "error: ...", an absent record (a
  // null pointer in a good result) gives "null", and a present record gives its bytes. An empty
  // record therefore shows as "" and differs from an absent one.
  static std::string Record(Vault& v, const std::string& client, const std::string& key) {
    auto r = v.GetRecord(client, key);
    if (!r.ok()) return "error: " + r.error();
    return *r == nullptr ? "null" : std::string((*r)->view());
  }
  size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  fs::path dir_, file_;
  std::string salt_;
};

TEST_F(VaultTest, RoundTripKeepsClientsAndExactBytes) {
  auto v = OpenOk();
  EXPECT_FALSE(fs::exists(file_)) << "opening a missing vault must write nothing";
  EXPECT_FALSE(v->HasClient("corvalinde_auth"));
  v->CreateClient("corvalinde_auth");
  v->CreateClient("other");
  // The explicit length 5 keeps the bytes after the embedded zero; without it the string would
  // stop after "a".
  const std::string binary("a\0b\xff\x01", 5);
  ASSERT_TRUE(v->SaveRecord("corvalinde_auth", "cv_refresh_token", "tok-1").ok());
  ASSERT_TRUE(v->SaveRecord("corvalinde_auth", "empty", "").ok());
  ASSERT_TRUE(v->SaveRecord("other", "bin", binary).ok());
  ASSERT_TRUE(v->SaveRecord("other", "gone", "x").ok());
  ASSERT_TRUE(v->RemoveRecord("other", "gone").ok());
  ASSERT_TRUE(v->RemoveRecord("other", "never-there").ok());
  EXPECT_FALSE(v->SaveRecord("missing-client", "k", "v").ok());
  ASSERT_TRUE(v->Save().ok());
  EXPECT_EQ(ReadFile(file_).find("tok-1"), std::string::npos) << "record stored in the clear";
  // Only the owner may read or write the file, which is mode 0600.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto again = OpenOk();
  EXPECT_EQ(Record(*again, "corvalinde_auth", "cv_refresh_token"), "tok-1");
  EXPECT_EQ(Record(*again, "corvalinde_auth", "empty"), "");
  EXPECT_EQ(Record(*again, "other", "bin"), binary);
  EXPECT_EQ(Record(*again, "other", "gone"), "null");
  // Asking for a client that does not exist is an error, while a missing record in an existing
  // client is not.
  EXPECT_EQ(Record(*again, "nobody", "k"), "error: client not found: nobody");
  // Creating an existing client keeps its records.
  again->CreateClient("corvalinde_auth");
  EXPECT_EQ(Record(*again, "corvalinde_auth", "cv_refresh_token"), "tok-1");
}

TEST_F(VaultTest, WrongPassPhraseOrLostSaltIsRefused) {
  WriteSample();
  // Differs from the right phrase only in the case of its last letter.
  auto wrong = Vault::Open(file_, "correct horse battery stapL", salt_);
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("pass phrase does not open the vault"), std::string::npos) << wrong.error();
  // The salt takes part in the key, so the right phrase with another salt is refused as well.
  // Losing the salt file thus means losing access to the vault.
  auto other_salt = Vault::Open(file_, "correct horse battery stapl", "another salt");
  EXPECT_FALSE(other_salt.ok());
  // The right pass phrase still works, and a second opening must prove it.
  auto v = OpenOk();
  EXPECT_TRUE(v->KeyMatches("correct horse battery stapl", salt_));
  EXPECT_FALSE(v->KeyMatches("wrong", salt_));
}

TEST_F(VaultTest, OnlyReadingOrWritingAFileDerivesTheKey) {
  const uint64_t before = KeyDerivationCount();
  auto v = OpenOk();
  v->CreateClient("corvalinde_auth");
  EXPECT_EQ(Record(*v, "corvalinde_auth", "cv_refresh_token"), "null");
  // A second opening of a vault opened from a missing file proves the same
  // pass phrase and salt without a derivation.
  EXPECT_TRUE(v->KeyMatches("correct horse battery stapl", salt_));
  // Near misses: the same length with one letter changed, a phrase one character short, an empty
  // one, and the right phrase with another salt. The short one would pass if only the common
  // length were compared.
  EXPECT_FALSE(v->KeyMatches("correct horse battery stapL", salt_));
  EXPECT_FALSE(v->KeyMatches("correct horse battery stap", salt_));
  EXPECT_FALSE(v->KeyMatches("", salt_));
  EXPECT_FALSE(v->KeyMatches("correct horse battery stapl", "another salt"));
  EXPECT_EQ(KeyDerivationCount() - before, 0u) << "opening a missing vault derived a key";
  EXPECT_FALSE(fs::exists(file_));

  ASSERT_TRUE(v->SaveRecord("corvalinde_auth", "cv_refresh_token", "tok-1").ok());
  ASSERT_TRUE(v->Save().ok());
  // The second save reuses the key from the first, so the count stays at 1.
  ASSERT_TRUE(v->Save().ok());
  EXPECT_EQ(KeyDerivationCount() - before, 1u) << "the key is derived once, at the first save";
  // Matching must keep working once the key has been derived, for the right phrase and the wrong
  // one.
  EXPECT_TRUE(v->KeyMatches("correct horse battery stapl", salt_));
  EXPECT_FALSE(v->KeyMatches("correct horse battery stapL", salt_));

  // The file written with the deferred key opens with the pass phrase only.
  EXPECT_FALSE(Vault::Open(file_, "correct horse battery stapL", salt_).ok());
  auto again = OpenOk();
  EXPECT_EQ(Record(*again, "corvalinde_auth", "cv_refresh_token"), "tok-1");
}

// An empty phrase is a real value, not a sign that none was given: it opens its own vault, and "x"
// does not.
TEST_F(VaultTest, AnEmptyPassPhraseIsKeptAndUsedLikeAnyOther) {
  auto v = Vault::Open(file_, "", salt_);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_TRUE((*v)->KeyMatches("", salt_));
  EXPECT_FALSE((*v)->KeyMatches("x", salt_));
  (*v)->CreateClient("c");
  ASSERT_TRUE((*v)->Save().ok());
  EXPECT_TRUE(Vault::Open(file_, "", salt_).ok());
  EXPECT_FALSE(Vault::Open(file_, "x", salt_).ok());
}

TEST_F(VaultTest, AnyChangedOrMissingByteIsRefused) {
  WriteSample();
  const std::string good = ReadFile(file_);
  struct Case {
    const char* what;
    size_t offset;
  };
  // The offsets follow the file's layout from front to back, and the final byte depends on the
  // length of the body. A change of layout means changing these numbers.
  const Case cases[] = {{"magic", 0},          {"version", 11},          {"ops limit", 15},
                        {"memory limit", 20},  {"check nonce", 30},      {"check tag", 50},
                        {"body nonce", 70},    {"first body byte", 88},  {"last tag byte", good.size() - 1}};
  for (const auto& c : cases) {
    std::string bad = good;
    // Flipping the lowest bit guarantees a different byte, whatever was there.
    bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x01);
    WriteFile(file_, bad);
    EXPECT_FALSE(Vault::Open(file_, "correct horse battery stapl", salt_).ok()) << c.what;
  }
  // An empty file, one cut at 40 bytes, and one short by a single byte. An existing empty file is
  // refused, unlike a missing one, which starts a new vault.
  for (size_t cut : {size_t{0}, size_t{40}, good.size() - 1}) {
    WriteFile(file_, good.substr(0, cut));
    EXPECT_FALSE(Vault::Open(file_, "correct horse battery stapl", salt_).ok()) << "cut at " << cut;
  }
  // Opening the untouched bytes again shows that the refusals came from the damage and not from
  // the phrase or salt.
  WriteFile(file_, good);
  auto v = OpenOk();
  EXPECT_EQ(Record(*v, "corvalinde_auth", "cv_refresh_token"), "tok-1");
}

// Fails the save at one step after another. Each round opens the vault anew from the old file,
// changes the token to "tok-2" in memory, and then expects the file to be byte for byte the old
// one.
TEST_F(VaultTest, FailedSaveLeavesTheOldFile) {
  WriteSample();
  const std::string before = ReadFile(file_);
  for (WriteStep step : {WriteStep::kCreateTemp, WriteStep::kWrite, WriteStep::kSyncFile,
                         WriteStep::kRename}) {
    auto v = OpenOk();
    ASSERT_TRUE(v->SaveRecord("corvalinde_auth", "cv_refresh_token", "tok-2").ok());
    // The hook sees each step as Save reaches it; an error returned from it makes the save fail
    // there.
    Status st = v->Save([step](WriteStep now) {
      return now == step ? Status::Error("injected failure") : Status::Ok();
    });
    EXPECT_FALSE(st.ok()) << static_cast<int>(step);
    EXPECT_EQ(ReadFile(file_), before) << static_cast<int>(step);
    EXPECT_EQ(EntriesIn(dir_), 2u) << "a temporary file was left behind at step " << static_cast<int>(step);
  }
  auto v = OpenOk();
  EXPECT_EQ(Record(*v, "corvalinde_auth", "cv_refresh_token"), "tok-1");
}

TEST_F(VaultTest, SaveIntoAMissingFolderFailsWithoutSideEffects) {
  auto v = Vault::Open(dir_ / "no-such-folder" / "x.hold", "p", salt_);
  // Opening succeeds because a missing file is simply a new vault; the missing folder matters only
  // when saving.
  ASSERT_TRUE(v.ok());
  EXPECT_FALSE((*v)->Save().ok());
}

// Sixteen threads race to create the salt in a folder that does not exist yet, and all must end up
// with the same one.
TEST(SaltTest, ConcurrentFirstUseCreatesOneSalt) {
  std::string tmpl = (fs::temp_directory_path() / "cv-salt-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path folder = fs::path(tmpl) / "fr.corvalinde.desktop";
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value, so each thread writes only its own element of a vector that is
    // already full size; no lock is needed.
    threads.emplace_back([&, i] {
      auto salt = LoadOrCreateSalt(folder);
      seen[i] = salt.ok() ? *salt : "error: " + salt.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  // Equality alone would also hold if all threads had returned the same error text; the size check
  // rules that out.
  EXPECT_EQ(seen[0].size(), kNewSaltBytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "temporary salt files left behind";
  auto later = LoadOrCreateSalt(folder);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, seen[0]);
  // Opening with trunc and closing at once leaves the file in place with zero bytes.
  std::ofstream(folder / kSaltFileName, std::ios::trunc);
  EXPECT_FALSE(LoadOrCreateSalt(folder).ok()) << "an emptied salt file must not be used";
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace corvalinde::vault
