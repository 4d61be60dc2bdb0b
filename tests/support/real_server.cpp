// Starting and stopping a real server for a test.
#include "tests/support/real_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/socket_io.h"

namespace {

// A port of 127.0.0.1 that nothing holds at the moment. (Another program may take it before the
// server does; each test's server has ports of its own.)
int free_port() {
  const int fd = listen_on("127.0.0.1", 1);
  const int port = local_port(fd);
  close(fd);
  return port;
}

bool takes_connections(int port) {
  try {
    close(connect_to("127.0.0.1", port));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string read_all(std::FILE* file) {
  std::string text;
  if (file) {
    std::rewind(file);
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
      text.append(block, got);
    }
  }
  return text;
}

void replace_all(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string test_servers_folder() {
  return CMDCON_TEST_SERVERS;
}

RealServer::RealServer(std::vector<std::string> argv, const std::string& directory,
                       const Prepare& prepare) {
  // A server that ends before it listens has most likely lost its port to another program, so it
  // is started again at new ports a few times before the test fails.
  std::string errors;
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (start(argv, directory, prepare, errors)) {
      case Start::listening:
        ready_ = true;
        return;
      case Start::timed_out:
        ADD_FAILURE() << argv[0] << " did not listen on port " << ports_[0]
                      << " within the time-out";
        return;
      case Start::ended:
        break;
    }
  }
  ADD_FAILURE() << errors;
}

RealServer::Start RealServer::start(std::vector<std::string> argv, const std::string& directory,
                                    const Prepare& prepare, std::string& errors) {
  ports_[0] = free_port();
  ports_[1] = free_port();
  if (prepare) {
    prepare(ports_[0], ports_[1]);
  }
  for (std::string& argument : argv) {
    replace_all(argument, "{port2}", std::to_string(ports_[1]));
    replace_all(argument, "{port}", std::to_string(ports_[0]));
  }
  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::FILE* const error_file = std::tmpfile();
  ChildProcess::Setup setup;
  setup.stdio = {null_device, null_device, error_file ? fileno(error_file) : null_device};
  setup.directory = directory;
  setup.dies_with_parent = true;
  child_ = std::make_unique<ChildProcess>(argv, setup);
  close(null_device);
  Start outcome = Start::timed_out;
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto status = child_->wait_for_exit(std::chrono::milliseconds(0))) {
      errors = argv[0] + " ended with status " + std::to_string(*status) +
               (*status == 127 ? " (is it installed? .ci/run installs it)" : "") + "\n" +
               read_all(error_file);
      outcome = Start::ended;
      break;
    }
    // Another test's listener may have taken the port meanwhile, and answer for a server that
    // is still starting (and will end, finding its port taken).
    if (takes_connections(ports_[0]) && listens_in(child_->pid(), ports_[0])) {
      outcome = Start::listening;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (error_file) {
    std::fclose(error_file);
  }
  return outcome;
}

RealServer::~RealServer() {
  if (!child_->wait_for_exit(std::chrono::milliseconds(0))) {
    child_->signal(SIGTERM);
    if (!child_->wait_for_exit(std::chrono::seconds(5))) {
      child_->signal(SIGKILL);
    }
  }
}
