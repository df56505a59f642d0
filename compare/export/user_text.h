// Text of the user's (a command line, a workload's name, a failed run's standard error) as the
// files show it: a command can hold any byte, and none of them may break a table, a line or a
// page, nor pass for markup.
#ifndef HEAPSWEEP_COMPARE_EXPORT_USER_TEXT_H
#define HEAPSWEEP_COMPARE_EXPORT_USER_TEXT_H

#include <string>
#include <vector>

// Whether `text` is well-formed UTF-8 throughout, as JSON text must be.
bool is_utf8(const std::string& text);

// The command as a shell would read it back: each argument bare where it holds nothing a shell
// treats specially, in single quotes otherwise, and in $'...' with \n, \t, \xNN where it holds a
// control character or a byte that is not UTF-8. Pasted into bash, it runs the same argv.
std::string command_line_text(const std::vector<std::string>& argv);

// `text` on one line and visible: each control character, and each byte that is not UTF-8, as
// \xNN, so that a name cannot end a line, move the cursor or hide what follows it.
std::string visible_text(const std::string& text);

// `text` made safe inside a Markdown paragraph, list item or table cell (CommonMark and GitHub's
// tables): visible_text, then each mark that would start markup, a table cell, an HTML tag or
// an entity behind a backslash.
std::string markdown_escaped(const std::string& text);

#endif
