// The body of an answer handed to WebKit or libsoup without a copy.
//
// The bytes are wiped when the receiver lets them go: an answer may carry a
// secret (a vault record, protected data), and no copy of it is left behind
// in freed memory.
//
//   GBytes* bytes = ReplyBodyBytes(std::move(reply.body));
//   GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
//   g_bytes_unref(bytes);
#pragma once

#include <glib.h>

#include <string>

namespace corvalinde {

// Takes `body`; the returned reference is the caller's to unref.
GBytes* ReplyBodyBytes(std::string body);

}  // namespace corvalinde
