// One call from a page to the host, and its answer.
//
// A page calls a command by name ("keyring_get_refresh", "plugin:fs|read_file")
// with a JSON object of arguments, optionally followed by raw bytes (file
// contents, HTTP bodies). The answer is JSON, raw bytes, or an error text
// that the page receives as the rejection value.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvalinde {

using json = nlohmann::json;

// The request header in which a page names itself: a random id that the
// bridge script draws once per document, so that the host can tell the
// calls of a page from those of the page that replaced it.
inline constexpr std::string_view kPageHeader = "X-Corvalinde-Page";

struct Call {
  std::string command;       // the name exactly as the page sent it
  std::string window_label;  // label of the calling window ("main")
  bool from_app_origin = false;  // page served from the embedded files
  json args = json::object();    // always an object
  std::string bytes;             // raw bytes that followed the JSON, if any
  std::string page;              // the calling page's id (kPageHeader); empty when it names none
};

struct Reply {
  int status = 200;  // 200 resolves the call; anything else rejects it
  std::string content_type = "application/json";
  std::string body;

  // Resolves the call with a JSON value.
  // Invalid UTF-8 in strings is replaced rather than thrown.
  static Reply Json(const json& value) {
    return Reply{200, "application/json", value.dump(-1, ' ', false, json::error_handler_t::replace)};
  }
  // Resolves the call with raw bytes.
  static Reply Bytes(std::string data) {
    return Reply{200, "application/octet-stream", std::move(data)};
  }
  // Rejects the call; the page receives `text` as the rejection value.
  static Reply Error(std::string text) {
    return Reply{400, "text/plain; charset=utf-8", std::move(text)};
  }
  bool ok() const { return status == 200; }
};

// Answers a call. Must be called exactly once, from any thread.
using Responder = std::function<void(Reply)>;

}  // namespace corvalinde
