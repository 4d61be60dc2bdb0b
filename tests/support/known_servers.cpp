// How each real server is started for a test.
#include "tests/support/known_servers.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/installed.h"
#include "tests/support/socket_io.h"

namespace {

struct Known {
  const char* name;
  const char* package;
  std::function<bool()> installed;
  std::function<std::unique_ptr<RealServer>(const TempDir&)> start;
  bool needs_root = false;  // it cannot run as a normal user
};

// MPD with no music and no sound.
std::unique_ptr<RealServer> start_mpd(const TempDir& dir) {
  // The configuration names this folder, so it must exist before mpd starts. A folder that is
  // already there is no error.
  std::filesystem::create_directory(dir.file("music"));
  return std::make_unique<RealServer>(
      std::vector<std::string>{"mpd", "--no-daemon", "mpd.conf"}, dir.path(), [&](int port, int) {
        // The port is chosen inside RealServer, and again at each new attempt, so the file is
        // written in this callback. Opening it empties it, so a second attempt leaves no old port
        // behind, and the temporary stream is closed before the server is launched.
        std::ofstream(dir.file("mpd.conf"))
            << "music_directory \"" << dir.file("music") << "\"\n"
            << "playlist_directory \"" << dir.path() << "\"\n"
            << "db_file \"" << dir.file("db") << "\"\n"
            << "log_file \"" << dir.file("log") << "\"\n"
            << "bind_to_address \"127.0.0.1\"\nport \"" << port << "\"\n"
            << "zeroconf_enabled \"no\"\n"
            << "audio_output {\n  type \"null\"\n  name \"null\"\n}\n";
      });
}

// Lets the user that a server drops to read the test's folder.
void readable_by_all(const std::string& folder) {
  using std::filesystem::perms;
  std::filesystem::permissions(folder, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
}

// Connects to `port` until the server's first words end with `ending`, at most 50 times.
void wait_for_greeting(int port, const std::string& ending) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = connect_to("127.0.0.1", port);
    std::string greeting;
    char bytes[512];
    while (greeting.find("\r\n") == std::string::npos && wait_readable(fd)) {
      const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
      if (got <= 0) {
        break;
      }
      greeting.append(bytes, static_cast<std::size_t>(got));
    }
    close(fd);
    if (greeting.size() >= ending.size() &&
        greeting.compare(greeting.size() - ending.size(), ending.size(), ending) == 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the server at port " << port << " never greeted with " << ending;
}

// Dovecot with one user, "u" with the password "secret", whose mail box holds two messages; IMAP
// at the first port, POP3 at the second. Mail is kept as nobody, since Dovecot keeps none as
// root.
std::unique_ptr<RealServer> start_dovecot(const TempDir& dir) {
  namespace fs = std::filesystem;
  const std::string mail = dir.file("home/Maildir");
  for (const char* part : {"cur", "new", "tmp"}) {
    fs::create_directories(mail + "/" + part);
  }
  fs::create_directories(dir.file("run"));
  std::ofstream(mail + "/new/1.msg") << "From: a@b\r\nSubject: hi\r\n\r\nHello.\r\n.dot line\r\n";
  std::ofstream(mail + "/new/2.msg") << "Subject: two\r\n\r\nSecond.\r\n";
  // As root its mail user is nobody; as a normal user, that user, and every process of it runs
  // as the user too, with no chroot, which needs root.
  const bool root = geteuid() == 0;
  const uid_t uid = root ? 65534 : getuid();
  const gid_t gid = root ? 65534 : getgid();
  std::ofstream(dir.file("passwd"))
      << "u:{PLAIN}secret:" << uid << ":" << gid << "::" << dir.file("home") << "\n";
  if (root) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.file("home"))) {
      chown(entry.path().c_str(), uid, gid);
    }
    chown(dir.file("home").c_str(), uid, gid);
  }
  std::string unprivileged;
  if (!root) {
    const passwd* user = getpwuid(uid);
    const group* group = getgrgid(gid);
    const std::string name = user != nullptr ? user->pw_name : std::to_string(uid);
    const std::string group_name = group != nullptr ? group->gr_name : std::to_string(gid);
    unprivileged = "default_internal_user = " + name + "\ndefault_internal_group = " + group_name +
                   "\ndefault_login_user = " + name + "\nfirst_valid_uid = " + std::to_string(uid) +
                   "\nfirst_valid_gid = " + std::to_string(gid) +
                   "\nservice anvil {\n  chroot =\n}\nservice imap-login {\n  chroot =\n}\n"
                   "service pop3-login {\n  chroot =\n}\n";
  }
  readable_by_all(dir.path());
  auto server = std::make_unique<RealServer>(
      std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c", dir.file("dovecot.conf")},
      dir.path(), [&](int port, int second_port) {
        std::ofstream(dir.file("dovecot.conf"))
            << unprivileged << "base_dir = " << dir.file("run")
            << "\nstate_dir = " << dir.file("run") << "\nlog_path = " << dir.file("log")
            << "\ninstance_name = cmdcon-test\n"
            << "hostname = localhost\nprotocols = imap pop3\nlisten = 127.0.0.1\nssl = no\n"
            << "disable_plaintext_auth = no\nauth_mechanisms = plain\nauth_failure_delay = 0\n"
            << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir.file("passwd")
            << "\n}\nuserdb {\n  driver = passwd-file\n  args = " << dir.file("passwd")
            << "\n}\nmail_location = maildir:~/Maildir\n"
            << "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = "
            << port << "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n"
            << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = "
            << second_port << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n";
      });
  // Until its authentication process is up, a greeting may come after a line "* OK Waiting
  // for authentication process to respond..": the tests begin once it greets at once.
  if (server->ready()) {
    for (const int port : {server->port(), server->second_port()}) {
      wait_for_greeting(port, "ready.\r\n");
    }
  }
  return server;
}

