#include "platform/glib/gio_calls.h"

#include <cerrno>
#include <string_view>

#include "platform/core/session_bus.h"

namespace zuvo::platform::gio {
namespace {

struct Bus {
  GDBusConnection* connection = nullptr;
  bool tried = false;  // connecting is tried once per process
  bool stuck = false;  // a call went unanswered: give up on this bus
};

Bus& busFor(GBusType type) {
  static Bus system, session;
  return type == G_BUS_TYPE_SYSTEM ? system : session;
}

// All asynchronous work of these calls is dispatched here, on the calling thread.
GMainContext* context() {
  static GMainContext* c = g_main_context_new();
  return c;
}

// One asynchronous operation's outcome. On a time-out it is abandoned, not freed: the
// operation may still complete later and write into it.
struct Pending {
  bool done = false;
  GAsyncResult* result = nullptr;
};

void onReady(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
  pending->done = true;
}

// Runs the context until `pending` completes or `ms` have passed; false on the time-out.
bool await(Pending* pending, int ms) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(
      timer, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired,
      nullptr);
  g_source_attach(timer, context());
  while (!pending->done && !expired) g_main_context_iteration(context(), TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return pending->done;
}

GDBusConnection* connect(GBusType type) {
  Bus& bus = busFor(type);
  if (bus.tried) return bus.connection;
  bus.tried = true;
  // The session bus as the desktop names it: never "autolaunch:", which would start a bus of
  // our own; no session bus means no desktop to ask.
  gchar* address = nullptr;
  if (type == G_BUS_TYPE_SESSION) {
    if (auto session = sessionBusAddress()) address = g_strdup(session->c_str());
  } else {
    address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
  }
  if (!address) return nullptr;
  auto* pending = new Pending;
  GCancellable* cancel = g_cancellable_new();
  g_dbus_connection_new_for_address(address,
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancel, onReady, pending);
  g_free(address);
  if (await(pending, timeoutMs)) {
    bus.connection = g_dbus_connection_new_for_address_finish(pending->result, nullptr);
    g_object_unref(pending->result);
    delete pending;
  } else {
    g_cancellable_cancel(cancel);  // a peer that accepted but never finished the handshake
    bus.stuck = true;
  }
  g_object_unref(cancel);
  return bus.connection;
}

}  // namespace

void muteLogging() {
  // The writer can be set once per process only; a quark is the process-wide flag.
  static const char marker[] = "zuvo-glib-log-muted";
  if (g_quark_try_string(marker)) return;
  g_quark_from_static_string(marker);
  g_log_set_writer_func(
      [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr,
      nullptr);
}

Result<GVariant*> call(GBusType type, const char* name, const char* path, const char* interface,
                       const char* method, GVariant* parameters, const GVariantType* replyType) {
  if (parameters) g_variant_ref_sink(parameters);
  g_main_context_push_thread_default(context());
  Bus& bus = busFor(type);
  GDBusConnection* connection = bus.stuck ? nullptr : connect(type);
  Result<GVariant*> answer = Error{"no bus", ENOTCONN};
  if (connection) {
    auto* pending = new Pending;
    g_dbus_connection_call(connection, name, path, interface, method, parameters, replyType,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, onReady, pending);
    // GDBus ends the call itself after timeoutMs too; whichever comes first ends the wait.
    if (await(pending, timeoutMs)) {
      GError* failure = nullptr;
      GVariant* reply = g_dbus_connection_call_finish(connection, pending->result, &failure);
      g_object_unref(pending->result);
      delete pending;
      if (reply) {
        answer = reply;
      } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        bus.stuck = true;
        answer = Error{"no answer", ETIMEDOUT};
      } else {
        gchar* remote = g_dbus_error_get_remote_error(failure);
        answer = Error{remote ? remote : failure->message, 0};
        g_free(remote);
      }
      if (failure) g_error_free(failure);
    } else {
      bus.stuck = true;
      answer = Error{"no answer", ETIMEDOUT};
    }
  }
  g_main_context_pop_thread_default(context());
  if (parameters) g_variant_unref(parameters);
  return answer;
}

bool isPeerError(const Error& error) {
  return error.code == 0 && !std::string_view(error.words).starts_with("org.freedesktop.DBus.Error.");
}

GSettings* settingsWithKey(const char* schemaId, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return nullptr;
  GSettings* settings = nullptr;
  if (g_settings_schema_has_key(schema, key)) settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

bool allows(GSettings* settings, const char* key, const char* value) {
  GSettingsSchema* schema = nullptr;
  g_object_get(settings, "settings-schema", &schema, nullptr);
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key);
  bool ok = false;
  if (g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING)) {
    GVariant* candidate = g_variant_ref_sink(g_variant_new_string(value));
    ok = g_settings_schema_key_range_check(schemaKey, candidate);
    g_variant_unref(candidate);
  }
  g_settings_schema_key_unref(schemaKey);
  g_settings_schema_unref(schema);
  return ok;
}

}  // namespace zuvo::platform::gio
