#pragma once
// Small POSIX services that the settings file, the wallpaper backends, their
// restore and the message-box loader share. Each policy is written here once,
// so that the same input behaves alike wherever it is used.
//
// Failures leave errno saying why, for the caller's message.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an
// absolute path (a relative one is ignored), otherwise $HOME/.config, and
// where HOME is unset or empty, .config in the home folder the user database
// gives.
std::string ConfigFolder();

// Creates `path` and each missing folder above it with mode 0700 (less what
// the umask takes). True when `path` is a folder, new or not.
bool MakeFolders(const std::string& path);

// The folder of `path`: "." for a bare name, "/" for an entry of the root.
std::string FolderOf(const std::string& path);

// `path` made absolute against the current folder, unchanged when absolute
// already; nothing (errno set) when the current folder cannot be read, as
// when it was removed. Nothing is resolved: ".." and links stay as written.
std::optional<std::string> AbsolutePath(const std::string& path);

// What a change does with the file's old contents ("" for a missing file):
// the new contents, or nothing to leave the file as it is.
using FileChange = std::function<std::optional<std::string>(std::string_view old)>;

// Changes the file `path` as a whole or not at all, whenever the process
// stops: a unique temporary file beside it is written, brought to disk and
// renamed over it, and the folder is brought to disk after the rename.
//  - A symbolic link (or a chain of them) stays one: the file it ends at,
//    existing or not, is the one replaced.
//  - Runs that change the same file take turns: the folder of that resolved
//    file is locked from the read to the rename, so two paths that link to
//    one file share one lock. The lock ends with the call or the process.
//  - An existing file keeps its permission bits, and its owner and group
//    where this process may set them; a new one gets `newMode` less what the
//    umask takes.
//  - An existing file whose permission bits do not let this process write it
//    is left alone (EACCES), though its folder would allow the replace; for
//    root, one that grants writing to nobody (mode 0444). The bits of the
//    file a link ends at count.
//  - Temporary files that killed runs left beside the file are removed.
// False when the file is there but no regular file or cannot be read (also
// when it is too large for memory: ENOMEM), when links loop, or when anything
// in the write fails; the file is then as it was.
bool UpdateFile(const std::string& path, unsigned newMode, const FileChange& change);

// UpdateFile with `text` as the new contents, whatever the old ones were
// (they are not read).
bool ReplaceFile(const std::string& path, std::string_view text, unsigned newMode);

// Reads the whole regular file at `path` (links followed) into `text`. True
// with "" for a missing file; false when it is there but no regular file or
// cannot be read, also when it is too large for memory (ENOMEM).
bool ReadFile(const std::string& path, std::string& text);

// Linux: the processes of user `uid` whose name (comm) is `name`, as process
// ids, in no particular order.
std::vector<long> ProcessesNamed(std::string_view name, unsigned uid);

// Linux: what /proc tells of process `pid`, read from its stat file.
struct ProcessStatus {
  char state = '?';                  // 'R', 'S', 'Z' (ended, not yet reaped)...
  unsigned long long startTime = 0;  // clock ticks after boot: with the pid, names one process for good
  unsigned long long cpuTime = 0;    // user and system time used so far, in clock ticks
};
// Nothing when there is no such process (or /proc cannot be read).
std::optional<ProcessStatus> ReadProcessStatus(long pid);

// Linux: the command line and the environment process `pid` started with,
// each string whole; empty when they cannot be read (another user's process,
// one that ended).
std::vector<std::string> ProcessArguments(long pid);
std::vector<std::string> ProcessEnvironment(long pid);

// Linux: the folder holding this program's executable file, read once;
// empty where it cannot be found.
const std::string& ProgramFolder();

// Linux: loads the module `name` (a file name such as "velmuro-x11.so") that
// comes with this program, from beside it in the build tree or from the
// library folder once installed (reached from the programs' folder or from
// the helper folder); the modules are found relative to the program, so the
// install can move. Null, with the loader's reason in
// `error`, when neither loads. A module stays loaded for the process's life.
void* OpenProgramModule(const std::string& name, std::string& error);

}  // namespace platform::posix
