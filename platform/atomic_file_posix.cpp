#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/paths.h"

namespace platform::posix {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Keeps errno across clean-up calls that may change it.
class SavedErrno {
 public:
  SavedErrno() : saved_(errno) {}
  ~SavedErrno() { errno = saved_; }

 private:
  int saved_;
};

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Follows a chain of symbolic links to the file it ends at, existing or not.
bool FollowLinks(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or missing
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

bool ReadOpen(int fd, std::string& text, struct stat& status) {
  if (fstat(fd, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  text.clear();
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

// The whole file and its status; `status` is left empty for a missing file.
bool ReadWithStatus(const std::string& path, std::string& text, std::optional<struct stat>& status) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the open.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  text.clear();
  status.reset();
  if (fd.get() < 0) return errno == ENOENT;
  struct stat found {};
  try {
    if (!ReadOpen(fd.get(), text, found)) return false;
  } catch (const std::bad_alloc&) {
    // A file larger than the memory left cannot be read, like any other.
    text = std::string();
    errno = ENOMEM;
    return false;
  }
  status = found;
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

bool LockExclusive(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The umask without changing it for good: it can only be read by setting it.
// The brief value set meanwhile is the strictest, so that a file another
// thread makes in that moment is never more open than it should be.
unsigned CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

// Only root may give a file to another user. For anyone else the change of
// owner fails, and the file they rewrote becomes theirs, with its group where
// they belong to it: that is how any editor that replaces a file behaves, so
// the failure is accepted, not reported.
void KeepOwnerWherePermitted(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// A temporary file for `name` is this and the six characters mkstemp adds.
std::string TemporaryPrefix(const std::string& name) { return "." + name + ".tmp."; }

// Removes what killed runs left: the caller holds the folder's lock, so no
// live run is writing any of these.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = TemporaryPrefix(name);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName.size() == prefix.size() + 6 && entryName.starts_with(prefix)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Whether the permission bits of an existing file let this process write it:
// the owner's, the group's or the others' bit, whichever class the process
// falls in. The file is replaced through its folder, which the bits do not
// guard, so they are looked at here. Root may write any file that grants
// writing to anyone, but not one that grants it to nobody: access() would let
// root write that too, and a file made read-only stays so for every user.
bool WritableByItsBits(const struct stat& file) {
  const uid_t user = geteuid();
  if (user == 0) return (file.st_mode & 0222) != 0;
  if (user == file.st_uid) return (file.st_mode & S_IWUSR) != 0;
  bool inGroup = getegid() == file.st_gid;
  if (!inGroup) {
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count) {
      inGroup = std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
    }
  }
  return (file.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

// Writes `text` to a new file beside `target` and renames it over `target`.
// The caller holds the lock of the folder.
bool Replace(const std::string& target, std::string_view text, unsigned newMode,
             const std::optional<struct stat>& old) {
  if (old && !WritableByItsBits(*old)) {
    errno = EACCES;
    return false;
  }
  const std::string folder = FolderOf(target);
  RemoveLeftovers(folder, NameOf(target));
  std::string temp = folder + "/" + TemporaryPrefix(NameOf(target)) + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = true;
  if (old) {
    // The owner first: changing it may clear the permission bits.
    KeepOwnerWherePermitted(fd, *old);
    written = fchmod(fd, old->st_mode & 07777) == 0;
  } else {
    written = fchmod(fd, newMode & ~CurrentUmask() & 07777) == 0;
  }
  written = written && WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), target.c_str()) != 0) {
    const SavedErrno keep;
    unlink(temp.c_str());
    return false;
  }
  // The rename reaches the disk with the folder. EINVAL: a file system that
  // cannot sync folders.
  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && (fsync(dir.get()) == 0 || errno == EINVAL);
}

bool Update(const std::string& path, unsigned newMode, const FileChange& change) {
  // The file a link leads to may change while this run waits for the lock:
  // the lock counts once the file is the same before and after taking it.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string target = path;
    if (!FollowLinks(target)) return false;
    // The lock on the folder itself leaves no lock file behind.
    const Descriptor lock(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.get() < 0 || !LockExclusive(lock.get())) return false;
    std::string again = path;
    if (!FollowLinks(again)) return false;
    if (again != target) continue;

    std::string old;
    std::optional<struct stat> status;
    if (!ReadWithStatus(target, old, status)) return false;
    const std::optional<std::string> changed = change(old);
    if (!changed) return true;
    return Replace(target, *changed, newMode, status);
  }
  errno = EAGAIN;
  return false;
}

}  // namespace

bool UpdateFile(const std::string& path, unsigned newMode, const FileChange& change) {
  return Update(path, newMode, change);
}

bool ReplaceFile(const std::string& path, std::string_view text, unsigned newMode) {
  return Update(path, newMode, [text](std::string_view) { return std::optional<std::string>(text); });
}

bool ReadFile(const std::string& path, std::string& text) {
  std::optional<struct stat> status;
  return ReadWithStatus(path, text, status);
}

}  // namespace platform::posix
