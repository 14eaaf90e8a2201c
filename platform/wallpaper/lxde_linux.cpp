// LXDE: the desktop is drawn by pcmanfm running as the desktop manager,
// which keeps the wallpaper it is given in its own settings.

#include <string>

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/pcmanfm_command.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kLxde); }

Result Apply(const std::string& path, const Environment& env) {
  // pcmanfm writes the path into its settings as it is; a line break there
  // leaves a file it cannot read at the next login, losing every desktop
  // setting with the wallpaper.
  if (path.find('\n') != std::string::npos) {
    return {Outcome::kFailed, "pcmanfm cannot keep a file name that contains a line break"};
  }
  if (!pcmanfm::RunningAsThisUser("pcmanfm")) return pcmanfm::NotRunning("pcmanfm");
  return pcmanfm::SetWallpaper("pcmanfm", path, env);
}

}  // namespace

extern const Backend kLxdeBackend = {"lxde", Applies, Apply};

}  // namespace platform::wallpaper
