// The folder scan, measured against the fastest loop the kernel allows.
//
//   velmuro-scan-bench make-folder DIR COUNT [BITMAP...]
//       Makes DIR with COUNT entries named like a photo folder: about 70%
//       match "*.bmp" in mixed case, some of them hidden, a few are subfolders
//       named "*.bmp", the rest carry other extensions. Matching files are
//       symbolic links to the BITMAPs in turn when given (so that a tool
//       walking the tree does not read each picture thousands of times),
//       empty files otherwise.
//   velmuro-scan-bench make-bitmaps DIR COUNT
//       Writes COUNT different 1920x1080 24-bit bitmaps into DIR.
//   velmuro-scan-bench scan DIR ROUNDS
//       Times FillBitmapList against a raw getdents64 loop that only counts
//       matching names, and against a plain readdir loop that keeps every
//       full path as its own string; the three alternate, round after round,
//       in this one process. Prints one line per sample:
//       "sample<TAB>variant<TAB>entries<TAB>matches<TAB>nanoseconds".
//   velmuro-scan-bench hold velmuro|raw|naive DIR
//       Scans DIR once, as a program that scans once does: nothing is warm
//       but the directory itself. Keeps the result and prints the time of
//       the scan and the peak resident memory of this process:
//       "hold<TAB>variant<TAB>matches<TAB>peak-KiB<TAB>nanoseconds".

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap_choice.h"
#include "platform/ascii.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "velmuro-scan-bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// A fixed generator, so that every machine makes the same folders.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  unsigned Below(unsigned bound) { return static_cast<unsigned>(Next() % bound); }
};

int MakeFolder(const std::string& dir, long count, const std::vector<std::string>& bitmaps) {
  if (mkdir(dir.c_str(), 0755) != 0) Fail("cannot make " + dir);
  static const char* const kStems[] = {"IMG_", "DSC", "Photo ", "holiday-2023-", "scan", "P"};
  static const char* const kBitmapExtensions[] = {".bmp", ".bmp", ".bmp", ".BMP", ".BMP", ".Bmp", ".bMp"};
  static const char* const kOtherExtensions[] = {".jpg", ".JPG", ".png", ".txt", ".bmp.bak",
                                                 ".bmpx", ".bm", ".xmp", ".jpeg", ".gif"};
  // "A few" subfolders: three, and one more per hundred thousand entries.
  const long folders = 3 + count / 100000;
  SplitMix random{static_cast<std::uint64_t>(count)};
  char name[96];
  std::size_t linkNext = 0;
  for (long i = 0; i < count; ++i) {
    const unsigned kind = random.Below(1000);
    const char* stem = kStems[random.Below(sizeof kStems / sizeof *kStems)];
    const bool folder = i < folders;
    const bool matching = folder || kind < 700;
    const bool hidden = kind % 50 == 7;  // 2% of each kind
    const char* extension =
        matching ? kBitmapExtensions[random.Below(sizeof kBitmapExtensions / sizeof *kBitmapExtensions)]
                 : kOtherExtensions[random.Below(sizeof kOtherExtensions / sizeof *kOtherExtensions)];
    std::snprintf(name, sizeof name, "%s%s%07ld%s", hidden ? "." : "", stem, i, extension);
    const std::string path = dir + "/" + name;
    if (folder) {
      if (mkdir(path.c_str(), 0755) != 0) Fail("cannot make " + path);
    } else if (matching && !bitmaps.empty()) {
      if (symlink(bitmaps[linkNext++ % bitmaps.size()].c_str(), path.c_str()) != 0) Fail("cannot link " + path);
    } else {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) Fail("cannot make " + path);
      close(fd);
    }
  }
  return 0;
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

int MakeBitmaps(const std::string& dir, int count) {
  mkdir(dir.c_str(), 0755);
  const int width = 1920, height = 1080, rowBytes = width * 3;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes) * height;
  for (int n = 0; n < count; ++n) {
    std::string data;
    data.reserve(54 + pixelBytes);
    data += "BM";
    PutLe(data, 54 + pixelBytes, 4);
    PutLe(data, 0, 4);
    PutLe(data, 54, 4);
    PutLe(data, 40, 4);
    PutLe(data, width, 4);
    PutLe(data, height, 4);
    PutLe(data, 1, 2);
    PutLe(data, 24, 2);
    PutLe(data, 0, 4);
    PutLe(data, pixelBytes, 4);
    PutLe(data, 2835, 4);
    PutLe(data, 2835, 4);
    PutLe(data, 0, 4);
    PutLe(data, 0, 4);
    // Each picture its own gradient, so that no two are alike.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        data.push_back(static_cast<char>((x * (n + 1) / 8) & 0xff));
        data.push_back(static_cast<char>((y * (n + 2) / 5) & 0xff));
        data.push_back(static_cast<char>(((x + y) * (n + 3) / 11) & 0xff));
      }
    }
    char name[64];
    std::snprintf(name, sizeof name, "/wallpaper-%02d.bmp", n);
    std::ofstream(dir + name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  return 0;
}

