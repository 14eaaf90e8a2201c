#include "platform/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/ini_text.h"

namespace platform {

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

// $XDG_CONFIG_HOME when it holds an absolute path (a relative one is to be
// ignored), otherwise ~/.config.
std::string ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "";
  }
  return std::string(home) + "/.config";
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Creates the missing levels of `path`, each with mode 0700.
bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::string parent = FolderOf(path);
  return parent != path && MakeFolder(parent) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// Follows a chain of symbolic links to the file it ends at, existing or not,
// so that a write replaces that file and leaves the links in place.
bool FollowLinks(std::string& path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return errno == EINVAL || errno == ENOENT;  // not a link, or missing
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return false;  // a loop of links
}

struct Contents {
  std::string text;
  std::optional<struct stat> status;  // when the file exists
};

// The whole file; an empty text for a missing file. False when the file is
// there but cannot be read, or is no regular file.
bool ReadWhole(const std::string& path, Contents& contents) {
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT;
  struct stat status;
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  contents = {std::move(text), status};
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

// Writes `text` to a new file beside `target`, brings it to disk and renames
// it over `target`: the target holds its old bytes or all of `text`, never
// a mixture, whenever the process stops. The caller holds the lock.
bool Replace(const std::string& target, std::string_view text,
             const std::optional<struct stat>& old) {
  const std::string folder = FolderOf(target);
  // Only the lock holder writes, so one fixed name serves every run, and
  // what a killed run left there is cleared by the next write.
  const std::string temp = folder + "/." + NameOf(target) + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = true;
  if (old) {
    // Owner and group where this process may set them (failing that, the
    // file becomes ours); then the permission bits, which a change of owner
    // may have cleared.
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
    }
    written = fchmod(fd, old->st_mode & 07777) == 0;
  }
  written = written && WriteAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename reaches the disk with the folder. EINVAL: a file system that
  // cannot sync folders.
  const Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && (fsync(dir.get()) == 0 || errno == EINVAL);
}

bool LockFolder(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::FullPath() const { return ConfigFolder() + "/" + fileName_; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  Contents contents;
  if (!ReadWhole(FullPath(), contents)) return std::string(defaultValue);
  return ini::FindValue(contents.text, section, key).value_or(std::string(defaultValue));
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
  const SettingsWriteError failure("Unable to write to " + fileName_);
  const std::string folder = ConfigFolder();
  if (!MakeFolder(folder)) throw failure;
  // The lock on the folder itself keeps two runs from interleaving their
  // read, change and replace, and leaves no lock file behind. It ends when
  // the descriptor closes, or when the process dies.
  const Descriptor lock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.get() < 0 || !LockFolder(lock.get())) throw failure;

  std::string target = folder + "/" + fileName_;
  Contents contents;
  if (!FollowLinks(target) || !ReadWhole(target, contents)) throw failure;
  std::string text;
  try {
    text = ini::SetValue(contents.text, section, key, ini::QuoteIfNeeded(value));
  } catch (const std::invalid_argument&) {
    throw failure;  // a line break in the value or a name
  }
  if (!Replace(target, text, contents.status)) throw failure;
}

}  // namespace platform
