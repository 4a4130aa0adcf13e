// Test helper: runs a shell command (the PDF tools: pdftotext, pdfinfo,
// pdfimages, pdftoppm) and gives what it printed, its errors dropped.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace corvalinde::pdf_print {

// What `command` prints on its standard output; empty when it cannot start.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  pclose(pipe);
  return text;
}

}  // namespace corvalinde::pdf_print