// tor with no network: its control port alone, which asks for no authentication.
std::unique_ptr<RealServer> start_tor(const TempDir& dir) {
  std::filesystem::create_directory(dir.file("tor"));
  std::filesystem::permissions(dir.file("tor"), std::filesystem::perms::owner_all);
  return std::make_unique<RealServer>(
      std::vector<std::string>{"/usr/sbin/tor", "--ignore-missing-torrc", "-f", dir.file("torrc")},
      dir.path(), [&](int port, int) {
        std::ofstream(dir.file("torrc"))
            << "SocksPort 0\nControlPort 127.0.0.1:" << port << "\nDisableNetwork 1\n"
            << "DataDirectory " << dir.file("tor") << "\nLog notice file " << dir.file("log")
            << "\nRunAsDaemon 0\n";
      });
}

// HAProxy with its stats socket at the first port, one front end at the second, and one back
// end whose server is never checked.
std::unique_ptr<RealServer> start_haproxy(const TempDir& dir) {
  return std::make_unique<RealServer>(
      std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", dir.file("haproxy.cfg")},
      dir.path(), [&](int port, int second_port) {
        std::ofstream(dir.file("haproxy.cfg"))
            << "global\n  stats socket ipv4@127.0.0.1:" << port << " level admin\n"
            << "defaults\n  mode tcp\n  timeout client 10s\n  timeout connect 5s\n"
            << "  timeout server 10s\nfrontend f\n  bind 127.0.0.1:" << second_port
            << "\n  default_backend b\nbackend b\n  server s1 127.0.0.1:1 disabled\n";
      });
}

// vsftpd for anonymous users, reading the test's folder, which the user it drops to for them
// must be able to read.
std::unique_ptr<RealServer> start_vsftpd(const TempDir& dir) {
  std::filesystem::create_directory(dir.file("empty"));
  readable_by_all(dir.path());
  return std::make_unique<RealServer>(
      std::vector<std::string>{"/usr/sbin/vsftpd", dir.file("vsftpd.conf")}, dir.path(),
      [&](int port, int) {
        std::ofstream(dir.file("vsftpd.conf"))
            << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port
            << "\nbackground=NO\nanonymous_enable=YES\nanon_root=" << dir.path()
            << "\nlocal_enable=NO\nwrite_enable=NO\nseccomp_sandbox=NO\n"
            << "run_as_launching_user=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
            << "xferlog_enable=NO\nsecure_chroot_dir=" << dir.file("empty") << "\n";
      });
}

