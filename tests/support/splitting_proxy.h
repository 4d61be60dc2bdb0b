// A proxy on 127.0.0.1 in front of a server, for tests that the client's output does not depend
// on how the network cuts the server's bytes. What the client sends goes on as it came; what the
// server sends reaches the client in pieces of one byte, or of random sizes from a seed, each
// taken out of the client's socket before the next is sent, so that each is a receive of its
// own. Clients are served one after another, each to its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

class SplittingProxy {
 public:
  enum class Cut { bytes, random };

  // Pieces of random sizes come from `seed`; bytes need none.
  SplittingProxy(int server_port, Cut cut, std::uint32_t seed = 0);
  ~SplittingProxy();
  SplittingProxy(const SplittingProxy&) = delete;
  SplittingProxy& operator=(const SplittingProxy&) = delete;

  int port() const { return port_; }

 private:
  void serve();
  void relay(int client, int server);
  bool pass_on(int client, const char* bytes, std::size_t size);

  int server_port_;
  Cut cut_;
  std::mt19937 random_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};  // written to end the proxy's waits
  std::thread thread_;
};
