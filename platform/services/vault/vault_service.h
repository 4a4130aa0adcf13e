// The encrypted vault on the bridge: "plugin:vault|<operation>".
//
// The page keeps the older vault and its small store of secret texts here.
// Only the program's vault file, <XDG_DATA_HOME>/fr.corvalinde.desktopvault.hold,
// may be opened; any other snapshotPath is refused ("forbidden path: ...").
// All operations run on worker threads (key derivation takes ~0.15 s, and is
// paid only to read an existing file or to save) and are serialised by one
// lock.
//
// Operations and answer shapes (arguments are a JSON object):
//   initialize          {snapshotPath, password}        -> null
//       opens the vault file with the pass phrase, or starts an empty vault in
//       memory when the file is missing (nothing is written, no key derived).
//       A second call for an open vault must give the same pass phrase.
//   load_client         {snapshotPath?, client}         -> null; fails "client not found: <client>"
//   create_client       {snapshotPath?, client}         -> null; an existing client is kept
//   get_store_record    {snapshotPath?, client, key}    -> [byte, ...] or null when absent
//   save_store_record   {snapshotPath?, client, key, value: [byte, ...]} -> null
//                       (the value may instead follow the JSON as raw bytes)
//   remove_store_record {snapshotPath?, client, key}    -> null; an absent record is no error
//   save                {snapshotPath?}                 -> null; writes the file atomically
// snapshotPath defaults to the program's vault file. Every operation but
// initialize fails with "vault not initialized: <path>" before initialize.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/bridge/call.h"
#include "platform/common/result.h"
#include "platform/services/vault/vault.h"

namespace corvalinde {

class Dispatcher;
struct HostEnvironment;

// The service key of the vault on the bridge.
inline constexpr const char* kVaultServiceKey = "vault";

class VaultService {
 public:
  // `vault_file` is the one file that may be opened; the salt lies in
  // `local_data`/salt.txt.
  VaultService(std::filesystem::path vault_file, std::filesystem::path local_data);

  // Each answers the call as described above; errors become Reply::Error.
  Reply Initialize(const Call& call);
  Reply LoadClient(const Call& call);
  Reply CreateClient(const Call& call);
  Reply GetStoreRecord(const Call& call);
  Reply SaveStoreRecord(const Call& call);
  Reply RemoveStoreRecord(const Call& call);
  Reply Save(const Call& call);

  // Closes the opened vault, unsaved changes dropped: the next call must
  // initialize again (the harness's reset between tests).
  void Forget();

  // Adds the seven operations to `dispatcher` (worker threads).
  static void Register(Dispatcher& dispatcher, std::shared_ptr<VaultService> service);

 private:
  Result<vault::Vault*> OpenVault(const Call& call);
  Result<std::filesystem::path> CheckedPath(const Call& call, bool required) const;

  const std::filesystem::path vault_file_;
  const std::filesystem::path local_data_;
  std::mutex mutex_;
  std::unique_ptr<vault::Vault> vault_;
};

// The setup hook's part: builds the vault service for the program's vault
// file and salt folder and registers it. Fails with
// "could not resolve app local data path" when the environment lacks the
// local folder, or when libsodium cannot start.
Status RegisterVaultService(Dispatcher& dispatcher, const HostEnvironment& env);

}  // namespace corvalinde
