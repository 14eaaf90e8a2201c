#pragma once
// The desktop backends behind SetDesktopWallpaper on Linux and other
// freedesktop systems. Each backend is one file; the list that orders them,
// with the generic fallback last, is in wallpaper_linux.cpp.
//
// Whether a backend applies is a pure function of the environment, so that
// detection can be tested without any desktop running.

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wallpaper {

using Environment = std::map<std::string, std::string, std::less<>>;

enum class Outcome {
  kApplied,
  kUnavailable,  // this desktop's store or service is not there: try the next
  kFailed,       // it is there but refused the change: stop and report
};

struct Result {
  Outcome outcome;
  std::string reason;  // for kUnavailable and kFailed: one line for the user
};

struct Backend {
  const char* name;
  bool (*applies)(const Environment& env);
  Result (*apply)(const std::string& path, const Environment& env);
};

// Every backend, most specific first, the generic fallback last.
std::span<const Backend* const> Backends();

// The backends that apply to `env`, in list order.
std::vector<const Backend*> Detect(const Environment& env);

// The process environment as a map.
Environment CurrentEnvironment();

// The value of `name` in `env`; empty when it is not set.
std::string EnvValue(const Environment& env, std::string_view name);

// `path` made absolute against the current folder, for programs that run in
// another folder than ours; nothing when the current folder cannot be read.
std::optional<std::string> AbsolutePath(const std::string& path);

// The desktop names of the session, lower-cased: XDG_CURRENT_DESKTOP split on
// ":", or, where it is unset or empty, "sway" when SWAYSOCK is set, then
// DESKTOP_SESSION, then XDG_SESSION_DESKTOP.
std::vector<std::string> DesktopNames(const Environment& env);

// True when `names` holds any of `wanted` (given lower-case).
bool HasDesktop(const std::vector<std::string>& names,
                std::initializer_list<std::string_view> wanted);

// For desktops that record no wallpaper themselves (bare X11, sway): keeps
// `path` in the user's configuration and makes sure an autostart entry puts
// it back at the next login. Failures here do not undo the change.
void RememberForNextLogin(const std::string& path, const Environment& env);

// Whether `path` names a regular file (links followed) whose header is a
// Windows or OS/2 bitmap. Reads the header only.
bool IsBitmapFile(const std::string& path);

}  // namespace platform::wallpaper
