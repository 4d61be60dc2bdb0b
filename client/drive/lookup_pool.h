// Name lookups off the loop. The system's resolver blocks for as long as its servers take, so a
// few threads of the pool's own do the lookups, and a wakeup that the loop watches says when
// answers are ready. A lookup cannot be cut short: at the end of a run the threads still busy
// are left to finish and throw their answers away.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/platform.h"

class LookupPool {
 public:
  using LookUp = std::function<net::LookedUp(const std::string& name, net::Family family)>;
  struct Answer {
    std::size_t token;  // as asked
    net::LookedUp found;
  };

  // At most `most_threads` lookups at once; `look_up` is called on the pool's threads.
  LookupPool(LookUp look_up, std::size_t most_threads);
  ~LookupPool();
  LookupPool(const LookupPool&) = delete;
  LookupPool& operator=(const LookupPool&) = delete;

  // False when the system would not make the wakeup.
  bool valid() const;
  // Readable while answers wait to be taken.
  SOCKET handle() const;

  void ask(std::size_t token, const std::string& name, net::Family family);
  // Moves the answers that are ready into `answers`, emptied first, in the order they came.
  void take(std::vector<Answer>& answers);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
