#include <cstdio>
#include <stdexcept>

#include "tests/support/program_run.h"

namespace {

// One argument quoted for the command interpreter that _popen runs.
std::string quoted(const std::string& argument) {
  std::string text(1, '"');
  for (const char c : argument) {
    if (c == '"') {
      text += '\\';
    }
    text += c;
  }
  text += '"';
  return text;
}

}  // namespace

ProgramResult run_program(const std::string& program, const ProgramRun& run) {
  if (run.output != OutputTarget::CAPTURED || run.address_space_bytes || !run.environment.empty()) {
    throw std::logic_error("on Windows a test can only capture the program's output");
  }
  // cmd.exe /c strips one pair of quotes around the whole line, hence the outer pair.
  std::string command(1, '"');
  command += quoted(program);
  for (const std::string& argument : run.arguments) {
    command += ' ';
    command += quoted(argument);
  }
  command += '"';

  std::fflush(nullptr);
  // NOLINTNEXTLINE(cert-env33-c): the test's own program and arguments, each quoted.
  std::FILE* output = _popen(command.c_str(), "rb");
  if (output == nullptr) {
    throw std::runtime_error("_popen failed");
  }
  ProgramResult result;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, output)) > 0) {
    result.standard_output.append(chunk, got);
  }
  result.exit_status = _pclose(output);
  return result;
}
