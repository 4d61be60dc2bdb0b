// The one-connection driver: its waits, done over the socket classes.
#include "client/drive/one_connection.h"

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
          pause = step_.read_line();
        }
        break;
      case SessionPause::receive:
      case SessionPause::wait:
        pause = await_data(pause);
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

// Once an answer has ended, stop signals act at once again; one held as it ended ends the run.
// Where the next line is already at hand they stay held, with no change of the signal mask per
// command: reading that line and sending it wait for nothing, and a signal that comes meanwhile
// ends the wait for its answer as soon as it begins.
SessionPause OneConnectionDriver::after_answer(bool ending) {
  if (!holding_) {
    return SessionPause::line;
  }
  if (!ending && peers_.input.line_at_hand() && peers_.stop_signals.held() == 0) {
    return SessionPause::line;
  }
  holding_ = false;
  if (const int signal = peers_.stop_signals.release(); signal != 0) {
    return step_.take(SessionEvent::stopped(signal));
  }
  return SessionPause::line;
}

// While an answer is awaited the stop signals are held, so that a signal cuts it short with
// what arrived written out and the file closed.
SessionPause OneConnectionDriver::await_data(SessionPause pause) {
  if (!holding_) {
    peers_.stop_signals.hold();
    holding_ = true;
  }
  if (flood_.flooding()) {
    return receive_in_flood();
  }
  if (const int signal = peers_.stop_signals.held(); signal != 0) {
    return step_.take(SessionEvent::stopped(signal));
  }
  return pause == SessionPause::receive ? received(step_.receive()) : wait_and_receive();
}

// While the server keeps the socket full no wait comes, and so no signal is taken and no wait
// passes its limit: both are looked for here, and the next wait comes only once a receive finds
// nothing.
SessionPause OneConnectionDriver::receive_in_flood() {
  if (const int signal = peers_.stop_signals.pending(); signal != 0) {
    return step_.take(SessionEvent::stopped(signal));
  }
  if (flood_.past(limit_.now())) {
    return step_.take(
        SessionEvent::of(SessionEvent::Kind::time_out, no_end(*limit_.limit).description()));
  }
  return received(step_.receive());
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
