// The text stream that carries the report: one CR before every LF, nothing else changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tests/support/captured_stream.h"
#include "tests/support/test_names.h"

namespace {

// The result holds 255 bytes, a NUL among them, so its length must come from size(), not from a
// terminator.
std::string all_bytes_except_line_feed() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n') {
      bytes.push_back(static_cast<char>(b));
    }
  }
  return bytes;
}

std::string repeated(const std::string& piece, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) {
    bytes += piece;
  }
  return bytes;
}

struct Translation {
  const char* what;
  std::string written;
  std::string on_file;
};

// GoogleTest calls this to describe a parameter; the label alone keeps strings of 10000 bytes and
// more out of its messages.
void PrintTo(const Translation& c, std::ostream* os) {
  *os << c.what;
}

class TextStream : public testing::TestWithParam<Translation> {};

TEST_P(TextStream, WritesEveryLineFeedAsCarriageReturnLineFeedAndNothingElseChanged) {
  const Translation& c = GetParam();
  std::FILE* file = open_temporary_binary_file();
  std::FILE* stream = open_text_stream(fileno(file));
  ASSERT_NE(stream, nullptr);
  std::fwrite(c.written.data(), 1, c.written.size(), stream);
  // Closing flushes what stdio still holds, so it must come before the read; the descriptor stays
  // open for `file`.
  std::fclose(stream);

  // Both streams share one file offset, which the writes left at the end.
  std::rewind(file);
  // One byte of room beyond the expected length lets a surplus byte show: for "abc" up to 4 bytes
  // are read. The resize then cuts the string to what arrived, so a short file fails too.
  std::string on_file(c.on_file.size() + 1, '\0');
  on_file.resize(std::fread(on_file.data(), 1, on_file.size(), file));
  std::fclose(file);
  EXPECT_EQ(on_file, c.on_file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextStream,
    testing::Values(Translation{"no line end", "abc", "abc"},
                    Translation{"line ends", "a\nb\n", "a\r\nb\r\n"},
                    Translation{"a line end that already has its CR", "a\r\n", "a\r\r\n"},
                    Translation{"every other byte", all_bytes_except_line_feed(),
                                all_bytes_except_line_feed()},
                    Translation{"more line ends than one buffer holds", repeated("\n", 10000),
                                repeated("\r\n", 10000)}),
    NameFromWhat());

}  // namespace
