// A run of --hosts.
#include "client/process/fleet_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

#include "client/core/input_line.h"
#include "client/drive/fleet.h"
#include "client/output/output_folder.h"
#include "client/process/failure_lines.h"
#include "client/process/held_output.h"
#include "client/process/hosts_file.h"
#include "client/process/process_signals.h"
#include "client/process/run_index.h"
#include "client/process/run_rules.h"
#include "net/platform.h"
#include "net/poller.h"
#include "net/standard_streams.h"

namespace {

constexpr std::size_t most_command_bytes = 1 << 20;
// Descriptors that the run opens beside its targets' own: the poller, the output folder, one
// for a name being looked up, and one to spare.
constexpr std::size_t descriptors_kept = 4;

int refuse(const std::string& line) {
  std::fprintf(stderr, "cmdcon: %s\n", line.c_str());
  return 1;
}

bool read_file(const std::string& name, std::string& text) {
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// The commands: the -c ones, or the lines of standard input to its end.
bool read_commands(const ClientOptions& options, std::vector<std::string>& commands) {
  if (!options.commands.empty()) {
    commands.assign(options.commands.begin(), options.commands.end());
    return true;
  }
  std::string text;
  char buffer[65536];
  while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    if (text.size() > most_command_bytes) {
      return false;
    }
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    commands.push_back(line);
  }
  return true;
}

const std::string* redirecting(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    const SplitLine split = split_redirect(command);
    if (split.redirected && !is_console_target(split.target)) {
      return &command;
    }
  }
  return nullptr;
}

// As many targets at once as the limit of open files lets connect: each takes a socket, and
// with --output-dir a file too, beside what is open already. With -v a cut is said.
std::size_t parallel_allowed(const ClientOptions& options) {
  const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(
      options.parallel.value_or(64), std::numeric_limits<std::size_t>::max()));
  std::size_t parallel = std::min(asked, net::poller_capacity());
  const std::size_t limit = net::raise_descriptor_limit();
  if (limit > 0) {
    const std::size_t taken = net::descriptors_open() + descriptors_kept;
    const std::size_t each = options.output_dir ? 2 : 1;
    parallel = std::min(parallel, limit > taken ? (limit - taken) / each : 0);
  }
  parallel = std::max<std::size_t>(1, parallel);
  if (parallel < asked && options.verbose) {
    if (limit > 0) {
      std::fprintf(stderr, "cmdcon: %zu targets at once, not %zu: the limit of open files is %zu\n",
                   parallel, asked, limit);
    } else {
      std::fprintf(stderr, "cmdcon: %zu targets at once, not %zu: a wait takes at most %zu\n",
                   parallel, asked, parallel);
    }
  }
  return parallel;
}

// The count of targets by how they ended, and the failures by message. A target that ran to its
// end with an error answer on the way counts as one with error answers, and fails the run only
// where -e made it end a single run with a status of its own.
struct Tally {
  std::size_t ok = 0, error_answers = 0, timed_out = 0, failed = 0, stopped = 0;
  std::size_t not_ok = 0;  // targets whose single run would have ended with a status other than 0
  std::map<std::string, std::size_t> failures;

  void take(const TargetEnd& end) {
    const int status = exit_status(end.end);
    not_ok += status != 0 ? 1 : 0;
    switch (status) {
      case 0:
        ++(end.error_answer ? error_answers : ok);
        return;
      case 2:
        ++error_answers;
        return;
      case 3:
        ++timed_out;
        break;
      default:
        ++(end.end == SessionEnd::stopped ? stopped : failed);
        break;
    }
    if (!end.failure.empty()) {
      ++failures[end.failure];
    }
  }
  std::size_t done() const { return ok + error_answers + timed_out + failed + stopped; }
  bool all_ok() const { return not_ok == 0; }
};

