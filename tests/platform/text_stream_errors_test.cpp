// What the POSIX text stream tells stdio when the file refuses its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

TEST(TextStream, CountsNoByteAsWrittenWhenTheDeviceIsFull) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::FILE* stream = open_text_stream(full);
  ASSERT_NE(stream, nullptr);
  const std::string bytes(10000, 'x');
  errno = 0;
  // More than the 4096-byte buffer holds, so stdio hands the writer a full buffer and learns
  // from its answer that not one byte reached the device.
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), 0U);
  EXPECT_NE(std::ferror(stream), 0);
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(stream);
  close(full);
}

}  // namespace
