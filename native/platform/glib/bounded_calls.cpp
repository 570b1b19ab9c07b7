/*
 * Bounds GLib waits in two ways. Deadline runs a timer thread that cancels a GCancellable once its
 * time passes, and iterateUntil runs a main context against a timeout source. connectWithin and
 * callWithin start an asynchronous GDBus operation whose callback fills a heap-allocated Pending,
 * then wait on it with iterateUntil in the thread-default context. A Pending is freed only after
 * its operation has completed; after a timeout it is left for the late callback to write into.
 */
#include "platform/glib/bounded_calls.h"

#include <algorithm>

namespace zuvo::platform::gio {

Deadline::Deadline(Clock::time_point at) : at_(at), cancellable_(g_cancellable_new()) {
  timer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // wait_until returns false only when the deadline passes with done_ still unset, so a
    // destructor that runs first stops the thread without cancelling.
    if (!wake_.wait_until(lock, at_, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  // Joining before the unref keeps the timer thread from cancelling a freed cancellable.
  timer_.join();
  g_object_unref(cancellable_);
}

int Deadline::remainingMs() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
  // Clamping keeps a passed deadline from giving 0 or a negative count, so 5 ms overdue gives 1.
  // It also keeps large values within an int.
  return static_cast<int>(std::clamp<long long>(left, 1, G_MAXINT));
}

Pending::~Pending() {
  if (result) g_object_unref(result);
}

void Pending::ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
  pending->done = true;
}

bool iterateUntil(GMainContext* context, int ms, const std::function<bool()>& done) {
  if (ms < 0) {
    while (!done()) g_main_context_iteration(context, TRUE);
    return true;
  }
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(
      timer, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired,
      nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  // done() is checked again after the loop, so an operation that finishes in the same iteration as
  // the timer still counts as done.
  return done();
}

GDBusConnection* connectWithin(const char* address, int ms, bool* timedOut) {
  GMainContext* context = g_main_context_ref_thread_default();
  auto* pending = new Pending;
  GCancellable* cancel = g_cancellable_new();
  g_dbus_connection_new_for_address(address,
                                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, cancel, &Pending::ready, pending);
  GDBusConnection* connection = nullptr;
  bool done = iterateUntil(context, ms, [pending] { return pending->done; });
  // Only a completed operation's Pending is freed. After a timeout its callback may still run and
  // write into it.
  if (done) {
    connection = g_dbus_connection_new_for_address_finish(pending->result, nullptr);
    delete pending;
  } else {
    g_cancellable_cancel(cancel);  // a peer that accepted but never finished the handshake
  }
  if (timedOut) *timedOut = !done;
  g_object_unref(cancel);
  g_main_context_unref(context);
  return connection;
}

GVariant* callWithin(GDBusConnection* connection, const char* name, const char* path,
                     const char* interface, const char* method, GVariant* parameters,
                     const GVariantType* replyType, GDBusCallFlags flags, int ms,
                     GCancellable* cancellable, GError** error) {
  GMainContext* context = g_main_context_ref_thread_default();
  auto* pending = new Pending;
  g_dbus_connection_call(connection, name, path, interface, method, parameters, replyType, flags, ms,
                         cancellable, &Pending::ready, pending);
  // GDBus ends the call itself after `ms` too; whichever comes first ends the wait.
  GVariant* reply = nullptr;
  if (iterateUntil(context, ms, [pending] { return pending->done; })) {
    reply = g_dbus_connection_call_finish(connection, pending->result, error);
    delete pending;
  } else {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no answer in time");
  }
  g_main_context_unref(context);
  return reply;
}

}  // namespace zuvo::platform::gio
