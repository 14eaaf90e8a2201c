// sway, and other compositors that speak its command socket: the wallpaper
// is an output setting, changed with swaymsg, output by output as sway's
// background program shows them, so that each keeps its placement and
// colour. sway forgets it at logout, so the path is also kept for the next
// login (where sway's configuration gives the placements again).

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"
#include "platform/wallpaper/swaybg.h"
#include "platform/wallpaper/unix_peers.h"

namespace platform::wallpaper {
namespace {

// The file word of `output * bg FILE MODE` goes through these steps in sway
// before a file is opened (checked against sway 1.7):
//  1. its socket turns every line break into ';', which ends a command;
//  2. the text is cut into commands at ';' and ',' outside quotes. That cut
//     keeps a backslash's escape alive across any run of quotes and
//     backslashes that follows, so "\"\"" or "\'\'" would end the quoting
//     early and let the rest of a name run as commands;
//  3. each command is split into words at blanks outside quotes; a word that
//     starts with a quote loses all its quotes;
//  4. "$name" is replaced by sway's variable of that name, unless the '$'
//     follows a single backslash;
//  5. the word goes through wordexp(3), command substitution included, after
//     a backslash is put between any two adjacent blanks.
// The word written here starts with the path's leading '/' (so step 3 keeps
// its quotes) and is made of pieces that every step reads alike, none of
// them an escaped quote:
//  - letters, digits and "/._+-" as they are;
//  - a single quote as "'" and a backslash as "\\" (double-quoted);
//  - '$' as \$ (left alone by step 4, a plain '$' for step 5);
//  - a blank as "\ " (so that no two blanks meet in step 5);
//  - anything else inside single quotes, where nothing is special to sway
//    or to the shell: ` ; , " * ? [ ~ # and non-ASCII bytes among them.
// A line break cannot be carried at all (step 1).
std::optional<std::string> SwayWord(const std::string& absolutePath) {
  std::string word;
  bool quoted = false;
  auto close = [&] {
    if (quoted) word += '\'';
    quoted = false;
  };
  for (const char c : absolutePath) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '+' || c == '-';
    if (c == '\n') return std::nullopt;
    if (plain) {
      close();
      word += c;
    } else if (c == '\'') {
      close();
      word += "\"'\"";
    } else if (c == '\\') {
      close();
      word += "\"\\\\\"";
    } else if (c == '$' || c == ' ') {
      close();
      word += '\\';
      word += c;
    } else {
      if (!quoted) word += '\'';
      quoted = true;
      word += c;
    }
  }
  close();
  return word;
}

// An output's name as a word of a sway command: as it is where it holds
// letters, digits and "-_.:*" alone, in double quotes where it also holds
// blanks (a make, model and serial); nothing where it holds anything sway
// would read as more than a name (quotes, '$', separators...).
std::optional<std::string> OutputWord(const std::string& name) {
  bool blank = false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == ':' || c == '*';
    if (c == ' ') blank = true;
    if (!plain && c != ' ') return std::nullopt;
  }
  if (name.empty() || (blank && name.find('*') != std::string::npos)) return std::nullopt;
  return blank ? "\"" + name + "\"" : name;
}

// The sway command list that shows the picture `word` on every output:
// one command for each output sway's swaybg names, with its placement and
// colour, "*" first (sway copies what "*" sets to the outputs named, which
// then set their own); where it names none, or a name cannot be written, one
// for "*" filling them.
std::string BackgroundCommands(const std::string& word, const std::vector<OutputPlacement>& shown) {
  auto command = [&](const std::string& output, const OutputPlacement& placement) {
    std::string text = "output " + output + " bg " + word + " " + placement.mode;
    if (!placement.colour.empty()) text += " " + placement.colour;
    return text;
  };
  std::string star, named;
  for (const OutputPlacement& placement : shown) {
    if (placement.output == "*") {
      star = command("*", placement);
      continue;
    }
    const std::optional<std::string> output = OutputWord(placement.output);
    if (!output) {
      named.clear();
      break;
    }
    named += "; " + command(*output, placement);
  }
  if (named.empty()) {
    for (const OutputPlacement& placement : shown) {
      if (placement.output == "*") return command("*", placement);
    }
    return command("*", {"*", shown.empty() ? "fill" : shown.front().mode, ""});
  }
  return star.empty() ? named.substr(2) : star + named;
}

// What this sway's swaybg (the one that inherited its socket's name) shows.
std::vector<OutputPlacement> Shown(const std::string& socket, uid_t owner) {
  const std::vector<SwaybgProcess> running = RunningSwaybg(owner, [&](const SwaybgProcess& process) {
    return EnvValue(process.environment, "SWAYSOCK") == socket;
  });
  return NewestSwaybgOutputs(running).value_or(std::vector<OutputPlacement>());
}

