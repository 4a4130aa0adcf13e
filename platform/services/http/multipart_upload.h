// The multipart upload of a local file: "plugin:http|fetch_multipart".
//
// The page names the file and the form; the host reads the file while the
// request goes out, so its bytes never pass through the page:
//   fetch_multipart {clientConfig (as fetch), path, options?: {baseDir},
//                    fieldName, fileName, mimeType, fields: [[name, value], ...]}
//       -> rid, then fetch_send / fetch_read_body / fetch_body_to_file as
//          for fetch.
// The body is one part per field, in order, then the file part under
// `fieldName` named `fileName` with the type `mimeType`; the host sets
// "Content-Type: multipart/form-data; boundary=..." (a given Content-Type is
// dropped) and the Content-Length. The file must be a regular file of the
// file scope, opened read-only with every link refused; the refusal is the
// file service's text. A file that shrinks while it is sent ends the request
// with "error sending request: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/call.h"
#include "platform/common/result.h"
#include "platform/services/http/http_request.h"
#include "platform/services/http/http_service.h"

namespace corvalinde::http {

// What the form holds besides the file's bytes.
struct MultipartForm {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string field_name;
  std::string file_name;
  std::string mime_type;
};

// The form's body read from the open regular file `fd` (owned, closed with
// the body) of `file_size` bytes, between the form's head and its end.
class MultipartFileBody : public BodySource {
 public:
  MultipartFileBody(const MultipartForm& form, std::string boundary, int fd, uint64_t file_size);
  ~MultipartFileBody() override;
  MultipartFileBody(const MultipartFileBody&) = delete;
  MultipartFileBody& operator=(const MultipartFileBody&) = delete;

  // "multipart/form-data; boundary=<boundary>".
  std::string ContentType() const;
  uint64_t Size() const override;
  Result<size_t> ReadAt(uint64_t offset, char* out, size_t n) override;

 private:
  const std::string boundary_;
  std::string head_;  // the field parts and the file part's headers
  std::string tail_;  // the closing boundary
  const int fd_;
  const uint64_t file_size_;
};

// Opens the call's file for the upload (checked against the file scope): the
// descriptor, which the caller closes, or the refusal.
using UploadFileOpen = std::function<Result<int>(const Call&)>;

// Answers one fetch_multipart call: the rid of the request made on
// `service`, or the refusal (arguments, file, URL scope). Opens the file: run
// it on a worker.
Reply FetchMultipart(HttpService& service, const Call& call, const UploadFileOpen& open_file);

}  // namespace corvalinde::http
