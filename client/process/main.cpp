// cmdcon: a console client for a remote command server on a TCP port.
#include "client/process/entry.h"

int main(int argc, char** argv) {
  return run_client(argc, argv);
}
