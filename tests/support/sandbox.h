#pragma once
// Test support for the tests that run real desktop programs beside them: a
// private home for the whole test program, and the way those programs are
// started, waited for and ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A temporary folder with a private home (HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR, each mode 0700), set in this process's environment for
// the whole run and removed at its end. With `passable`, another user (a
// compositor's own, when the tests run as root) may pass through the root to
// the files placed there; the home stays private. The variables in `unset`
// are removed, so that nothing of the caller's session leaks in.
class Sandbox : public ::testing::Environment {
 public:
  Sandbox(std::string name, bool passable, std::vector<const char*> unset = {})
      : name_(std::move(name)), passable_(passable), unset_(std::move(unset)) {}

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / (name_ + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    if (passable_) chmod(root.c_str(), 0711);
    for (const char* dir : {"/home", "/home/.config", "/runtime"}) {
      std::filesystem::create_directory(root + dir);
      chmod((root + dir).c_str(), 0700);
    }
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    for (const char* name : unset_) unsetenv(name);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // The sandbox's XDG_CONFIG_HOME.
  static std::string Config() { return root + "/home/.config"; }

  // A copy of the program `built` in the sandbox, for another user who may
  // not reach the build tree (a clone under /root).
  static std::string ProgramCopy(const std::string& built) {
    const std::string folder = root + "/bin";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/" + std::filesystem::path(built).filename().string();
    std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  static inline std::string root;

 private:
  std::string name_;
  bool passable_;
  std::vector<const char*> unset_;
};

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Starts argv[0] from PATH with exactly `environment` (the caller's when
// empty), in `cwd` (the caller's when empty), standard input from /dev/null
// and its output into `log`; its process id, or -1.
inline pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                   const std::string& cwd = {}, const std::string& log = "/dev/null") {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                                 environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Asks a process started here to end, and kills it if it has not within 5 s.
inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

}  // namespace testsupport
