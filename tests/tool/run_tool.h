// Runs vdchorus-render as a user does, without a shell: arguments as given,
// standard output and error captured, the exit status returned.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdtest {

struct ToolRun {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// The built tool, with `args` after the program name; `env` entries
// (NAME=VALUE) are added to the environment.
// With `cwd`, the tool runs in that folder.
ToolRun runTool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& cwd = "");

// The tool with standard error on a pseudo-terminal, as in a terminal
// window; `err` gets what the terminal shows.
ToolRun runToolOnATerminal(const std::vector<std::string>& args);

// Starts the tool with its output going nowhere; for tests that signal it.
pid_t startTool(const std::vector<std::string>& args);
// Waits for the process and returns its status as runTool does.
int waitTool(pid_t pid);

std::string toolPath();

}  // namespace vdtest
