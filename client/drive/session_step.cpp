// Carrying out what a session asks, in order, up to the next wait.
#include "client/drive/session_step.h"

#include <utility>

#include "client/drive/failure_texts.h"
#include "net/socket.h"
#include "net/socket_exception.h"

namespace {

using Effect = SessionEffect::Kind;
using Kind = SessionEvent::Kind;

}  // namespace

SessionPause SessionStep::start() {
  return run(SessionEvent::of(Kind::start));
}

SessionPause SessionStep::read_line() {
  if (!input_.read_line(line_)) {
    return run(SessionEvent::of(Kind::end_of_input));
  }
  SessionEvent event = SessionEvent::of(Kind::line, input_.passed_key());
  event.detail = input_.held_by_device();
  return run(event);
}

SessionPause SessionStep::idle() {
  return run(SessionEvent::of(Kind::idle));
}

SessionPause SessionStep::secret_typed(std::string_view secret) {
  return run(SessionEvent::of(Kind::secret, secret));
}

SessionPause SessionStep::receive() {
  found_data_ = false;
  if (std::exchange(closed_before_send_, false)) {
    return run(failure_event(Kind::connection_failed, "Could not read from socket."));
  }
  try {
    found_data_ = server_.read_arrived(chunk_);
    return run(SessionEvent::of(found_data_ ? Kind::chunk : Kind::nothing_arrived, chunk_));
  } catch (const SocketTimeout& timeout) {
    return run(failure_event(Kind::time_out, timeout.description()));
  } catch (const ConnectionFailed& failure) {
    gone_ = true;
    SessionEvent event = failure_event(Kind::connection_failed, failure.description());
    detail_ = failure.error() != 0 ? receive_status_line(failure.error()) : std::string();
    event.detail = detail_;
    return run(event);
  } catch (const SocketException& failure) {
    gone_ = true;
    return run(failure_event(Kind::connection_lost, failure.description()));
  }
}

SessionPause SessionStep::take(const SessionEvent& event) {
  return run(event.text.empty() ? event : failure_event(event.kind, std::string(event.text)));
}

SessionPause SessionStep::run(SessionEvent event) {
  // Each turn either waits or makes progress: a send is answered once, a failed output is failed
  // once, so the turns are few.
  for (;;) {
    const SessionActions& actions = session_.take(event);
    if (!carry_out(actions, event)) {
      continue;
    }
    switch (actions.next) {
      case SessionNext::read_line:
        return SessionPause::line;
      case SessionNext::receive:
        return SessionPause::receive;
      case SessionNext::wait_for_data:
        return SessionPause::wait;
      case SessionNext::read_secret:
        return SessionPause::secret;
      case SessionNext::end:
        return SessionPause::ended;
      case SessionNext::send:
        closed_before_send_ = actions.ends_with_close && server_.closed_already();
        if (closed_before_send_) {
          event = SessionEvent::of(Kind::sent);  // as a send that fails: the receive says why
          break;
        }
        if (in_steps_) {
          in_steps_sending_.assign(actions.to_send);
          sent_ = 0;
          return go_on_sending();
        }
        event = send(actions.to_send);
        break;
    }
  }
}

SessionPause SessionStep::go_on_sending() {
  try {
    do {
      const std::size_t taken =
          server_.write_now(std::string_view(in_steps_sending_).substr(sent_));
      if (taken == 0 && !in_steps_sending_.empty()) {
        return SessionPause::send;
      }
      sent_ += taken;
    } while (sent_ < in_steps_sending_.size());
  } catch (const SocketException&) {
    // Taken as done, as a send that fails at once is.
  }
  sent_ = in_steps_sending_.size();
  chunk_.clear();
  return run(SessionEvent::of(Kind::sent));
}

// A send that fails is taken as done: the receive that follows reports the connection that has
// gone.
SessionEvent SessionStep::send(std::string_view bytes) {
  try {
    server_.write(bytes);
  } catch (const SocketTimeout& timeout) {
    return failure_event(Kind::time_out, timeout.description());
  } catch (const SocketException&) {
  }
  chunk_.clear();
  return SessionEvent::of(Kind::sent);
}

SessionEvent SessionStep::failure_event(SessionEvent::Kind kind, std::string message) {
  message_ = std::move(message);
  return SessionEvent::of(kind, message_);
}

// Carries out the effects in order. At the first that fails, the rest are left, and `failure`
// becomes the event that says so.
bool SessionStep::carry_out(const SessionActions& actions, SessionEvent& failure) {
  for (std::size_t index = 0; index < actions.effects.size(); ++index) {
    const SessionEffect& effect = actions.effects[index];
    if (!put(effect)) {
      unwritten_ = out_.unwritten();
      failure = SessionEvent::file_failure(index, unwritten_);
      return false;
    }
    if (effect.kind == Effect::send_replies && !replies_sent(effect.text, failure)) {
      return false;
    }
    if (effect_row(effect.kind).reaches_console && !console_ok(failure)) {
      return false;
    }
  }
  return true;
}

// Carries out one effect; false when the redirect file failed at it.
bool SessionStep::put(const SessionEffect& effect) {
  if (effect.kind == Effect::remember) {
    input_.remember(std::string(effect.text));
    return true;
  }
  const EffectRow& row = effect_row(effect.kind);
  return row.carry == nullptr || row.carry(out_, effect);
}

// The console's failure is said once: from then on the session ends what it was doing, and
// what it still shows goes nowhere.
bool SessionStep::console_ok(SessionEvent& failure) {
  if (console_failed_ || !out_.console_failed()) {
    return true;
  }
  console_failed_ = true;
  failure = SessionEvent::of(Kind::console_failed);
  return false;
}

// Telnet's replies go out as they come, beside the command. One that cannot go out is a lost
// connection: a server left without its reply may wait for ever.
bool SessionStep::replies_sent(std::string_view replies, SessionEvent& failure) {
  try {
    server_.write(replies);
    return true;
  } catch (const SocketTimeout& timeout) {
    failure = failure_event(Kind::time_out, timeout.description());
  } catch (const SocketException& lost) {
    failure = failure_event(Kind::connection_lost, lost.description());
  }
  return false;
}
