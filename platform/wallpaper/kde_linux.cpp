// KDE Plasma: the shell keeps the wallpaper of each desktop in its own
// configuration and takes changes over the session bus. Plasma 6 has a call
// per screen; Plasma 5 only runs a desktop script, into which the path goes
// as a fully percent-encoded URL, so that no file name can become script code.

#include <gio/gio.h>

#include <optional>
#include <utility>
#include <string>

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/session_bus.h"

namespace platform::wallpaper {
namespace {

using dbus::Reply;

constexpr const char* kPlugin = "org.kde.image";
constexpr unsigned kMostScreens = 64;

// Plasma is never started for this: a shell that is not running shows no
// desktop, so there is nothing to change.
constexpr dbus::Service kShell = {"org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", false};

bool NotThere(const Reply& reply) {
  return reply.Is(G_DBUS_ERROR_SERVICE_UNKNOWN) || reply.Is(G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         reply.Is(G_DBUS_ERROR_UNKNOWN_OBJECT) || reply.Is(G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

Result Refused(const Reply& reply) {
  if (NotThere(reply)) return {Outcome::kUnavailable, "Plasma's shell is not running on the session bus"};
  g_dbus_error_strip_remote_error(reply.error);
  return {Outcome::kFailed, std::string("Plasma refused the wallpaper: ") + reply.error->message};
}

// file:// and the absolute path with every byte outside a small safe set
// written as %XX: the result holds no quote, backslash, blank, control or
// non-ASCII character, whatever the name.
std::string FileUrl(const std::string& absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : absolutePath) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
    if (safe) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// Plasma 6 answers `wallpaper` with the settings of a screen it shows, and
// with an empty map past the last one; `setWallpaper` on a screen it does
// not know changes nothing and reports nothing, hence the count first.
// `failure` is set when the very first question failed.
unsigned CountScreens(GDBusConnection* bus, Reply& failure) {
  unsigned screens = 0;
  for (; screens < kMostScreens; ++screens) {
    Reply reply;
    dbus::Call(bus, kShell, "wallpaper", g_variant_new("(u)", screens), nullptr, reply);
    if (reply.value == nullptr) {
      if (screens == 0) std::swap(failure.error, reply.error);
      break;
    }
    if (!g_variant_is_of_type(reply.value, G_VARIANT_TYPE("(a{sv})"))) break;
    GVariant* settings = g_variant_get_child_value(reply.value, 0);
    const bool shown = g_variant_n_children(settings) > 0;
    g_variant_unref(settings);
    if (!shown) break;
  }
  return screens;
}

// Nothing when this Plasma has no per-screen call.
std::optional<Result> SetPerScreen(GDBusConnection* bus, unsigned screens, const std::string& url) {
  for (unsigned screen = 0; screen < screens; ++screen) {
    // Only the picture: the placement stays as the user chose it.
    GVariantBuilder parameters;
    g_variant_builder_init(&parameters, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&parameters, "{sv}", "Image", g_variant_new_string(url.c_str()));
    Reply reply;
    dbus::Call(bus, kShell, "setWallpaper", g_variant_new("(sa{sv}u)", kPlugin, &parameters, screen), nullptr,
               reply);
    if (reply.value != nullptr) continue;
    if (screen == 0 && reply.Is(G_DBUS_ERROR_UNKNOWN_METHOD)) return std::nullopt;
    return Refused(reply);
  }
  return Result{Outcome::kApplied, {}};
}

// Every desktop, of every activity, gets the picture; the URL is the only
// text that varies, and it is made of URL-safe characters only.
Result SetByScript(GDBusConnection* bus, const std::string& url) {
  const std::string script =
      "var url = \"" + url + "\";\n"
      "var all = desktops();\n"
      "for (var i = 0; i < all.length; ++i) {\n"
      "  var d = all[i];\n"
      "  d.wallpaperPlugin = \"org.kde.image\";\n"
      "  d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
      "  d.writeConfig(\"Image\", url);\n"
      "}\n";
  Reply reply;
  dbus::Call(bus, kShell, "evaluateScript", g_variant_new("(s)", script.c_str()), nullptr, reply);
  if (reply.value == nullptr) return Refused(reply);
  return {Outcome::kApplied, {}};
}

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kKde); }

Result Apply(const std::string& path, const Environment& env) {
  std::string reason;
  dbus::Bus bus{dbus::OpenSessionBus(env, "Plasma", reason)};
  if (bus.connection == nullptr) return {Outcome::kUnavailable, reason};
  const std::string url = FileUrl(path);

  Reply failure;
  const unsigned screens = CountScreens(bus.connection, failure);
  if (failure.error != nullptr && !failure.Is(G_DBUS_ERROR_UNKNOWN_METHOD)) return Refused(failure);
  // With no screen shown yet (the shell is starting) the script still
  // reaches the desktops the shell has.
  if (screens > 0) {
    if (const std::optional<Result> result = SetPerScreen(bus.connection, screens, url)) return *result;
  }
  // Plasma 5: no per-screen call.
  return SetByScript(bus.connection, url);
}

}  // namespace

extern const Backend kKdeBackend = {"kde", Applies, Apply};

}  // namespace platform::wallpaper
