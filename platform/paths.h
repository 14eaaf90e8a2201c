#pragma once
// Paths (POSIX): where the user's configuration lives, folders made on the
// way to a file, and a path completed against the working folder. Each rule
// is written here once, so that the same input behaves alike wherever it is
// used. Failures leave errno saying why, for the caller's message.

#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an
// absolute path (a relative one is ignored), otherwise $HOME/.config, and
// where HOME is unset or empty, .config in the home folder the user database
// gives.
std::string ConfigFolder();
// The same rule for the values a session's environment gives.
std::string ConfigFolder(std::string_view configHome, std::string_view home);

// The socket a Wayland client of a session connects to, found as the
// Wayland client library finds it: `display` (WAYLAND_DISPLAY) as it is when
// it is a path, otherwise that name, or "wayland-0" where it is empty, in
// `runtimeDir` (XDG_RUNTIME_DIR). Empty where `runtimeDir` is empty and
// `display` no path, as the library then finds none.
std::string WaylandSocket(std::string_view display, std::string_view runtimeDir);

// Creates `path` and each missing folder above it with mode 0700 (less what
// the umask takes). True when `path` is a folder, new or not.
bool MakeFolders(const std::string& path);

// The folder of `path`: "." for a bare name, "/" for an entry of the root.
std::string FolderOf(const std::string& path);

// `path` made absolute against the current folder, unchanged when absolute
// already; nothing (errno set) when the current folder cannot be read, as
// when it was removed. Nothing is resolved: ".." and links stay as written.
std::optional<std::string> AbsolutePath(const std::string& path);

}  // namespace platform::posix
