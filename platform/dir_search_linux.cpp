#include "platform/dir_search.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// The entries are read with getdents64 straight into one large buffer: a
// photo folder of a million entries takes a few hundred calls instead of tens
// of thousands, and a name is matched where the kernel put it, without a copy.

namespace platform {

const char kPathSeparator = '/';
const char* const kDefaultBitmapFolder = "/usr/share/backgrounds";

namespace {

// Large enough that the calls cost little beside the kernel's own work per
// entry, small enough to stay out of a list holding a million names.
constexpr std::size_t kBufferBytes = 256 * 1024;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(const char* a, const char* b, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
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
  std::size_t filled = 0;
  std::size_t next = 0;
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

DirSearch::~DirSearch() {
  if (state_->fd >= 0) close(state_->fd);
}

bool DirSearch::Next(std::string_view& name) {
  State& s = *state_;
  if (s.fd < 0) return false;
  const char* const suffix = s.glob.data() + 1;
  const std::size_t suffixSize = s.glob.size() - 1;
  for (;;) {
    if (s.next >= s.filled) {
      if (!s.buffer) s.buffer.reset(new char[kBufferBytes]);
      const long got = syscall(SYS_getdents64, s.fd, s.buffer.get(), kBufferBytes);
      // The end, or an error: both end the scan, and the next call says so
      // again without asking the kernel.
      if (got <= 0) {
        close(s.fd);
        s.fd = -1;
        s.buffer.reset();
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
                  EqualIgnoringAsciiCase(entryName + size - suffixSize, suffix, suffixSize)
            : Matches(s.glob, std::string_view(entryName, size));
    if (match) {
      name = std::string_view(entryName, size);
      return true;
    }
  }
}

}  // namespace platform
