// SecretServiceStore: CredentialStore over the desktop's Secret Service
// (libsecret, org.freedesktop.secrets on the session bus).
//
// libsecret's synchronous calls can wait for ever on an unlock prompt that
// nobody sees, so every call here uses the asynchronous API on a thread of
// its own (its own GMainContext and loop) and the caller waits at most
// `timeout`; when it passes, the request is cancelled and the call fails
// with "timed out ...". A stop request (the program is closing) ends every
// wait at once the same way ("cancelled: the program is closing"). Entries live in the default collection, with the
// schema "fr.corvalinde.desktop.Credential" and the attributes "service" and
// "user"; the label is "<user>.<service>". Secrets are stored as UTF-8 text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/services/credentials/credential_store.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GCancellable GCancellable;

namespace corvalinde {

class SecretServiceStore final : public CredentialStore {
 public:
  // How long a call waits for the Secret Service before giving up.
  static constexpr std::chrono::milliseconds kDefaultTimeout{25000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout, std::stop_token stop = {});
  ~SecretServiceStore() override;

  Status Connect() override;
  Result<std::optional<std::string>> Get(const CredentialKey& key) override;
  Status Set(const CredentialKey& key, std::string_view secret) override;
  Status Delete(const CredentialKey& key) override;

  // What an asynchronous request hands back to its waiting caller.
  struct Outcome {
    bool ok = false;
    bool found = false;
    std::string text;  // the secret when found, else the error text
  };
  using Finish = std::function<void(Outcome)>;

 private:
  // Starts `start` on the store's thread and waits for its Finish, at most
  // the time-out.
  Outcome Run(std::function<void(GCancellable*, Finish)> start);

  const std::chrono::milliseconds timeout_;
  const std::stop_token stop_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex connect_mutex_;
  bool connected_ = false;                        // under connect_mutex_
  std::string last_connect_error_;                // under connect_mutex_
  std::atomic<uint64_t> connect_failures_{0};     // written under connect_mutex_
};

}  // namespace corvalinde
