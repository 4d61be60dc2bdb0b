// Looking for what a test needs.
#include "tests/support/installed.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/real_server.h"

// Checks what the system offers by looking for executables, by trying a Python import in a child
// process and by reading one environment variable.
bool program_installed(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0;
  }
  const char* const path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty PATH entries are passed over, where a shell would take the current directory.
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

bool python_module_installed(const std::string& module) {
  // Without the interpreter no child is started.
  return program_installed(system_python) &&
         run_process({system_python, "-c", "import " + module}).status == 0;
}

bool skips_allowed() {
  const char* const no_skips = std::getenv("CMDCON_NO_SKIPS");
  return no_skips == nullptr || *no_skips == '\0';
}
