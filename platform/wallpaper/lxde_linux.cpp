// LXDE: the desktop is drawn by pcmanfm running as the desktop manager. It
// keeps one settings file per monitor, desktop-items-N.conf in the folder of
// its profile, N counting the monitors as GTK 2 does (every RandR monitor,
// from left to right; all get the same picture here, so only their number
// counts). Each holds one picture (wallpaper) or, with wallpaper_common=0,
// one per workspace (wallpaper0, wallpaper1... and wallpapers_configured,
// how many).
//
// Asked with --set-wallpaper, the running pcmanfm shows the picture on the
// first monitor (on its current workspace, where pictures are per
// workspace) and writes that monitor's file. It reads the files only when
// it starts, so every other picture is set in the files, for its next start:
// in the first monitor's file once pcmanfm has written it, since it writes
// that file whole from what it holds (the other workspaces' old pictures
// too); in the other monitors' files at once, which it writes only when
// their own settings change, or at its start where one is missing. A monitor
// without a file of its own gets the first monitor's settings.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/pcmanfm_command.h"
#include "platform/wallpaper/x11_display.h"

namespace platform::wallpaper {
namespace {

// pcmanfm's settings are a few hundred bytes; a file far larger is no file
// of its own, and is not read into memory.
constexpr off_t kLargestSettings = 1 << 20;
// How long pcmanfm may take to write the first monitor's file.
constexpr auto kSaveDeadline = std::chrono::seconds(3);
constexpr const char* kSection = "*";

// pcmanfm writes each value as it is and reads it back the same way.
int Number(std::string_view text, std::string_view key) {
  const std::optional<std::string> value = ini::FindValue(text, kSection, key);
  if (!value || value->empty() || value->size() > 4 || value->find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(*value);
}

// Whether a picture of the settings `text` (the common one or a
// workspace's) is `path`.
bool HoldsPicture(std::string_view text, std::string_view path) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (line.starts_with("wallpaper") && equals != std::string_view::npos && line.substr(equals + 1) == path) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The settings `text` with `path` as the picture of every workspace there
// is (`workspaces` as the window manager counts them, at least those
// configured), and, where they show the background colour alone, the
// placement `mode`, as pcmanfm gives the first monitor when asked for a
// picture there. Everything else is kept as it is.
std::string WithPicture(std::string text, const std::string& path, int workspaces, const std::string& mode) {
  if (ini::FindValue(text, kSection, "wallpaper_common") == "0") {
    const int configured = Number(text, "wallpapers_configured");
    const int count = std::max({configured, workspaces, 1});
    for (int i = 0; i < count; ++i) text = ini::SetValue(text, kSection, "wallpaper" + std::to_string(i), path);
    if (configured < count) text = ini::SetValue(text, kSection, "wallpapers_configured", std::to_string(count));
  } else {
    text = ini::SetValue(text, kSection, "wallpaper", path);
  }
  const std::optional<std::string> own = ini::FindValue(text, kSection, "wallpaper_mode");
  if (!mode.empty() && mode != "color" && (!own || *own == "color")) {
    text = ini::SetValue(text, kSection, "wallpaper_mode", mode);
  }
  return text;
}

// Changes the settings file `file` with `edit` (its old text, "" where it
// is missing), written through the atomic replace. A link planted at its
// name, a file of another user or one far too large is left alone. The
// reason where it is not changed, "" where it is.
std::string EditSettings(const std::string& file, const std::function<std::string(std::string_view)>& edit) {
  struct stat info {};
  if (lstat(file.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return file + " is a symbolic link, which is left alone";
    if (!S_ISREG(info.st_mode)) return file + " is not a regular file";
    if (info.st_uid != geteuid()) return file + " belongs to another user, and is left alone";
    if (info.st_size > kLargestSettings) return file + " is too large to be pcmanfm's settings";
  } else if (errno != ENOENT) {
    return file + " cannot be read (" + std::strerror(errno) + ")";
  }
  if (!posix::MakeFolders(posix::FolderOf(file))) {
    return "the folder of " + file + " cannot be made (" + std::strerror(errno) + ")";
  }
  std::string refused;
  const bool written = posix::UpdateFile(file, 0644, [&](std::string_view old) -> std::optional<std::string> {
    if (old.size() > static_cast<std::size_t>(kLargestSettings)) {
      refused = file + " is too large to be pcmanfm's settings";
      return std::nullopt;
    }
    try {
      return edit(old);
    } catch (const std::invalid_argument& error) {
      refused = file + " cannot hold the picture (" + error.what() + ")";
      return std::nullopt;
    }
  });
  if (!written) return file + " cannot be written (" + std::strerror(errno) + ")";
  return refused;
}

// Waits, up to the deadline, until pcmanfm has written the picture into the
// first monitor's file; its text then.
std::string SavedByPcmanfm(const std::string& file, const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + kSaveDeadline;
  std::string text;
  while (posix::ReadFile(file, text) && !HoldsPicture(text, path) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kLxde); }

Result Apply(const std::string& path, const Environment& env) {
  // pcmanfm writes the path into its settings as it is; a line break there
  // leaves a file it cannot read at the next login, losing every desktop
  // setting with the wallpaper.
  if (path.find('\n') != std::string::npos) {
    return {Outcome::kFailed, "pcmanfm cannot keep a file name that contains a line break"};
  }
  const std::optional<long> manager = pcmanfm::RunningAsThisUser("pcmanfm");
  if (!manager) return pcmanfm::NotRunning("pcmanfm");
  // pcmanfm is reached through its display, and numbers its monitors from
  // it.
  DisplayLayout layout;
  const Result reached = DescribeDisplay(env, "pcmanfm", layout);
  if (reached.outcome != Outcome::kApplied) return {Outcome::kFailed, reached.reason};

  const std::string folder = posix::ConfigFolder(EnvValue(env, "XDG_CONFIG_HOME"), EnvValue(env, "HOME")) +
                             "/pcmanfm/" + pcmanfm::ProfileOf(posix::ProcessArguments(*manager));
  auto settings = [&](std::size_t monitor) {
    return folder + "/desktop-items-" + std::to_string(monitor) + ".conf";
  };
  std::string before;
  const bool heldBefore = posix::ReadFile(settings(0), before) && HoldsPicture(before, path);
  const Result result = pcmanfm::SetWallpaper("pcmanfm", path, env);
  if (result.outcome != Outcome::kApplied) return result;
  // A picture it held already, it may not write again.
  std::string first = heldBefore ? before : SavedByPcmanfm(settings(0), path);

  const std::string mode = ini::FindValue(first, kSection, "wallpaper_mode").value_or("");
  std::vector<std::string> left;
  for (std::size_t monitor = 0; monitor < layout.monitors.size(); ++monitor) {
    const std::string why = EditSettings(settings(monitor), [&](std::string_view old) {
      const std::string base = old.empty() && monitor > 0 ? first : std::string(old);
      return WithPicture(base, path, layout.workspaces, mode);
    });
    if (!why.empty()) {
      left.push_back(why);
    } else if (monitor == 0) {
      posix::ReadFile(settings(0), first);
    }
  }
  if (!left.empty()) {
    std::string reason = "pcmanfm shows the new wallpaper, but not every monitor and workspace keeps it: ";
    for (std::size_t i = 0; i < left.size(); ++i) reason += (i > 0 ? "; " : "") + left[i];
    return {Outcome::kFailed, reason};
  }
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kLxdeBackend = {"lxde", Applies, Apply};

}  // namespace platform::wallpaper
