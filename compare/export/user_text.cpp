#include "compare/export/user_text.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace {

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// The length of the well-formed UTF-8 sequence that starts `text` at `at`, or 0 where the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
      return 0;
    }
  }
  return length;
}

std::string hex_byte(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(c));
  return text;
}

// Whether `text` needs $'...' to be carried: a control character or a byte that is not UTF-8.
bool needs_ansi_quoting(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0 || is_control(static_cast<unsigned char>(text[at]))) {
      return true;
    }
    at += length;
  }
  return false;
}

// What a shell reads as itself outside quotes, in any position of a word.
bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
}

std::string ansi_quoted(std::string_view text) {
  std::string quoted = "$'";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 0 || is_control(c)) {
      quoted += c == '\n' ? "\\n" : c == '\t' ? "\\t" : hex_byte(c);
      at += 1;
      continue;
    }
    if (c == '\\' || c == '\'') {
      quoted += '\\';
    }
    quoted.append(text.substr(at, length));
    at += length;
  }
  return quoted + "'";
}

// `first`: the program's word, which a shell would take for an assignment if it held '='.
std::string shell_word(const std::string& argument, bool first) {
  if (needs_ansi_quoting(argument)) {
    return ansi_quoted(argument);
  }
  bool bare = !argument.empty() && !(first && argument.find('=') != std::string::npos);
  for (const char c : argument) {
    bare = bare && is_bare(c);
  }
  if (bare) {
    return argument;
  }
  std::string quoted = "'";
  for (const char c : argument) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string command_line_text(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& argument : argv) {
    // Appended piece by piece: GCC 12 warns falsely about `" " + std::string` (-Wrestrict).
    const bool first = text.empty();
    if (!first) {
      text += ' ';
    }
    text += shell_word(argument, first);
  }
  return text;
}

std::string visible_text(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 0 || is_control(c)) {
      shown += hex_byte(c);
      at += 1;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

std::string markdown_escaped(const std::string& text) {
  // Every ASCII punctuation mark may stand behind a backslash in CommonMark; these are the ones
  // that start or end markup anywhere in a line, or an HTML tag or entity inside one.
  constexpr std::string_view ANYWHERE = "\\`*_[]<>|~&!";
  // These only at the start of a list item's text, where they would open a heading, a nested
  // list or a rule.
  constexpr std::string_view AT_START = "#-+=";
  const std::string shown = visible_text(text);
  std::string escaped;
  escaped.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (ANYWHERE.find(c) != std::string_view::npos ||
        (i == 0 && AT_START.find(c) != std::string_view::npos)) {
      escaped += '\\';
    }
    escaped += c;
  }
  // "1. x" or "1) x" would open an ordered list; "1.5" opens nothing.
  const std::size_t digits = escaped.find_first_not_of("0123456789");
  if (digits != 0 && digits != std::string::npos &&
      (escaped[digits] == '.' || escaped[digits] == ')') &&
      (digits + 1 == escaped.size() || escaped[digits + 1] == ' ')) {
    escaped.insert(digits, 1, '\\');
  }
  return escaped;
}
