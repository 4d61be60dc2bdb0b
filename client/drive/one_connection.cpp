// The one-connection driver: its waits, done over the socket classes.
#include "client/drive/one_connection.h"

#include <algorithm>
#include <csignal>

#include "client/drive/failure_texts.h"
#include "net/socket_exception.h"

SessionEnd OneConnectionDriver::run() {
  SessionPause pause = step_.start();
  for (;;) {
    switch (pause) {
      case SessionPause::line:
        flood_.calm();
        pause = after_answer(false);
        if (pause == SessionPause::line) {
          pause = next_line();
        }
        break;
      case SessionPause::receive:
      case SessionPause::wait:
        pause = await_data(pause);
        break;
      case SessionPause::secret:
        pause = read_secret();
        break;
      case SessionPause::send:  // its sends wait in the send itself
        flood_.calm();
        pause = step_.go_on_sending();
        break;
      case SessionPause::ended:
        after_answer(true);
        return session_.end();
    }
  }
}

// Once an answer has ended, a stop signal held as it ended ends the run. Where the next line is
// at hand, or is waited for beside the server, they stay held, with no change of the signal mask
// per command: reading a line at hand and sending it wait for nothing, and a signal that comes
// meanwhile ends the next wait as soon as it begins. Else they act at once again.
SessionPause OneConnectionDriver::after_answer(bool ending) {
  if (!holding_) {
    return SessionPause::line;
  }
  const LineReader& input = peers_.input;
  if (!ending && (input.line_at_hand() || input.input_handle()) &&
      peers_.stop_signals.held() == 0) {
    return SessionPause::line;
  }
  holding_ = false;
  if (const int signal = peers_.stop_signals.release(); signal != 0) {
    return step_.take(SessionEvent::stopped(signal));
  }
  return SessionPause::line;
}

// A line at hand is read at once. Else the server is heard while the line is awaited: what it
// says is shown as it comes, its close ends the run at once, and a stop signal ends it as ever,
// but where the reader takes it as a key of its own. Once the connection has gone there is no
// server to hear, and the line is waited for alone, the signals acting at once.
SessionPause OneConnectionDriver::next_line() {
  LineReader& input = peers_.input;
  const std::optional<SOCKET> handle = input.input_handle();
  if (handle && !input.line_at_hand()) {
    input.take_input();
  }
  if (!handle) {
    return input.line_at_hand() ? step_.read_line() : await_pause();
  }
  if (input.line_at_hand()) {
    return step_.read_line();
  }
  if (step_.connection_gone()) {
    return read_line_alone();
  }
  const SessionPause pause = step_.idle();
  return pause == SessionPause::line ? await_line(*handle) : pause;
}

// Once the connection has gone there is no server to hear: the line is waited for alone, the
// stop signals acting at once, and the next command finds the close.
SessionPause OneConnectionDriver::read_line_alone() {
  const SessionPause pause = after_answer(true);
  return pause == SessionPause::line ? step_.read_line() : pause;
}

SessionPause OneConnectionDriver::await_line(SOCKET handle) {
  LineReader& input = peers_.input;
  hold();
  input.awaiting();
  for (;;) {
    if (const int signal = peers_.stop_signals.held(); signal != 0) {
      if (!input.take_stop(signal)) {
        return step_.take(SessionEvent::stopped(signal));
      }
      peers_.stop_signals.release();
      peers_.stop_signals.hold();
      continue;
    }
    bool input_ready = false;
    const net::Waited waited = wait_for_line(handle, input_ready);
    if (waited == net::Waited::interrupted) {
      continue;
    }
    if (input_ready) {
      input.take_input();
      pass_keys();
      if (input.line_at_hand()) {
        return step_.read_line();
      }
      input.awaiting();  // again, once the keyboard is back from the device
      continue;
    }
    input.before_output();
    const SessionPause pause = step_.receive();
    input.after_output();
    if (pause != SessionPause::line) {
      return pause;
    }
    if (step_.connection_gone()) {
      return read_line_alone();
    }
  }
}

