// What the system's own texts say about the machine: /proc/cpuinfo, /proc/meminfo, the
// transparent-huge-page settings and dpkg-query's answers. Pure functions of the text read.
#ifndef HEAPSWEEP_COMPARE_CONTEXT_SYSTEM_TEXT_H
#define HEAPSWEEP_COMPARE_CONTEXT_SYSTEM_TEXT_H

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The processor's model name from /proc/cpuinfo, when the text names one.
std::optional<std::string> cpu_model_from_cpuinfo(std::string_view cpuinfo);

// MemTotal from /proc/meminfo, in bytes.
std::optional<std::uint64_t> memory_bytes_from_meminfo(std::string_view meminfo);

// The mode in force, the word in brackets: "always [madvise] never" gives "madvise".
std::optional<std::string> selected_mode(std::string_view setting);

// The one package that owns `path` in `dpkg-query -S PATH`'s output ("libc6:amd64").
std::optional<std::string> owning_package(std::string_view dpkg_search_output,
                                          std::string_view path);

// The version `dpkg-query -W -f='${Version}' PACKAGE` printed.
std::optional<std::string> package_version(std::string_view dpkg_version_output);

// The paths dpkg may know a file by: on a merged /usr, /usr/lib/x86_64-linux-gnu/libc.so.6 is
// recorded as /lib/x86_64-linux-gnu/libc.so.6, and a package may ship either form.
std::vector<std::string> dpkg_path_candidates(const std::string& path);

// "2026-12-20T05:16:47Z"; nothing for a moment beyond the calendar.
std::optional<std::string> iso8601_utc(std::time_t moment);

// Lower-case hexadecimal digits of `bytes`.
std::string hex_digits(const std::vector<unsigned char>& bytes);

#endif
