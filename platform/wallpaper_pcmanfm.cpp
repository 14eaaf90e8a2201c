#include "platform/wallpaper_backend.h"

namespace platform::wallpaper {
namespace {

bool Applies(const Environment&) { return false; }
Result Apply(const std::string&, const Environment&) { return {Outcome::kUnavailable, "not built yet"}; }

}  // namespace

extern const Backend kLxqtBackend = {"lxqt", Applies, Apply};
extern const Backend kLxdeBackend = {"lxde", Applies, Apply};

}  // namespace platform::wallpaper
