// Decoding of one bridge request into a Call.
//
// The command name is the last path segment, percent-encoded by the page. The
// body is the JSON arguments, or (Content-Type application/octet-stream)
// 4 bytes of big-endian JSON length, the JSON, then raw bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/bridge/call.h"
#include "platform/common/result.h"

namespace corvalinde {

// Builds the call for `encoded_command` (as found in the URL path) from the
// request body. Fails with a text naming what is malformed.
Result<Call> DecodeCall(std::string_view encoded_command, std::string_view content_type,
                        std::string_view body);

// Percent-decodes a URL path (or one segment of it); malformed escapes are
// kept as written.
std::string DecodeSegment(std::string_view segment);

}  // namespace corvalinde
