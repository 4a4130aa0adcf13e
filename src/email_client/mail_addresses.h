// The recipients of the mail hand-off, checked before anything is started.
//
// Addresses come from company records that the synchronisation brings from
// the cloud. The mail program of the xdg-email hand-off reads them inside
// its own `to='…',cc='…',attachment='…'` syntax after decoding them, so an
// address holding a quote, a comma or an escape could add a recipient or an
// attachment. Only addresses of a strict form go through.
//
//   if (auto bad = FirstRefusedAddress(fields)) return Error(kRefusedAddress + *bad);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/email_client/mailto.h"

namespace corvalinde::email_client {

// The refusal of the hand-off for an address not of the strict form; the
// address follows, as written.
inline constexpr char kRefusedAddress[] = "Adresse e-mail invalide : ";

// True when `address` is local@domain: a local part of ASCII letters,
// digits, ".", "_", "+" and "-" (no "." at either end, no ".."); a domain of
// at least two dot-separated labels of ASCII letters, digits and "-" (no "-"
// at either end of a label); 254 bytes at most. So no quote, comma,
// semicolon, backslash, percent sign, white space or control character.
bool IsPlainAddress(std::string_view address);

// The first recipient of `fields.to`, `fields.cc` and `fields.bcc` (each
// split at ";", pieces trimmed, blank pieces dropped) that is not a plain
// address, as written; nullopt when every one is.
std::optional<std::string> FirstRefusedAddress(const MailFields& fields);

}  // namespace corvalinde::email_client
