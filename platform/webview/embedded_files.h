// The built pages, embedded in the binary Brotli-compressed.
//
// The table is generated at build time (scripts/embed-ui.mjs) from dist/,
// sorted by path. Files are decompressed when they are served.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalinde::embedded {

struct EmbeddedFile {
  const char* path;  // "/index.html", "/assets/index-abc123.js"
  size_t offset;     // into the blob
  size_t compressed_size;
  size_t plain_size;
};

extern const EmbeddedFile kFiles[];
extern const size_t kFileCount;
// "'sha256-<base64>'" of each ".js" file's plain bytes, ready for a policy.
extern const char* const kScriptHashes[];
extern const size_t kScriptHashCount;

// The file stored under exactly `path`, or null.
const EmbeddedFile* Find(std::string_view path);

// The plain bytes of `file`; nullopt when the stored data is corrupt or
// would decompress to more than its recorded size (the output is capped).
std::optional<std::string> Decompress(const EmbeddedFile& file);

// The script hash list as a vector.
std::vector<std::string> ScriptHashes();

}  // namespace corvalinde::embedded
