// Bridge request decoding shared by the window's ipc:// scheme and the harness.
#include "platform/bridge/ipc_request.h"

namespace corvalinde {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && Hex(segment[i + 1]) >= 0 && Hex(segment[i + 2]) >= 0) {
      out += static_cast<char>(Hex(segment[i + 1]) * 16 + Hex(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

Result<Call> DecodeCall(std::string_view encoded_command, std::string_view content_type,
                        std::string_view body) {
  Call call;
  call.command = DecodeSegment(encoded_command);
  std::string_view json_text = body;
  if (content_type.rfind("application/octet-stream", 0) == 0) {
    if (body.size() < 4) return Result<Call>::Error("malformed call body: missing length prefix");
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    const size_t length = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    if (length > body.size() - 4) return Result<Call>::Error("malformed call body: length beyond body");
    json_text = body.substr(4, length);
    call.bytes.assign(body.substr(4 + length));
  }
  if (json_text.empty()) return call;
  call.args = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (call.args.is_discarded()) return Result<Call>::Error("malformed call body: invalid JSON");
  if (call.args.is_null()) call.args = json::object();
  if (!call.args.is_object()) return Result<Call>::Error("malformed call body: arguments must be an object");
  return call;
}

}  // namespace corvalinde
