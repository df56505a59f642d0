// summary.md: the machine context, the side-by-side table and the verdict lines, in Markdown
// to paste into an issue or a review.
#ifndef HEAPSWEEP_COMPARE_EXPORT_SUMMARY_MARKDOWN_H
#define HEAPSWEEP_COMPARE_EXPORT_SUMMARY_MARKDOWN_H

#include <string>

#include "compare/analysis/analyse.h"

// `context` is the context already rendered as Markdown.
std::string summary_markdown(const Analysis& analysis, const std::string& context);

#endif
