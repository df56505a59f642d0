// Text from a program, made safe to print: control bytes and bytes outside ASCII are escaped,
// so that a terminal escape sequence in a report cannot reach the user's terminal raw.
#ifndef HEAPSWEEP_COMPARE_READ_EXCERPT_H
#define HEAPSWEEP_COMPARE_READ_EXCERPT_H

#include <cstddef>
#include <string>
#include <string_view>

// `text` with '\\', '"' and every byte outside printable ASCII written as C escapes
// (\r, \n, \t, \xHH).
std::string escaped(std::string_view text);

// `text` escaped and in double quotes, cut after `limit` bytes with the whole length said:
// "aaaa..." (5000000 bytes).
std::string quoted_excerpt(std::string_view text, std::size_t limit = 60);

#endif
