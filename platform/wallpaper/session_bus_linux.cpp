/*
 * Reaches the session bus through GIO. OpenSessionBus settles on an address, from the environment
 * or the user's runtime folder, and Connect turns an asynchronous open into a wait with a
 * deadline. Call then makes one blocking method call under the same limit and leaves its outcome
 * in a Reply; NameHasOwner is built on it. Bus and Reply release in their destructors what these
 * hand back.
 */
#include "platform/wallpaper/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

namespace platform::wallpaper::dbus {
namespace {

constexpr int kCallTimeoutMs = 10000;

// Lives on Connect's stack, so Connect must not return before Opened has filled it.
struct Opening {
  GDBusConnection* bus = nullptr;
  GError* error = nullptr;
  bool done = false;
};

void Opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* opening = static_cast<Opening*>(data);
  opening->bus = g_dbus_connection_new_for_address_finish(result, &opening->error);
  opening->done = true;
}

// Only cancels: the pending open then finishes with an error through Opened, and that ends the
// loop.
gboolean GiveUp(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

// The connection and its handshake, given up after the same time as a call:
// a bus that accepts and never answers would otherwise hold the change
// forever. The wait runs on a context of its own, so that no other source
// of this process runs meanwhile.
GDBusConnection* Connect(const std::string& address, GError** error) {
  GMainContext* context = g_main_context_new();
  // GIO delivers Opened to the context that is the thread's default when the open starts, so the
  // push must come first or the loop below would never see it.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  Opening opening;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, Opened, &opening);
  GSource* deadline = g_timeout_source_new(kCallTimeoutMs);
  g_source_set_callback(deadline, GiveUp, cancellable, nullptr);
  g_source_attach(deadline, context);
  while (!opening.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  const bool late = g_cancellable_is_cancelled(cancellable);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  // The bare "cancelled" error is replaced by one that tells the user what happened, 10000 ms
  // giving "10 seconds". A connection that came through just as the deadline fired is kept.
  if (opening.bus == nullptr && late) {
    g_clear_error(&opening.error);
    g_set_error(&opening.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no answer within %d seconds",
                kCallTimeoutMs / 1000);
  }
  *error = opening.error;
  return opening.bus;
}

}  // namespace

GDBusConnection* OpenSessionBus(const Environment& env, std::string_view desktop, std::string& reason) {
  std::string address = EnvValue(env, "DBUS_SESSION_BUS_ADDRESS");
  if (address.empty()) {
    const std::string runtime = EnvValue(env, "XDG_RUNTIME_DIR");
    const std::string socket = runtime + "/bus";
    struct stat info {};
    if (!runtime.empty() && stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      // Characters such as ',' and ';' separate parts of a D-Bus address, so the path is escaped;
      // /run/user/1000 gives unix:path=/run/user/1000/bus.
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
  GDBusConnection* bus = Connect(address, &error);
  if (bus == nullptr) {
    reason = unreachable + "the session bus does not answer (" + error->message + ")";
    g_error_free(error);
  }
  return bus;
}

Bus::~Bus() {
  if (connection == nullptr) return;
  // A connection opened by address is private, not GIO's shared one, so closing it cuts off no
  // other user.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

Reply::~Reply() {
  if (value != nullptr) g_variant_unref(value);
  if (error != nullptr) g_error_free(error);
}

// False for a call that succeeded, since a null error matches nothing.
bool Reply::Is(int code) const { return g_error_matches(error, G_DBUS_ERROR, code); }

bool Reply::IsRemote(std::string_view name) const {
  char* remote = error != nullptr ? g_dbus_error_get_remote_error(error) : nullptr;
  const bool same = remote != nullptr && name == remote;
  g_free(remote);
  return same;
}

void Call(GDBusConnection* bus, const Service& service, const char* method, GVariant* args,
          const char* replyType, Reply& reply) {
  // Overwrites both fields without releasing them, so each call needs a fresh Reply. An answer of
  // another type than `replyType` arrives as an error.
  reply.value = g_dbus_connection_call_sync(
      bus, service.name, service.object, service.interface, method, args,
      replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr,
      service.startOnDemand ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
      nullptr, &reply.error);
}

bool NameHasOwner(GDBusConnection* bus, const char* name) {
  constexpr Service kBus = {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", false};
  Reply reply;
  Call(bus, kBus, "NameHasOwner", g_variant_new("(s)", name), "(b)", reply);
  gboolean owned = FALSE;
  if (reply.value != nullptr) g_variant_get(reply.value, "(b)", &owned);
  return owned;
}

}  // namespace platform::wallpaper::dbus
