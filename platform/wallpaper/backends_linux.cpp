#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "platform/wallpaper.h"
#include "platform/wallpaper/backend.h"

extern char** environ;

namespace platform::wallpaper {

// Defined one per file, wallpaper_<desktop>.cpp.
extern const Backend kCinnamonBackend;
extern const Backend kMateBackend;
extern const Backend kGnomeBackend;
extern const Backend kKdeBackend;
extern const Backend kXfceBackend;
extern const Backend kLxqtBackend;
extern const Backend kLxdeBackend;
extern const Backend kSwayBackend;
extern const Backend kX11Backend;

namespace {

// Most specific first: a session that names several desktops (Budgie:GNOME)
// is served by the first backend that recognises one of them.
const std::array<const Backend*, 9> kBackends = {
    &kCinnamonBackend, &kMateBackend, &kGnomeBackend, &kKdeBackend, &kXfceBackend,
    &kLxqtBackend,     &kLxdeBackend, &kSwayBackend,
    &kX11Backend,  // the generic root-window setter, last
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::span<const Backend* const> Backends() { return kBackends; }

std::vector<const Backend*> Detect(const Environment& env) {
  std::vector<const Backend*> found;
  for (const Backend* backend : Backends()) {
    if (backend->applies(env)) found.push_back(backend);
  }
  return found;
}

Environment CurrentEnvironment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) env.emplace(item.substr(0, eq), item.substr(eq + 1));
  }
  return env;
}

std::string EnvValue(const Environment& env, std::string_view name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

std::optional<std::string> AbsolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return std::nullopt;
  std::string result = cwd;
  std::free(cwd);
  return result + (result.ends_with('/') ? "" : "/") + path;
}

std::vector<std::string> DesktopNames(const Environment& env) {
  std::string value = EnvValue(env, "XDG_CURRENT_DESKTOP");
  // sway often runs without a desktop name of its own; its socket tells.
  if (value.empty() && !EnvValue(env, "SWAYSOCK").empty()) value = "sway";
  if (value.empty()) value = EnvValue(env, "DESKTOP_SESSION");
  if (value.empty()) value = EnvValue(env, "XDG_SESSION_DESKTOP");
  std::string_view source = value;
  std::vector<std::string> names;
  while (!source.empty()) {
    const std::size_t colon = source.find(':');
    const std::string_view name = source.substr(0, colon);
    if (!name.empty()) names.push_back(Lower(name));
    if (colon == std::string_view::npos) break;
    source.remove_prefix(colon + 1);
  }
  return names;
}

bool HasDesktop(const std::vector<std::string>& names,
                std::initializer_list<std::string_view> wanted) {
  for (const std::string& name : names) {
    for (std::string_view w : wanted) {
      if (name == w) return true;
    }
  }
  return false;
}

bool IsBitmapFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  unsigned char header[30] = {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool complete = regular && read(fd, header, sizeof header) == sizeof header;
  close(fd);
  if (!complete || header[0] != 'B' || header[1] != 'M') return false;

  // The info header that follows the 14-byte file header tells the bitmap
  // versions apart by its size; planes must be 1 and the depth a real one.
  const std::uint32_t infoSize = Le32(header + 14);
  std::uint16_t planes = 0, depth = 0;
  bool sized = false;
  if (infoSize == 12) {
    sized = Le16(header + 18) != 0 && Le16(header + 20) != 0;
    planes = Le16(header + 22);
    depth = Le16(header + 24);
  } else if (infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
             infoSize == 64 || infoSize == 108 || infoSize == 124) {
    sized = static_cast<std::int32_t>(Le32(header + 18)) > 0 && Le32(header + 22) != 0;
    planes = Le16(header + 26);
    depth = Le16(header + 28);
  }
  const bool knownDepth =
      depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return sized && planes == 1 && knownDepth;
}

}  // namespace platform::wallpaper

namespace platform {

WallpaperResult SetDesktopWallpaper(const std::string& path) {
  using namespace wallpaper;
  // Settings stores accept any string and would show a blank desktop for a
  // path that is not a picture, so the refusing is done here.
  if (!IsBitmapFile(path)) return WallpaperResult::kRefused;

  const Environment env = CurrentEnvironment();
  const std::vector<const Backend*> candidates = Detect(env);
  if (candidates.empty()) {
    std::fprintf(stderr,
                 "Velmuro: the wallpaper was not changed: no supported desktop was found "
                 "(XDG_CURRENT_DESKTOP is \"%s\")\n",
                 EnvValue(env, "XDG_CURRENT_DESKTOP").c_str());
    return WallpaperResult::kUnsupported;
  }
  std::string reasons;
  for (const Backend* backend : candidates) {
    const Result result = backend->apply(path, env);
    if (result.outcome == Outcome::kApplied) return WallpaperResult::kApplied;
    if (result.outcome == Outcome::kFailed) {
      std::fprintf(stderr, "Velmuro: the wallpaper was not changed: %s\n", result.reason.c_str());
      return WallpaperResult::kFailed;
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += result.reason;
  }
  std::fprintf(stderr, "Velmuro: the wallpaper was not changed: %s\n", reasons.c_str());
  return WallpaperResult::kUnsupported;
}

}  // namespace platform
