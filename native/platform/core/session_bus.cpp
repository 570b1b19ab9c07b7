/*
 * Finds the session bus address in the environment or from the runtime folder's socket. The socket
 * path is escaped so that it can stand as a D-Bus address value.
 */
#include "platform/core/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace zuvo::platform {
namespace {

// A value inside a D-Bus address: bytes other than these are written as %XX.
std::string escapedAddressValue(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high and low nibbles give two lowercase hex digits: a space, 0x20, becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    // An autolaunch address ends the search, so the runtime folder's socket is not tried either.
    if (std::string_view(address).starts_with("autolaunch:")) return std::nullopt;
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  // Only an existing socket counts. A missing path or any other file type means no bus.
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + escapedAddressValue(socket);
}

}  // namespace zuvo::platform
