// Cinnamon keeps a copy of GNOME's background settings under its own schema.

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/gsettings.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kCinnamon); }

Result Apply(const std::string& path, const Environment& env) {
  return gsettings::WriteKeys("org.cinnamon.desktop.background",
                              {{"picture-uri", gsettings::Value::kUri, false}}, path, env);
}

}  // namespace

extern const Backend kCinnamonBackend = {"cinnamon", Applies, Apply};

}  // namespace platform::wallpaper
