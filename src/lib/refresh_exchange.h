// keyring_exchange_refresh: the token refresh, sent by the host, which
// stores the new refresh token itself as soon as the answer arrives.
//
// The cloud rotates refresh tokens: once it has answered a refresh, only the
// new refresh token works. When the page sent the refresh and stored its
// answer, a page that reloaded in between lost the new token and left the
// dead one stored, and the next start signed the user out. Here the whole
// exchange belongs to the host and does not end with the page.
//
//   keyring_exchange_refresh {url, deviceLabel, connectTimeout?: ms,
//                             dropRefusedToken?: bool}
//     -> null when no refresh token is stored (nothing is sent);
//        {status} when the cloud refused, or answered 2xx without both a
//        non-empty access and refresh token (nothing is stored);
//        {status, access} once the new refresh token is stored;
//        {status} too when the stored token changed while the answer was on
//        its way (a sign-out or another sign-in): the answer's tokens are
//        dropped, never stored over the newer entry (compare and set).
//   A rotated token that the store refuses to write is kept in memory as the
//   live token (the cloud has retired the stored one) and written again at
//   the next read of the entry; the exchange then still answers the access.
//   POST <url> with "Content-Type: application/json" and
//   "X-Client-Platform: desktop", body {refresh, client_platform: "desktop",
//   device_label}; the URL (and every redirect) must pass the HTTP scope.
//   With dropRefusedToken (the start-up's exchange), a token that gets no
//   new pair (refused, or the cloud unreachable) is deleted here too, so that
//   the outcome never depends on the page either.
//
// Errors: the keyring texts ("keyring init failed: ", "keyring read failed:
// ", "keyring write failed: " and the store's text) and the HTTP service's
// texts ("url not allowed on the configured scope: <url>", "error sending
// request: ...", "error decoding response body: ..."). One exchange runs at
// a time: a second call waits, then exchanges the token the first stored.
// Neither token is logged or part of an error text.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "platform/bridge/call.h"
#include "platform/services/credentials/credential_store.h"
#include "platform/services/http/http_request.h"

namespace corvalinde {

class Dispatcher;

// The exchange; `stop` cancels the transfer (program exit). Thread-safe: one
// exchange at a time per process.
Reply KeyringExchangeRefresh(CredentialStore& store, const http::UrlCheck& url_allowed,
                             const Call& call, std::stop_token stop);

// Adds keyring_exchange_refresh (Runs::kWait) to `dispatcher`, with the
// window's HTTP scope.
void RegisterRefreshExchange(Dispatcher& dispatcher, std::shared_ptr<CredentialStore> store);

}  // namespace corvalinde
