// What a self-contained page must not hold, for the page's own tests and the browser check.
#ifndef HEAPSWEEP_TESTS_COMPARE_EXPORT_HTML_CHECKS_H
#define HEAPSWEEP_TESTS_COMPARE_EXPORT_HTML_CHECKS_H

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// How often `part` occurs in `text`, overlaps included.
inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Everything in `html` that would make a browser fetch something or run a script: <link>,
// <script>, embedded frames and objects, a src= or href= that is not a "#" within the page,
// CSS url() and @import. gnuplot's xmlns="http://..." names a namespace and fetches nothing.
// Searched by hand: GCC 12 warns falsely inside std::regex under the sanitizers.
inline std::vector<std::string> external_references(const std::string& html) {
  std::string text = html;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto word_char = [&](std::size_t at) {
    return at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) != 0 ||
                                text[at] == '-' || text[at] == '_');
  };
  std::vector<std::string> found;
  for (const std::string tag : {"<link", "<script", "<iframe", "<object", "<embed", "<base"}) {
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
      if (!word_char(at + tag.size())) {
        found.push_back(tag);
      }
    }
  }
  for (const std::string name : {"src", "srcset", "href", "action", "poster", "data"}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      std::size_t next = at + name.size();
      while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])) != 0) {
        ++next;
      }
      if ((at > 0 && word_char(at - 1)) || next >= text.size() || text[next] != '=') {
        continue;
      }
      const std::size_t value = text.find_first_not_of(" \t\r\n\"'", next + 1);
      if (value == std::string::npos || text[value] != '#') {
        found.push_back(name + "=");
      }
    }
  }
  for (const std::string css : {"url(", "@import"}) {
    for (std::size_t at = text.find(css); at != std::string::npos; at = text.find(css, at + 1)) {
      found.push_back(css);
    }
  }
  return found;
}

#endif
