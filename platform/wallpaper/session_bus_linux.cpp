#include "platform/wallpaper/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

namespace platform::wallpaper::dbus {
namespace {

constexpr int kCallTimeoutMs = 10000;

}  // namespace

GDBusConnection* OpenSessionBus(const Environment& env, std::string_view desktop, std::string& reason) {
  std::string address = EnvValue(env, "DBUS_SESSION_BUS_ADDRESS");
  if (address.empty()) {
    const std::string runtime = EnvValue(env, "XDG_RUNTIME_DIR");
    const std::string socket = runtime + "/bus";
    struct stat info {};
    if (!runtime.empty() && stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      char* escaped = g_dbus_address_escape_value(socket.c_str());
      address = std::string("unix:path=") + escaped;
      g_free(escaped);
    }
  }
  const std::string unreachable = std::string(desktop) + " cannot be reached: ";
  if (address.empty()) {
    reason = unreachable + "there is no session bus";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    reason = unreachable + "the session bus does not answer (" + error->message + ")";
    g_error_free(error);
  }
  return bus;
}

Bus::~Bus() {
  if (connection == nullptr) return;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

Reply::~Reply() {
  if (value != nullptr) g_variant_unref(value);
  if (error != nullptr) g_error_free(error);
}

bool Reply::Is(int code) const { return g_error_matches(error, G_DBUS_ERROR, code); }

bool Reply::IsRemote(std::string_view name) const {
  char* remote = error != nullptr ? g_dbus_error_get_remote_error(error) : nullptr;
  const bool same = remote != nullptr && name == remote;
  g_free(remote);
  return same;
}

void Call(GDBusConnection* bus, const Service& service, const char* method, GVariant* args,
          const char* replyType, Reply& reply) {
  reply.value = g_dbus_connection_call_sync(
      bus, service.name, service.object, service.interface, method, args,
      replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
      service.startOnDemand ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
      nullptr, &reply.error);
}

}  // namespace platform::wallpaper::dbus
