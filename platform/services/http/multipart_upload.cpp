// The multipart upload of a local file, streamed from the file as libcurl
// sends it.
#include "platform/services/http/multipart_upload.h"

#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bridge/args.h"

namespace corvalinde::http {

namespace {

// Names inside the part headers: quotes and line breaks escaped as browsers
// do, so that no value can end its header early.
std::string Quoted(const std::string& value) {
  // Only these three bytes change: `a"b.jpg` becomes `a%22b.jpg`, and UTF-8 text passes through as
  // it is.
  std::string out;
  for (char c : value) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// The prefix has 26 characters and the 16 random bytes become 32 hex digits, so a boundary is 58
// long, under the 70 that MIME allows. Keep that limit in mind before lengthening either part.
std::string RandomBoundary() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from `got` until the array is full.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a boundary need not be secret: the zeros left still make one
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary = "----CorvalindeFormBoundary";
  for (unsigned char b : bytes) {
    boundary += kHex[b >> 4];
    boundary += kHex[b & 15];
  }
  return boundary;
}

// The form of the call: its fields and the file part's names.
Result<MultipartForm> ParseForm(const Call& call) {
  using R = Result<MultipartForm>;
  MultipartForm form;
  for (auto [key, target] : {std::pair{"fieldName", &form.field_name}, std::pair{"fileName", &form.file_name},
                             std::pair{"mimeType", &form.mime_type}}) {
    auto text = args::Text(call, key);
    if (!text.ok()) return R::Error(text.error());
    *target = std::move(*text);
  }
  // The type goes into its header outside quotes, so line breaks are removed rather than escaped:
  // a break left in would start another header line.
  form.mime_type.erase(std::remove_if(form.mime_type.begin(), form.mime_type.end(),
                                      [](char c) { return c == '\r' || c == '\n'; }),
                       form.mime_type.end());
  auto fields = call.args.find("fields");
  // Absent or null fields are valid and give a form with the file part alone.
  if (fields == call.args.end() || fields->is_null()) return form;
  const auto invalid = [&] { return R::Error(args::Invalid(call, "fields", "expected a list of [name, value]")); };
  if (!fields->is_array()) return invalid();
  for (const auto& pair : *fields) {
    // One malformed pair refuses the whole call. Order and repeated names are kept, since the
    // pairs go into a vector.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return invalid();
    form.fields.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return form;
}

}  // namespace

// Takes over `fd`. Everything but the file's bytes is built here, so that Size() is exact before
// the first read.
MultipartFileBody::MultipartFileBody(const MultipartForm& form, std::string boundary, int fd, uint64_t file_size)
    : boundary_(std::move(boundary)), fd_(fd), file_size_(file_size) {
  for (const auto& [name, value] : form.fields) {
    head_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(name) + "\"\r\n\r\n" + value + "\r\n";
  }
  head_ += "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + Quoted(form.field_name) +
           "\"; filename=\"" + Quoted(form.file_name) + "\"\r\nContent-Type: " + form.mime_type + "\r\n\r\n";
  // The leading line break belongs to the delimiter, not to the file: without it the boundary
  // would run on from the file's last byte.
  tail_ = "\r\n--" + boundary_ + "--\r\n";
}

MultipartFileBody::~MultipartFileBody() { ::close(fd_); }

std::string MultipartFileBody::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

// Must equal what ReadAt hands out in total, with the file counted at the length given to the
// constructor.
uint64_t MultipartFileBody::Size() const { return head_.size() + file_size_ + tail_.size(); }

// Fills `out` from whichever sections the range crosses. With a head of 200 bytes, a file of 1000
// and a tail of 20, offset 190 and n 100 give 10 bytes of head and 90 of file; offset 1195 gives 5
// of file and 20 of tail, so 25; offset 1220 gives 0, the end.
Result<size_t> MultipartFileBody::ReadAt(uint64_t offset, char* out, size_t n) {
  size_t done = 0;
  // The head, the file, then the tail, each from where `offset` falls.
  const auto copy_text = [&](const std::string& text, uint64_t start) {
    // The test against `start` also keeps the unsigned subtraction below from wrapping.
    if (done == n || offset + done < start || offset + done >= start + text.size()) return;
    const size_t from = static_cast<size_t>(offset + done - start);
    const size_t count = std::min(n - done, text.size() - from);
    std::memcpy(out + done, text.data() + from, count);
    done += count;
  };
  copy_text(head_, 0);
  const uint64_t file_start = head_.size();
  while (done < n && offset + done >= file_start && offset + done < file_start + file_size_) {
    const uint64_t at = offset + done - file_start;
    // Capped at the length announced, so bytes appended to the file during the upload are not
    // sent.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, file_size_ - at));
    // pread leaves the descriptor's own position alone, so any offset can be read again.
    const ssize_t got = ::pread(fd_, out + done, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Result<size_t>::Error(std::string("failed to read the file to send: ") + std::strerror(errno));
    // End of file before `file_size_`: going on to the tail would put it at the wrong offset and
    // break the announced length.
    if (got == 0) return Result<size_t>::Error("the file to send became shorter while it was sent");
    done += static_cast<size_t>(got);
  }
  copy_text(tail_, file_start + file_size_);
  return done;
}

Reply FetchMultipart(HttpService& service, const Call& call, const UploadFileOpen& open_file) {
  auto config = ParseRequestConfig(call);
  if (!config.ok()) return Reply::Error(config.error());
  auto form = ParseForm(call);
  if (!form.ok()) return Reply::Error(form.error());
  // The file is opened only after the arguments have parsed, so the refusals above have no
  // descriptor to close.
  auto fd = open_file ? open_file(call) : Result<int>::Error("forbidden path");
  if (!fd.ok()) return Reply::Error(fd.error());
  struct stat st {};
  if (::fstat(*fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(*fd);
    return Reply::Error(std::string("failed to read the file to send: ") + std::strerror(err));
  }
  // The body owns the descriptor from here on and closes it when the last reference goes; no later
  // path may close it again.
  auto body = std::make_shared<MultipartFileBody>(*form, RandomBoundary(), *fd, static_cast<uint64_t>(st.st_size));
  // Header names are case-insensitive, and only the host knows the boundary, so a type given by
  // the page could not match the body.
  std::erase_if(config->headers, [](const auto& h) { return strcasecmp(h.first.c_str(), "Content-Type") == 0; });
  config->headers.emplace_back("Content-Type", body->ContentType());
  config->body.clear();
  config->has_body = true;
  // Moved last, since `body` is null afterwards and ContentType() was still needed above.
  config->body_source = std::move(body);
  return service.Start(std::move(*config));
}

}  // namespace corvalinde::http
