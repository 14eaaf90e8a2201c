// The record is $XDG_CONFIG_HOME/velmuro/last-wallpaper, and the login
// entry $XDG_CONFIG_HOME/autostart/velmuro-restore.desktop.
//
// The record is the path and a line feed. A record that a backend asks to
// have put back on its own desktop starts with one more line,
// "restore-with BACKEND"; then, where a background program showed it, a line
// "output MODE COLOUR NAME" for each output (COLOUR "-" for none, NAME to
// the end of the line). No record of an earlier version holds such lines,
// since they hold an absolute path alone, and a path starts with '/'.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/paths.h"
#include "platform/program_files.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/restore.h"

namespace platform {
namespace wallpaper {
namespace {

constexpr const char* kRestoreProgram = "velmuro-restore";
constexpr std::string_view kRestoreWith = "restore-with ";
constexpr std::string_view kOutput = "output ";

// An output's name as it can stand on a line of the record: not empty, no
// longer than any compositor names one, without control characters.
bool RecordableName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::string OutputLine(const OutputPlacement& placement) {
  const std::string colour = placement.colour.empty() ? "-" : placement.colour;
  return std::string(kOutput) + placement.mode + " " + colour + " " + placement.output + "\n";
}

// An output line's contents after "output "; nothing where it is broken.
std::optional<OutputPlacement> ParseOutputLine(std::string_view line) {
  const std::size_t modeEnd = line.find(' ');
  if (modeEnd == std::string_view::npos) return std::nullopt;
  const std::size_t colourEnd = line.find(' ', modeEnd + 1);
  if (colourEnd == std::string_view::npos) return std::nullopt;
  const std::string_view mode = line.substr(0, modeEnd);
  const std::string_view colour = line.substr(modeEnd + 1, colourEnd - modeEnd - 1);
  const std::string_view name = line.substr(colourEnd + 1);
  if (mode.empty() || PlacementMode(mode) != mode || !RecordableName(name)) return std::nullopt;
  // A colour that is none is dropped; the placement stays.
  return OutputPlacement{std::string(name), std::string(mode), colour == "-" ? std::string() : PlacementColour(colour)};
}

std::string LastWallpaperFile() { return posix::ConfigFolder() + "/velmuro/last-wallpaper"; }

// A key file string: its own escapes for the backslash and the control
// characters a line cannot hold.
std::string KeyFileValue(const std::string& text) {
  std::string value;
  for (const char ch : text) {
    switch (ch) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += ch;
    }
  }
  return value;
}

// One quoted argument of an Exec line: inside double quotes `"`, `` ` ``,
// `$` and `\` take a backslash, and `%` is doubled so that it is no field
// code. The result is then written as a key file string, whose own escapes
// come on top.
std::string ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (const char ch : program) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  return KeyFileValue(quoted);
}

// The entry's lines, less those whose key is one of `keys`.
std::vector<std::string_view> LinesWithout(std::string_view text, std::initializer_list<std::string_view> keys) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const bool dropped = std::any_of(keys.begin(), keys.end(), [&](std::string_view key) {
      return line.starts_with(key) && line.substr(key.size()).starts_with('=');
    });
    if (!dropped) lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// Earlier versions wrote the same entry without TryExec and with LXQt
// among the desktops it is not shown in: such an entry, unchanged by the
// user, is brought up to date.
bool WrittenByAnEarlierVersion(std::string_view existing, const std::string& current) {
  return LinesWithout(existing, {"NotShowIn", "TryExec"}) == LinesWithout(current, {"NotShowIn", "TryExec"}) &&
         LinesWithout(existing, {"TryExec"}).size() == LinesWithout(existing, {}).size();
}

void Warn(const std::string& what) {
  SayOnStandardError("the wallpaper will not come back at the next login: " + what);
}

}  // namespace

