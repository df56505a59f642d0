#include "compare/export/side_by_side.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "compare/analysis/verdict_line.h"
#include "compare/export/cycle_time.h"

namespace {

const SizeSummary* summary_of(const Analysis& analysis, const std::string& heap,
                              std::uint64_t block_size) {
  for (const SizeSummary& s : analysis.summaries) {
    if (s.heap == heap && s.block_size == block_size) {
      return &s;
    }
  }
  return nullptr;
}

const SizeVerdict* verdict_of(const Analysis& analysis, const std::string& heap,
                              std::uint64_t block_size) {
  for (const HeapVerdict& verdict : analysis.verdicts) {
    if (verdict.heap != heap) {
      continue;
    }
    for (const SizeVerdict& v : verdict.by_size) {
      if (v.block_size == block_size) {
        return &v;
      }
    }
  }
  return nullptr;
}

std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The mark a heap's own time gets where it cannot give a figure yet: the verdict's marks.
bool too_few_runs(const SizeSummary& s) {
  return static_cast<std::size_t>(s.completed_runs) < FEWEST_RUNS;
}

// The cell of a heap's own time, or its mark where there is none to give yet; `figure` makes the
// cell of a resolved time.
std::string own_cell(const SizeSummary* s,
                     const std::function<std::string(const CycleTime&)>& figure) {
  if (s == nullptr) {
    return "";
  }
  if (s->completed_runs == 0 && s->refused_runs > 0) {
    return "refused";
  }
  const std::optional<CycleTime> time = cycle_time_of(*s);
  if (!time) {
    return "-";
  }
  if (!time->resolved) {
    const char mark = mark_of(too_few_runs(*s) ? Verdict::TOO_FEW_RUNS : Verdict::TOO_COARSE);
    return {mark};
  }
  return figure(*time);
}

std::string throughput_cell(const SizeSummary* s) {
  return own_cell(s, [&](const CycleTime& t) {
    return formatted("%.0f", megabytes_per_second_of(s->block_size, t.nanoseconds));
  });
}

// The time per cycle, marked * where it came from the ticks in a table whose other times came
// from the un-rounded readings.
std::string time_cell(const SizeSummary* s, bool mixed_clocks) {
  return own_cell(s, [&](const CycleTime& t) {
    return duration_text(t.nanoseconds) + (mixed_clocks && t.clock == Clock::TICKS ? "*" : "");
  });
}

std::string ratio_cell(const SizeVerdict* v) {
  if (v == nullptr) {
    return "";
  }
  const std::string mark(1, mark_of(v->verdict));
  return v->ratio ? formatted("%.2fx ", v->ratio->ratio) + mark : mark;
}

// The baseline first, then the other heaps in the order they were given.
std::vector<std::string> column_order(const Analysis& analysis) {
  std::vector<std::string> order{analysis.baseline};
  for (const std::string& heap : analysis.heaps) {
    if (heap != analysis.baseline) {
      order.push_back(heap);
    }
  }
  return order;
}

// No heap's time pinned down yet: every heap's mean at the size is unresolved. The word is the
// verdict's: too few runs where some heap has fewer than the verdict needs, else too coarse.
std::optional<Verdict> unresolved_everywhere(const Analysis& analysis, std::uint64_t block_size) {
  bool few = false;
  for (const std::string& heap : analysis.heaps) {
    const SizeSummary* s = summary_of(analysis, heap, block_size);
    const std::optional<CycleTime> time = s == nullptr ? std::nullopt : cycle_time_of(*s);
    if (!time || time->resolved) {
      return std::nullopt;
    }
    few = few || too_few_runs(*s);
    // A size that some verdict judged is no folded row: the verdict's own words stand.
    const SizeVerdict* v = verdict_of(analysis, heap, block_size);
    if (v != nullptr && v->ratio) {
      return std::nullopt;
    }
  }
  return few ? Verdict::TOO_FEW_RUNS : Verdict::TOO_COARSE;
}

// The folded row's note, in the verdict line's words: "too coarse (about 40 more runs each
// would judge 256 KiB)", the need being that of the largest folded size at the heap that needs
// the most. The count is the verdicts' own, so that it agrees with the verdict lines; a lone
// heap, with no verdict, has its mean's.
std::string folded_note(const Analysis& analysis, Verdict verdict, std::uint64_t largest) {
  std::size_t more = 0;
  bool zero = false;
  for (const std::string& heap : analysis.heaps) {
    const CycleTime t = *cycle_time_of(*summary_of(analysis, heap, largest));
    const SizeVerdict* v = verdict_of(analysis, heap, largest);
    more = std::max(more, v != nullptr                ? v->more_runs_needed
                          : analysis.verdicts.empty() ? t.more_runs_needed
                                                      : 0);
    zero = zero || t.nanoseconds == 0;
  }
  const std::string why =
      verdict == Verdict::TOO_FEW_RUNS
          ? "under " + std::to_string(FEWEST_RUNS) + " runs"
          : "no heap's mean time within " + formatted("%.0f", RESOLVED_HALF_WIDTH * 100) + "% yet";
  return std::string(words_of(verdict)) + ": " + why + " (" + unjudged_need(largest, more, zero) +
         ")";
}

std::string legend_of(const Analysis& analysis) {
  const std::string share = formatted("%.0f", RESOLVED_HALF_WIDTH * 100);
  const ClocksUsed used = clocks_used(analysis.summaries);
  const std::string mean = mean_words(used);
  std::string legend = "time: one cycle's " + mean + " time over the heap's runs, " +
                       clocks_words(used) + ".\nMB/s: the block size over that time.";
  if (used.unrounded) {
    legend +=
        " The geometric mean, exp of the mean of the logs, is the verdict's own\n  estimate: a "
        "few slow runs do not carry it.";
  }
  if (used.ticks) {
    legend +=
        " A cycle under one tick reads 0 and counts so: the clock's\n  ticks fall at random "
        "against the cycles, so the mean of ticks is the time even below a tick.";
  }
  const std::string too_few = "? under " + std::to_string(FEWEST_RUNS) + " runs.";
  if (used.ticks) {
    legend += "\n  ~ where the mean's 95% interval is not yet within " + share + "% of it, ";
  } else {
    legend += "\n  ";
  }
  legend += too_few;
  if (!analysis.verdicts.empty()) {
    legend +=
        "\nvs " + analysis.baseline + ": " + analysis.baseline +
        "'s time divided by the heap's, from the same times as the MB/s\n"
        "  (above 1: the heap is faster), marked + faster, - slower (the 95% interval of\n" +
        std::string(used.ticks ? "  the ratio, Fieller's" : "  the ratio, Welch's on the logs") +
        " at a permutation critical value, leaves out 1), = no clear\n"
        "  difference, ~ too coarse (a mean not yet told apart from 0), ? too few runs "
        "(under " +
        std::to_string(FEWEST_RUNS) + " each),\n  x refused (every run of the heap, or of " +
        analysis.baseline + ", refused this size or a smaller one).";
  }
  return legend;
}

}  // namespace

