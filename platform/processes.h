#pragma once
// Processes (Linux): the other processes of a user, and what the kernel
// tells of each, read from /proc. A process that ends while it is read reads
// as missing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// The processes of user `uid` whose name (comm) is `name`, as process ids,
// in no particular order.
std::vector<long> ProcessesNamed(std::string_view name, unsigned uid);

struct ProcessStatus {
  char state = '?';                  // 'R', 'S', 'Z' (ended, not yet reaped)...
  unsigned long long startTime = 0;  // clock ticks after boot: with the pid, names one process for good
  unsigned long long cpuTime = 0;    // user and system time used so far, in clock ticks
};
// What the stat file of process `pid` tells; nothing when there is no such
// process (or /proc cannot be read).
std::optional<ProcessStatus> ReadProcessStatus(long pid);

// The command line and the environment process `pid` started with, each
// string whole; empty when they cannot be read (another user's process, one
// that ended).
std::vector<std::string> ProcessArguments(long pid);
std::vector<std::string> ProcessEnvironment(long pid);

}  // namespace platform::posix
