// No copy of a pass phrase or of a record is left in freed memory by the
// bridge and the vault service: every block the program gives back to the
// allocator while vault calls run is searched for the secrets.
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#include <gtest/gtest.h>

#include "platform/bridge/dispatcher.h"
#include "platform/bridge/permissions.h"
#include "platform/bridge/reply_bytes.h"
#include "platform/common/scratch_dir.h"
#include "platform/services/host_environment.h"
#include "platform/services/vault/vault_service.h"

namespace {

// What freed memory is searched for, while `watching`.
std::atomic<bool> watching{false};
constexpr int kMaxSecrets = 4;
const std::string* secrets[kMaxSecrets];
std::atomic<int> found_in_freed_memory{0};

void Inspect(void* block) {
  if (block == nullptr || !watching.load(std::memory_order_acquire)) return;
  const size_t size = malloc_usable_size(block);
  for (const std::string* secret : secrets) {
    if (secret != nullptr && memmem(block, size, secret->data(), secret->size()) != nullptr) ++found_in_freed_memory;
  }
}

}  // namespace

// The program's allocations, through malloc, with freed blocks inspected.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept {
  Inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace corvalinde {
namespace {

namespace fs = std::filesystem;

TEST(VaultSecretCopies, NoFreedMemoryHoldsThePassPhraseOrARecord) {
  ScratchDir dir;
  setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  fs::create_directories(dir.path() / "data");
  std::vector<PlatformGrant> grants;
  for (const char* op : {"initialize", "create_client", "get_store_record", "save_store_record"}) {
    grants.push_back({std::string("plugin:vault|") + op, {}});
  }
  Capability capability(grants, {dir.path() / "data"});
  Dispatcher dispatcher{&capability};
  HostEnvironment env;
  env.local_data = dir.path() / "state" / "fr.corvalinde.desktop";
  ASSERT_TRUE(RegisterVaultService(dispatcher, env).ok());

  const std::string pass_phrase = "correct horse battery staple 7F3A";
  const std::string record = "refresh-token-6c1d9e0b5a77f2c4";
  std::string record_as_answer;  // how a record travels back: its bytes as JSON numbers
  for (unsigned char c : record) record_as_answer += std::to_string(c) + ",";
  record_as_answer.pop_back();
  const std::string vault_file = (dir.path() / "data").string() + "/fr.corvalinde.desktopvault.hold";

  // The calls are made before the watch starts: building them is the test's own work.
  std::vector<Call> calls;
  for (auto [op, args, bytes] : {
           std::tuple{"initialize", json{{"snapshotPath", vault_file}, {"password", pass_phrase}}, std::string()},
           std::tuple{"create_client", json{{"client", "c"}}, std::string()},
           std::tuple{"save_store_record", json{{"client", "c"}, {"key", "k"}}, record},
           std::tuple{"get_store_record", json{{"client", "c"}, {"key", "k"}}, std::string()},
       }) {
    Call call;
    call.command = std::string("plugin:vault|") + op;
    call.window_label = "main";
    call.from_app_origin = true;
    call.args = std::move(args);
    call.bytes = std::move(bytes);
    calls.push_back(std::move(call));
  }
  const std::string record_copy = record;  // watched copies live outside the calls
  const std::string pass_phrase_copy = pass_phrase;
  secrets[0] = &pass_phrase_copy;
  secrets[1] = &record_copy;
  secrets[2] = &record_as_answer;
  found_in_freed_memory = 0;
  watching = true;
  std::vector<std::string> outcomes;
  for (Call& call : calls) {
    std::promise<Reply> answer;
    dispatcher.Handle(std::move(call), [&answer](Reply r) { answer.set_value(std::move(r)); });
    Reply reply = answer.get_future().get();
    outcomes.push_back(reply.ok() && reply.body.find(record_as_answer) != std::string::npos ? "ok record"
                       : reply.ok()                                                          ? "ok"
                                                                                             : "error");
    // Handed to the page the way the window and the harness hand it over.
    g_bytes_unref(ReplyBodyBytes(std::move(reply.body)));
  }
  watching = false;
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok", "ok", "ok record"}));
  EXPECT_EQ(found_in_freed_memory, 0) << "a secret was left in freed memory";
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace corvalinde
