// libcurl, opened when first needed rather than linked to the program: the
// program links some 170 libraries before its window can begin, and libcurl
// would add 15 more (its TLS, LDAP, SSH... libraries), some 20 ms of every
// start, for requests that come once the first screen is up. The program
// opens it on a thread of its own while the window's page starts (app.cpp);
// the first request opens it otherwise (the harness, the tests).
//
//   auto curl = curl::Open();
//   if (!curl.ok()) return Fail(curl.error());
//   CURL* easy = (*curl)->easy_init();
#pragma once

#include <curl/curl.h>

#include "platform/common/result.h"

namespace corvalinde::http::curl {

// The functions of libcurl that the HTTP service calls.
struct Library {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
};

// The library, opened and initialised (curl_global_init) by the first call,
// from any thread, and never closed; the error says why it cannot be opened,
// and every later call gives the same answer.
Result<const Library*> Open();

}  // namespace corvalinde::http::curl
