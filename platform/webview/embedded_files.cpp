// Lookup and decompression of the embedded pages.
#include "platform/webview/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

extern "C" const unsigned char corvalinde_embedded_blob[];

namespace corvalinde::embedded {

const EmbeddedFile* Find(std::string_view path) {
  const EmbeddedFile* end = kFiles + kFileCount;
  const EmbeddedFile* it = std::lower_bound(
      kFiles, end, path, [](const EmbeddedFile& f, std::string_view p) { return std::string_view(f.path) < p; });
  return it != end && std::string_view(it->path) == path ? it : nullptr;
}

std::optional<std::string> Decompress(const EmbeddedFile& file) {
  std::string out(file.plain_size, '\0');
  size_t decoded = out.size();
  // The output buffer is exactly the recorded size: data that would grow
  // beyond it fails instead of allocating more.
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      file.compressed_size, corvalinde_embedded_blob + file.offset, &decoded,
      reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.plain_size) return std::nullopt;
  return out;
}

std::vector<std::string> ScriptHashes() { return {kScriptHashes, kScriptHashes + kScriptHashCount}; }

}  // namespace corvalinde::embedded
