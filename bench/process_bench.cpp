// Whole programs timed as processes, several of them alternating.
//
//   velmuro-process-bench run PLAN ROUNDS WARMUP
//       PLAN describes the cases, one directive a line, fields split by tabs:
//         case NAME        starts a case
//         env KEY=VALUE    sets a variable for it (the rest is inherited)
//         unset KEY        removes one
//         run ARG...       its program and arguments
//         pipe ARG...      one more program, reading what the one before wrote
//         paint            the time ends at the first thing the program draws
//                          on $DISPLAY, and the program is then ended
//       Each round runs every case once, in an order that turns from round to
//       round. Prints one line a run:
//       "run<TAB>case<TAB>round<TAB>nanoseconds<TAB>peak-KiB<TAB>status",
//       the status being 0 when every program of the case exited with 0.
//   velmuro-process-bench idle-client
//       Stays connected to $DISPLAY, doing nothing, until it is ended.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Case {
  std::string name;
  std::map<std::string, std::string> env;
  std::vector<std::vector<std::string>> stages;
  bool paint = false;
  std::vector<std::string> envBlock;  // KEY=VALUE, built once
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<Case> ReadPlan(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  std::string line;
  std::map<std::string, std::string> inherited;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item(*e);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) inherited[item.substr(0, eq)] = item.substr(eq + 1);
  }
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (f.empty() || f[0].empty() || f[0][0] == '#') continue;
    if (f[0] == "case" && f.size() == 2) {
      cases.push_back({f[1], inherited, {}, false, {}});
    } else if (cases.empty()) {
      std::fprintf(stderr, "velmuro-process-bench: %s before the first case\n", f[0].c_str());
      std::exit(2);
    } else if (f[0] == "env" && f.size() == 2 && f[1].find('=') != std::string::npos) {
      cases.back().env[f[1].substr(0, f[1].find('='))] = f[1].substr(f[1].find('=') + 1);
    } else if (f[0] == "unset" && f.size() == 2) {
      cases.back().env.erase(f[1]);
    } else if ((f[0] == "run" || f[0] == "pipe") && f.size() >= 2) {
      cases.back().stages.emplace_back(f.begin() + 1, f.end());
    } else if (f[0] == "paint" && f.size() == 1) {
      cases.back().paint = true;
    } else {
      std::fprintf(stderr, "velmuro-process-bench: cannot read \"%s\"\n", line.c_str());
      std::exit(2);
    }
  }
  for (Case& c : cases) {
    for (const auto& [key, value] : c.env) c.envBlock.push_back(key + "=" + value);
  }
  return cases;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Watches the display for the first drawing into any window created after
// Arm(): each new top-level window gets a damage record as it appears.
class PaintWatch {
 public:
  bool Open() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return false;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
    if (damage == nullptr || !damage->present) return false;
    damageEvent_ = damage->first_event;
    std::free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    Drain();
    return true;
  }
  // Forgets what came before: events of windows that are gone.
  void Drain() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
    for (xcb_damage_damage_t d : damages_) xcb_damage_destroy(c_, d);
    damages_.clear();
    xcb_flush(c_);
  }
  // Waits for the first damage; false after `timeoutMs` without one.
  bool WaitForPaint(int timeoutMs) {
    const std::int64_t deadline = Now() + std::int64_t{timeoutMs} * 1000000;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
          const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
          const xcb_damage_damage_t d = xcb_generate_id(c_);
          xcb_damage_create(c_, d, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          damages_.push_back(d);
          xcb_flush(c_);
        } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
          std::free(event);
          return true;
        }
        std::free(event);
      }
      if (xcb_connection_has_error(c_)) return false;
      const std::int64_t left = (deadline - Now()) / 1000000;
      if (left <= 0) return false;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    }
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint8_t damageEvent_ = 0;
  std::vector<xcb_damage_damage_t> damages_;
};

struct Outcome {
  std::int64_t nanoseconds = 0;
  long peakKiB = 0;
  int status = 0;
};

Outcome RunOnce(Case& c, PaintWatch* watch, int devNull) {
  std::vector<char*> envp = Pointers(c.envBlock);
  std::vector<pid_t> pids;
  Outcome outcome;
  const std::int64_t began = Now();
  int input = devNull;
  for (std::size_t i = 0; i < c.stages.size(); ++i) {
    int pipeFds[2] = {-1, -1};
    const bool last = i + 1 == c.stages.size();
    if (!last && pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(3);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, last ? devNull : pipeFds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> argvStrings = c.stages[i];
    std::vector<char*> argv = Pointers(argvStrings);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
      outcome.status = 127;
    } else {
      pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (input != devNull) close(input);
    if (!last) {
      close(pipeFds[1]);
      input = pipeFds[0];
    }
  }
  if (watch != nullptr && !pids.empty()) {
    const bool painted = watch->WaitForPaint(20000);
    outcome.nanoseconds = Now() - began;
    if (!painted) outcome.status = 124;
    for (pid_t pid : pids) kill(pid, SIGTERM);
  }
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    outcome.peakKiB = std::max(outcome.peakKiB, usage.ru_maxrss);
    const bool ended = watch != nullptr ? true : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ended && outcome.status == 0) outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (watch == nullptr) outcome.nanoseconds = Now() - began;
  return outcome;
}

int Run(const std::string& planPath, int rounds, int warmup) {
  std::vector<Case> cases = ReadPlan(planPath);
  if (cases.empty()) return 2;
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  PaintWatch watch;
  bool watchOpen = false;
  for (const Case& c : cases) {
    if (c.paint && !watchOpen) {
      if (!watch.Open()) {
        std::fprintf(stderr, "velmuro-process-bench: no display with the DAMAGE extension\n");
        return 3;
      }
      watchOpen = true;
    }
  }
  const int n = static_cast<int>(cases.size());
  for (int round = -warmup; round < rounds; ++round) {
    for (int step = 0; step < n; ++step) {
      Case& c = cases[static_cast<std::size_t>(((round % n) + n + step) % n)];
      if (c.paint) watch.Drain();
      const Outcome o = RunOnce(c, c.paint ? &watch : nullptr, devNull);
      if (c.paint) {
        // The window vanishing repaints what it covered: let that pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.Drain();
      }
      if (round >= 0) {
        std::printf("run\t%s\t%d\t%lld\t%ld\t%d\n", c.name.c_str(), round,
                    static_cast<long long>(o.nanoseconds), o.peakKiB, o.status);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

int IdleClient() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "run") {
    return Run(args[1], std::atoi(args[2].c_str()), std::atoi(args[3].c_str()));
  }
  if (args.size() == 1 && args[0] == "idle-client") return IdleClient();
  std::fprintf(stderr, "usage: velmuro-process-bench run PLAN ROUNDS WARMUP | idle-client\n");
  return 2;
}
