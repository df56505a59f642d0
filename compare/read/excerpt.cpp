/*
 * Rewrites arbitrary bytes as printable ASCII. quoted_excerpt cuts the raw text first and passes
 * only the kept part through escaped, so its limit counts input bytes.
 */
#include "compare/read/excerpt.h"

#include <cstdio>

std::string escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, 0xe9 would be negative and print as \xffffffe9; as unsigned it gives
    // \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      result += '\\';
      result += c;
    } else if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\t') {
      result += "\\t";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      result += hex;
    } else {
      result += c;
    }
  }
  return result;
}

std::string quoted_excerpt(std::string_view text, std::size_t limit) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "\"" + std::string.
  std::string quoted(1, '"');
  if (text.size() <= limit) {
    quoted.append(escaped(text)).append(1, '"');
    return quoted;
  }
  // Cutting before escaping never splits an escape; 60 kept bytes can grow to 240 characters.
  quoted.append(escaped(text.substr(0, limit))).append("...\" (");
  quoted.append(std::to_string(text.size())).append(" bytes)");
  return quoted;
}
