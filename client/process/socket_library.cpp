// Start-up and shut-down of the socket library.
#include "client/process/socket_library.h"

namespace {

// Starts the socket library on construction and balances each successful WSAStartup with one
// WSACleanup, at once if the version is refused, otherwise in the destructor.
constexpr WORD version_1_1 = 0x101;

std::string version_text(WORD version) {
  // The major number is the low byte: 0x0201 reads "1.2".
  return std::to_string(version & 0xff) + "." + std::to_string(version >> 8);
}

}  // namespace

bool granted_version_is_1_1(WORD granted) {
  return granted == version_1_1;
}

std::string start_failure(int result, WORD granted) {
  if (result != 0) {
    return "WSAStartup failed with error " + std::to_string(result);
  }
  if (!granted_version_is_1_1(granted)) {
    return "version " + version_text(granted) + " was granted, not 1.1";
  }
  return {};
}

SocketLibrary::SocketLibrary() {
  WSADATA data{};
  const int result = WSAStartup(version_1_1, &data);
  failure_ = start_failure(result, data.wVersion);
  // Only a start that succeeded may be undone, hence the test of result.
  if (result == 0 && !failure_.empty()) {
    WSACleanup();
  }
  started_ = failure_.empty();
}

SocketLibrary::~SocketLibrary() {
  if (started_) {
    WSACleanup();
  }
}
