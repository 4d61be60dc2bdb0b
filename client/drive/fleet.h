// Many targets at once from one thread: the same commands against each, every session the
// session core's, every socket waited on by one poller. Targets start in order as others finish,
// at most `parallel` at a time; memory grows with the connections open, not with the targets.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/session.h"
#include "client/drive/connector.h"
#include "client/drive/deadlines.h"
#include "client/drive/lookup_pool.h"
#include "client/drive/session_step.h"
#include "client/drive/stop_signals.h"
#include "client/drive/system_reach.h"
#include "client/output/console.h"
#include "client/output/output_folder.h"
#include "client/output/target_outputs.h"
#include "net/poller.h"

struct FleetTarget {
  std::string host;  // the host text, without brackets
  int port = 0;
  std::string shown;      // HOST:PORT, as the output names it
  std::string file_name;  // its file's in the output folder
  std::size_t line = 0;   // of the hosts file that gave it, 0 for none
};

struct FleetRules {
  SessionRules session;
  std::vector<std::string> commands;
  Reach reach;     // everything but the host and port, which each target has
  DialRules dial;  // time limits and TLS
  std::size_t parallel = 64;
  FleetOutput output = FleetOutput::lines;
  const OutputFolder* folder = nullptr;       // for FleetOutput::files and json_files
  LookupPool::LookUp look_up = net::look_up;  // with --resolve, off the loop
  // How often the progress is told at least, however long every target is silent; nothing: as
  // the loop turns.
  std::optional<std::chrono::milliseconds> progress_every;
};

// How far a run of many has come, between waits.
struct FleetProgress {
  std::size_t done = 0;
  std::size_t open = 0;
  std::string_view longest;        // the target open longest, as the output names it; empty: none
  std::chrono::seconds waited{0};  // how long it has been open
};

// How one target ended.
struct TargetEnd {
  SessionEnd end = SessionEnd::finished;
  std::string failure;        // the message of a failure, as the single run prints it
  bool error_answer = false;  // an answer was an error answer, with or without -e
  bool connected = false;     // a session ran over a connection, its file made if it has one
};

// Standard output as the loop sees it where it can be full: past its bound the loop takes no
// more of the targets' answers, and waits for room itself.
class OutputRoom {
 public:
  virtual ~OutputRoom() = default;
  virtual bool full() const = 0;
  // False when a stop signal ended the wait.
  virtual bool wait_for_room() = 0;
};

class Fleet {
 public:
  using Done = std::function<void(std::size_t target, const TargetEnd& end)>;
  // Called between waits, at most every tenth of a second.
  using Progress = std::function<void(const FleetProgress& progress)>;

  // `out` is standard output, shared by every target, and `room` how full it is (nullptr: never
  // full); all must outlive the fleet.
  Fleet(const FleetRules& rules, const std::vector<FleetTarget>& targets, Console& out,
        OutputRoom* room, StopSignals& stop_signals, Done done, Progress progress);
  ~Fleet();

  // Runs every target to its end; the stop signal that cut the run short, or 0.
  int run();

  struct Running;

 private:
  void start_next();
  bool look_up_off_the_loop(std::size_t slot);
  void take_lookups();
  void start_policy(std::size_t slot, std::vector<Target> places,
                    const std::string& lookup_failure);
  void begin_attempt(std::size_t slot);
  bool start_connecting(std::size_t slot);
  void shake(std::size_t slot);
  void start_session(std::size_t slot, std::unique_ptr<Connection> connection);
  void attempt_failed(std::size_t slot);
  void advance(std::size_t slot);
  void carry_on(std::size_t slot, SessionPause pause);
  void connect_failed(std::size_t slot, const std::string& message, bool timed_out);
  void finish(std::size_t slot);
  void on_timer(std::size_t slot);
  // A stop signal has come: found at the start of the turn, or taken in its wait.
  bool stopping() const;
  bool wait_for_room();
  void stop_all(int signal);
  void watch(std::size_t slot, unsigned interest);
  void set_deadline(std::size_t slot, std::chrono::steady_clock::time_point when);
  void tell_progress();

  const FleetRules& rules_;
  const std::vector<FleetTarget>& targets_;
  Console& out_;
  OutputRoom* room_;
  StopSignals& stop_signals_;
  int stop_pending_ = 0;  // the signal the loop found pending at the start of its turn
  Done done_;
  Progress progress_;
  std::chrono::steady_clock::time_point told_{};  // the progress, last
  std::size_t next_ = 0;
  std::size_t open_ = 0;
  std::size_t finished_ = 0;
  std::vector<std::unique_ptr<Running>> slots_;
  std::vector<std::size_t> free_slots_;
  Deadlines deadlines_;
  SessionActions actions_;  // every session's, in turn
  std::unique_ptr<net::Poller> poller_;
  SystemResolver resolver_;
  std::unique_ptr<LookupPool> lookups_;  // made for the first name looked up
  bool lookups_refused_ = false;         // the system would not make the pool's wakeup
  std::vector<LookupPool::Answer> answers_;
};
