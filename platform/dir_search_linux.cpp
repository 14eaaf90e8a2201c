#include "platform/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/ascii.h"
#include "platform/prefault.h"

// The entries are read with getdents64 straight into one large buffer: a
// photo folder of a million entries takes a few hundred calls instead of tens
// of thousands, and a name is matched where the kernel put it, without a copy.
// BENCHMARKS.md ("Folder scan") measures this against readdir and a list of
// strings: keep it unless a new measurement there says otherwise.

namespace platform {

const char kPathSeparator = '/';

namespace {

// The buffer is sized from the directory's own size, which is close to what
// its entries take when read: a small folder comes in one call without
// paying for pages it never uses, a large one in calls of the largest size,
// which is enough that the calls cost little beside the kernel's own work per
// entry and small enough to stay out of a list holding a million names.
constexpr std::size_t kSmallestBuffer = 16 * 1024;
constexpr std::size_t kLargestBuffer = 256 * 1024;

std::size_t BufferBytesFor(int fd) {
  struct stat info {};
  const std::size_t size = fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  const std::size_t wanted = size + size / 4;
  return std::clamp((wanted + 4095) / 4096 * 4096, kSmallestBuffer, kLargestBuffer);
}


// "*" matches any run of bytes; everything else matches itself, ignoring
// ASCII case. Names are bytes, so nothing here assumes UTF-8.
bool Matches(std::string_view glob, std::string_view name) {
  std::size_t g = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = n;
    } else if (g < glob.size() && LowerAscii(glob[g]) == LowerAscii(name[n])) {
      ++g;
      ++n;
    } else if (star != std::string_view::npos) {
      g = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// The record getdents64 fills in; glibc declares it only under _GNU_SOURCE
// and only from 2.30 on, so it is spelled out here as the kernel lays it out.
// The name follows at byte 19, ended by a NUL.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr std::size_t kNameOffset = 19;

}  // namespace

struct DirSearch::State {
  int fd = -1;
  std::string glob;
  // The pattern "*" + a literal without "*", as in "*.bmp", is matched by
  // comparing the name's tail; every other pattern goes through Matches.
  bool suffixOnly = false;
  std::unique_ptr<char[]> buffer;
  std::size_t bufferBytes = 0;
  std::size_t filled = 0;
  std::size_t next = 0;

  void End() {
    if (fd >= 0) close(fd);
    fd = -1;
    buffer.reset();
  }
  ~State() { End(); }
};

DirSearch::DirSearch(const std::string& pattern) : state_(std::make_unique<State>()) {
  // The folder is everything up to and including the last separator, so that
  // "/*.bmp" searches the root and "dir//*.bmp" searches "dir//".
  const std::size_t cut = pattern.rfind(kPathSeparator);
  const std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  state_->glob = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  state_->suffixOnly = !state_->glob.empty() && state_->glob[0] == '*' &&
                       state_->glob.find('*', 1) == std::string::npos;
  state_->fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DirSearch::~DirSearch() = default;

bool DirSearch::Next(std::string_view& name) {
  State& s = *state_;
  if (s.fd < 0) return false;
  const char* const suffix = s.glob.data() + 1;
  const std::size_t suffixSize = s.glob.size() - 1;
  for (;;) {
    if (s.next >= s.filled) {
      if (!s.buffer) {
        s.bufferBytes = BufferBytesFor(s.fd);
        s.buffer.reset(new char[s.bufferBytes]);
        PrefaultForWriting(s.buffer.get(), s.bufferBytes);
      }
      const long got = syscall(SYS_getdents64, s.fd, s.buffer.get(), s.bufferBytes);
      // The end, or an error: both end the scan, and the next call says so
      // again without asking the kernel.
      if (got <= 0) {
        s.End();
        return false;
      }
      s.filled = static_cast<std::size_t>(got);
      s.next = 0;
    }
    const char* const record = s.buffer.get() + s.next;
    s.next += reinterpret_cast<const LinuxDirent64*>(record)->d_reclen;
    const char* const entryName = record + kNameOffset;
    const std::size_t size = std::strlen(entryName);
    const bool match =
        s.suffixOnly
            ? size >= suffixSize &&
                  EqualIgnoringAsciiCase({entryName + size - suffixSize, suffixSize}, {suffix, suffixSize})
            : Matches(s.glob, std::string_view(entryName, size));
    if (match) {
      name = std::string_view(entryName, size);
      return true;
    }
  }
}

}  // namespace platform