// The line that shows how far the run is, rewritten in place on a terminal, and the target that
// has been waited for longest.
class ProgressLine {
 public:
  ProgressLine() : shown_(is_terminal(stderr)) {}
  bool shown() const { return shown_; }
  void show(const FleetProgress& progress, std::size_t failed) {
    if (!shown_) {
      return;
    }
    std::fprintf(stderr, "\rcmdcon: %zu done, %zu in flight, %zu failed", progress.done,
                 progress.open, failed);
    if (!progress.longest.empty() && progress.waited.count() > 0) {
      std::fputs("; waiting for ", stderr);
      std::fwrite(progress.longest.data(), 1, progress.longest.size(), stderr);
      std::fprintf(stderr, ", %lld s", static_cast<long long>(progress.waited.count()));
    }
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    drawn_ = true;
  }
  // Output to the same screen makes the line make way; it is drawn again at the next show.
  void clear() {
    if (drawn_) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
      drawn_ = false;
    }
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

void print_summary(const Tally& tally, std::size_t targets, bool verbose) {
  std::fprintf(stderr, "cmdcon: %zu %s: %zu ok, %zu error answers, %zu timed out, %zu failed",
               targets, targets == 1 ? "target" : "targets", tally.ok, tally.error_answers,
               tally.timed_out, tally.failed);
  if (tally.stopped > 0 || tally.done() < targets) {
    std::fprintf(stderr, ", %zu stopped, %zu not run", tally.stopped, targets - tally.done());
  }
  std::fputs("\n", stderr);
  if (!verbose) {
    return;
  }
  std::vector<std::pair<std::size_t, std::string>> groups;
  for (const auto& [message, count] : tally.failures) {
    groups.emplace_back(count, message);
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [count, message] : groups) {
    std::fprintf(stderr, "cmdcon: %zu with %s\n", count, message.c_str());
  }
}

// The index of the run, beside the targets' files; a failure is said, and fails the run.
bool write_index(const OutputFolder& folder, const std::string& index) {
  int error = 0;
  std::FILE* file = folder.make(run_index_name, true, error);
  const bool written =
      file != nullptr && std::fwrite(index.data(), 1, index.size(), file) == index.size();
  const int write_error = errno;
  if (file != nullptr && std::fclose(file) != 0 && written) {
    error = errno;
  }
  if (file != nullptr && written && error == 0) {
    return true;
  }
  std::fprintf(stderr, "cmdcon: cannot write %s: %s\n", folder.path_of(run_index_name).c_str(),
               file == nullptr ? OutputFolder::reason(error).c_str()
                               : std::strerror(error != 0 ? error : write_error));
  return false;
}

FleetRules fleet_rules(const ClientOptions& options, const net::TlsContext* tls) {
  FleetRules rules;
  rules.session = session_rules(options);
  rules.session.logged = false;  // a run of many keeps no log
  rules.reach.resolve = options.resolve;
  rules.reach.family = options.family;
  rules.reach.retry = options.retry;
  rules.reach.verbose = options.verbose;
  rules.dial = {options.connect_timeout, options.timeout, tls,
                std::string(options.server_name.value_or(""))};
  rules.dial.receive_size = receive_size(options, Targets::many);
  rules.parallel = parallel_allowed(options);
  rules.output = options.json && options.output_dir ? FleetOutput::json_files
                 : options.json                     ? FleetOutput::json
                 : options.output_dir               ? FleetOutput::files
                                                    : FleetOutput::lines;
  return rules;
}

}  // namespace

int run_fleet(const ClientOptions& options, const net::TlsContext* tls) {
  const std::string hosts_name(*options.hosts);
  std::string text;
  if (!read_file(hosts_name, text)) {
    return refuse("cannot read the hosts file " + hosts_name + ": " + std::strerror(errno));
  }
  const HostsFile hosts = read_hosts_file(text, options.resolve, options.allow_duplicates);
  if (!hosts.refusal.empty()) {
    return refuse(hosts_name + ": " + hosts.refusal);
  }
  FleetRules rules = fleet_rules(options, tls);
  if (!read_commands(options, rules.commands)) {
    return refuse("the commands on standard input are more than 1 MiB");
  }
  if (const std::string* command = options.redirects ? redirecting(rules.commands) : nullptr) {
    return refuse("a redirect cannot be used with --hosts (--no-redirect sends it): '" + *command +
                  "'");
  }
  std::unique_ptr<OutputFolder> folder;
  if (options.output_dir) {
    const std::string path(*options.output_dir);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
      return refuse("cannot make the folder " + path + ": " + error.message());
    }
    folder = std::make_unique<OutputFolder>(path);
    if (folder->failure() != 0) {
      return refuse("cannot open the folder " + path + ": " + std::strerror(folder->failure()));
    }
    rules.folder = folder.get();
  }
  std::vector<FleetTarget> targets;
  targets.reserve(hosts.targets.size());
  const Shard shard = options.shard.value_or(Shard{});
  for (std::size_t place = 0; place < hosts.targets.size(); ++place) {
    if (place % shard.parts == shard.part - 1) {
      const HostsTarget& target = hosts.targets[place];
      targets.push_back({target.host, target.port, target.shown, target.file_name, target.line});
    }
  }
  if (options.json) {
    net::make_standard_output_binary();
  }
  HeldOutput out(stdout);
  Tally tally;
  std::vector<std::optional<TargetEnd>> ends(targets.size());
  ProgressLine progress;
  out.before_writing([&progress] { progress.clear(); });
  if (progress.shown()) {
    rules.progress_every = std::chrono::seconds(1);
  }
  ProcessStopSignals stop_signals;
  Fleet fleet(
      rules, targets, out, &out, stop_signals,
      [&](std::size_t target, const TargetEnd& end) {
        tally.take(end);
        ends[target] = end;
      },
      [&](const FleetProgress& now) { progress.show(now, tally.failed + tally.timed_out); });
  const int signal = fleet.run();
  out.finish();
  progress.clear();
  const bool indexed = folder == nullptr || write_index(*folder, run_index(targets, ends));
  print_summary(tally, targets.size(), options.verbose);
  std::fflush(stderr);  // the run may end by a signal, which flushes nothing
  if (signal != 0) {
    end_with_signal(signal);
  }
  if (out.failure() != 0) {
    std::fprintf(stderr, "cmdcon: %s\n", console_failure(out.failure()).c_str());
    return 1;
  }
  if (!indexed) {
    return 1;
  }
  return tally.all_ok() ? 0 : 4;
}
