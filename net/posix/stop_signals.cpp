// The stop signals on POSIX: caught, and held while an answer is awaited.
#include <csignal>
#include <cstdlib>

#include <signal.h>

#include "net/platform.h"
#include "net/stop_signals.h"

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t held_signal = 0;

void set_disposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Writes to the console and files go on after the handler; only the waits for the server are
  // cut short.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Not held, the signal is raised again with its usual effect, which takes place as soon as the
// handler returns. sigaction and raise are safe in a handler.
void on_stop_signal(int signal) {
  if (holding != 0) {
    held_signal = signal;
    return;
  }
  set_disposition(signal, SIG_DFL);
  std::raise(signal);
}

bool ignored_from_start(int signal) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

namespace net {

void catch_stop_signals() {
  for (const int signal : stop_signals) {
    if (!ignored_from_start(signal)) {
      set_disposition(signal, on_stop_signal);
    }
  }
}

void restore_stop_signals() {
  for (const int signal : stop_signals) {
    if (!ignored_from_start(signal)) {
      set_disposition(signal, SIG_DFL);
    }
  }
}

// Held, a signal is taken only inside a wait for the server, which it ends: the loop never waits
// on with a signal taken just before the wait began.
void hold_stop_signals() {
  held_signal = 0;
  holding = 1;
  deliver_signals_only_in_waits({SIGINT, SIGTERM, SIGHUP});
}

int held_stop_signal() {
  return held_signal;
}

int pending_stop_signal() {
  if (held_signal != 0) {
    return held_signal;
  }
  sigset_t waiting;
  if (sigpending(&waiting) == 0) {
    for (const int signal : stop_signals) {
      if (sigismember(&waiting, signal) == 1) {
        return signal;
      }
    }
  }
  return 0;
}

// One that came since the last wait is taken while still held, and so is given to the caller.
int release_stop_signals() {
  deliver_signals_anywhere();
  holding = 0;
  return held_signal;
}

// A signal still held would only wait, pending, and the process exit with a status in its place:
// it is let through first.
void end_with_signal(int signal) {
  set_disposition(signal, SIG_DFL);
  deliver_signals_anywhere();
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace net
