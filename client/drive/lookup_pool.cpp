// Name lookups on threads of their own.
#include "client/drive/lookup_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "net/wakeup.h"

// What the loop and the threads share; a thread still looking up when the pool is gone keeps it.
struct LookupPool::Shared {
  struct Question {
    std::size_t token;
    std::string name;
    net::Family family;
  };

  Shared(LookUp function, std::size_t most) : look_up(std::move(function)), most_threads(most) {}

  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++idle;
      asked.wait(lock, [this] { return closed || !questions.empty(); });
      --idle;
      if (closed) {
        return;
      }
      Question question = std::move(questions.front());
      questions.pop_front();
      lock.unlock();
      Answer answer{question.token, look_up(question.name, question.family)};
      lock.lock();
      if (closed) {
        return;
      }
      answers.push_back(std::move(answer));
      wakeup.wake();
    }
  }

  const LookUp look_up;
  const std::size_t most_threads;
  const net::Wakeup wakeup;
  std::mutex mutex;
  std::condition_variable asked;
  std::deque<Question> questions;
  std::vector<Answer> answers;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool closed = false;
};

LookupPool::LookupPool(LookUp look_up, std::size_t most_threads)
    : shared_(std::make_shared<Shared>(std::move(look_up), most_threads == 0 ? 1 : most_threads)) {}

LookupPool::~LookupPool() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->asked.notify_all();
}

bool LookupPool::valid() const {
  return shared_->wakeup.valid();
}

SOCKET LookupPool::handle() const {
  return shared_->wakeup.handle();
}

void LookupPool::ask(std::size_t token, const std::string& name, net::Family family) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->questions.push_back({token, name, family});
  // Threads are made as lookups wait for one, up to the bound; each stays for later lookups.
  // The loop's thread holds its stop signals blocked while it runs, and a new thread starts with
  // the same, so a signal always comes to the loop.
  if (shared_->idle < shared_->questions.size() && shared_->threads < shared_->most_threads) {
    ++shared_->threads;
    std::thread([shared = shared_] { shared->serve(); }).detach();
  }
  shared_->asked.notify_one();
}

void LookupPool::take(std::vector<Answer>& answers) {
  answers.clear();
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->wakeup.drain();
  answers.swap(shared_->answers);
}