std::string LoginEntryText(const std::string& program) {
  // Desktops that always keep their own wallpaper must not be set back to
  // this one, and need not start the program at all; on the others it
  // decides from the record (restore.h).
  std::string hiddenIn;
  for (const Desktop& desktop : Desktops()) {
    if (desktop.keeps != Keeps::kWallpaper) continue;
    for (const std::string_view name : desktop.names) hiddenIn += std::string(name) + ";";
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velmuro wallpaper restore\n"
         "Comment=Puts back the wallpaper last set on a desktop that does not keep it\n"
         "Exec=" + ExecValue(program) + "\n"
         "TryExec=" + KeyFileValue(program) + "\n"
         "NoDisplay=true\n"
         "NotShowIn=" + hiddenIn + "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void RememberForNextLogin(const std::string& path, std::string_view restoreWith,
                          const std::vector<OutputPlacement>& placements) {
  const std::string store = LastWallpaperFile();
  std::string header;
  if (!restoreWith.empty()) header = std::string(kRestoreWith) + std::string(restoreWith) + "\n";
  std::size_t outputs = 0;
  for (const OutputPlacement& placement : placements) {
    const bool valid = RecordableName(placement.output) && !PlacementMode(placement.mode).empty() &&
                       PlacementMode(placement.mode) == placement.mode &&
                       PlacementColour(placement.colour) == placement.colour;
    if (!valid || outputs == kMaxRecordedOutputs) continue;
    header += OutputLine(placement);
    ++outputs;
  }
  // The line feed ends the record, so a name that ends in one reads back whole.
  if (!posix::MakeFolders(posix::FolderOf(store)) || !posix::ReplaceFile(store, header + path + "\n", 0600)) {
    Warn("cannot write " + store + " (" + std::strerror(errno) + ")");
    return;
  }

  const std::string autostart = posix::ConfigFolder() + "/autostart";
  const std::string entry = autostart + "/velmuro-restore.desktop";
  const std::string program = posix::HelperProgram(kRestoreProgram);
  struct stat status {};
  const bool present = lstat(entry.c_str(), &status) == 0;
  if (program.empty()) {
    if (!present) Warn(std::string("the program ") + kRestoreProgram + " was not found beside this one");
    return;
  }
  const std::string text = LoginEntryText(program);
  // An entry already there is left alone: the user may have turned it off
  // (Hidden=true) or changed it. Only one as an earlier version wrote it is
  // replaced.
  if (present) {
    std::string existing;
    if (!S_ISREG(status.st_mode) || !posix::ReadFile(entry, existing) || existing == text ||
        !WrittenByAnEarlierVersion(existing, text)) {
      return;
    }
  }
  if (!posix::MakeFolders(autostart) || !posix::ReplaceFile(entry, text, 0644)) {
    Warn("cannot write " + entry + " (" + std::strerror(errno) + ")");
  }
}

bool HasRememberedWallpaper() { return ReadLoginRecord().has_value(); }

std::optional<LoginRecord> ReadLoginRecord() {
  std::string text;
  if (!posix::ReadFile(LastWallpaperFile(), text) || text.size() > kMaxRecordBytes) return std::nullopt;
  LoginRecord record;
  std::string_view rest = text;
  const std::size_t kindEnd = rest.find('\n');
  if (rest.starts_with(kRestoreWith) && kindEnd != std::string_view::npos) {
    record.restoreWith = rest.substr(kRestoreWith.size(), kindEnd - kRestoreWith.size());
    rest.remove_prefix(kindEnd + 1);
  }
  // Every line whose first word is "output", broken or not, is an output's;
  // no path starts so.
  const std::string_view word = kOutput.substr(0, kOutput.size() - 1);
  for (std::size_t end = rest.find('\n');
       end != std::string_view::npos && (rest.starts_with(kOutput) || rest.substr(0, end) == word);
       end = rest.find('\n')) {
    const std::string_view line = rest.substr(0, end);
    const std::optional<OutputPlacement> placement =
        line.size() > kOutput.size() ? ParseOutputLine(line.substr(kOutput.size())) : std::nullopt;
    const bool named =
        placement && std::any_of(record.placements.begin(), record.placements.end(),
                                 [&](const OutputPlacement& earlier) { return earlier.output == placement->output; });
    if (placement && !named && record.placements.size() < kMaxRecordedOutputs) record.placements.push_back(*placement);
    rest.remove_prefix(end + 1);
  }
  // One line feed ends the path; a file written by hand may lack it.
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  record.path = std::string(rest);
  return record;
}

std::vector<const Backend*> RestoreBackends(const LoginRecord& record, const Environment& env) {
  bool recordedOnly = false;
  for (const Desktop* desktop : SessionDesktops(env)) {
    if (desktop->keeps == Keeps::kWallpaper) return {};
    if (desktop->keeps == Keeps::kUnlessRecorded) recordedOnly = true;
  }
  const std::vector<const Backend*> detected = Detect(env);
  if (!recordedOnly) return detected;
  // Only the backend that asked: another one (the root-window setter under
  // the desktop's own window) would show nothing, and its record would
  // take the place of this one.
  for (const Backend* backend : detected) {
    if (!record.restoreWith.empty() && record.restoreWith == backend->name) return {backend};
  }
  return {};
}

WallpaperResult RestoreWallpaper(const Environment& env) {
  const std::optional<LoginRecord> record = ReadLoginRecord();
  if (!record) return WallpaperResult::kApplied;
  const std::vector<const Backend*> backends = RestoreBackends(*record, env);
  if (backends.empty()) return WallpaperResult::kApplied;
  // One deadline for all: past it each backend is asked as it is, and says
  // why it did not take the change.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReadySeconds);
  for (const Backend* backend : backends) {
    while (backend->ready != nullptr && !backend->ready(env) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  return ApplyThrough(record->path, env, backends, nullptr);
}

}  // namespace wallpaper

std::optional<std::string> RememberedWallpaper() {
  const std::optional<wallpaper::LoginRecord> record = wallpaper::ReadLoginRecord();
  if (!record) return std::nullopt;
  return record->path;
}

}  // namespace platform