// One of FRR's daemons (zebra, ospfd, bgpd), its vty on telnet at the first port: the host r1,
// the login password "pw-login-7" and the enable password "pw-enable-8". It runs as frr, which
// Debian's package makes, with its files in a folder of the test's that frr owns. `more`: the
// daemon's own arguments.
std::unique_ptr<RealServer> start_frr(const TempDir& dir, const std::string& daemon,
                                      const std::vector<std::string>& more = {}) {
  const std::string folder = dir.file("frr-" + daemon);
  std::filesystem::create_directory(folder);
  readable_by_all(dir.path());
  const std::string config = folder + "/" + daemon + ".conf";
  std::ofstream(config)
      << "hostname r1\npassword pw-login-7\nenable password pw-enable-8\nline vty\n";
  if (const passwd* frr = getpwnam("frr")) {
    for (const std::string& path : {folder, config}) {
      chown(path.c_str(), frr->pw_uid, frr->pw_gid);
    }
  }
  std::vector<std::string> argv{"/usr/lib/frr/" + daemon,
                                "-f",
                                config,
                                "-A",
                                "127.0.0.1",
                                "-P",
                                "{port}",
                                "-i",
                                folder + "/" + daemon + ".pid",
                                "-z",
                                folder + "/zserv.api",
                                "--vty_socket",
                                folder,
                                "-u",
                                "frr",
                                "-g",
                                "frr"};
  argv.insert(argv.end(), more.begin(), more.end());
  return std::make_unique<RealServer>(argv, dir.path());
}

// QEMU with no machine at all: its human monitor alone, on telnet-less TCP.
std::unique_ptr<RealServer> start_qemu(const TempDir& dir) {
  return std::make_unique<RealServer>(
      std::vector<std::string>{"qemu-system-x86_64", "-machine", "none", "-nodefaults", "-display",
                               "none", "-monitor", "tcp:127.0.0.1:{port},server,nowait"},
      dir.path());
}

const std::string uboot_rom = "/usr/lib/u-boot/qemu-x86/u-boot.rom";