// The pause between rounds of commands is a time limit on a wait for the server, which is heard
// meanwhile as while a line is typed.
SessionPause OneConnectionDriver::await_pause() {
  LineReader& input = peers_.input;
  if (step_.connection_gone()) {
    return read_line_alone();
  }
  if (!input.pause_left()) {
    return step_.read_line();
  }
  SessionPause pause = step_.idle();
  hold();
  while (pause == SessionPause::line) {
    const std::optional<std::chrono::microseconds> left = input.pause_left();
    if (const int signal = peers_.stop_signals.held(); signal != 0) {
      return step_.take(SessionEvent::stopped(signal));
    }
    if (!left || left->count() == 0) {
      return step_.read_line();
    }
    bool input_ready = false;
    net::Waited waited = net::Waited::ready;
    try {
      waited = peers_.server.wait_beside(INVALID_SOCKET, *left, input_ready);
    } catch (const SocketException&) {
    }
    if (waited == net::Waited::ready) {
      pause = step_.receive();
    }
    if (pause == SessionPause::line && step_.connection_gone()) {
      return read_line_alone();  // the rest of the pause is slept out, with nothing to hear
    }
  }
  return pause;
}

net::Waited OneConnectionDriver::wait_for_line(SOCKET handle, bool& input_ready) {
  try {
    return peers_.server.wait_beside(handle, std::nullopt, input_ready);
  } catch (const SocketException&) {
    return net::Waited::ready;  // the receive says what became of the connection
  }
}

// While an answer is awaited the stop signals are held, so that a signal cuts it short with
// what arrived written out and the file closed.
SessionPause OneConnectionDriver::await_data(SessionPause pause) {
  hold();
  if (flood_.flooding()) {
    return receive_in_flood();
  }
  if (const int signal = peers_.stop_signals.held(); signal != 0 && !interrupted_device(signal)) {
    return step_.take(SessionEvent::stopped(signal));
  }
  return pause == SessionPause::receive ? received(step_.receive()) : wait_and_receive();
}

// While the server keeps the socket full no wait comes, and so no signal is taken and no wait
// passes its limit: both are looked for here, and the next wait comes only once a receive finds
// nothing.
SessionPause OneConnectionDriver::receive_in_flood() {
  if (const int signal = peers_.stop_signals.pending();
      signal != 0 && !interrupted_device(signal)) {
    return step_.take(SessionEvent::stopped(signal));
  }
  if (flood_.past(limit_.now())) {
    return step_.take(
        SessionEvent::of(SessionEvent::Kind::time_out, no_end(*limit_.limit).description()));
  }
  return received(step_.receive());
}

// A stop signal while the password is typed cuts the answer short as one while it is awaited.
// The password is wiped once it has gone: it is in no buffer of the client's longer than that.
SessionPause OneConnectionDriver::read_secret() {
  std::string secret;
  const bool typed = peers_.input.read_secret(secret);
  if (const int signal = peers_.stop_signals.held(); signal != 0 && !typed) {
    return step_.take(SessionEvent::stopped(signal));
  }
  const SessionPause pause = step_.secret_typed(secret);
  std::fill(secret.begin(), secret.end(), '\0');
  return pause;
}

// The device's own interrupt goes to it, and the signal is spent; a send that fails is found by
// the receive that follows.
bool OneConnectionDriver::interrupted_device(int signal) {
  if (signal != SIGINT || interrupt_.empty() || !peers_.input.at_terminal()) {
    return false;
  }
  try {
    peers_.server.write(interrupt_);
  } catch (const SocketException&) {
  }
  peers_.stop_signals.release();
  peers_.stop_signals.hold();
  return true;
}

// The keys typed while the keyboard is the device's go to it as they are; the device's echo and
// all else it says come back as its own words, between answers.
void OneConnectionDriver::pass_keys() {
  peers_.input.take_keys(keys_);
  if (keys_.empty()) {
    return;
  }
  try {
    peers_.server.write(keys_);
  } catch (const SocketException&) {
    // The next receive finds the connection gone.
  }
}

void OneConnectionDriver::hold() {
  if (!holding_) {
    peers_.stop_signals.hold();
    holding_ = true;
  }
}

SessionPause OneConnectionDriver::received(SessionPause pause) {
  flood_.found(step_.found_data(), limit_.now());
  return pause;
}

SessionPause OneConnectionDriver::wait_and_receive() {
  try {
    if (peers_.server.wait_for_data() == net::Waited::interrupted) {
      return SessionPause::wait;  // the signal, if it was one to stop at, is seen next
    }
  } catch (const SocketTimeout& timeout) {
    return step_.take(SessionEvent::of(SessionEvent::Kind::time_out, timeout.description()));
  } catch (const SocketException& failure) {
    return step_.take(SessionEvent::of(SessionEvent::Kind::connection_lost, failure.description()));
  }
  return received(step_.receive());
}
