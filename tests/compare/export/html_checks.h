// What a self-contained page must not hold, for the page's own tests and the browser check.
#ifndef HEAPSWEEP_TESTS_COMPARE_EXPORT_HTML_CHECKS_H
#define HEAPSWEEP_TESTS_COMPARE_EXPORT_HTML_CHECKS_H

#include <iterator>
#include <regex>
#include <string>
#include <vector>

// Everything in `html` that would make a browser fetch something or run a script: <link>,
// <script>, embedded frames and objects, a src= or href= that is not a "#" within the page,
// CSS url() and @import. gnuplot's xmlns="http://..." names a namespace and fetches nothing.
inline std::vector<std::string> external_references(const std::string& html) {
  static const std::regex reference(
      R"((<(link|script|iframe|object|embed|base)\b|\b(src|srcset|href|action|poster|data)\s*=\s*(?!["']?#)|url\s*\(|@import))",
      std::regex::ECMAScript | std::regex::icase);
  std::vector<std::string> found;
  for (auto match = std::sregex_iterator(html.begin(), html.end(), reference);
       match != std::sregex_iterator(); ++match) {
    found.push_back(match->str());
  }
  return found;
}

#endif
