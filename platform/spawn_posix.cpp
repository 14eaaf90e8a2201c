#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace platform {

std::string FindProgram(const std::string& name, const Environment& environment) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  std::string folders = EnvValue(environment, "PATH");
  if (folders.empty()) folders = "/usr/local/bin:/usr/bin:/bin";
  std::string_view rest = folders;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // A relative folder would make the program depend on where this one runs.
    if (folder.starts_with('/')) {
      const std::string candidate = std::string(folder) + (folder.ends_with('/') ? "" : "/") + name;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const Environment& environment, bool captureOutput) {
  ProgramRun run;
  if (argv.empty()) return run;
  const std::string program = FindProgram(argv[0], environment);
  if (program.empty()) return run;
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> entries = EnvironmentEntries(environment);
  for (const std::string& entry : entries) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (captureOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) close(pipeFds[1]);
  if (error == 0) {
    run.started = true;
    if (captureOutput) {
      char buffer[4096];
      ssize_t got;
      while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
      }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (captureOutput) close(pipeFds[0]);
  return run;
}

}  // namespace platform
