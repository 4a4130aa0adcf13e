// Chunked asynchronous reading of call bodies (see call_body_reader.h).
#include "platform/webview/call_body_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/common/wipe.h"

namespace corvalinde {

namespace {

constexpr size_t kChunk = size_t{1} << 20;
// Most calls carry a few hundred bytes of arguments: their body gets this
// much room at first, which stays inside the heap, rather than a megabyte
// mapped, filled and unmapped for each call. A body that fills it grows by
// kChunk.
constexpr size_t kFirstRoom = size_t{64} << 10;

// Fresh memory costs a page fault for each 4 KiB page first written, which
// dominates the reading of a large body; large pages take 512 times fewer.
// Only advice: the kernel may decline it.
void AdviseLargePages(char* begin, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + size) & ~(page - 1);
  if (size >= (size_t{2} << 20) && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// One body being read; deletes itself once `done` has been called.
//
// Each read lands straight in the body's free room, with no chunk buffer to
// copy from; the room doubles as the body grows.
class Reading {
 public:
  Reading(GInputStream* stream, size_t max_bytes, std::function<void(Result<std::string>)> done)
      : stream_(G_INPUT_STREAM(g_object_ref(stream))), max_bytes_(max_bytes), done_(std::move(done)) {}
  ~Reading() {
    Wipe(body_);
    g_object_unref(stream_);
  }

  void ReadNext() {
    const size_t filled = body_.size();
    // Never more than one byte past the limit: enough to tell a body that is too large.
    const size_t limit = max_bytes_ - std::min(filled, max_bytes_) + 1;
    const size_t wanted_room = filled < kFirstRoom ? kFirstRoom - filled : kChunk;
    if (body_.capacity() - filled < wanted_room) {
      ReserveWiping(body_, filled + wanted_room);
      AdviseLargePages(body_.data() + filled, body_.capacity() - filled);
    }
    const size_t room = std::min(body_.capacity() - filled, limit);
    body_.resize(filled + room);
    g_input_stream_read_async(stream_, body_.data() + filled, room, G_PRIORITY_DEFAULT, nullptr, &OnRead, this);
    filled_ = filled;
  }

 private:
  static void OnRead(GObject*, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(reading->stream_, result, &error);
    if (n < 0) {
      const std::string reason = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return reading->Finish(Result<std::string>::Error("the call's body could not be read: " + reason));
    }
    std::string& body = reading->body_;
    body.resize(reading->filled_ + static_cast<size_t>(n));
    if (body.size() > reading->max_bytes_) {
      return reading->Finish(Result<std::string>::Error("the call's body is too large"));
    }
    if (n == 0) return reading->Finish(std::move(body));
    reading->ReadNext();
  }

  void Finish(Result<std::string> outcome) {
    done_(std::move(outcome));
    delete this;
  }

  GInputStream* stream_;
  const size_t max_bytes_;
  std::function<void(Result<std::string>)> done_;
  std::string body_;
  size_t filled_ = 0;  // bytes of body_ read before the pending read
};

}  // namespace

void ReadCallBody(GInputStream* stream, size_t max_bytes, std::function<void(Result<std::string>)> done) {
  (new Reading(stream, max_bytes, std::move(done)))->ReadNext();
}

}  // namespace corvalinde
