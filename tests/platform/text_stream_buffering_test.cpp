// The buffering of the text stream that carries the report on POSIX systems: fully buffered in
// 4096-byte blocks on a pipe, line-buffered on a terminal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/support/pseudo_terminal.h"

namespace {

TEST(TextStream, IsFullyBufferedIn4096ByteBlocksOnAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* stream = open_text_stream(ends[1]);
  ASSERT_NE(stream, nullptr);

  // The block is counted before CRs are added: 4094 x's and the LF make 4095 bytes, one short, so
  // nothing leaves yet. The y below fills it, and 4097 bytes come out because the LF grew to CR
  // LF.
  std::fputs(std::string(4094, 'x').append("\n").c_str(), stream);
  EXPECT_EQ(available_bytes(ends[0]), "") << "line ends do not flush a pipe's stream";
  std::fputs("yz", stream);
  EXPECT_EQ(available_bytes(ends[0]), std::string(4094, 'x') + "\r\ny")
      << "4096 bytes make a block";
  std::fclose(stream);
  // The check above already took the first block out of the pipe, so only the z that fclose
  // flushed remains.
  EXPECT_EQ(available_bytes(ends[0]), "z");
  close(ends[0]);
  close(ends[1]);
}

TEST(TextStream, IsLineBufferedOnATerminal) {
  // Raw, because a terminal that processes output could put its own CR before the LF, and the
  // check below expects exactly one.
  const std::optional<PseudoTerminal> ends = open_raw_pseudo_terminal();
  ASSERT_TRUE(ends);
  const int controller = ends->controller;
  const int terminal = ends->terminal;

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