// U-Boot as the firmware of an emulated PC, its console on the serial port, a TCP server. Ready
// once it has given up booting (or a key stopped its count-down) and waits at its prompt: a line
// end is sent until the prompt comes, on a connection of its own, which the console then drops.
std::unique_ptr<RealServer> start_uboot(const TempDir& dir) {
  auto server = std::make_unique<RealServer>(
      std::vector<std::string>{"qemu-system-x86_64", "-nodefaults", "-display", "none", "-m", "128",
                               "-bios", uboot_rom, "-serial",
                               "tcp:127.0.0.1:{port},server=on,wait=off"},
      dir.path());
  if (!server->ready()) {
    return server;
  }
  const int console = connect_to("127.0.0.1", server->port());
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (seen.find("=> ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    send_all(console, "\r");
    char bytes[4096];
    while (wait_readable(console, std::chrono::milliseconds(200))) {
      const ssize_t got = ::recv(console, bytes, sizeof bytes, 0);
      if (got <= 0) {
        break;
      }
      seen.append(bytes, static_cast<std::size_t>(got));
    }
  }
  ::close(console);
  return server;
}

const std::vector<Known>& known() {
  static const std::vector<Known> servers = {
      {"mpd", "mpd", [] { return program_installed("mpd"); }, start_mpd},
      {"smtp", "python3-aiosmtpd", [] { return python_module_installed("aiosmtpd"); },
       [](const TempDir&) {
         return std::make_unique<RealServer>(std::vector<std::string>{
             system_python, test_servers_folder() + "/smtp_server.py", "{port}"});
       }},
      {"ftp", "python3-pyftpdlib", [] { return python_module_installed("pyftpdlib"); },
       [](const TempDir& dir) {
         return std::make_unique<RealServer>(
             std::vector<std::string>{system_python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                      "{port}", "-d", dir.path()});
       }},
      {"openocd", "openocd", [] { return program_installed("openocd"); },
       [](const TempDir& dir) {
         return std::make_unique<RealServer>(
             std::vector<std::string>{"openocd", "-c", "adapter driver dummy", "-c",
                                      "transport select jtag", "-c", "gdb_port disabled", "-c",
                                      "tcl_port {port}", "-c", "telnet_port {port2}", "-c",
                                      "bindto 127.0.0.1", "-c", "jtag newtap chip cpu -irlen 4"},
             dir.path());
       }},
      {"memcached", "memcached", [] { return program_installed("memcached"); },
       [](const TempDir&) {
         return std::make_unique<RealServer>(
             std::vector<std::string>{"memcached", "-l", "127.0.0.1", "-p", "{port}", "-U", "0",
                                      "-u", "nobody", "-m", "16"});
       }},
      {"redis", "redis-server", [] { return program_installed("redis-server"); },
       [](const TempDir& dir) {
         return std::make_unique<RealServer>(
             std::vector<std::string>{"redis-server", "--port", "{port}", "--bind", "127.0.0.1",
                                      "--save", "", "--appendonly", "no", "--dir", dir.path()});
       }},
      {"beanstalkd", "beanstalkd", [] { return program_installed("beanstalkd"); },
       [](const TempDir&) {
         return std::make_unique<RealServer>(
             std::vector<std::string>{"beanstalkd", "-l", "127.0.0.1", "-p", "{port}"});
       }},
      {"dovecot", "dovecot-imapd dovecot-pop3d",
       [] {
         return program_installed("/usr/sbin/dovecot") &&
                program_installed("/usr/lib/dovecot/imap") &&
                program_installed("/usr/lib/dovecot/pop3");
       },
       start_dovecot},
      {"tor", "tor", [] { return program_installed("/usr/sbin/tor"); }, start_tor},
      {"haproxy", "haproxy", [] { return program_installed("/usr/sbin/haproxy"); }, start_haproxy},
      {"vsftpd", "vsftpd", [] { return program_installed("/usr/sbin/vsftpd"); }, start_vsftpd},
      // zebra drops its privileges to the user and group it is given, and a normal user cannot
      // set groups, nor be of FRR's vty group but by an administrator's hand.
      {"zebra", "frr", [] { return program_installed("/usr/lib/frr/zebra"); },
       [](const TempDir& dir) { return start_frr(dir, "zebra"); }, true},
      {"ospfd", "frr", [] { return program_installed("/usr/lib/frr/ospfd"); },
       [](const TempDir& dir) { return start_frr(dir, "ospfd"); }, true},
      // No BGP port of its own: the vty is what is tried.
      {"bgpd", "frr", [] { return program_installed("/usr/lib/frr/bgpd"); },
       [](const TempDir& dir) {
         return start_frr(dir, "bgpd", {"-p", "0"});
       },
       true},
      {"qemu", "qemu-system-x86", [] { return program_installed("qemu-system-x86_64"); },
       start_qemu},
      {"uboot", "u-boot-qemu qemu-system-x86",
       [] { return program_installed("qemu-system-x86_64") && std::filesystem::exists(uboot_rom); },
       start_uboot},
  };
  return servers;
}

const Known* find(const std::string& name) {
  for (const Known& server : known()) {
    if (name == server.name) {
      return &server;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> known_server_names() {
  std::vector<std::string> names;
  for (const Known& server : known()) {
    names.emplace_back(server.name);
  }
  return names;
}

std::string package_of(const std::string& name) {
  const Known* const server = find(name);
  return server != nullptr ? server->package : "";
}

bool server_installed(const std::string& name) {
  const Known* const server = find(name);
  // The null test comes first, so that an unknown name never reaches the call.
  return server != nullptr && server->installed();
}

bool server_runs_here(const std::string& name) {
  const Known* const server = find(name);
  return server != nullptr && (!server->needs_root || geteuid() == 0);
}

std::unique_ptr<RealServer> start_known_server(const std::string& name, const TempDir& dir) {
  const Known* const server = find(name);
  return server != nullptr ? server->start(dir) : nullptr;
}
