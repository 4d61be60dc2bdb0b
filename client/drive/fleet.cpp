// Many targets at once from one thread.
#include "client/drive/fleet.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "client/drive/failure_texts.h"
#include "client/drive/socket_connection.h"
#include "client/terminal/command_list_reader.h"
#include "net/client_socket.h"
#include "net/socket_exception.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();
// A target's receives in one turn of the loop: 64 KiB or so of an answer.
constexpr int receives_a_turn = 128;

// A connection's own lines, a receive error's status line and what TLS said, as failure lines
// of its target, which name it.
Diagnose diagnose_into(TargetOutputs& outputs) {
  return [&outputs](const std::string& line) { outputs.report(line); };
}

}  // namespace

// One target while it is open: connecting, pausing before it tries again, or running its session.
struct Fleet::Running {
  enum class Phase { connecting, handshaking, pausing, running };

  std::size_t index = 0;
  Reach reach;
  std::optional<ConnectPolicy> policy;
  const Target* place = nullptr;  // of the attempt in hand
  Phase phase = Phase::connecting;
  std::optional<TimeLimit> attempt_limit;  // what ends the attempt in hand
  std::string failure;                     // when no connection was made
  bool timed_out = false;
  bool stopped = false;  // a stop signal came before it was connected

  std::unique_ptr<ClientSocket> socket;  // while connecting
  std::unique_ptr<net::TlsStream> tls;   // while its handshake goes on
  std::unique_ptr<Connection> connection;
  SOCKET handle = INVALID_SOCKET;
  std::unique_ptr<TargetOutputs> outputs;
  std::unique_ptr<CommandListReader> reader;
  std::string line, target, chunk;
  std::unique_ptr<Session> session;
  std::unique_ptr<SessionStep> step;
};

Fleet::Fleet(const FleetRules& rules, const std::vector<FleetTarget>& targets, Console& out,
             StopSignals& stop_signals, Done done, Progress progress)
    : rules_(rules),
      targets_(targets),
      out_(out),
      stop_signals_(stop_signals),
      done_(std::move(done)),
      progress_(std::move(progress)),
      poller_(net::make_poller()) {}

Fleet::~Fleet() = default;

int Fleet::run() {
  stop_signals_.hold();
  std::vector<net::Poller::Ready> ready;
  std::vector<std::size_t> due;
  while (next_ < targets_.size() || open_ > 0) {
    while (open_ < rules_.parallel && next_ < targets_.size() && !stopping()) {
      start_next();
    }
    out_.write_out();
    if (open_ == 0 && !stopping()) {
      continue;  // the targets that finished at once make room for more
    }
    progress_(finished_, open_);
    poller_->wait(deadlines_.until_soonest(Clock::now()), ready);
    if (const int signal = stop_signals_.held(); signal != 0) {
      stop_all(signal);
      return signal;
    }
    for (const net::Poller::Ready& one : ready) {
      const std::size_t slot = one.token;
      if (stopping()) {
        break;
      }
      if (slot < slots_.size() && slots_[slot] != nullptr) {
        advance(slot);
      }
    }
    if (stopping()) {
      continue;  // the next wait takes the signal
    }
    deadlines_.take_due(Clock::now(), due);
    for (const std::size_t slot : due) {
      on_timer(slot);
    }
  }
  out_.write_out();
  return stop_signals_.release();
}

void Fleet::start_next() {
  std::size_t slot;
  if (free_slots_.empty()) {
    slot = slots_.size();
    slots_.emplace_back();
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
  }
  const FleetTarget& target = targets_[next_];
  auto running = std::make_unique<Running>();
  Running& r = *running;
  slots_[slot] = std::move(running);
  r.index = next_++;
  ++open_;
  r.reach = rules_.reach;
  r.reach.host = target.host;
  r.reach.port = target.port;
  std::unique_ptr<TargetFile> file;
  int file_error = 0;
  if (rules_.output == FleetOutput::files || rules_.output == FleetOutput::json_files) {
    // JSON Lines are bytes on every system, as on standard output.
    std::FILE* made =
        rules_.folder->make(target.file_name, rules_.output == FleetOutput::json_files, file_error);
    file = std::make_unique<TargetFile>(made, file_error);
  }
  r.outputs = std::make_unique<TargetOutputs>(rules_.output, out_, target.shown, std::move(file));
  if (file_error != 0) {
    connect_failed(slot,
                   "cmdcon: cannot open " + rules_.folder->path_of(target.file_name) + ": " +
                       std::strerror(file_error),
                   false);
    return;
  }
  std::string lookup_failure;
  std::vector<Target> places = places_to_try(r.reach, resolver_, lookup_failure);
  r.policy.emplace(r.reach, std::move(places), lookup_failure, Clock::now());
  begin_attempt(slot);
}

