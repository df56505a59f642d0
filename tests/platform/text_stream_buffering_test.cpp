// The buffering of the text stream that carries the report on POSIX systems: fully buffered in
// 4096-byte blocks on a pipe, line-buffered on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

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
