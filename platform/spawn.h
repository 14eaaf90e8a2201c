#pragma once
// Spawn: runs another program, and waits for it or lets it go on alone. The program is started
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

// Starts a program that is to outlive this one, and does not wait for it:
// in a session of its own (no terminal's hang-up reaches it), with standard
// input, output and error on /dev/null, no other descriptor of this process
// and `environment` (NAME=VALUE entries) as its whole environment. It is not
// this process's child, so nothing here has to reap it. argv[0] is looked up
// on PATH. Returns its process id, or -1 with errno set (ENOENT: no such
// program on PATH).
long StartDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace platform
