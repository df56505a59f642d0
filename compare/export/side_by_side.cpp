#include "compare/export/side_by_side.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

#include "compare/analysis/verdict_line.h"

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

std::string throughput_cell(const SizeSummary* s) {
  if (s == nullptr) {
    return "";
  }
  if (s->megabytes_per_second) {
    return formatted("%.0f", s->megabytes_per_second->median);
  }
  if (s->completed_runs == 0 && s->refused_runs > 0) {
    return "refused";
  }
  return "-";  // completed, but every cycle under one tick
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

// Too fast for the clock at every heap: each median under the verdict's least number of ticks.
bool under_resolution(const Analysis& analysis, std::uint64_t block_size) {
  return std::all_of(analysis.heaps.begin(), analysis.heaps.end(), [&](const std::string& heap) {
    const SizeSummary* s = summary_of(analysis, heap, block_size);
    return s != nullptr && s->ticks && s->ticks->median < FEWEST_MEDIAN_TICKS;
  });
}

std::string legend_of(const Analysis& analysis) {
  std::string legend = "MB/s: the median over the runs whose cycle took at least one tick.";
  if (!analysis.verdicts.empty()) {
    legend += "\nvs " + analysis.baseline + ": " + analysis.baseline +
              "'s median time divided by the heap's (above 1: the heap is faster), marked\n"
              "  + faster, - slower, = no clear difference (Mann-Whitney U test, two-sided, "
              "p < 0.05),\n  ~ too coarse (a median under " +
              formatted("%.0f", FEWEST_MEDIAN_TICKS) + " ticks), ? too few runs (under " +
              std::to_string(FEWEST_RUNS) + " each).";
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
    table.header.push_back(heap + " MB/s");
    if (heap != analysis.baseline) {
      table.header.push_back("vs " + analysis.baseline);
    }
  }
  std::set<std::uint64_t> sizes;
  for (const SizeSummary& s : analysis.summaries) {
    sizes.insert(s.block_size);
  }

  // The smallest sizes that no heap's clock could time make one row.
  auto first_timed = sizes.begin();
  while (first_timed != sizes.end() && under_resolution(analysis, *first_timed)) {
    ++first_timed;
  }
  if (first_timed != sizes.begin()) {
    table.rows.push_back({size_name(*sizes.begin()) + " - " + size_name(*std::prev(first_timed)),
                          {},
                          "under the clock's resolution (every median under " +
                              formatted("%.0f", FEWEST_MEDIAN_TICKS) + " ticks)"});
  }
  for (auto size = first_timed; size != sizes.end(); ++size) {
    TableRow row{size_name(*size), {}, ""};
    for (const std::string& heap : order) {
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
