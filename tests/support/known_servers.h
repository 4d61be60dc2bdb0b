// The real servers from Debian that the tests drive, by name: mpd, smtp (aiosmtpd), ftp
// (pyftpdlib), vsftpd, openocd (its dummy adapter; the Tcl port first, the telnet port second),
// memcached, redis, beanstalkd, dovecot (IMAP first, POP3 second), tor (its control port),
// haproxy (its stats socket first), FRR's zebra, ospfd and bgpd (their vty) and qemu (its
// monitor). Each starts on 127.0.0.1 at free ports, configured in a folder of the test's so that
// it looks up no names and keeps nothing beyond the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/installed.h"
#include "tests/support/real_server.h"
#include "tests/support/temp_dir.h"

// The known servers' names.
std::vector<std::string> known_server_names();

// The Debian package that gives the server `name`; empty for a name that is not known.
std::string package_of(const std::string& name);

// True when the server `name` can be started here.
bool server_installed(const std::string& name);

// True unless the server `name` needs root and the tests run as a normal user.
bool server_runs_here(const std::string& name);

// Starts the server `name`, its files in `dir`, which must outlive it.
std::unique_ptr<RealServer> start_known_server(const std::string& name, const TempDir& dir);

// In a test's body: skips the test, or fails it where skips are not allowed, when the server
// `name` is not installed, or needs root that the tests do not have.
#define REQUIRE_SERVER(name)                                   \
  REQUIRE_INSTALLED(server_installed(name), package_of(name)); \
  REQUIRE_ROOT(server_runs_here(name), std::string(name) + " (" + package_of(name) + ")")

// In a test's body: starts the server `name` in `dir` as `server`, when it is installed (see
// REQUIRE_SERVER), and ends the test unless it listens.
#define START_SERVER(server, name, dir)                                     \
  REQUIRE_SERVER(name);                                                     \
  const std::unique_ptr<RealServer> server = start_known_server(name, dir); \
  ASSERT_TRUE(server->ready())
