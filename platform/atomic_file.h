#pragma once
// Whole files (POSIX): read at once, and changed as a whole or not at all,
// whenever the process stops. The settings file and the records of the
// wallpaper backends are written through here alone.
// Failures leave errno saying why, for the caller's message.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// What a change does with the file's old contents ("" for a missing file):
// the new contents, or nothing to leave the file as it is.
using FileChange = std::function<std::optional<std::string>(std::string_view old)>;

// Changes the file `path` as a whole or not at all: a unique temporary file
// beside it is written, brought to disk and renamed over it, and the folder
// is brought to disk after the rename.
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

// UpdateFile with `text` as the new contents, whatever the old ones were.
bool ReplaceFile(const std::string& path, std::string_view text, unsigned newMode);

// Reads the whole regular file at `path` (links followed) into `text`. True
// with "" for a missing file; false when it is there but no regular file or
// cannot be read, also when it is too large for memory (ENOMEM).
bool ReadFile(const std::string& path, std::string& text);

}  // namespace platform::posix
