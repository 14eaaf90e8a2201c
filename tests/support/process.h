#pragma once
// Test support: starting the programs a test runs beside it (servers,
// compositors, desktop tools, the programs under test) from an argument
// vector, never through a shell; ending them by a deadline; running a tool
// to its end with its output captured; and the unprivileged user that runs
// what refuses root.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of a NUL-separated list, as /proc/PID/cmdline and
// /proc/PID/environ give them (a last NUL ends the last field).
inline std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return parts;
}

// Polls `done` until it holds or `limit` has passed; whether it held.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// This process's environment with `changes` made: a value sets the
// variable, nullopt removes it.
inline std::vector<std::string> EnvWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) env.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// How a program is started.
struct Launch {
  std::vector<std::string> env = {};  // its whole environment (NAME=VALUE); empty: this process's
  std::string cwd = {};               // its working folder; empty: this process's
  std::string log = "/dev/null";      // where its standard output and error go (appended); Start only
  std::vector<int> keep = {};         // descriptors of this process it keeps, under the same numbers
};

namespace detail {

// Forks and runs argv[0] from PATH with standard input on /dev/null and the
// given descriptors as its output and error. The program gets SIGTERM when
// the thread that started it ends, so that a test that was killed leaves no
// server behind (until a program changes its user, which clears that).
inline pid_t Spawn(const std::vector<std::string>& argv, const Launch& how, int out, int err) {
  if (argv.empty()) return -1;
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : how.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2];  // carries errno of a failed exec
  if (in < 0 || pipe2(report, O_CLOEXEC) != 0) {
    if (in >= 0) close(in);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const int fd : how.keep) fcntl(fd, F_SETFD, 0);
    int error = 0;
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) {
      error = errno;
    } else {
      execvpe(args[0], args.data(), how.env.empty() ? environ : envp.data());
      error = errno;
    }
    [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(in);
  close(report[1]);
  int error = 0;
  const ssize_t got = pid > 0 ? read(report[0], &error, sizeof error) : 0;
  close(report[0]);
  if (pid > 0 && got == sizeof error) {
    waitpid(pid, nullptr, 0);
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace detail

// Starts argv[0] from PATH as `how` says; its process id, or -1 when it
// could not be started (errno tells why).
inline pid_t Start(const std::vector<std::string>& argv, const Launch& how = {}) {
  const int log = open(how.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return -1;
  const pid_t pid = detail::Spawn(argv, how, log, log);
  close(log);
  return pid;
}

// Asks a process started here to end (SIGTERM), kills it if it has not
// ended by the deadline, and reaps it; whether it ended when asked.
inline bool Stop(pid_t pid, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  if (pid <= 0) return true;
  kill(pid, SIGTERM);
  int status = 0;
  if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, deadline)) return true;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// What a program run to its end did.
struct Ran {
  bool started = false;
  bool timedOut = false;  // killed at the deadline
  int status = -1;        // its exit status, or -1 when a signal ended it
  std::string out, err;   // its standard output and error
};

namespace detail {

// Reads the child `pid`'s standard output and error from their pipes to the
// end, or kills it at the deadline, and reaps it.
inline void Collect(Ran& ran, pid_t pid, int out, int err, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {&ran.out, &ran.err};
  int streams = 2;
  while (ran.started && streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ran.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --streams;
      }
    }
  }
  close(out);
  close(err);
  if (ran.started) {
    int status = 0;
    waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

// Runs a child that `start` makes, given the ends its standard output and
// error are to write to (its process id, or -1 when there is none), and
// collects both streams to its end, or kills it at the deadline.
template <typename StartChild>
Ran RunCollected(StartChild start, std::chrono::milliseconds deadline) {
  Ran ran;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return ran;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return ran;
  }
  const pid_t pid = start(out[1], err[1]);
  close(out[1]);
  close(err[1]);
  ran.started = pid > 0;
  Collect(ran, pid, out[0], err[0], deadline);
  return ran;
}

}  // namespace detail

// Runs argv[0] from PATH as `how` says (its log aside: both streams are
// kept) to its end, or kills it at the deadline.
inline Ran Run(const std::vector<std::string>& argv, const Launch& how = {},
               std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  return detail::RunCollected([&](int out, int err) { return detail::Spawn(argv, how, out, err); }, deadline);
}

// Runs `body` in a child process of this one, no other program: for what
// must not touch this process (resource limits, another user, another root
// folder). What `body` returns is the child's exit status; its standard
// output and error are kept.
template <typename Body>
Ran RunInChild(Body body, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  return detail::RunCollected(
      [&](int out, int err) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
          dup2(out, 1);
          dup2(err, 2);
          const int status = body();
          std::fflush(nullptr);
          _exit(status);
        }
        return pid;
      },
      deadline);
}

// The user that runs what refuses root (compositors) and the processes of
// "another user": nobody when the tests run as root, else this user.
struct User {
  uid_t uid = getuid();
  gid_t gid = getgid();
  std::vector<std::string> prefix;  // runs a command as that user

  static User Unprivileged() {
    User user;
    if (geteuid() != 0) return user;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return user;
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.prefix = {"setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                   "--clear-groups"};
    return user;
  }
  bool IsAnother() const { return !prefix.empty(); }

  // `argv` run as this user.
  std::vector<std::string> Command(const std::vector<std::string>& argv) const {
    std::vector<std::string> full = prefix;
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }
  // Hands `path` to this user.
  bool Own(const std::string& path) const { return chown(path.c_str(), uid, gid) == 0; }
};

}  // namespace testsupport
