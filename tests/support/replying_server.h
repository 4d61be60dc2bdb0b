// A server on 127.0.0.1 that answers each command line it reads with fixed bytes, for one client
// after another, each to its end: the same server for a run direct and through the splitting
// proxies. A command it does not know gets nothing; after the reply to `closing` ("*": to any
// command) the server closes the connection.
#pragma once

#include <map>
#include <string>
#include <thread>

class ReplyingServer {
 public:
  // `replies` maps a command, without its line feed, to what is sent for it; `greeting` is sent
  // to each client as it connects.
  explicit ReplyingServer(std::map<std::string, std::string> replies, std::string greeting = "",
                          std::string closing = "");
  ~ReplyingServer();
  ReplyingServer(const ReplyingServer&) = delete;
  ReplyingServer& operator=(const ReplyingServer&) = delete;

  int port() const { return port_; }

 private:
  void serve();
  void answer(int client);

  std::map<std::string, std::string> replies_;
  std::string greeting_;
  std::string closing_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};