// Begins the next attempt at a connection, or the pause before the next round, as the policy
// says; or the target has failed.
void Fleet::begin_attempt(std::size_t slot) {
  Running& r = *slots_[slot];
  ConnectPolicy& policy = *r.policy;
  for (;;) {
    const auto now = Clock::now();
    const ConnectPolicy::Next next = policy.next(now);
    switch (next.kind) {
      case ConnectPolicy::Next::Kind::attempt:
        r.place = next.place;
        if (start_connecting(slot)) {
          r.attempt_limit = rules_.dial.connect_limit ? rules_.dial.connect_limit : next.bound;
          set_deadline(slot, r.attempt_limit ? now + r.attempt_limit->span : never);
          return;
        }
        break;
      case ConnectPolicy::Next::Kind::pause:
        r.phase = Running::Phase::pausing;
        set_deadline(slot, now + next.pause);
        return;
      case ConnectPolicy::Next::Kind::give_up:
        connect_failed(slot, "Exception was caught:" + policy.failure(), policy.last_timed_out());
        return;
    }
  }
}

// A connection to the place in hand, begun in the background; false, with the policy told why,
// when it failed at once.
bool Fleet::start_connecting(std::size_t slot) {
  Running& r = *slots_[slot];
  const std::optional<net::Address> address = address_of(*r.place);
  if (!address) {
    r.policy->refused(ConnectFailed(0));
    return false;
  }
  try {
    r.socket = std::make_unique<ClientSocket>(*address, r.reach.port, ClientSocket::InBackground{});
  } catch (const ConnectFailed& failed) {
    r.policy->refused(failed);
    return false;
  } catch (const SocketException& failed) {
    r.policy->failed(failed);
    return false;
  }
  r.handle = r.socket->native_handle();
  r.phase = Running::Phase::connecting;
  watch(slot, false);
  return true;
}

void Fleet::connect_failed(std::size_t slot, const std::string& message, bool timed_out) {
  Running& r = *slots_[slot];
  r.outputs->failure(message, timed_out);
  if (r.policy) {
    // TLS's own lines were said as they came.
    for (const ConnectPolicy::Reason& reason : r.policy->reasons()) {
      if (!reason.tls) {
        r.outputs->reason(reason.line);
      }
    }
  }
  r.timed_out = timed_out;
  r.failure = message;
  finish(slot);
}

void Fleet::watch(std::size_t slot, bool for_read) {
  Running& r = *slots_[slot];
  poller_->watch(r.handle, for_read ? net::Poller::readable : net::Poller::connecting, slot);
}

void Fleet::set_deadline(std::size_t slot, Clock::time_point when) {
  if (when == never) {
    deadlines_.clear(slot);
  } else {
    deadlines_.set(slot, when);
  }
}

void Fleet::advance(std::size_t slot) {
  Running& r = *slots_[slot];
  switch (r.phase) {
    case Running::Phase::running:
      carry_on(slot, r.step->receive());
      return;
    case Running::Phase::handshaking:
      shake(slot);
      return;
    case Running::Phase::pausing:
      return;
    case Running::Phase::connecting:
      break;
  }
  try {
    if (!r.socket->connected()) {
      return;
    }
  } catch (const ConnectFailed& failed) {
    r.policy->refused(failed);
    attempt_failed(slot);
    return;
  }
  if (rules_.dial.tls == nullptr) {
    start_session(slot, connection_over(std::move(r.socket), *r.place, rules_.dial,
                                        diagnose_into(*r.outputs)));
    return;
  }
  r.tls = tls_stream_over(*r.socket, *r.place, rules_.dial);
  r.phase = Running::Phase::handshaking;
  shake(slot);
}

// One step of the TLS handshake, in the loop like every other wait: a stalled server holds up
// only its own target, and a stop signal is taken at the loop's next wait. Each wait for the
// server lasts at most the handshake's limit, as in a single run.
void Fleet::shake(std::size_t slot) {
  Running& r = *slots_[slot];
  const net::TlsStream::Shaken step = r.tls->handshake_step();
  const auto& limit = handshake_limit(rules_.dial);
  switch (step) {
    case net::TlsStream::Shaken::done:
      start_session(
          slot, std::make_unique<TlsConnection>(std::move(r.socket), std::move(r.tls),
                                                rules_.dial.wait_limit, diagnose_into(*r.outputs)));
      return;
    case net::TlsStream::Shaken::wants_read:
    case net::TlsStream::Shaken::wants_write:
      poller_->watch(r.handle,
                     step == net::TlsStream::Shaken::wants_read ? net::Poller::readable
                                                                : net::Poller::writable,
                     slot);
      set_deadline(slot, limit ? Clock::now() + limit->span : never);
      return;
    case net::TlsStream::Shaken::failed:
    case net::TlsStream::Shaken::timed_out:
      break;
  }
  const ConnectFailed failed = ConnectFailed::tls(r.tls->failure());
  r.outputs->report(tls_failure_line(failed.tls_reason()));
  r.policy->refused(failed);
  attempt_failed(slot);
}

