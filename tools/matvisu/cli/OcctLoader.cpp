// Opens matvisu-occt.so beside the running command, once.
#include "occt/OcctModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

// Open CASCADE keeps the memory of its readers' singletons, and of the links
// between colours in context, until the process ends: under LeakSanitizer,
// what leaks inside its libraries is not this program's, and saying so
// would break the one line a failure prints.
extern "C" __attribute__((visibility("default"))) const char *
__lsan_default_suppressions() {
  return "leak:libTK\n";
}
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_options() {
  return "print_suppressions=0";
}

namespace matvisu {
namespace {

const char *const kModuleName = "matvisu-occt.so";

// The folder of the running program, with its '/'.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return "";
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

struct Opened {
  const OcctModule *module = nullptr;
  std::string error;
};

Opened Open() {
  const std::string file = ProgramFolder() + kModuleName;
  // The handle stays open until the process ends: the module's objects and
  // Open CASCADE's singletons live that long.
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return {nullptr,
            std::string("cannot load Open CASCADE's side of matvisu: ") + dlerror()};
  using Entry = const OcctModule *(*)(int);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "matvisu_occt_module"));
  const OcctModule *module = entry ? entry(kOcctModuleVersion) : nullptr;
  if (!module)
    return {nullptr, file + " is not the one this matvisu was built with"};
  return {module, ""};
}

} // namespace

const OcctModule *OpenOcctModule(std::string &error) {
  static const Opened opened = Open();
  if (!opened.module)
    error = opened.error;
  return opened.module;
}

} // namespace matvisu
