// The connecting of each target of a run of many: its file, the policy's attempts, connects in
// the background, TLS handshakes in steps, and the session that starts once it is connected.
#include "client/drive/fleet.h"

#include <cstring>

#include "client/drive/failure_texts.h"
#include "client/drive/fleet_running.h"
#include "client/drive/socket_connection.h"
#include "client/drive/system_reach.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();
// Enough for names looked up in a hosts file; a name server that is slow holds a thread each.
constexpr std::size_t most_lookups_at_once = 16;

// What TLS said, as failure lines of its target, which name it.
Diagnose diagnose_into(TargetOutputs& outputs) {
  return [&outputs](const std::string& line) { outputs.report(line); };
}

}  // namespace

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
  r.opened = Clock::now();
  ++open_;
  r.reach = rules_.reach;
  r.reach.host = target.host;
  r.reach.port = target.port;
  // Its file, where it has one, is made once it is connected: one that never is has none, and
  // its failure goes where failures go.
  r.outputs =
      std::make_unique<TargetOutputs>(rules_.output, out_, target.shown, nullptr, target.line);
  if (needs_lookup(r.reach)) {
    if (look_up_off_the_loop(slot)) {
      return;
    }
    std::string lookup_failure;
    std::vector<Target> places =
        places_found(r.reach, rules_.look_up(r.reach.host, r.reach.family), lookup_failure);
    start_policy(slot, std::move(places), lookup_failure);
    return;
  }
  std::string lookup_failure;
  std::vector<Target> places = places_to_try(r.reach, resolver_, lookup_failure);
  start_policy(slot, std::move(places), lookup_failure);
}

// A name server that is slow holds up only the target whose name it is asked for; where the
// system will not make the pool, the name is looked up in the loop.
bool Fleet::look_up_off_the_loop(std::size_t slot) {
  if (!lookups_ && !lookups_refused_) {
    auto pool = std::make_unique<LookupPool>(rules_.look_up, most_lookups_at_once);
    if (pool->valid() && poller_->watch(pool->handle(), net::Poller::readable, lookups_token)) {
      lookups_ = std::move(pool);
    } else {
      lookups_refused_ = true;
    }
  }
  if (!lookups_) {
    return false;
  }
  Running& r = *slots_[slot];
  r.phase = Running::Phase::looking_up;
  lookups_->ask(slot, r.reach.host, r.reach.family);
  return true;
}

void Fleet::take_lookups() {
  lookups_->take(answers_);
  for (LookupPool::Answer& answer : answers_) {
    const std::size_t slot = answer.token;
    if (slots_[slot] == nullptr || slots_[slot]->phase != Running::Phase::looking_up) {
      continue;
    }
    std::string lookup_failure;
    std::vector<Target> places =
        places_found(slots_[slot]->reach, std::move(answer.found), lookup_failure);
    start_policy(slot, std::move(places), lookup_failure);
  }
}

void Fleet::start_policy(std::size_t slot, std::vector<Target> places,
                         const std::string& lookup_failure) {
  Running& r = *slots_[slot];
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
        connect_failed(slot, not_connected_line(policy.failure()), policy.last_timed_out());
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
  watch(slot, net::Poller::connecting);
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

void Fleet::watch(std::size_t slot, unsigned interest) {
  poller_->watch(slots_[slot]->handle, interest, slot);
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
      carry_on(slot, r.step->sending() ? r.step->go_on_sending() : SessionPause::receive);
      return;
    case Running::Phase::handshaking:
      shake(slot);
      return;
    case Running::Phase::looking_up:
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
      watch(slot, step == net::TlsStream::Shaken::wants_read ? net::Poller::readable
                                                             : net::Poller::writable);
      set_deadline(slot, limit ? Clock::now() + limit->span : never);
      return;
    case net::TlsStream::Shaken::failed:
    case net::TlsStream::Shaken::timed_out:
      break;
  }
  const ConnectFailed failed = ConnectFailed::tls(tls_reason(r.tls->failure()));
  r.outputs->report(tls_failure_line(failed.tls_reason()));
  r.policy->refused(failed);
  attempt_failed(slot);
}

void Fleet::start_session(std::size_t slot, std::unique_ptr<Connection> connection) {
  Running& r = *slots_[slot];
  r.connection = std::move(connection);
  if (rules_.output == FleetOutput::files || rules_.output == FleetOutput::json_files) {
    const FleetTarget& target = targets_[r.index];
    int file_error = 0;
    // JSON Lines are bytes on every system, as on standard output.
    std::FILE* made =
        rules_.folder->make(target.file_name, rules_.output == FleetOutput::json_files, file_error);
    if (file_error != 0) {
      connect_failed(slot,
                     "cmdcon: cannot open " + rules_.folder->path_of(target.file_name) + ": " +
                         OutputFolder::reason(file_error),
                     false);
      return;
    }
    r.outputs = std::make_unique<TargetOutputs>(rules_.output, out_, target.shown,
                                                std::make_unique<TargetFile>(made, 0), target.line);
  }
  r.phase = Running::Phase::running;
  set_deadline(slot, never);
  r.reader = std::make_unique<CommandListReader>(
      std::vector<std::string_view>(rules_.commands.begin(), rules_.commands.end()));
  r.session =
      std::make_unique<Session>(rules_.session, SessionWorkspace{r.line, r.target}, actions_);
  // A connection takes a command as it has room, so that a server that reads nothing holds up its
  // own target alone.
  r.step = std::make_unique<SessionStep>(*r.session, r.outputs->session_outputs(), *r.connection,
                                         *r.reader, r.line, r.chunk, true);
  r.flood = FloodWatch(span_of(rules_.dial.wait_limit));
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
