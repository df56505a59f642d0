/*
 * Picks single facts out of texts the system has printed, and answers nothing when a text lacks
 * the expected form. The two /proc readers share one path: lines_of cuts the text into lines,
 * for_each_field splits each line at its colon, and a lambda keeps the first field that fits. The
 * dpkg readers match a whole line or a single word instead. Intermediate results are views into
 * the caller's text, so what is returned is copied into strings of its own.
 */
#include "compare/context/system_text.h"

#include <array>
#include <charconv>

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text has to leave here: substr would throw if given npos as its start.
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // A last line without a newline still counts, and a final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Each "key : value" line of a /proc text, in order.
template <typename Visit>
void for_each_field(std::string_view text, Visit visit) {
  for (const std::string_view line : lines_of(text)) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      // The first colon alone splits the line, so a value may hold further colons.
      visit(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
  }
}

}  // namespace

std::optional<std::string> cpu_model_from_cpuinfo(std::string_view cpuinfo) {
  // x86 says "model name"; Arm kernels may name only the board ("Hardware"), POWER "cpu".
  constexpr std::array<std::string_view, 3> keys = {"model name", "Hardware", "cpu"};
  // Keys are tried in turn over the whole text, so a "model name" wins even if a "cpu" line stands
  // before it. Names must match in full: "cpu MHz" does not answer for "cpu".
  for (const std::string_view key : keys) {
    std::optional<std::string> found;
    for_each_field(cpuinfo, [&](std::string_view name, std::string_view value) {
      if (!found && name == key && !value.empty()) {
        found = std::string(value);
      }
    });
    if (found) {
      return found;
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> memory_bytes_from_meminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> bytes;
  for_each_field(meminfo, [&](std::string_view name, std::string_view value) {
    constexpr std::string_view unit = " kB";
    // The size test comes before the subtraction below, which would wrap around for a value
    // shorter than the unit.
    if (bytes || name != "MemTotal" || value.size() <= unit.size() ||
        value.substr(value.size() - unit.size()) != unit) {
      return;
    }
    const std::string_view digits = value.substr(0, value.size() - unit.size());
    std::uint64_t kibibytes = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), kibibytes);
    constexpr std::uint64_t most_kibibytes = UINT64_MAX / 1024;
    // The number must fill all the digits, so "12x kB" is refused, and so are zero and a count
    // whose product would overflow. "16384 kB" gives 16777216.
    if (error == std::errc{} && end == digits.data() + digits.size() && kibibytes > 0 &&
        kibibytes <= most_kibibytes) {
      bytes = kibibytes * 1024;
    }
  });
  return bytes;
}

std::optional<std::string> selected_mode(std::string_view setting) {
  const auto open = setting.find('[');
  const auto close = setting.find(']', open);
  // Refuses "[]" and a second "[" before the closing bracket, as in "[a[b]". When no further "["
  // follows, find gives npos, which is never below close.
  if (open == std::string_view::npos || close == std::string_view::npos || close == open + 1 ||
      setting.find('[', open + 1) < close) {
    return std::nullopt;
  }
  return std::string(setting.substr(open + 1, close - open - 1));
}

std::optional<std::string> owning_package(std::string_view dpkg_search_output,
                                          std::string_view path) {
  for (const std::string_view line : lines_of(dpkg_search_output)) {
    // Package names hold no ": ", so the first one ends the list of owners. Diversion lines
    // ("diversion by foo from: /path") name a path too, but no owner.
    const auto separator = line.find(": ");
    if (line.starts_with("diversion by ") || separator == std::string_view::npos ||
        line.substr(separator + 2) != path) {
      continue;
    }
    const std::string_view owners = line.substr(0, separator);
    // A file that several packages share says nothing about which one put the heap there.
    if (owners.empty() || owners.find(", ") != std::string_view::npos) {
      // The first line that names the path decides; later ones are not consulted.
      return std::nullopt;
    }
    return std::string(owners);
  }
  return std::nullopt;
}

std::optional<std::string> package_version(std::string_view dpkg_version_output) {
  const std::string_view version = trimmed(dpkg_version_output);
  // Blanks inside the trimmed text mean it is not one version word.
  if (version.empty() || version.find_first_of(" \t\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(version);
}

std::vector<std::string> dpkg_path_candidates(const std::string& path) {
  constexpr std::array<std::string_view, 6> merged = {"/bin/",   "/sbin/",  "/lib/",
                                                      "/lib32/", "/lib64/", "/libx32/"};
  std::vector<std::string> candidates = {path};
  // Turns "/lib/x" into "/usr/lib/x" and "/usr/lib/x" into "/lib/x", after the path as given. The
  // closing slash of each prefix keeps "/library/x" from matching "/lib/".
  for (const std::string_view top : merged) {
    if (path.starts_with(top)) {
      candidates.push_back("/usr" + path);
    } else if (path.starts_with("/usr") && std::string_view(path).substr(4).starts_with(top)) {
      candidates.push_back(path.substr(4));
    }
  }
  return candidates;
}

std::optional<std::string> iso8601_utc(std::time_t moment) {
  std::tm utc{};
  char text[32];
  // strftime gives 0 when the text does not fit the buffer, whose contents may then not be used.
  if (gmtime_r(&moment, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
    return std::nullopt;
  }
  return std::string(text);
}

std::string hex_digits(const std::vector<unsigned char>& bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High half first: 0xaf gives "a", then "f".
    text += digits[byte >> 4U];
    text += digits[byte & 0xfU];
  }
  return text;
}
