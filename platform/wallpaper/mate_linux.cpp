// MATE keeps its background settings under a schema of its own, as a plain
// path rather than a URI.

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/gsettings.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kMate); }

Result Apply(const std::string& path, const Environment& env) {
  return gsettings::WriteKeys("org.mate.background", {{"picture-filename", gsettings::Value::kPath, false}},
                              path, env);
}

}  // namespace

extern const Backend kMateBackend = {"mate", Applies, Apply};

}  // namespace platform::wallpaper
