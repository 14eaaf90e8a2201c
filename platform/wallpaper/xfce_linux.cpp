// XFCE: the desktop keeps one picture per monitor and workspace in the
// xfconf channel "xfce4-desktop", under
// /backdrop/screen<N>/monitor<NAME>/workspace<N>/last-image, as a plain path.
// The desktop follows changes to the channel, and xfconf keeps them. Where
// no picture was ever set, the monitors are known from the display.

#include <gio/gio.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/session_bus.h"
#include "platform/wallpaper/x11_display.h"

namespace platform::wallpaper {
namespace {

using dbus::Reply;

constexpr const char* kChannel = "xfce4-desktop";
constexpr std::string_view kRoot = "/backdrop";
constexpr std::string_view kImage = "/last-image";

// The settings daemon is started on demand, as the desktop itself does.
constexpr dbus::Service kXfconf = {"org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", true};

Result Refused(const Reply& reply) {
  if (reply.Is(G_DBUS_ERROR_SERVICE_UNKNOWN) || reply.Is(G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      reply.Is(G_DBUS_ERROR_SPAWN_EXEC_FAILED) || reply.Is(G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
      reply.Is(G_DBUS_ERROR_SPAWN_FILE_INVALID)) {
    return {Outcome::kUnavailable, "the XFCE settings daemon (xfconfd) is not available on the session bus"};
  }
  g_dbus_error_strip_remote_error(reply.error);
  return {Outcome::kFailed, std::string("the XFCE settings refused the wallpaper: ") + reply.error->message};
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The workspaces the desktop has written other settings for
// (/backdrop/screen0/monitorHDMI-1/workspace0/image-style), and workspace0 of
// a monitor with settings of its own only.
std::set<std::string> KnownWorkspaces(const std::vector<std::string>& names) {
  std::set<std::string> workspaces, monitors, monitorsWithWorkspaces;
  for (std::string_view name : names) {
    // "", "backdrop", "screenN", "monitorX", "workspaceN", leaf
    std::vector<std::string_view> parts;
    for (std::size_t slash; (slash = name.find('/')) != std::string_view::npos; name.remove_prefix(slash + 1)) {
      parts.push_back(name.substr(0, slash));
    }
    parts.push_back(name);
    if (parts.size() < 5 || !parts[2].starts_with("screen") || !parts[3].starts_with("monitor")) continue;
    const std::string monitor = "/backdrop/" + std::string(parts[2]) + "/" + std::string(parts[3]);
    monitors.insert(monitor);
    if (parts.size() == 6 && parts[4].starts_with("workspace")) {
      workspaces.insert(monitor + "/" + std::string(parts[4]));
      monitorsWithWorkspaces.insert(monitor);
    }
  }
  for (const std::string& monitor : monitors) {
    if (monitorsWithWorkspaces.count(monitor) == 0) workspaces.insert(monitor + "/workspace0");
  }
  return workspaces;
}

// The workspaces of the window manager: those it announces on the root
// window, else those xfwm4 is set to make, else xfwm4's default of four.
int WorkspaceCount(GDBusConnection* bus, const DisplayLayout& layout) {
  if (layout.workspaces > 0) return layout.workspaces;
  Reply count;
  dbus::Call(bus, kXfconf, "GetProperty", g_variant_new("(ss)", "xfwm4", "/general/workspace_count"), "(v)",
             count);
  if (count.value != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(count.value, "(v)", &value);
    const int n = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
    g_variant_unref(value);
    if (n > 0 && n <= 1024) return n;
  }
  return 4;
}

// Where no picture was ever chosen, xfdesktop, at its first start, makes
// and reads one for each monitor, named after its RandR output
// (/backdrop/screen0/monitorHDMI-1/workspace0/last-image), and each
// workspace: those of the display in `env` get the picture, with those the
// desktop has written other settings for. Without the display, only the
// latter are known; where there are none, the change would be made where
// xfdesktop never looks, and fails instead.
Result NewImageProperties(GDBusConnection* bus, const std::vector<std::string>& names, const Environment& env,
                          std::vector<std::string>& properties) {
  std::set<std::string> workspaces = KnownWorkspaces(names);
  DisplayLayout layout;
  const Result reached = DescribeDisplay(env, "xfdesktop", layout);
  if (reached.outcome == Outcome::kApplied) {
    const int count = WorkspaceCount(bus, layout);
    // GTK 3 knows only the monitors with an output; where none has one
    // (RandR older than 1.5), xfdesktop numbers its one monitor.
    std::vector<std::string> monitors;
    for (const std::string& output : layout.monitors) {
      if (!output.empty()) monitors.push_back(output);
    }
    if (monitors.empty()) monitors.push_back("0");
    for (const std::string& output : monitors) {
      for (int w = 0; w < count; ++w) {
        workspaces.insert("/backdrop/screen0/monitor" + output + "/workspace" + std::to_string(w));
      }
    }
  } else if (workspaces.empty()) {
    const std::string why = EnvValue(env, "DISPLAY").empty()
                                ? "DISPLAY is not set, and the monitors xfdesktop, the desktop manager, shows "
                                  "pictures on are known only from it (for a timer or cron, pass the session's "
                                  "DISPLAY)"
                                : reached.reason;
    return {Outcome::kFailed, "XFCE has no picture set yet: " + why};
  }
  properties.clear();
  for (const std::string& workspace : workspaces) properties.push_back(workspace + std::string(kImage));
  return {Outcome::kApplied, {}};
}

bool Applies(const Environment& env) { return SessionIs(env, DesktopId::kXfce); }

Result Apply(const std::string& absolute, const Environment& env) {
  // Settings values travel as D-Bus strings, which must be UTF-8.
  if (!g_utf8_validate(absolute.data(), static_cast<gssize>(absolute.size()), nullptr)) {
    return {Outcome::kFailed, "the XFCE settings hold only UTF-8 paths, and this one is not: " + absolute};
  }

  std::string reason;
  dbus::Bus bus{dbus::OpenSessionBus(env, "the XFCE settings", reason)};
  if (bus.connection == nullptr) return {Outcome::kUnavailable, reason};

  Reply all;
  dbus::Call(bus.connection, kXfconf, "GetAllProperties",
             g_variant_new("(ss)", kChannel, std::string(kRoot).c_str()), "(a{sv})", all);
  // A channel or branch that does not exist yet is an empty one.
  if (all.value == nullptr && !all.IsRemote("org.xfce.Xfconf.Error.PropertyNotFound") &&
      !all.IsRemote("org.xfce.Xfconf.Error.ChannelNotFound")) {
    return Refused(all);
  }
  std::vector<std::string> names;
  if (all.value != nullptr) {
    GVariantIter* properties = nullptr;
    g_variant_get(all.value, "(a{sv})", &properties);
    const char* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(properties, "{&sv}", &name, &value)) names.emplace_back(name);
    g_variant_iter_free(properties);
  }

  std::vector<std::string> targets;
  for (const std::string& name : names) {
    if (EndsWith(name, kImage)) targets.push_back(name);
  }
  if (targets.empty()) {
    const Result found = NewImageProperties(bus.connection, names, env, targets);
    if (found.outcome != Outcome::kApplied) return found;
  }

  // Only the picture: image-style, the placement, stays as the user had it.
  for (const std::string& property : targets) {
    Reply set;
    dbus::Call(bus.connection, kXfconf, "SetProperty",
               g_variant_new("(ssv)", kChannel, property.c_str(), g_variant_new_string(absolute.c_str())),
               nullptr, set);
    if (set.value == nullptr) return Refused(set);
  }
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kXfceBackend = {"xfce", Applies, Apply};

}  // namespace platform::wallpaper
