// Consent through polkit's CheckAuthorization over GDBus.
#include "platform/services/biometry/polkit_consent.h"

#include <gio/gio.h>

#include <memory>

namespace corvalinde {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
// Bounds the EnumerateActions call, so that Check() returns within seconds even when the authority
// hangs.
constexpr int kQuickTimeoutMs = 5000;
constexpr int kPromptTimeoutMs = 5 * 60 * 1000;  // the person types a password
// Lets the authority bring up the session's agent. Without this flag it would report a challenge
// instead of prompting.
constexpr guint32 kAllowUserInteraction = 1;

ConsentResult Unavailable(std::string detail) {
  return {ConsentAnswer::kUnavailable, std::move(detail)};
}

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not touch the pointer afterwards. Null is accepted and gives "unknown error".
std::string TakeError(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Bus = std::unique_ptr<GDBusConnection, Unref>;

// The system bus, or the reason it cannot be reached.
Bus SystemBus(std::string& why) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) why = "system bus: " + TakeError(error);
  return Bus(bus);
}

// Checks that the authority answers and knows our action.
ConsentResult CheckAction(GDBusConnection* bus) {
  GError* error = nullptr;
  // The expected reply type is passed along, so GDBus turns a reply of another shape into an error
  // and the unpacking below can rely on the layout.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kAuthority, kAuthorityPath, kAuthorityInterface, "EnumerateActions",
      g_variant_new("(s)", ""), G_VARIANT_TYPE("(a(ssssssuuua{ss}))"), G_DBUS_CALL_FLAGS_NONE,
      kQuickTimeoutMs, nullptr, &error);
  if (reply == nullptr) return Unavailable("polkit: " + TakeError(error));
  GVariantIter* actions = nullptr;
  g_variant_get(reply, "(a(ssssssuuua{ss}))", &actions);
  bool found = false;
  const gchar* id = nullptr;
  // The id is borrowed from the reply and therefore compared before the reply is released. The
  // null arguments skip the nine other columns, and the loop ends at the first match.
  while (!found && g_variant_iter_next(actions, "(&s&s&s&s&s&suuu@a{ss})", &id, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr)) {
    found = g_strcmp0(id, kConsentActionId) == 0;
  }
  g_variant_iter_free(actions);
  g_variant_unref(reply);
  if (!found) return Unavailable(std::string("polkit action not installed: ") + kConsentActionId);
  return {ConsentAnswer::kGranted, ""};
}

}  // namespace

ConsentResult PolkitConsent::Check() {
  std::string why;
  Bus bus = SystemBus(why);
  if (!bus) return Unavailable(why);
  return CheckAction(bus.get());
}

ConsentResult PolkitConsent::Ask(const std::string& reason, const std::string& cancel_title) {
  std::string why;
  Bus bus = SystemBus(why);
  if (!bus) return Unavailable(why);
  // Repeats the test of Check(), so a missing action is reported as unavailable without a prompt
  // and is not mistaken for a refusal.
  if (ConsentResult ready = CheckAction(bus.get()); ready.answer != ConsentAnswer::kGranted) {
    return ready;
  }
  GVariantBuilder subject_details;
  g_variant_builder_init(&subject_details, G_VARIANT_TYPE("a{sv}"));
  // The subject is named by this connection's unique bus name, so the call below has to go out
  // over the same connection.
  g_variant_builder_add(&subject_details, "{sv}", "name",
                        g_variant_new_string(g_dbus_connection_get_unique_name(bus.get())));
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
  GError* error = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  GVariant* reply;
  {
    // If a stop was already requested, the callback runs right here and the call fails at once.
    // Leaving the block unregisters the callback and waits for one still running, so it must end
    // before the cancellable is released.
    std::stop_callback cancel_on_stop(stop_, [cancellable] { g_cancellable_cancel(cancellable); });
    // g_variant_new consumes both builders, so they need no clearing on any path.
    reply = g_dbus_connection_call_sync(
        bus.get(), kAuthority, kAuthorityPath, kAuthorityInterface, "CheckAuthorization",
        g_variant_new("((sa{sv})sa{ss}us)", "system-bus-name", &subject_details, kConsentActionId,
                      &details, kAllowUserInteraction, ""),
        G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, kPromptTimeoutMs, cancellable, &error);
  }
  const bool cancelled = g_cancellable_is_cancelled(cancellable);
  g_object_unref(cancellable);
  // Both conditions matter: a stop that arrives after the reply does not discard the person's
  // answer. Other failures, such as the five-minute time-out, count as denied.
  if (reply == nullptr && cancelled) {
    g_clear_error(&error);
    return {ConsentAnswer::kCancelled, ""};
  }
  if (reply == nullptr) return {ConsentAnswer::kDenied, "polkit: " + TakeError(error)};
  gboolean authorized = FALSE, challenge = FALSE;
  GVariant* result_details = nullptr;
  g_variant_get(reply, "((bb@a{ss}))", &authorized, &challenge, &result_details);
  const gchar* dismissed = nullptr;
  // Only the presence of the key counts; `dismissed` stays null when it is absent. The text
  // belongs to result_details, which is why the release comes after the tests.
  g_variant_lookup(result_details, "polkit.dismissed", "&s", &dismissed);
  ConsentResult result;
  // The order decides mixed replies: one that carries both a dismissal and a challenge counts as
  // cancelled, not as a missing agent.
  if (authorized) {
    result = {ConsentAnswer::kGranted, ""};
  } else if (dismissed != nullptr) {
    result = {ConsentAnswer::kCancelled, ""};
  } else if (challenge) {
    // Interaction was allowed, so a pending challenge means no agent answered.
    result = Unavailable("no polkit authentication agent in this session");
  } else {
    result = {ConsentAnswer::kDenied, "polkit refused the action"};
  }
  g_variant_unref(result_details);
  g_variant_unref(reply);
  return result;
}

}  // namespace corvalinde
