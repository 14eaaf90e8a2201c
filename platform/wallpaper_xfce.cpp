// XFCE: the desktop keeps one picture per monitor and workspace in the
// xfconf channel "xfce4-desktop", under
// /backdrop/screen<N>/monitor<NAME>/workspace<N>/last-image, as a plain path.
// The desktop follows changes to the channel, and xfconf keeps them.

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wallpaper_backend.h"

namespace platform::wallpaper {
namespace {

constexpr const char* kService = "org.xfce.Xfconf";
constexpr const char* kObject = "/org/xfce/Xfconf";
constexpr const char* kInterface = "org.xfce.Xfconf";
constexpr const char* kChannel = "xfce4-desktop";
constexpr std::string_view kRoot = "/backdrop";
constexpr std::string_view kImage = "/last-image";
constexpr int kCallTimeoutMs = 10000;

std::string Get(const Environment& env, const char* name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

// The session bus of `env`: its address, or the per-user socket that
// systemd-style sessions provide without naming it.
GDBusConnection* OpenSessionBus(const Environment& env, std::string& reason) {
  std::string address = Get(env, "DBUS_SESSION_BUS_ADDRESS");
  if (address.empty()) {
    const std::string socket = Get(env, "XDG_RUNTIME_DIR") + "/bus";
    struct stat info {};
    if (!Get(env, "XDG_RUNTIME_DIR").empty() && stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      char* escaped = g_dbus_address_escape_value(socket.c_str());
      address = std::string("unix:path=") + escaped;
      g_free(escaped);
    }
  }
  if (address.empty()) {
    reason = "the XFCE settings cannot be reached: there is no session bus";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    reason = std::string("the XFCE settings cannot be reached: the session bus does not answer (") +
             error->message + ")";
    g_error_free(error);
  }
  return bus;
}

struct Bus {
  GDBusConnection* connection;
  ~Bus() {
    if (connection == nullptr) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};

struct Reply {
  GVariant* value = nullptr;
  GError* error = nullptr;
  ~Reply() {
    if (value != nullptr) g_variant_unref(value);
    if (error != nullptr) g_error_free(error);
  }
  bool Is(GDBusError code) const { return g_error_matches(error, G_DBUS_ERROR, code); }
  bool IsRemote(std::string_view name) const {
    char* remote = error != nullptr ? g_dbus_error_get_remote_error(error) : nullptr;
    const bool same = remote != nullptr && name == remote;
    g_free(remote);
    return same;
  }
};

// The settings daemon is started on demand, as the desktop itself does.
void Call(GDBusConnection* bus, const char* method, GVariant* args, const char* replyType, Reply& reply) {
  reply.value = g_dbus_connection_call_sync(bus, kService, kObject, kInterface, method, args,
                                            replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &reply.error);
}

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

// Where no picture was ever chosen, one is set for each monitor and
// workspace the desktop has written other settings for
// (/backdrop/screen0/monitorHDMI-1/workspace0/image-style), or for
// monitor0/workspace0 when the channel is empty.
std::vector<std::string> NewImageProperties(const std::vector<std::string>& names) {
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
  if (workspaces.empty()) workspaces.insert("/backdrop/screen0/monitor0/workspace0");
  std::vector<std::string> properties;
  for (const std::string& workspace : workspaces) properties.push_back(workspace + std::string(kImage));
  return properties;
}

bool Applies(const Environment& env) { return HasDesktop(DesktopNames(env), {"xfce"}); }

Result Apply(const std::string& path, const Environment& env) {
  std::error_code failed;
  std::string absolute = std::filesystem::absolute(path, failed).string();
  if (failed) absolute = path;
  // Settings values travel as D-Bus strings, which must be UTF-8.
  if (!g_utf8_validate(absolute.data(), static_cast<gssize>(absolute.size()), nullptr)) {
    return {Outcome::kFailed, "the XFCE settings hold only UTF-8 paths, and this one is not: " + absolute};
  }

  std::string reason;
  Bus bus{OpenSessionBus(env, reason)};
  if (bus.connection == nullptr) return {Outcome::kUnavailable, reason};

  Reply all;
  Call(bus.connection, "GetAllProperties", g_variant_new("(ss)", kChannel, std::string(kRoot).c_str()),
       "(a{sv})", all);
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
  if (targets.empty()) targets = NewImageProperties(names);

  // Only the picture: image-style, the placement, stays as the user had it.
  for (const std::string& property : targets) {
    Reply set;
    Call(bus.connection, "SetProperty",
         g_variant_new("(ssv)", kChannel, property.c_str(), g_variant_new_string(absolute.c_str())), nullptr,
         set);
    if (set.value == nullptr) return Refused(set);
  }
  return {Outcome::kApplied, {}};
}

}  // namespace

extern const Backend kXfceBackend = {"xfce", Applies, Apply};

}  // namespace platform::wallpaper