struct Counted {
  long entries = 0;
  long matches = 0;
};

using platform::LowerAscii;

bool EndsInBmp(const char* name, std::size_t size) {
  return size >= 4 && name[size - 4] == '.' && LowerAscii(name[size - 3]) == 'b' &&
         LowerAscii(name[size - 2]) == 'm' && LowerAscii(name[size - 1]) == 'p';
}

// The limit: getdents64 into one buffer, a name counted where the kernel put
// it. Nothing is kept.
constexpr std::size_t kRawBufferBytes = 256 * 1024;

Counted RawCount(const std::string& dir) {
  static std::unique_ptr<char[]> buffer(new char[kRawBufferBytes]);
  Counted counted;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + dir);
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer.get(), kRawBufferBytes);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const char* record = buffer.get() + at;
      unsigned short size;
      std::memcpy(&size, record + 16, sizeof size);
      at += size;
      const char* name = record + 19;
      ++counted.entries;
      if (EndsInBmp(name, std::strlen(name))) ++counted.matches;
    }
  }
  close(fd);
  return counted;
}

// What a first version would write: readdir, and each full path its own string.
std::vector<std::string> NaiveList(const std::string& dir) {
  std::vector<std::string> paths;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Fail("cannot open " + dir);
  while (const dirent* entry = readdir(d)) {
    const std::size_t size = std::strlen(entry->d_name);
    if (EndsInBmp(entry->d_name, size)) paths.push_back(dir + "/" + entry->d_name);
  }
  closedir(d);
  return paths;
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Scan(const std::string& dir, int rounds) {
  core::BitmapChoice form;
  const Counted total = RawCount(dir);
  form.FillBitmapList(dir);
  if (static_cast<long>(form.BitmapList.Count()) != total.matches) {
    std::fprintf(stderr, "velmuro-scan-bench: FillBitmapList found %zu, the raw loop %ld\n",
                 form.BitmapList.Count(), total.matches);
    return 1;
  }
  // The order turns every round, so that no variant always follows another.
  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < 3; ++step) {
      const int variant = (round + step) % 3;
      std::int64_t began = 0, took = 0;
      long matches = 0;
      if (variant == 0) {
        began = Now();
        form.FillBitmapList(dir);
        took = Now() - began;
        matches = static_cast<long>(form.BitmapList.Count());
      } else if (variant == 1) {
        began = Now();
        matches = RawCount(dir).matches;
        took = Now() - began;
      } else {
        began = Now();
        std::vector<std::string> paths = NaiveList(dir);
        matches = static_cast<long>(paths.size());
        paths = {};
        took = Now() - began;
      }
      static const char* const kNames[] = {"velmuro", "raw", "naive"};
      std::printf("sample\t%s\t%ld\t%ld\t%lld\n", kNames[variant], total.entries, matches,
                  static_cast<long long>(took));
    }
  }
  return 0;
}

int Hold(const std::string& variant, const std::string& dir) {
  long matches = 0;
  core::BitmapChoice form;
  std::vector<std::string> paths;
  const std::int64_t began = Now();
  if (variant == "velmuro") {
    form.FillBitmapList(dir);
    matches = static_cast<long>(form.BitmapList.Count());
  } else if (variant == "raw") {
    matches = RawCount(dir).matches;
  } else if (variant == "naive") {
    paths = NaiveList(dir);
    matches = static_cast<long>(paths.size());
  } else {
    std::fprintf(stderr, "velmuro-scan-bench: no variant %s\n", variant.c_str());
    return 2;
  }
  const std::int64_t took = Now() - began;
  std::printf("hold\t%s\t%ld\t%ld\t%lld\n", variant.c_str(), matches, PeakKiB(), static_cast<long long>(took));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "make-folder") {
    return MakeFolder(args[1], std::atol(args[2].c_str()), {args.begin() + 3, args.end()});
  }
  if (args.size() == 3 && args[0] == "make-bitmaps") return MakeBitmaps(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 3 && args[0] == "scan") return Scan(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 3 && args[0] == "hold") return Hold(args[1], args[2]);
  std::fprintf(stderr,
               "usage: velmuro-scan-bench make-folder DIR COUNT [BITMAP...] | make-bitmaps DIR COUNT |\n"
               "       scan DIR ROUNDS | hold velmuro|raw|naive DIR\n");
  return 2;
}
