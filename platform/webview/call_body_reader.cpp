// Chunked asynchronous reading of call bodies (see call_body_reader.h).
#include "platform/webview/call_body_reader.h"

#include "platform/common/wipe.h"

namespace corvalinde {

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// One body being read; deletes itself once `done` has been called.
class Reading {
 public:
  Reading(GInputStream* stream, size_t max_bytes, std::function<void(Result<std::string>)> done)
      : stream_(G_INPUT_STREAM(g_object_ref(stream))), max_bytes_(max_bytes), done_(std::move(done)) {}
  ~Reading() {
    Wipe(chunk_);
    Wipe(body_);
    g_object_unref(stream_);
  }

  void ReadNext() {
    chunk_.resize(kChunk);
    g_input_stream_read_async(stream_, chunk_.data(), chunk_.size(), G_PRIORITY_DEFAULT, nullptr, &OnRead, this);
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
    if (n == 0) return reading->Finish(std::move(reading->body_));
    if (reading->body_.size() + static_cast<size_t>(n) > reading->max_bytes_) {
      return reading->Finish(Result<std::string>::Error("the call's body is too large"));
    }
    AppendWiping(reading->body_, std::string_view(reading->chunk_.data(), static_cast<size_t>(n)));
    reading->ReadNext();
  }

  void Finish(Result<std::string> outcome) {
    done_(std::move(outcome));
    delete this;
  }

  GInputStream* stream_;
  const size_t max_bytes_;
  std::function<void(Result<std::string>)> done_;
  std::string chunk_;
  std::string body_;
};

}  // namespace

void ReadCallBody(GInputStream* stream, size_t max_bytes, std::function<void(Result<std::string>)> done) {
  (new Reading(stream, max_bytes, std::move(done)))->ReadNext();
}

}  // namespace corvalinde
