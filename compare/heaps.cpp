/*
 * Turns the parsed options into the ordered list of heaps to compare, and words the note for a
 * heap left alone. select_heaps adds known heaps first, then those of --heap, variants and saved
 * reports; the order matters because a variant looks for its base among the entries already added.
 * The first problem sets error and returns at once with the heaps gathered so far still in the
 * selection, so a caller has to test error before using heaps. The table in known_heaps serves
 * both the selection and the note.
 */
#include "compare/heaps.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "compare/read/excerpt.h"

namespace {

// Where a known heap's library is installed, if it is.
std::optional<std::string> find_library(const KnownHeap& heap,
                                        const std::vector<std::string>& library_dirs) {
  // The first folder in order wins. is_regular_file follows symbolic links, so a link to a
  // versioned library counts, and with an error code it answers false rather than throw for a
  // folder that cannot be searched.
  for (const std::string& dir : library_dirs) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / heap.library_file;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate.string();
    }
  }
  return std::nullopt;
}

const KnownHeap* known_heap(const std::string& name) {
  for (const KnownHeap& heap : known_heaps()) {
    if (name == heap.name) {
      // The pointer goes into the static table of known_heaps, so it stays valid after this
      // function returns.
      return &heap;
    }
  }
  return nullptr;
}

// A path in a message: as it stands, or cut and escaped when it is long or odd.
std::string shown_path(const std::string& path) {
  // A byte of 0x80 or more fails this test whether char is signed or not, so a path with UTF-8
  // letters is quoted.
  const bool plain = path.size() <= 200 && std::all_of(path.begin(), path.end(), [](char c) {
                       return c >= 0x20 && c < 0x7f;
                     });
  return plain ? path : quoted_excerpt(path, 200);
}

// Why there is no library file at `path` to preload, or "": the file system's own reason where
// it gives one (a name too long, a folder that cannot be searched).
std::string library_file_problem(const std::string& path) {
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::status(path, failed);
  // Tested before the error code, which a missing file may set as well.
  if (status.type() == std::filesystem::file_type::not_found) {
    return "no library at " + shown_path(path);
  }
  if (failed) {
    return "cannot look at " + shown_path(path) + ": " + failed.message();
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return shown_path(path) + " is not a regular file";
  }
  return "";
}

// Meant for heaps with a library file: the callers deal with glibc, whose file name is empty,
// before they get here.
std::string library_not_found(const KnownHeap& heap) {
  return std::string(heap.name) + ": " + heap.library_file + " is not installed (Debian package " +
         heap.package + ")";
}

bool is_custom(const CompareOptions& options, const std::string& name) {
  return std::any_of(options.custom_heaps.begin(), options.custom_heaps.end(),
                     [&](const CustomHeap& heap) { return heap.name == name; });
}

bool is_variant(const CompareOptions& options, const std::string& name) {
  return std::any_of(options.variants.begin(), options.variants.end(),
                     [&](const HeapVariant& variant) { return variant.name == name; });
}

}  // namespace

const std::vector<KnownHeap>& known_heaps() {
  // An empty library file marks the C library's heap and is tested by its first character. The
  // four names are also spelled out in check_names_apart and check_not_known of
  // compare/options.cpp, so a new heap has to be added there too.
  static const std::vector<KnownHeap> heaps = {
      {"glibc", "", "libc6"},
      {"jemalloc", "libjemalloc.so.2", "libjemalloc2"},
      {"tcmalloc", "libtcmalloc_minimal.so.4", "libtcmalloc-minimal4"},
      {"mimalloc", "libmimalloc.so.2", "libmimalloc2.0"},
  };
  return heaps;
}

