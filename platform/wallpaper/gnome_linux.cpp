// GNOME and the desktops built on it (Ubuntu's, Budgie, Pantheon, Unity,
// GNOME Classic and Flashback) share GNOME's background settings.

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/gsettings.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kGnome); }

Result Apply(const std::string& path, const Environment& env) {
  using gsettings::Value;
  // GNOME 42 and later show picture-uri-dark in dark style; leaving it stale
  // would show the old picture there.
  return gsettings::WriteKeys("org.gnome.desktop.background",
                              {{"picture-uri", Value::kUri, false}, {"picture-uri-dark", Value::kUri, true}},
                              path, env);
}

}  // namespace

extern const Backend kGnomeBackend = {"gnome", Applies, Apply};

}  // namespace platform::wallpaper
