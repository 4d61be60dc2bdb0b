// Shared opening of output files on each system.
#include "client/output/shared_file.h"

#ifdef _WIN32
#include <share.h>
#endif

std::FILE* open_shared_for_output(const char* name) {
#ifdef _WIN32
  return _fsopen(name, "w", _SH_DENYNO);
#else
  return std::fopen(name, "w");
#endif
}
