// The text stream that carries the report on systems whose C library has no text mode.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/test_names.h"

namespace {

// What arrives on `fd` until it has been quiet for a tenth of a second. A terminal hands
// written bytes on asynchronously, so "nothing yet" needs a moment of waiting too.
std::string available_bytes(int fd) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  char chunk[8192];
  while (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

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

void PrintTo(const Translation& c, std::ostream* os) {
  *os << c.what;
}

class TextStream : public testing::TestWithParam<Translation> {};

TEST_P(TextStream, WritesEveryLineFeedAsCarriageReturnLineFeedAndNothingElseChanged) {
  const Translation& c = GetParam();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::FILE* stream = open_text_stream(fileno(file));
  ASSERT_NE(stream, nullptr);
  std::fwrite(c.written.data(), 1, c.written.size(), stream);
  std::fclose(stream);

  std::rewind(file);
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

TEST(TextStream, IsFullyBufferedIn4096ByteBlocksOnAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* stream = open_text_stream(ends[1]);
  ASSERT_NE(stream, nullptr);

  std::fputs(std::string(4094, 'x').append("\n").c_str(), stream);
  EXPECT_EQ(available_bytes(ends[0]), "") << "line ends do not flush a pipe's stream";
  std::fputs("yz", stream);
  EXPECT_EQ(available_bytes(ends[0]), std::string(4094, 'x') + "\r\ny")
      << "4096 bytes make a block";
  std::fclose(stream);
  EXPECT_EQ(available_bytes(ends[0]), "z");
  close(ends[0]);
  close(ends[1]);
}

TEST(TextStream, IsLineBufferedOnATerminal) {
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(grantpt(controller), 0);
  ASSERT_EQ(unlockpt(controller), 0);
  const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);  // so that the terminal adds no carriage returns of its own
  tcsetattr(terminal, TCSANOW, &raw);

  std::FILE* stream = open_text_stream(terminal);
  ASSERT_NE(stream, nullptr);
  std::fputs("           1", stream);
  EXPECT_EQ(available_bytes(controller), "") << "the size column waits for the rest of its line";
  std::fputs("      3.00 CLOCKS\n", stream);
  EXPECT_EQ(available_bytes(controller), "           1      3.00 CLOCKS\r\n");
  std::fclose(stream);
  close(terminal);
  close(controller);
}

}  // namespace
