// Many targets at once from one thread: the loop, each target's turn, and the ends.
#include "client/drive/fleet.h"

#include <cstring>

#include "client/drive/failure_texts.h"
#include "client/drive/fleet_running.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point never = Clock::time_point::max();
// A target's receives in one turn of the loop: 64 KiB or so of an answer.
constexpr int receives_a_turn = 128;

}  // namespace

Fleet::Fleet(const FleetRules& rules, const std::vector<FleetTarget>& targets, Console& out,
             OutputRoom* room, StopSignals& stop_signals, Done done, Progress progress)
    : rules_(rules),
      targets_(targets),
      out_(out),
      room_(room),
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
    // Every stop signal ends the run here, taken in a wait or still to be taken: a wait does not
    // take one while a target is always ready. Asking the system costs a call, so it is asked
    // once a turn; a signal taken in the turn's wait is seen at once.
    stop_pending_ = stop_signals_.pending();
    if (stop_pending_ != 0) {
      stop_all(stop_pending_);
      return stop_pending_;
    }
    while (open_ < rules_.parallel && next_ < targets_.size() && !stopping()) {
      start_next();
    }
    out_.write_out();
    if (!wait_for_room()) {
      continue;  // a signal ended the wait
    }
    if (open_ == 0) {
      continue;  // the targets that finished at once make room for more
    }
    tell_progress();
    std::optional<std::chrono::microseconds> wait = deadlines_.until_soonest(Clock::now());
    if (rules_.progress_every && (!wait || *wait > *rules_.progress_every)) {
      wait = *rules_.progress_every;
    }
    poller_->wait(wait, ready);
    for (const net::Poller::Ready& one : ready) {
      const std::size_t slot = one.token;
      if (stopping() || (room_ != nullptr && room_->full())) {
        break;  // the rest are still ready at the next turn
      }
      if (slot == lookups_token) {
        take_lookups();
      } else if (slot < slots_.size() && slots_[slot] != nullptr) {
        advance(slot);
      }
    }
    if (stopping()) {
      continue;
    }
    deadlines_.take_due(Clock::now(), due);
    for (const std::size_t slot : due) {
      on_timer(slot);
    }
  }
  out_.write_out();
  return stop_signals_.release();
}

// The progress, at most every tenth of a second: the targets open are looked through only then.
void Fleet::tell_progress() {
  const auto now = Clock::now();
  if (now - told_ < std::chrono::milliseconds(100)) {
    return;
  }
  told_ = now;
  FleetProgress progress;
  progress.done = finished_;
  progress.open = open_;
  const Running* longest = nullptr;
  for (const std::unique_ptr<Running>& r : slots_) {
    if (r != nullptr && (longest == nullptr || r->opened < longest->opened)) {
      longest = r.get();
    }
  }
  if (longest != nullptr) {
    progress.longest = targets_[longest->index].shown;
    progress.waited = std::chrono::duration_cast<std::chrono::seconds>(now - longest->opened);
  }
  progress_(progress);
}

// Runs the session until it waits for the server or ends, or a stop signal has come: from then
// on nothing more is read or sent. A target whose data keeps coming has its turn's worth of
// receives, and the rest waits in its socket for its next turn, so that it cannot hold up the
// others; the wait for the server starts again, since the server did answer.
void Fleet::carry_on(std::size_t slot, SessionPause pause) {
  Running& r = *slots_[slot];
  // The loop looked for a signal before it turned to this target; a line is what leads to a
  // send, and is looked again before.
  for (int receives = 0;;) {
    switch (pause) {
      case SessionPause::line:
        r.flood.calm();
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
        if (r.flood.past(Clock::now())) {
          // Data that kept coming for the whole limit, and no end: held to it as a wait would be.
          pause = r.step->take(SessionEvent::of(SessionEvent::Kind::time_out,
                                                no_end(*rules_.dial.wait_limit).description()));
          break;
        }
        pause = r.step->receive();
        r.flood.found(r.step->found_data(), Clock::now());
        break;
      case SessionPause::secret:  // never typed for many targets: the answer ends without it
        pause = r.step->secret_typed({});
        break;
      case SessionPause::send:
        r.flood.calm();
        [[fallthrough]];
      case SessionPause::wait:
        watch(slot, pause == SessionPause::send ? net::Poller::writable : net::Poller::readable);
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
      // What arrived while the loop was busy elsewhere came in time: the wait was the loop's,
      // not the server's.
      if (!r.step->sending()) {
        const SessionPause pause = r.step->receive();
        r.flood.found(r.step->found_data(), Clock::now());
        if (pause != SessionPause::wait) {
          carry_on(slot, pause);
          return;
        }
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
    case Running::Phase::looking_up:
      return;  // a lookup has no deadline, as in a single run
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
  if (r.session) {
    if (r.outputs->file_failure() != 0) {
      // The file's failure ends the session as a console's would; it is said, and counted failed.
      r.outputs->report("cmdcon: cannot write " +
                        rules_.folder->path_of(targets_[r.index].file_name) + ": " +
                        std::strerror(r.outputs->file_failure()));
    }
    end.end = r.session->end();
    end.connected = true;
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

// While standard output is full the targets wait, their data in their sockets, and so do their
// deadlines: the wait is the client's, not their servers'. False when a stop signal came.
bool Fleet::wait_for_room() {
  while (room_ != nullptr && room_->full()) {
    const auto start = Clock::now();
    const bool room = room_->wait_for_room();
    deadlines_.postpone(Clock::now() - start);
    if (!room && stop_signals_.held() != 0) {
      return false;
    }
    out_.write_out();
  }
  return true;
}

bool Fleet::stopping() const {
  return stop_pending_ != 0 || stop_signals_.held() != 0;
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
