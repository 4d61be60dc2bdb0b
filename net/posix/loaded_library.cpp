#include "net/loaded_library.h"

#include <dlfcn.h>

namespace net {

bool LoadedLibrary::open(const char* soname, std::string& failure) {
  soname_ = soname;
  // Every call found at once, so that a missing one fails here and not in the middle of a run;
  // kept apart from the program's own names.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* said = dlerror();
    failure = said != nullptr ? said : std::string("cannot open ") + soname;
    return false;
  }
  return true;
}

void* LoadedLibrary::find(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace net
