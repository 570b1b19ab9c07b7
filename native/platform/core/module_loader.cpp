/*
 * Locates the executable's folder and the module folder, works each out once and caches it for the
 * process, and wraps dlopen and dlsym for the loader templates in the header.
 */
#include "platform/core/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string_view>

namespace zuvo::platform {

const std::string& executableDir() {
  static const std::string dir = [] {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the length it returns marks the end of the path. A
    // failure leaves the folder empty.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
  }();
  return dir;
}

#ifndef ZUVO_MODULE_PATH
#define ZUVO_MODULE_PATH "../lib/zuvo"
#endif

const std::string& moduleDir() {
  static const std::string dir = [] {
    // Each leading "../" takes one folder off the executable's, so the path has no "..".
    std::string dir = executableDir();
    std::string_view rest = ZUVO_MODULE_PATH;
    // With executable folder /opt/app/bin and "../lib/zuvo", one step leaves /opt/app, and the
    // result is /opt/app/lib/zuvo.
    while (rest.starts_with("../")) {
      auto slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
      rest.remove_prefix(3);
    }
    return rest.empty() ? dir : dir + "/" + std::string(rest);
  }();
  return dir;
}

void* openObject(const std::string& path, Binding binding) {
  return dlopen(path.c_str(), binding == Binding::lazy ? RTLD_LAZY : RTLD_NOW | RTLD_LOCAL);
}

void* symbolIn(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

}  // namespace zuvo::platform