HeapSelection select_heaps(const CompareOptions& options,
                           const std::vector<std::string>& library_dirs) {
  HeapSelection selection;
  const bool by_default = !options.heaps.has_value();
  // Reports saved elsewhere, and nothing else asked for: nothing is run here.
  const bool only_saved = by_default && options.custom_heaps.empty() && options.variants.empty() &&
                          !options.saved_reports.empty();
  std::vector<std::string> names;
  if (only_saved) {
    // no heap of this machine
  } else if (by_default) {
    for (const KnownHeap& heap : known_heaps()) {
      names.emplace_back(heap.name);
    }
  } else {
    names = *options.heaps;
  }

  for (const std::string& name : names) {
    // A variant named like a known heap is that heap's name given twice, caught below.
    if (is_custom(options, name) || (is_variant(options, name) && known_heap(name) == nullptr)) {
      // Custom heaps and variants are added whether or not --heaps names them, so naming one here
      // changes neither its presence nor its place.
      continue;  // placed with the others of their kind below
    }
    const KnownHeap* known = known_heap(name);
    if (known == nullptr) {
      selection.error = "unknown heap \"" + name +
                        "\": use glibc, jemalloc, tcmalloc, mimalloc or one given with --heap";
      return selection;
    }
    if (*known->library_file == '\0') {
      selection.heaps.push_back({name, ""});
    } else if (const auto library = find_library(*known, library_dirs)) {
      selection.heaps.push_back({name, *library});
    } else if (by_default) {
      selection.notes.push_back("skipping " + library_not_found(*known));
    } else {
      selection.error = library_not_found(*known);
      return selection;
    }
  }

  for (const CustomHeap& custom : options.custom_heaps) {
    if (known_heap(custom.name) != nullptr) {
      selection.error = custom.name +
                        " is the name of a heap this command knows and finds "
                        "itself; give the library at " +
                        shown_path(custom.library) + " another name";
      return selection;
    }
    if (std::string problem = library_file_problem(custom.library); !problem.empty()) {
      selection.error = custom.name + ": " + problem;
      return selection;
    }
    const bool duplicate = std::any_of(selection.heaps.begin(), selection.heaps.end(),
                                       [&](const Heap& heap) { return heap.name == custom.name; });
    if (duplicate) {
      selection.error = "heap \"" + custom.name + "\" is named twice";
      return selection;
    }
    // The loader looks for a relative path elsewhere than here: it gets the absolute one.
    selection.heaps.push_back({custom.name, std::filesystem::absolute(custom.library).string()});
  }

  for (const HeapVariant& variant : options.variants) {
    const auto base = std::find_if(selection.heaps.begin(), selection.heaps.end(),
                                   [&](const Heap& heap) { return heap.name == variant.base; });
    // Stays empty when the base is glibc and --heaps left it out, which means the C library's
    // heap.
    std::string library;
    if (base != selection.heaps.end()) {
      library = base->library;
    } else if (const KnownHeap* known = known_heap(variant.base); known == nullptr) {
      selection.error = variant.name + ": unknown heap \"" + variant.base +
                        "\" to vary: use glibc, jemalloc, tcmalloc, mimalloc or one given with "
                        "--heap";
      return selection;
    } else if (*known->library_file != '\0') {
      // A known base need not be compared itself: with --heaps glibc, a variant of jemalloc still
      // finds its library here. A missing one is an error even in the default set, since the
      // variant was asked for by name.
      const auto found = find_library(*known, library_dirs);
      if (!found) {
        selection.error = variant.name + ": " + library_not_found(*known);
        return selection;
      }
      library = *found;
    }
    selection.heaps.push_back({variant.name, library, variant.settings, variant.base});
  }

  for (const SavedReports& saved : options.saved_reports) {
    // The files are what makes is_saved true for this entry; its empty library does not stand for
    // glibc.
    selection.heaps.push_back({saved.name, "", {}, "", saved.files});
  }

  // Catches names repeated across kinds, such as --report glibc=FILE beside the glibc of this
  // machine.
  for (std::size_t i = 0; i < selection.heaps.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (selection.heaps[i].name == selection.heaps[j].name) {
        selection.error = "heap \"" + selection.heaps[i].name + "\" is named twice";
        return selection;
      }
    }
  }
  return selection;
}

std::string lone_heap_note(const Heap& heap, const std::vector<std::string>& library_dirs) {
  if (is_saved(heap)) {
    return "note: " + heap.name +
           " is the only source here, so there is nothing to compare it with: its figures are "
           "read and written, with no verdict; give another --report NAME=FILE, or a heap of "
           "this machine with --heaps";
  }
  std::string installed;
  std::string packages;
  for (const KnownHeap& known : known_heaps()) {
    if (heap.name == known.name) {
      continue;
    }
    // The C library's heap is always there.
    if (*known.library_file == '\0' || find_library(known, library_dirs)) {
      // Each name brings its own leading comma because the list continues heap.name below. For
      // jemalloc alone with glibc and tcmalloc installed, the note says --heaps
      // jemalloc,glibc,tcmalloc and names libmimalloc2.0 as the package to add.
      installed += std::string(",") + known.name;
    } else {
      packages += std::string(packages.empty() ? "" : ", ") + known.package;
    }
  }
  std::string note = "note: " + heap.name +
                     " is the only heap here, so there is nothing to compare it with: its "
                     "figures are measured and written, with no verdict";
  if (!installed.empty()) {
    note += "; --heaps " + heap.name + installed + " compares it with the others installed";
  }
  if (!packages.empty()) {
    note += "; Debian's " + packages + " would give more heaps";
  }
  return note;
}
