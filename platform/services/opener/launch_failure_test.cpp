/*
 * Checks which text a failed launch gives the user, by building GLib errors by hand and comparing
 * the reason returned. No program is launched, so the results do not depend on the desktop's
 * settings.
 */
#include "platform/services/opener/launch_failure.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace corvalinde {
namespace {

// The reason is an owned string, so the error can be freed before it is returned.
std::string ReasonFor(GQuark domain, int code, const char* message, const char* uri) {
  GError* error = g_error_new_literal(domain, code, message);
  std::string reason = LaunchFailureReason(error, uri);
  g_error_free(error);
  return reason;
}

TEST(LaunchFailureTest, GivesAFrenchReasonWhereOneIsKnownAndTheSystemTextOtherwise) {
  // The last row is a "not found" of another domain: it must keep the system text, which shows
  // that the code alone does not decide.
  const struct {
    GQuark domain;
    int code;
    const char* uri;
    const char* expected;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "mailto:moe@exemple.fr?subject=CR",
       "aucune application de messagerie n'est définie sur cet ordinateur"},
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "file:///tmp/cr.pdf",
       "aucune application n'est définie pour ouvrir cet élément sur cet ordinateur"},
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "file:///tmp/absent.pdf", "l'élément est introuvable"},
      {G_IO_ERROR, G_IO_ERROR_FAILED, "https://www.corvalinde.fr", "system text"},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, "file:///tmp/x", "system text"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReasonFor(c.domain, c.code, "system text", c.uri), c.expected) << c.uri;
  EXPECT_EQ(LaunchFailureReason(nullptr, "mailto:x"), "unknown error");
}

}  // namespace
}  // namespace corvalinde