char mark_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::FASTER:
      return '+';
    case Verdict::SLOWER:
      return '-';
    case Verdict::NO_CLEAR_DIFFERENCE:
      return '=';
    case Verdict::TOO_COARSE:
      return '~';
    case Verdict::REFUSED:
    case Verdict::BASELINE_REFUSED:
      return 'x';
    case Verdict::TOO_FEW_RUNS:
      break;
  }
  return '?';
}

Table side_by_side(const Analysis& analysis) {
  const std::vector<std::string> order = column_order(analysis);
  Table table;
  table.header.emplace_back("block size");
  for (const std::string& heap : order) {
    table.header.push_back(heap + " time");
    table.header.push_back(heap + " MB/s");
    if (heap != analysis.baseline) {
      table.header.push_back("vs " + analysis.baseline);
    }
  }
  std::set<std::uint64_t> sizes;
  for (const SizeSummary& s : analysis.summaries) {
    sizes.insert(s.block_size);
  }

  // The smallest sizes at which no heap's time is pinned down yet fold into a row per word.
  auto first_timed = sizes.begin();
  while (first_timed != sizes.end()) {
    const std::optional<Verdict> word = unresolved_everywhere(analysis, *first_timed);
    if (!word) {
      break;
    }
    auto last = first_timed;
    while (std::next(last) != sizes.end() &&
           unresolved_everywhere(analysis, *std::next(last)) == word) {
      ++last;
    }
    const std::string place = first_timed == last
                                  ? size_name(*first_timed)
                                  : size_name(*first_timed) + " - " + size_name(*last);
    table.rows.push_back({place, {}, folded_note(analysis, *word, *last)});
    first_timed = std::next(last);
  }
  const ClocksUsed used = clocks_used(analysis.summaries);
  const bool mixed = used.unrounded && used.ticks;
  for (auto size = first_timed; size != sizes.end(); ++size) {
    TableRow row{size_name(*size), {}, ""};
    for (const std::string& heap : order) {
      row.cells.push_back(time_cell(summary_of(analysis, heap, *size), mixed));
      row.cells.push_back(throughput_cell(summary_of(analysis, heap, *size)));
      if (heap != analysis.baseline) {
        row.cells.push_back(ratio_cell(verdict_of(analysis, heap, *size)));
      }
    }
    table.rows.push_back(std::move(row));
  }
  table.legend = legend_of(analysis);
  return table;
}

