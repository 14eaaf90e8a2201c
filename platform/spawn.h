#pragma once
// Spawn: runs another program, and waits for it or lets it go on alone. The
// program is started directly from an argument vector, never through a
// shell, so no byte of any argument is interpreted on the way. It gets the
// environment it is given, and nothing of this process's.
//
// The program rule, the same for every start: a name holding a '/' is used
// as it is; any other name is looked up in the folders of PATH as the given
// environment sets it, in order, and the first regular file of that name
// that may be executed is started. Only absolute folders count: an empty
// entry and a relative one are skipped (neither means the working folder).
// Where PATH is unset or empty, the folders are /usr/local/bin, /usr/bin and
// /bin.

#include <string>
#include <vector>

#include "platform/environment_variables.h"

namespace platform {

// The file the program rule above starts for `name`; empty when there is
// none (an empty name, or no such file in any folder).
std::string FindProgram(const std::string& name, const Environment& environment);

struct ProgramRun {
  bool started = false;   // false: the program could not be found or started
  int exitStatus = -1;    // the exit status, or -1 when killed by a signal
  std::string output;     // standard output, when asked for
};

// Runs argv[0] with `environment` as its whole environment and waits for it.
// Standard input is /dev/null; standard error is the caller's.
ProgramRun RunProgram(const std::vector<std::string>& argv, const Environment& environment,
                      bool captureOutput = false);

// Starts a program that is to outlive this one, and does not wait for it:
// in a session of its own (no terminal's hang-up reaches it), with standard
// input, output and error on /dev/null, no other descriptor of this process
// and `environment` as its whole environment. It is not this process's
// child, so nothing here has to reap it. Returns its process id, or -1 with
// errno set (ENOENT: no such program; ETIMEDOUT: it was not running within
// 10 seconds, and what there was of it was ended).
long StartDetached(const std::vector<std::string>& argv, const Environment& environment);

}  // namespace platform
