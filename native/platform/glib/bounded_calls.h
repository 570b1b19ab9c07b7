// Waiting on GLib without hanging: a cancellable with a deadline, a main-context wait with a
// bound, and D-Bus connections and method calls that give up in time. The one way every
// GLib-based piece of ours waits on a bus or on a service behind it.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zuvo::platform::gio {

using Clock = std::chrono::steady_clock;

// A GCancellable that cancels itself at a deadline, from a thread of its own, so that it also
// reaches calls that block in a library's own poll.
class Deadline {
 public:
  explicit Deadline(Clock::time_point at);
  explicit Deadline(std::chrono::milliseconds bound) : Deadline(Clock::now() + bound) {}
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_); }
  // What is left, at least 1 ms, for calls that take a timeout of their own.
  int remainingMs() const;

 private:
  Clock::time_point at_;
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread timer_;
};

// One asynchronous operation's outcome; `ready` is its GAsyncReadyCallback with the Pending as
// user data. Allocate it with new: when a wait runs out it is abandoned, not freed, since the
// operation may still complete later and write into it.
struct Pending {
  bool done = false;
  GAsyncResult* result = nullptr;
  ~Pending();
  static void ready(GObject* source, GAsyncResult* result, gpointer pending);
};

// Iterates `context` until `done()` holds or `ms` milliseconds have passed (no bound when `ms`
// is negative). Returns done().
bool iterateUntil(GMainContext* context, int ms, const std::function<bool()>& done);

// A connection to the message bus at `address`, or null when it fails or does not finish its
// handshake within `ms` (`*timedOut` then says which, when given).
GDBusConnection* connectWithin(const char* address, int ms, bool* timedOut = nullptr);

// One method call that gets an answer within `ms`, else fails with G_IO_ERROR_TIMED_OUT;
// `cancellable` (may be null) ends it sooner. Runs the thread-default main context while it
// waits, so signals meant for that context are dispatched meanwhile. Takes `parameters` when
// it is floating, as GDBus does.
GVariant* callWithin(GDBusConnection* connection, const char* name, const char* path,
                     const char* interface, const char* method, GVariant* parameters,
                     const GVariantType* replyType, GDBusCallFlags flags, int ms,
                     GCancellable* cancellable, GError** error);

}  // namespace zuvo::platform::gio
