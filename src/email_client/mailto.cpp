// The mailto: URL of a prepared e-mail (see mailto.h).
#include "src/email_client/mailto.h"

#include <glib.h>

namespace corvalinde::email_client {

namespace {

// Takes a decoded code point, not a byte: 0xA0 here is the no-break space, which is the two bytes
// C2 A0 in UTF-8.
bool IsWhiteSpace(gunichar c) {
  switch (c) {  // the Unicode White_Space property
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Byte length of the white-space character that `text` starts with, else 0.
size_t LeadingSpace(std::string_view text) {
  // The text must not be empty, because front() is read at once. The cast to guchar keeps bytes
  // from 0x80 up from becoming negative table indexes where char is signed.
  const size_t length = static_cast<size_t>(g_utf8_skip[static_cast<guchar>(text.front())]);
  // A sequence cut off by the end of the view is no space; going on would read past the view.
  if (length > text.size()) return 0;
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(length));
  // Broken UTF-8 comes back from GLib as (gunichar)-1 or -2, both above the last code point
  // 0x10FFFF, so the bound filters them out.
  return c < 0x110000 && IsWhiteSpace(c) ? length : 0;
}

// The same for the character that `text` ends with.
size_t TrailingSpace(std::string_view text) {
  size_t start = text.size() - 1;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, four bytes in all at most. For
  // "x" + E2 80 83 it goes from 83 to E2.
  while (start > 0 && text.size() - start < 4 && (static_cast<guchar>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const size_t length = LeadingSpace(text.substr(start));
  // The character must reach exactly to the end: for 20 80 the space found is 1 byte long but 2
  // bytes remain, so nothing is trimmed.
  return length == text.size() - start ? length : 0;
}

// `address` with the characters that end a mailto: recipient part encoded.
std::string EncodeRecipient(std::string_view address) {
  std::string encoded;
  for (const char c : address) {
    switch (c) {
      case '?': encoded += "%3F"; break;
      case '&': encoded += "%26"; break;
      case '#': encoded += "%23"; break;
      // Encoding "%" as well makes an address that already holds "%26" decode back to "%26" and
      // not to "&".
      case '%': encoded += "%25"; break;
      default: encoded += c;
    }
  }
  return encoded;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty()) {
    const size_t length = LeadingSpace(text);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    const size_t length = TrailingSpace(text);
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

std::vector<std::string> SplitRecipients(const std::string& to) {
  std::vector<std::string> recipients;
  size_t start = 0;
  for (;;) {
    const size_t end = to.find(';', start);
    // For the last piece `end` is npos, and substr cuts the oversized count down to the rest.
    // After a final ";" `start` equals the size, which substr still accepts as an empty piece.
    const auto piece = TrimWhiteSpace(std::string_view(to).substr(start, end - start));
    if (!piece.empty()) recipients.emplace_back(piece);
    if (end == std::string::npos) return recipients;
    start = end + 1;
  }
}

std::string PercentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type keeps c >> 4 within 0 to 15 as an index: byte 0xC3 gives "%C3".
  for (const unsigned char c : value) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

std::string BuildMailtoUrl(const MailFields& fields) {
  std::string url = "mailto:";
  const auto recipients = SplitRecipients(fields.to);
  for (size_t i = 0; i < recipients.size(); ++i) url += (i == 0 ? "" : ";") + EncodeRecipient(recipients[i]);

  // Stays "?" until a parameter is really written, so skipped blank ones leave no stray "&".
  char separator = '?';
  const std::pair<const char*, const std::string*> parameters[] = {
      {"cc=", &fields.cc}, {"bcc=", &fields.bcc}, {"subject=", &fields.subject}, {"body=", &fields.body}};
  for (const auto& [name, value] : parameters) {
    const auto trimmed = TrimWhiteSpace(*value);
    if (trimmed.empty()) continue;
    url += separator;
    url += name + PercentEncode(trimmed);
    separator = '&';
  }
  return url;
}

}  // namespace corvalinde::email_client
