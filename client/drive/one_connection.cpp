// The one-connection driver: the session's waits, done over the socket classes.
#include "client/drive/one_connection.h"

#include "net/socket_exception.h"

SessionEnd OneConnectionDriver::run() {
  session_.start();
  for (;;) {
    switch (session_.wants()) {
      case Session::Wants::line:
        do_read_line();
        break;
      case Session::Wants::send:
        do_send();
        break;
      case Session::Wants::data:
        if (!holding_) {
          peers_.stop_signals.hold();
          holding_ = true;
        }
        do_receive();
        do_send_replies();
        do_after_answer_event();
        break;
      case Session::Wants::nothing:
        return session_.end();
    }
  }
}

void OneConnectionDriver::do_read_line() {
  session_.take_before_wait();
  if (session_.wants() != Session::Wants::line) {
    return;
  }
  if (peers_.input.read_line(line_)) {
    session_.take_line();
  } else {
    session_.take_end_of_input();
  }
}

void OneConnectionDriver::do_send() {
  try {
    peers_.server.write(session_.to_send());
  } catch (const SocketTimeout& timeout) {
    session_.take_time_out(timeout.description());
    return;
  } catch (const SocketException&) {
    // Nothing is printed: the read that follows reports a connection that has gone.
  }
  session_.take_sent();
  chunk_.clear();
}

// Telnet's replies go out as they come, beside the command. One that cannot go out is a lost
// connection, as in a run of many targets: a server left without its reply may wait for ever.
void OneConnectionDriver::do_send_replies() {
  if (session_.replies().empty()) {
    return;
  }
  try {
    peers_.server.write(session_.replies());
    session_.take_replies_sent();
  } catch (const SocketTimeout& timeout) {
    session_.take_time_out(timeout.description());
  } catch (const SocketException& failure) {
    session_.take_connection_lost(failure.description());
  }
}

// Takes the next chunk; when none has arrived, writes out what came before and waits for one.
void OneConnectionDriver::do_receive() {
  try {
    // Right after a write-out there is nothing to write before waiting, so the wait comes first
    // and saves a receive that would find nothing.
    if (session_.needs_write_out() && peers_.server.read_arrived(chunk_)) {
      session_.take_chunk(chunk_);
      return;
    }
    session_.take_before_wait();
    do_wait_and_receive();
  } catch (const SocketTimeout& timeout) {
    session_.take_time_out(timeout.description());
  } catch (const SocketException& failure) {
    session_.take_connection_lost(failure.description());
  }
}

void OneConnectionDriver::do_wait_and_receive() {
  for (;;) {
    // A signal taken while the session wrote is seen here; one that comes from now on ends the
    // wait.
    if (const int signal = peers_.stop_signals.held(); signal != 0) {
      session_.take_stop(signal);
      return;
    }
    if (peers_.server.wait_for_data() == net::Waited::interrupted) {
      continue;
    }
    if (peers_.server.read_arrived(chunk_)) {
      session_.take_chunk(chunk_);
      return;
    }
  }
}

// A signal held while the answer was awaited cuts it short; one taken as it ended ends the run.
void OneConnectionDriver::do_after_answer_event() {
  if (session_.wants() == Session::Wants::data) {
    if (const int signal = peers_.stop_signals.held(); signal != 0) {
      session_.take_stop(signal);
    }
  }
  if (session_.wants() != Session::Wants::data) {
    holding_ = false;
    if (const int signal = peers_.stop_signals.release(); signal != 0) {
      session_.take_stop(signal);
    }
  }
}
