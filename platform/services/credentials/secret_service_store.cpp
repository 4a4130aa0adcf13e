// The Secret Service through libsecret's asynchronous API, on a thread of
// its own, with a time-out on every call.
#include "platform/services/credentials/secret_service_store.h"

#include <libsecret/secret.h>

#include <condition_variable>

namespace corvalinde {

namespace {

const SecretSchema* Schema() {
  // Static, so the schema outlives requests that are still running after their caller gave up. The
  // schema name and the attributes take part in matching: changing them would hide entries already
  // stored.
  static const SecretSchema schema = {
      "fr.corvalinde.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The attribute table of an entry; the strings are copied.
GHashTable* Attributes(const CredentialKey& key) {
  // The table frees its keys and values with g_free, so even the constant names must be
  // duplicated.
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("service"), g_strdup(key.service.c_str()));
  g_hash_table_insert(t, g_strdup("user"), g_strdup(key.user.c_str()));
  return t;
}

using Outcome = SecretServiceStore::Outcome;
using Finish = SecretServiceStore::Finish;

// Moves the Finish into a heap box for a GAsyncReadyCallback's user data.
gpointer Box(Finish finish) { return new Finish(std::move(finish)); }

// Takes the box back and frees it after the call. Each callback path must therefore come here
// exactly once: a second call would use freed memory, and none would leak the box and leave the
// caller waiting for the time-out.
void Deliver(gpointer box, Outcome outcome) {
  std::unique_ptr<Finish> finish(static_cast<Finish*>(box));
  (*finish)(std::move(outcome));
}

Outcome Failed(GError* error) {
  Outcome o{false, false, error != nullptr ? error->message : "unknown error"};
  if (error != nullptr) g_error_free(error);
  return o;
}

// Shared between a waiting caller and the request it started.
struct Pending {
  std::mutex mutex;
  // The _any variant is needed because only it can wait on a stop token.
  std::condition_variable_any done_cv;
  bool done = false;
  Outcome outcome;
  // Released with the last owner of Pending, be it the caller or the late callback, so neither can
  // be left with a dead cancellable.
  GCancellable* cancellable = g_cancellable_new();
  ~Pending() { g_object_unref(cancellable); }
};

}  // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout, std::stop_token stop)
    : timeout_(timeout), stop_(std::move(stop)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] {
    // Asynchronous GLib calls report back to the default context of the thread that started them;
    // this makes that context_, so the callbacks run on this loop.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

SecretServiceStore::~SecretServiceStore() {
  g_main_context_invoke(
      context_, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses the loop and the context until it returns, so both are released only after the
  // join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Turns an asynchronous request into a blocking call: `start` runs on the loop thread while the
// caller waits for its Finish. It must not be called from the loop thread, which would then be
// blocked and unable to deliver the result.
SecretServiceStore::Outcome SecretServiceStore::Run(std::function<void(GCancellable*, Finish)> start) {
  auto pending = std::make_shared<Pending>();
  struct Job {
    std::function<void(GCancellable*, Finish)> start;
    std::shared_ptr<Pending> pending;
  };
  auto* job = new Job{std::move(start), pending};
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        // The callback keeps its own share of Pending, so an answer that comes after the time-out
        // still writes to live memory and is simply dropped.
        std::shared_ptr<Pending> p = j->pending;
        j->start(p->cancellable, [p](Outcome o) {
          std::lock_guard lock(p->mutex);
          p->outcome = std::move(o);
          p->done = true;
          p->done_cv.notify_all();
        });
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });

  std::unique_lock lock(pending->mutex);
  // The predicate covers an answer that arrived before the wait began. It also has the last word:
  // an outcome that is already there is returned even if a stop was requested. On false, the
  // request is cancelled, though the service may already have carried it out.
  if (!pending->done_cv.wait_for(lock, stop_, timeout_, [&] { return pending->done; })) {
    g_cancellable_cancel(pending->cancellable);
    if (stop_.stop_requested()) return Outcome{false, false, "cancelled: the program is closing"};
    return Outcome{false, false,
                   "timed out after " + std::to_string(timeout_.count()) +
                       " ms waiting for the Secret Service (is the keyring locked?)"};
  }
  return std::move(pending->outcome);
}

Status SecretServiceStore::Connect() {
  // Read before waiting for the lock, to recognise a failure that happens during the wait.
  // Example: A and B both read 0; A fails and makes it 1; B then sees 1 and returns A's error. A
  // later call reads 1 from the start and tries again.
  const uint64_t failures_before = connect_failures_.load();
  std::lock_guard lock(connect_mutex_);
  if (connected_) return Status::Ok();
  // An attempt that failed while this call waited for it is this call's
  // answer too: trying again at once would make the caller wait twice.
  if (connect_failures_.load() != failures_before) return Status::Error(last_connect_error_);
  Outcome o = Run([](GCancellable* cancellable, Finish finish) {
    // The session (the key exchange that protects secrets on the bus) is
    // opened here too, so that the first lookup does not pay for it.
    secret_service_get(
        SECRET_SERVICE_OPEN_SESSION, cancellable,
        [](GObject*, GAsyncResult* result, gpointer box) {
          GError* error = nullptr;
          SecretService* service = secret_service_get_finish(result, &error);
          if (service == nullptr) return Deliver(box, Failed(error));
          g_object_unref(service);  // libsecret keeps its own shared instance
          Deliver(box, Outcome{true, false, ""});
        },
        Box(std::move(finish)));
  });
  if (!o.ok) {
    last_connect_error_ = o.text;
    // Raised after the error text is stored, with the lock still held, so whoever sees the new
    // count finds the matching text.
    ++connect_failures_;
    return Status::Error(o.text);
  }
  connected_ = true;
  return Status::Ok();
}

Result<std::optional<std::string>> SecretServiceStore::Get(const CredentialKey& key) {
  // The key is captured by value because the job may still be queued when the caller has timed out
  // and its key is gone.
  Outcome o = Run([key](GCancellable* cancellable, Finish finish) {
    GHashTable* attributes = Attributes(key);
    secret_password_lookupv(
        Schema(), attributes, cancellable,
        [](GObject*, GAsyncResult* result, gpointer box) {
          GError* error = nullptr;
          SecretValue* value = secret_password_lookup_binary_finish(result, &error);
          // The error must be looked at first: a null value means "no entry" only when no error
          // was set.
          if (error != nullptr) return Deliver(box, Failed(error));
          if (value == nullptr) return Deliver(box, Outcome{true, false, ""});
          gsize length = 0;
          const gchar* bytes = secret_value_get(value, &length);
          // Copied with its explicit length, so a secret containing zero bytes stays whole, and
          // before the value that owns the bytes is released.
          Outcome found{true, true, std::string(bytes, length)};
          secret_value_unref(value);
          Deliver(box, std::move(found));
        },
        Box(std::move(finish)));
    g_hash_table_unref(attributes);
  });
  // The text field has two meanings: the error message when `ok` is false, the secret when `found`
  // is true.
  if (!o.ok) return Result<std::optional<std::string>>::Error(o.text);
  if (!o.found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(o.text));
}

Status SecretServiceStore::Set(const CredentialKey& key, std::string_view secret) {
  // The secret is copied into the job because a string_view could dangle once a timed-out caller
  // has returned.
  Outcome o = Run([key, secret = std::string(secret)](GCancellable* cancellable, Finish finish) {
    GHashTable* attributes = Attributes(key);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                          "text/plain");
    // The label is for display, for example "refresh_token.fr.corvalinde.desktop.auth"; entries
    // are found by their attributes. Storing again under the same attributes replaces the secret.
    const std::string label = key.user + "." + key.service;
    secret_password_storev_binary(
        Schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable,
        [](GObject*, GAsyncResult* result, gpointer box) {
          GError* error = nullptr;
          if (!secret_password_store_finish(result, &error)) return Deliver(box, Failed(error));
          Deliver(box, Outcome{true, false, ""});
        },
        Box(std::move(finish)));
    secret_value_unref(value);
    g_hash_table_unref(attributes);
  });
  return o.ok ? Status::Ok() : Status::Error(o.text);
}

Status SecretServiceStore::Delete(const CredentialKey& key) {
  Outcome o = Run([key](GCancellable* cancellable, Finish finish) {
    GHashTable* attributes = Attributes(key);
    secret_password_clearv(
        Schema(), attributes, cancellable,
        [](GObject*, GAsyncResult* result, gpointer box) {
          GError* error = nullptr;
          // FALSE without an error: nothing matched, which is a success here.
          if (!secret_password_clear_finish(result, &error) && error != nullptr) {
            return Deliver(box, Failed(error));
          }
          Deliver(box, Outcome{true, false, ""});
        },
        Box(std::move(finish)));
    g_hash_table_unref(attributes);
  });
  return o.ok ? Status::Ok() : Status::Error(o.text);
}

}  // namespace corvalinde