void Fleet::start_session(std::size_t slot, std::unique_ptr<Connection> connection) {
  Running& r = *slots_[slot];
  r.connection = std::move(connection);
  r.phase = Running::Phase::running;
  set_deadline(slot, never);
  r.reader = std::make_unique<CommandListReader>(
      std::vector<std::string_view>(rules_.commands.begin(), rules_.commands.end()));
  r.session =
      std::make_unique<Session>(rules_.session, SessionWorkspace{r.line, r.target}, actions_);
  r.step = std::make_unique<SessionStep>(*r.session, *r.outputs, *r.connection, *r.reader, r.line,
                                         r.chunk);
  carry_on(slot, r.step->start());
}

void Fleet::attempt_failed(std::size_t slot) {
  Running& r = *slots_[slot];
  poller_->forget(r.handle);
  r.handle = INVALID_SOCKET;
  r.tls.reset();
  r.socket.reset();
  begin_attempt(slot);
}

// Runs the session until it waits for the server or ends, or a stop signal has come: from then
// on nothing more is read or sent. A target whose data keeps coming has its turn's worth of
// receives, and the rest waits in its socket for its next turn, so that it cannot hold up the
// others; the wait for the server starts again, since the server did answer.
void Fleet::carry_on(std::size_t slot, SessionPause pause) {
  Running& r = *slots_[slot];
  if (stopping()) {
    return;
  }
  for (int receives = 0;;) {
    switch (pause) {
      case SessionPause::line:
        if (stopping()) {
          return;
        }
        pause = r.step->read_line();
        break;
      case SessionPause::receive:
        if (++receives > receives_a_turn) {
          pause = SessionPause::wait;
          break;
        }
        pause = r.step->receive();
        break;
      case SessionPause::wait:
        watch(slot, true);
        set_deadline(slot,
                     rules_.dial.wait_limit ? Clock::now() + rules_.dial.wait_limit->span : never);
        return;
      case SessionPause::ended:
        finish(slot);
        return;
    }
  }
}

void Fleet::on_timer(std::size_t slot) {
  Running& r = *slots_[slot];
  switch (r.phase) {
    case Running::Phase::running: {
      // What arrived while the loop was busy elsewhere, writing out a standard output that its
      // reader held up, came in time: the wait was the loop's, not the server's.
      const SessionPause pause = r.step->receive();
      if (pause != SessionPause::wait) {
        carry_on(slot, pause);
        return;
      }
      carry_on(slot,
               r.step->take(SessionEvent::of(SessionEvent::Kind::time_out,
                                             no_answer(*rules_.dial.wait_limit).description())));
      return;
    }
    case Running::Phase::connecting:
      r.policy->timed_out(not_connected(*r.attempt_limit).description());
      attempt_failed(slot);
      return;
    case Running::Phase::handshaking:
      r.policy->timed_out(handshake_timed_out(rules_.dial).description());
      attempt_failed(slot);
      return;
    case Running::Phase::pausing:
      begin_attempt(slot);
      return;
  }
}

void Fleet::finish(std::size_t slot) {
  std::unique_ptr<Running> running = std::move(slots_[slot]);
  Running& r = *running;
  r.outputs->finish();
  deadlines_.clear(slot);
  if (r.handle != INVALID_SOCKET) {
    poller_->forget(r.handle);
  }
  TargetEnd end;
  if (r.session && r.outputs->file_failure() != 0) {
    // The file's failure ends the session as a console's would; it is said, and counted failed.
    r.outputs->report("cmdcon: cannot write " +
                      rules_.folder->path_of(targets_[r.index].file_name) + ": " +
                      std::strerror(r.outputs->file_failure()));
  }
  if (r.session) {
    end.end = r.session->end();
    end.error_answer = r.session->had_error_answer();
    end.failure = r.outputs->last_failure();
  } else {
    end.end = r.stopped     ? SessionEnd::stopped
              : r.timed_out ? SessionEnd::timed_out
                            : SessionEnd::connection_lost;
    end.failure = r.failure;
  }
  r.step.reset();
  r.connection.reset();
  r.tls.reset();
  r.socket.reset();
  free_slots_.push_back(slot);
  --open_;
  ++finished_;
  done_(r.index, end);
}

bool Fleet::stopping() const {
  return stop_signals_.pending() != 0;
}

// Every open target ends with the signal: a session cuts its answer short with what arrived, and
// one still connecting or waiting to try again says that it stopped.
void Fleet::stop_all(int signal) {
  for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot] == nullptr) {
      continue;
    }
    Running& r = *slots_[slot];
    if (r.session) {
      r.step->take(SessionEvent::stopped(signal));
      finish(slot);
    } else {
      r.outputs->failure("stopped", false);
      r.outputs->finish();
      r.failure = "stopped";
      r.stopped = true;
      finish(slot);
    }
  }
  out_.write_out();
}
