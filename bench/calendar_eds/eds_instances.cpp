// EDS's own client API on its own: the occurrences of a window over every enabled calendar,
// as a calendar program asks for them (source registry, one client per calendar,
// e_cal_client_generate_instances_sync in the local zone). Prints how many there were.
// usage: eds_instances FROM TO   (seconds since the epoch)
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cstdio>
#include <cstdlib>

static gboolean count(ICalComponent*, ICalTime*, ICalTime*, gpointer data, GCancellable*, GError**) {
  ++*static_cast<long*>(data);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  time_t from = std::atoll(argv[1]), to = std::atoll(argv[2]);
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  if (!registry) return std::fprintf(stderr, "%s\n", error->message), 1;
  const char* tz = std::getenv("TZ");
  ICalTimezone* zone = tz ? i_cal_timezone_get_builtin_timezone(tz) : nullptr;
  long n = 0;
  GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* l = sources; l; l = l->next) {
    EClient* client = e_cal_client_connect_sync(E_SOURCE(l->data), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                static_cast<guint32>(-1), nullptr, nullptr);
    if (!client) continue;
    if (zone) e_cal_client_set_default_timezone(E_CAL_CLIENT(client), zone);
    e_cal_client_generate_instances_sync(E_CAL_CLIENT(client), from, to, nullptr, count, &n);
    g_object_unref(client);
  }
  g_list_free_full(sources, g_object_unref);
  g_object_unref(registry);
  std::printf("%ld\n", n);
  return 0;
}
