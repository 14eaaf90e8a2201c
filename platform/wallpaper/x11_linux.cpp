// Bare X11 (i3, openbox, bspwm, dwm, any window manager without a desktop of
// its own): the picture becomes the root window's background, drawn by the
// module velmuro-x11.so (x11_root_linux.cpp), loaded here only when this
// backend applies. Nothing on such a session records the wallpaper, so the
// path is remembered for the next login as well.

#include <cstdlib>
#include <string>

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/remember.h"
#include "platform/wallpaper/x11_display.h"
#include "platform/wallpaper/x11_module.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) { return RootWindowShows(env); }

Result Apply(const std::string& path, const Environment& env) {
  std::string failure;
  const auto setRoot = reinterpret_cast<X11SetRoot>(X11ModuleFunction(kX11SetRootSymbol, failure));
  if (setRoot == nullptr) return {Outcome::kFailed, failure};
  char* said = nullptr;
  const int outcome = setRoot(path.c_str(), EnvValue(env, "DISPLAY").c_str(), &said);
  const std::string reason = said != nullptr ? said : "";
  std::free(said);
  switch (outcome) {
    case kX11Applied:
      RememberForNextLogin(path);
      return {Outcome::kApplied, {}};
    case kX11Unavailable:
      return {Outcome::kUnavailable, reason};
    default:
      return {Outcome::kFailed, reason};
  }
}

}  // namespace

extern const Backend kX11Backend = {"x11", Applies, Apply};

}  // namespace platform::wallpaper
