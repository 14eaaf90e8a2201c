#pragma once
// Spawn: runs another program and waits for it. The program is started
// directly from an argument vector, never through a shell, so no byte of any
// argument is interpreted on the way.

#include <string>
#include <vector>

namespace platform {

struct ProgramRun {
  bool started = false;   // false: the program could not be found or started
  int exitStatus = -1;    // the exit status, or -1 when killed by a signal
  std::string output;     // standard output, when asked for
};

// argv[0] is looked up on PATH. Standard input is /dev/null; standard error
// is the caller's.
ProgramRun RunProgram(const std::vector<std::string>& argv, bool captureOutput = false);

}  // namespace platform
