// How each real server is started for a test.
#include "tests/support/known_servers.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/installed.h"

namespace {

// Keeps one table of the servers that tests can name, each with its package, a check that it is
// installed and a function that starts it. Look-ups by name go through find, so a name that is not
// in the table gives an empty package, false or a null pointer instead of an error. Building the
// table runs no check and starts nothing; that happens when an entry's function is called. The
// start functions give RealServer a command line in which "{port}" and "{port2}" are filled in
// later, except for mpd, which reads its port from a file.
struct Known {
  const char* name;
  const char* package;
  std::function<bool()> installed;
  std::function<std::unique_ptr<RealServer>(const TempDir&)> start;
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

const std::vector<Known>& known() {
  // Built at the first call and never changed after it, so the pointers that find returns stay
  // valid.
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
         // Readiness is judged by "{port}" alone, here the Tcl port; the telnet port on "{port2}"
         // is not waited for.
         return std::make_unique<RealServer>(
             std::vector<std::string>{"openocd", "-c", "adapter driver dummy", "-c",
                                      "transport select jtag", "-c", "gdb_port disabled", "-c",
                                      "tcl_port {port}", "-c", "telnet_port {port2}", "-c",
                                      "bindto 127.0.0.1", "-c", "jtag newtap chip cpu -irlen 4"},
             dir.path());
       }},
      {"memcached", "memcached", [] { return program_installed("memcached"); },
       [](const TempDir&) {
         // UDP is off with -U 0, so the one TCP port is enough. When started as root, memcached
         // wants a user to change to, which -u gives.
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

std::unique_ptr<RealServer> start_known_server(const std::string& name, const TempDir& dir) {
  const Known* const server = find(name);
  return server != nullptr ? server->start(dir) : nullptr;
}
