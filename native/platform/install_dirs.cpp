/*
 * Finds the running executable through /proc/self/exe, derives lib/zuvo from its parent folder,
 * and loads modules from there.
 */
#include "platform/install_dirs.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace zuvo::platform {

const std::string& executableDir() {
  static const std::string dir = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // On failure dir is "", and moduleDir then yields "/lib/zuvo".
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
  }();
  return dir;
}

std::string moduleDir() {
  // Example: /opt/z/bin/app gives dir /opt/z/bin and the result /opt/z/lib/zuvo.
  std::string dir = executableDir();
  auto slash = dir.rfind('/');
  return (slash == std::string::npos ? std::string() : dir.substr(0, slash)) + "/lib/zuvo";
}

void* moduleSymbol(const char* file, const char* factory) {
  std::string path = moduleDir() + "/" + file;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The handle is never closed, so the module stays loaded.
  return handle ? dlsym(handle, factory) : nullptr;
}

}  // namespace zuvo::platform
