// Reading the whole body of a page call without blocking the main loop.
//
// A call may carry up to 1 GiB; reading it in one go on the GTK thread would
// freeze the window. The stream is read chunk by chunk with GIO's
// asynchronous reads, each finishing on the thread-default main context,
// so that other events are served in between.
//
//   ReadCallBody(stream, kMaxCallBody, [](Result<std::string> body) {
//     if (!body.ok()) return Refuse(413, body.error());
//     Dispatch(std::move(*body));
//   });
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/common/result.h"

namespace corvalinde {

// Reads `stream` to its end and calls `done` once, on the main context, with
// the bytes or with "the call's body could not be read: <reason>" or "the
// call's body is too large" (more than `max_bytes`). Keeps a reference to the
// stream until then. Main thread only.
void ReadCallBody(GInputStream* stream, size_t max_bytes, std::function<void(Result<std::string>)> done);

}  // namespace corvalinde
