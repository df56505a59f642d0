// results.json parsed within bounds: anyone may have edited a folder, and a value nested a
// hundred thousand deep, a million tiny values or a string of 30 MB must cost neither the
// stack nor the memory that a whole parse would. A first pass over the text (nlohmann-json's
// SAX interface, which keeps no tree) checks the shape the writer gives every results.json;
// only text that passes is parsed into a document.
#ifndef HEAPSWEEP_COMPARE_RESULTS_JSON_BOUNDED_JSON_H
#define HEAPSWEEP_COMPARE_RESULTS_JSON_BOUNDED_JSON_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

// The writer nests five deep (context, heaps, a heap, its settings, a setting); the bound leaves
// room for parts to come.
inline constexpr std::size_t DEEPEST_NESTING = 16;

// The writer's layout spends at least 16 bytes on every value (its line, indentation and key),
// so that no results.json within the 64 MiB limit holds more.
inline constexpr std::size_t MOST_VALUES = std::size_t{64} * 1024 * 1024 / 16;

// The longest text the writer copies is one argument of the command line (the kernel's
// MAX_ARG_STRLEN, 128 KiB), each byte of which may become the 3 of U+FFFD.
inline constexpr std::size_t LONGEST_STRING = std::size_t{3} * 128 * 1024;

// Objects the writer makes have far fewer keys than this; each key is checked against the
// object's others.
inline constexpr std::size_t MOST_KEYS = 256;

// Parses `text` into `document` when it has the writer's shape: within the bounds above, no
// key twice in an object, no negative number (but in the parts derived from the runs, and the
// explanation's signed differences), no fraction where the program holds an integer
// (a run's number, the runs per heap, a seed, a size, a count), and the integers the program
// holds in 32 or signed 64 bits within their range. Returns "" or what is wrong, with any text
// quoted as a bounded excerpt.
std::string parse_bounded_json(const std::string& text, nlohmann::json& document);

#endif