// ------------------------------------------------- sway without SWAYSOCK

bool SocketOf(const std::string& path, uid_t user) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == user;
}

// The command socket of the sway that serves the session's Wayland display:
// a sway process of the session's user that listens on that display's
// socket, and its own command socket ("sway-ipc.UID.PID.sock", or another
// that it listens on where SWAYSOCK named one when it started), which must
// be that user's. The session's user is this process's, or, for root, the
// owner of the session's runtime folder. Empty where there is none.
std::string FindSwaySocket(const Environment& env) {
  const std::string runtimeDir = EnvValue(env, "XDG_RUNTIME_DIR");
  const std::string display = posix::WaylandSocket(EnvValue(env, "WAYLAND_DISPLAY"), runtimeDir);
  struct stat folder {};
  if (display.empty() || runtimeDir.empty() || stat(runtimeDir.c_str(), &folder) != 0) return {};
  if (folder.st_uid != getuid() && getuid() != 0) return {};
  const uid_t user = folder.st_uid;
  if (!SocketOf(display, user)) return {};

  const std::map<unsigned long, std::string> listening = ListeningUnixSockets();
  const std::string displayName = std::filesystem::path(display).filename().string();
  for (const long pid : posix::ProcessesNamed("sway", user)) {
    const std::set<unsigned long> held = SocketsOf(pid);
    bool serves = false;
    std::string own, other;
    for (const unsigned long inode : held) {
      const auto found = listening.find(inode);
      if (found == listening.end()) continue;
      const std::string& path = found->second;
      const std::string name = std::filesystem::path(path).filename().string();
      if (name == displayName && SameFile(path, display)) {
        serves = true;
      } else if (name == "sway-ipc." + std::to_string(user) + "." + std::to_string(pid) + ".sock") {
        own = path;
      } else if (!path.starts_with("/tmp/.X11-unix/") && !name.starts_with("wayland-")) {
        other = path;
      }
    }
    if (!serves) continue;
    for (const std::string& candidate : {own, other}) {
      if (!candidate.empty() && SocketOf(candidate, user)) return candidate;
    }
  }
  return {};
}

// swaymsg prints sway's JSON answer; a refusal carries "error": "...".
std::string ErrorOf(const std::string& answer) {
  std::size_t at = answer.find("\"error\"");
  if (at != std::string::npos) at = answer.find('"', answer.find(':', at));
  if (at == std::string::npos) return "no reason given";
  std::string text;
  for (++at; at < answer.size() && answer[at] != '"'; ++at) {
    char c = answer[at];
    if (c == '\\' && at + 1 < answer.size()) {
      c = answer[++at];
      if (c == 'n' || c == 't' || c == 'r') c = ' ';
      if (c == 'u') {  // \uXXXX: shown as '?', the line stays readable
        c = '?';
        at += 4;
      }
    }
    text += c;
  }
  return text;
}

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kSway); }

Result Apply(const std::string& absolute, const Environment& env) {
  const std::optional<std::string> word = SwayWord(absolute);
  if (!word) return {Outcome::kFailed, "sway cannot be given a file name that contains a line break"};

  std::string socket = EnvValue(env, "SWAYSOCK");
  if (socket.empty()) socket = FindSwaySocket(env);
  if (socket.empty()) {
    const std::string display = EnvValue(env, "WAYLAND_DISPLAY");
    return {Outcome::kUnavailable, "SWAYSOCK is not set, and no sway of this user serves the Wayland display " +
                                       (display.empty() ? "(WAYLAND_DISPLAY is not set either)" : display)};
  }
  struct stat info {};
  const uid_t owner = stat(socket.c_str(), &info) == 0 ? info.st_uid : getuid();
  std::vector<OutputPlacement> shown = Shown(socket, owner);
  // sway replaces its swaybg after each change: while none runs, the
  // placements recorded with the last change stand for what it showed.
  if (shown.empty()) {
    if (const std::optional<LoginRecord> record = ReadLoginRecord()) shown = record->placements;
  }
  const std::vector<std::string> argv = {"swaymsg", "--socket=" + socket, BackgroundCommands(*word, shown)};

  const ProgramRun run = RunProgram(argv, env, true);
  if (!run.started) return {Outcome::kUnavailable, "swaymsg, sway's command tool, is not installed"};
  // swaymsg ends with 2 when sway refused a command, 1 when sway was not there.
  if (run.exitStatus == 2) return {Outcome::kFailed, "sway refused the wallpaper: " + ErrorOf(run.output)};
  if (run.exitStatus != 0) return {Outcome::kUnavailable, "sway did not answer at " + socket};
  RememberForNextLogin(absolute, {}, shown);
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kSwayBackend = {"sway", Applies, Apply};

}  // namespace platform::wallpaper
