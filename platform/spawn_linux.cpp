// Starting a program that outlives this one. The two forks run in a process
// that may have threads (the toolkit's): between fork and exec only
// async-signal-safe calls are made, on data prepared beforehand.

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/spawn.h"

namespace platform {
namespace {

// Marks every descriptor from 3 up to close on exec, so that the one that
// reports a failed exec stays open until then.
void CloseOnExecFrom3() {
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < last; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// How long the start may take, from the fork to the program's exec.
constexpr auto kStartBound = std::chrono::seconds(10);

enum class Read { kDone, kEnded, kLate };

// Reads `size` bytes from `fd` by `deadline`; kEnded where the writers closed
// it first.
Read ReadAllBy(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Read::kLate;
    pollfd wait{fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Read::kEnded;
    if (ready == 0) return Read::kLate;
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Read::kEnded;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return Read::kDone;
}

}  // namespace

long StartDetached(const std::vector<std::string>& argv, const Environment& environment) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  const std::string program = FindProgram(argv[0], environment);
  if (program.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> entries = EnvironmentEntries(environment);
  for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The middle process writes the program's pid here, and the program its
  // errno should exec fail; the end of the pipe closes on a good exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    errno = error;
    return -1;
  }
  if (middle == 0) {
    close(report[0]);
    setsid();
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
      }
      CloseOnExecFrom3();
      execve(program.c_str(), args.data(), envp.data());
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
      _exit(127);
    }
    const long pid = child;
    [[maybe_unused]] const ssize_t ignored = write(report[1], &pid, sizeof pid);
    _exit(child < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes once the program runs; a start that does not get there
  // in time is ended rather than waited for.
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  long pid = -1;
  int execError = 0;
  const Read gotPid = ReadAllBy(report[0], &pid, sizeof pid, deadline);
  const Read exec = gotPid == Read::kDone && pid > 0 ? ReadAllBy(report[0], &execError, sizeof execError, deadline)
                                                     : Read::kEnded;
  close(report[0]);
  if (gotPid != Read::kDone || pid <= 0) {
    errno = gotPid == Read::kLate ? ETIMEDOUT : EAGAIN;
    return -1;
  }
  if (exec == Read::kLate) {
    kill(static_cast<pid_t>(pid), SIGKILL);
    errno = ETIMEDOUT;
    return -1;
  }
  if (exec == Read::kDone) {
    errno = execError;
    return -1;
  }
  return pid;
}

}  // namespace platform
