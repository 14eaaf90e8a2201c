// sway, and other compositors that speak its command socket: the wallpaper
// is an output setting, changed with swaymsg. sway forgets it at logout, so
// the path is also kept for the next login.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/spawn.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/swaybg.h"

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

// The placement of this sway's swaybg, the one that inherited its socket's
// name.
std::string CurrentMode(const std::string& socket, uid_t owner) {
  return SwaybgPlacement(RunningSwaybg(owner, [&](const SwaybgProcess& process) {
    if (socket.empty()) return true;
    return EnvValue(process.environment, "SWAYSOCK") == socket;
  }));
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

  const std::string socket = EnvValue(env, "SWAYSOCK");
  struct stat info {};
  const uid_t owner = !socket.empty() && stat(socket.c_str(), &info) == 0 ? info.st_uid : getuid();
  std::vector<std::string> argv = {"swaymsg"};
  if (!socket.empty()) argv.push_back("--socket=" + socket);
  argv.push_back("output * bg " + *word + " " + CurrentMode(socket, owner));

  const ProgramRun run = RunProgram(argv, env, true);
  if (!run.started) return {Outcome::kUnavailable, "swaymsg, sway's command tool, is not installed"};
  // swaymsg ends with 2 when sway refused a command, 1 when sway was not there.
  if (run.exitStatus == 2) return {Outcome::kFailed, "sway refused the wallpaper: " + ErrorOf(run.output)};
  if (run.exitStatus != 0) {
    return {Outcome::kUnavailable, "sway did not answer" + (socket.empty() ? "" : " at " + socket)};
  }
  RememberForNextLogin(absolute);
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kSwayBackend = {"sway", Applies, Apply};

}  // namespace platform::wallpaper