std::string table_text(const Table& table) {
  std::vector<std::size_t> widths;
  for (const std::string& title : table.header) {
    widths.push_back(title.size());
  }
  for (const TableRow& row : table.rows) {
    widths[0] = std::max(widths[0], row.size.size());
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
      widths[i + 1] = std::max(widths[i + 1], row.cells[i].size());
    }
  }
  const auto line = [&](const std::string& first, const std::vector<std::string>& rest) {
    std::string text = first + std::string(widths[0] - first.size(), ' ');
    for (std::size_t i = 0; i < rest.size(); ++i) {
      text += "  " + std::string(widths[i + 1] - rest[i].size(), ' ') + rest[i];
    }
    text.erase(text.find_last_not_of(' ') + 1);  // an empty last cell leaves no trailing blanks
    return text + "\n";
  };
  std::string text = line(table.header[0], {table.header.begin() + 1, table.header.end()});
  for (const TableRow& row : table.rows) {
    if (row.cells.empty()) {
      text += row.size + std::string(widths[0] - row.size.size(), ' ') + "  " + row.note + "\n";
    } else {
      text += line(row.size, row.cells);
    }
  }
  return text + "\n" + table.legend + "\n";
}

std::string table_markdown(const Table& table) {
  const auto escaped = [](const std::string& cell) {
    std::string text;
    for (const char c : cell) {
      if (c == '|' || c == '\\' || c == '*' || c == '_' || c == '`') {
        text += '\\';
      }
      text += c;
    }
    return text;
  };
  // Appended piece by piece: GCC 12 warns falsely about `" " + std::string` (-Wrestrict).
  const auto add_cell = [&](std::string& line, const std::string& cell) {
    line += ' ';
    line += escaped(cell);
    line += " |";
  };
  std::string text = "|";
  std::string rule = "|";
  for (std::size_t i = 0; i < table.header.size(); ++i) {
    add_cell(text, table.header[i]);
    rule += i == 0 ? " :--- |" : " ---: |";
  }
  text += '\n';
  text += rule;
  text += '\n';
  for (const TableRow& row : table.rows) {
    text += '|';
    add_cell(text, row.size);
    if (row.cells.empty()) {
      // One cell spans the rest of the row; the empty cells keep the row as wide as the header.
      add_cell(text, row.note);
      text.append(table.header.size() - 2, '|');
    } else {
      for (const std::string& cell : row.cells) {
        add_cell(text, cell);
      }
    }
    text += '\n';
  }
  return text;
}
