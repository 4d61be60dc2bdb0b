// The examples of README.md and docs/ run as they are written, against the servers they name:
// each shows commands and their output, and that output must be exactly what the commands print.
//
// An example is a fenced block whose lines that begin with "$ " are commands (a command that ends
// in a here-document takes the lines up to its end word), each followed by the output it shows.
// The HTML comment right before the block says how it is run:
//   <!-- run: CLAUSE; CLAUSE... -->   or   <!-- not run: WHY -->
// where each clause is one of
//   SERVER PORT [PORT]   starts SERVER (cmdcon-server, or a known server: mpd, smtp, ...) at free
//                        ports that stand for these in the commands and the output
//   free PORT...         free ports that nothing listens on, for the example's own servers
//   refused PORT...      ports that refuse every connection
//   typed "PROMPT"       one command, at a terminal: the text after each PROMPT that begins a
//                        shown line is what was typed there, and the terminal's echo of it is not
//                        the program's output
//   needs PROGRAM...     programs the example runs, each from the package of its name
// The commands run in one bash in a folder of their own, which is also their home, standard error
// with standard output, cmdcon and cmdcon-server of this build first on the PATH. The times of
// --json ("ms") are no part of the comparison, and since a page cannot show a carriage return, a CR
// LF printed is compared as the line feed the page shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/installed.h"
#include "tests/support/known_servers.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_compare.h"

namespace {

struct Step {
  std::string command;   // with its here-document, if any
  std::string expected;  // every shown line, each with its line feed
};

struct Example {
  std::string place;  // FILE:LINE of its marker
  std::string name;   // the same as a test's name can hold it
  bool run = false;
  std::string clauses;  // after "run:", or why it is not run
  std::vector<Step> steps;
};

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The comment before a block that says how it runs: "run" or "not run", then what follows ": ".
const std::regex& marker_form() {
  static const std::regex form("<!-- (run|not run)(: (.*))? -->");
  return form;
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The end word of a here-document that `command` begins (`<<END`, `<<'END'`), or "".
std::string here_document_end(const std::string& command) {
  static const std::regex here("<<-?'?([A-Za-z_]+)'?\\s*$");
  std::smatch found;
  return std::regex_search(command, found, here) ? found[1].str() : "";
}

// The commands of a block and the output each shows.
std::vector<Step> steps_of(const std::vector<std::string>& block) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (starts_with(block[i], "$ ")) {
      Step step{block[i].substr(2), ""};
      const std::string end = here_document_end(step.command);
      while (!end.empty() && i + 1 < block.size()) {
        step.command += "\n" + block[++i];
        if (block[i] == end) {
          break;
        }
      }
      steps.push_back(step);
    } else if (!steps.empty()) {
      steps.back().expected += block[i] + "\n";
    }
  }
  return steps;
}

// Every fenced block of the file: its first line's number, its marker's text (empty when there is
// none), and its lines.
struct Block {
  int line;
  std::string marker;
  std::vector<std::string> lines;
};

std::vector<Block> blocks_of(const std::string& path) {
  const std::vector<std::string> lines = lines_of(path);
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!starts_with(lines[i], "```")) {
      continue;
    }
    Block block{static_cast<int>(i + 1), "", {}};
    if (i > 0 && starts_with(lines[i - 1], "<!-- ")) {
      block.marker = lines[i - 1];
    }
    for (++i; i < lines.size() && !starts_with(lines[i], "```"); ++i) {
      block.lines.push_back(lines[i]);
    }
    blocks.push_back(block);
  }
  return blocks;
}

std::vector<std::string> documents() {
  std::vector<std::string> files{"README.md"};
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(CMDCON_SOURCE_DIR "/docs")) {
    if (entry.path().extension() == ".md") {
      pages.push_back("docs/" + entry.path().filename().string());
    }
  }
  std::sort(pages.begin(), pages.end());
  files.insert(files.end(), pages.begin(), pages.end());
  return files;
}

bool shows_output(const Block& block) {
  for (const std::string& line : block.lines) {
    if (starts_with(line, "$ ")) {
      return true;
    }
  }
  return false;
}

std::vector<Example> examples() {
  std::vector<Example> found;
  for (const std::string& file : documents()) {
    for (const Block& block : blocks_of(CMDCON_SOURCE_DIR "/" + file)) {
      std::smatch parts;
      if (!std::regex_match(block.marker, parts, marker_form())) {
        continue;
      }
      Example example;
      example.place = file + ":" + std::to_string(block.line);
      example.name = std::regex_replace(file, std::regex("[^A-Za-z0-9]"), "_") + "_" +
                     std::to_string(block.line);
      example.run = parts[1] == "run";
      example.clauses = parts[3];
      example.steps = steps_of(block.lines);
      found.push_back(example);
    }
  }
  return found;
}

// What a marker's clauses ask for.
struct Setting {
  std::vector<std::pair<std::string, std::vector<std::string>>> servers;  // name, its ports
  std::vector<std::string> free, refused, needs;
  std::optional<std::string> typed_after;
  std::string fault;  // a clause that says nothing known
};

Setting setting_of(const std::string& clauses) {
  Setting setting;
  std::istringstream list(clauses);
  for (std::string clause; std::getline(list, clause, ';');) {
    std::istringstream words(clause);
    std::string word;
    if (!(words >> word)) {
      continue;
    }
    if (word == "typed") {
      const std::size_t open = clause.find('"'), close = clause.rfind('"');
      if (open == close) {
        setting.fault = "typed needs its prompt in quotes: " + clause;
      } else {
        setting.typed_after = clause.substr(open + 1, close - open - 1);
      }
      continue;
    }
    std::vector<std::string> rest;
    for (std::string next; words >> next;) {
      rest.push_back(next);
    }
    if (word == "free" || word == "refused" || word == "needs") {
      auto& into = word == "free"      ? setting.free
                   : word == "refused" ? setting.refused
                                       : setting.needs;
      into.insert(into.end(), rest.begin(), rest.end());
    } else if (word == "cmdcon-server" || !package_of(word).empty()) {
      setting.servers.emplace_back(word, rest);
    } else {
      setting.fault = "no such clause: " + clause;
    }
  }
  return setting;
}

// `text` with every `from` that stands as a number of its own (no digit or letter beside it) as
// `to`.
std::string replace_number(const std::string& text, const std::string& from,
                           const std::string& to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos;) {
    const std::size_t end = found + from.size();
    const bool alone = (found == 0 || !std::isalnum(static_cast<unsigned char>(text[found - 1]))) &&
                       (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end])));
    out.append(text, at, found - at).append(alone ? to : from);
    at = end;
  }
  return out.append(text, at, std::string::npos);
}

// The output shown with what was typed after each prompt, less the terminal's echo of it.
std::string less_the_echo(const std::string& shown, const std::string& prompt, std::string& typed) {
  std::string out;
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    if (starts_with(line, prompt)) {
      typed += line.substr(prompt.size()) + "\n";
      out += prompt;
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// `text` as a page shows it: without the times of --json, and without the CR of a CR LF.
std::string as_shown(const std::string& text) {
  static const std::regex ms("\"ms\":[0-9]+\\.[0-9]+");
  static const std::regex crlf("\r\n");
  return std::regex_replace(std::regex_replace(text, ms, "\"ms\":..."), crlf, "\n");
}

// The ports an example runs on, and the servers it has started.
class Stage {
 public:
  // Each doc port's stand-in, to put into the commands and take out of the output.
  std::map<std::string, std::string> ports;

  void start(const Setting& setting) {
    for (const auto& [name, doc_ports] : setting.servers) {
      if (name == "cmdcon-server") {
        references_.push_back(std::make_unique<ServerProcess>());
        stand_for(doc_ports, {references_.back()->port()});
        continue;
      }
      folders_.push_back(std::make_unique<TempDir>());
      servers_.push_back(start_known_server(name, *folders_.back()));
      ASSERT_TRUE(servers_.back()->ready()) << name;
      stand_for(doc_ports, {servers_.back()->port(), servers_.back()->second_port()});
    }
    for (const std::string& port : setting.free) {
      const int fd = listen_on("127.0.0.1", 1);
      ports[port] = std::to_string(local_port(fd));
      ::close(fd);
    }
    for (const std::string& port : setting.refused) {
      unused_.push_back(std::make_unique<UnusedPort>());
      ports[port] = std::to_string(unused_.back()->port());
    }
  }

 private:
  void stand_for(const std::vector<std::string>& doc_ports, const std::vector<int>& actual) {
    for (std::size_t i = 0; i < doc_ports.size() && i < actual.size(); ++i) {
      ports[doc_ports[i]] = std::to_string(actual[i]);
    }
  }

  std::vector<std::unique_ptr<ServerProcess>> references_;
  std::vector<std::unique_ptr<TempDir>> folders_;
  std::vector<std::unique_ptr<RealServer>> servers_;
  std::vector<std::unique_ptr<UnusedPort>> unused_;
};

// A command of a page and what the page shows it prints, with the place of its example.
struct Shown {
  std::string place;
  std::string command;
  std::string expected;
};

// Runs `steps` in order in one bash, in a folder of their own that is also their home, the doc
// ports as `ports` stand for them and `typed` on standard input, and compares what each printed
// with what the page shows. `preamble`, which prints nothing, comes first.
void run_and_compare(const std::vector<Shown>& steps,
                     const std::map<std::string, std::string>& ports, const std::string& typed,
                     const std::string& preamble = {}) {
  std::string script = "exec 2>&1\nexport PATH=" CMDCON_PROGRAMS_DIR
                       ":\"$PATH\"\ntrap 'kill $(jobs -p) 2> /dev/null' EXIT\n" +
                       preamble;
  for (const Shown& step : steps) {
    std::string command = step.command;
    for (const auto& [doc, actual] : ports) {
      command = replace_number(command, doc, actual);
    }
    // The separator keeps the status of the command before it for `echo $?`.
    script += "status=$?; printf '\\036'; (exit $status)\n" + command + "\n";
  }
  TempDir dir;
  dir.write("example.sh", script);
  ProcessOptions options;
  options.directory = dir.path();
  options.input = typed;
  // An example that writes a user's files (a profile, a history) writes them in its own folder.
  options.environment = {"HOME=" + dir.path(), "XDG_CONFIG_HOME", "CMDCON_HISTFILE"};
  const ProcessResult run = run_process({"bash", dir.file("example.sh")}, options);
  const std::string where = steps.empty() ? std::string() : steps.front().place;
  ASSERT_FALSE(run.timed_out) << where << ":\n" << run.out;
  std::string output = run.out;
  for (const auto& [doc, actual] : ports) {
    output = replace_number(output, actual, doc);
  }
  std::vector<std::string> printed{""};
  for (const char c : output) {
    if (c == '\036') {
      printed.emplace_back();
    } else {
      printed.back() += c;
    }
  }
  ASSERT_EQ(printed.size(), steps.size() + 1) << where << ":\n" << output;
  EXPECT_EQ(printed[0], "") << where;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(same_text(as_shown(printed[i + 1]), as_shown(steps[i].expected)))
        << steps[i].place << ": $ " << steps[i].command;
  }
}

void PrintTo(const Example& example, std::ostream* os) {
  *os << example.place;
}

class Examples : public testing::TestWithParam<Example> {};

TEST_P(Examples, PrintWhatTheyShow) {
  const Example& example = GetParam();
  if (!example.run) {
    GTEST_SKIP() << example.place << " is not run: " << example.clauses;
  }
  const Setting setting = setting_of(example.clauses);
  ASSERT_EQ(setting.fault, "") << example.place;
  ASSERT_FALSE(example.steps.empty()) << example.place << " shows no command";
  for (const std::string& program : setting.needs) {
    REQUIRE_INSTALLED(program_installed(program), program);
  }
  for (const auto& server : setting.servers) {
    if (server.first != "cmdcon-server") {
      REQUIRE_SERVER(server.first);
    }
  }
  Stage stage;
  stage.start(setting);
  if (HasFatalFailure()) {
    return;
  }
  std::string typed;
  if (setting.typed_after) {
    ASSERT_EQ(example.steps.size(), 1u) << example.place << ": one command takes typed lines";
  }
  std::vector<Shown> steps;
  for (const Step& step : example.steps) {
    steps.push_back({example.place, step.command,
                     setting.typed_after ? less_the_echo(step.expected, *setting.typed_after, typed)
                                         : step.expected});
  }
  run_and_compare(steps, stage.ports, typed);
}

INSTANTIATE_TEST_SUITE_P(Docs, Examples, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<Example>& info) {
                           return info.param.name;
                         });

// A page as a reader follows it, top to bottom in one shell: its examples in order, each server
// they name started once for the whole page, so that an example that leaves a server behind, or
// stops another's, shows. Those typed at a terminal stand apart: they need one.
struct Page {
  std::string file;
  std::vector<Example> examples;
};

void PrintTo(const Page& page, std::ostream* os) {
  *os << page.file;
}

std::vector<Page> pages() {
  std::vector<Page> found;
  for (const Example& example : examples()) {
    const std::string file = example.place.substr(0, example.place.rfind(':'));
    if (found.empty() || found.back().file != file) {
      found.push_back({file, {}});
    }
    if (example.run && !setting_of(example.clauses).typed_after) {
      found.back().examples.push_back(example);
    }
  }
  return found;
}

// The clauses of all of a page's examples at once: a server named again is the same server.
Setting setting_of_page(const Page& page) {
  Setting page_setting;
  const auto add_once = [](auto& into, const auto& item) {
    if (std::find(into.begin(), into.end(), item) == into.end()) {
      into.push_back(item);
    }
  };
  // Each doc port stands for one thing on the whole page: a reader has one machine.
  std::map<std::string, std::string> meaning;
  const auto stands_for = [&](const std::string& port, const std::string& what) {
    const auto [known, added] = meaning.emplace(port, what);
    if (!added && known->second != what) {
      page_setting.fault = "port " + port + " stands for " + known->second + " and for " + what;
    }
  };
  for (const Example& example : page.examples) {
    const Setting setting = setting_of(example.clauses);
    for (const auto& server : setting.servers) {
      add_once(page_setting.servers, server);
      for (const std::string& port : server.second) {
        stands_for(port, server.first);
      }
    }
    for (const std::string& port : setting.free) {
      add_once(page_setting.free, port);
      stands_for(port, "a free port");
    }
    for (const std::string& port : setting.refused) {
      add_once(page_setting.refused, port);
      stands_for(port, "a refused port");
    }
    for (const std::string& program : setting.needs) {
      add_once(page_setting.needs, program);
    }
    if (!setting.fault.empty()) {
      page_setting.fault = setting.fault;
    }
  }
  return page_setting;
}

class Pages : public testing::TestWithParam<Page> {};

TEST_P(Pages, CanBeFollowedInOneShell) {
  const Page& page = GetParam();
  if (page.examples.empty()) {
    GTEST_SKIP() << page.file << " has no example to run in a shell";
  }
  const Setting setting = setting_of_page(page);
  ASSERT_EQ(setting.fault, "") << page.file;
  for (const std::string& program : setting.needs) {
    REQUIRE_INSTALLED(program_installed(program), program);
  }
  for (const auto& server : setting.servers) {
    if (server.first != "cmdcon-server") {
      REQUIRE_SERVER(server.first);
    }
  }
  // The reference server is started as the page starts it, in the background of the reader's
  // shell, where a `kill %1` of an example would stop it.
  Setting others = setting;
  std::string preamble;
  others.servers.clear();
  for (const auto& server : setting.servers) {
    if (server.first != "cmdcon-server") {
      others.servers.push_back(server);
      continue;
    }
    for (const std::string& port : server.second) {
      others.free.push_back(port);
      preamble += "cmdcon-server " + port + " > /dev/null &\ncmdcon --retry 10 -q -c 'eval 0' " +
                  port + " > /dev/null\n";
    }
  }
  Stage stage;
  stage.start(others);
  if (HasFatalFailure()) {
    return;
  }
  for (const auto& [doc, actual] : stage.ports) {
    preamble = replace_number(preamble, doc, actual);
  }
  std::vector<Shown> steps;
  for (const Example& example : page.examples) {
    for (const Step& step : example.steps) {
      steps.push_back({example.place, step.command, step.expected});
    }
  }
  run_and_compare(steps, stage.ports, "", preamble);
}

INSTANTIATE_TEST_SUITE_P(Docs, Pages, testing::ValuesIn(pages()),
                         [](const testing::TestParamInfo<Page>& info) {
                           return std::regex_replace(info.param.file, std::regex("[^A-Za-z0-9]"),
                                                     "_");
                         });

// A block that shows a command and its output is run, or says why not; a marker stands right
// before a block.
TEST(Docs, EveryExampleWithOutputIsMarked) {
  for (const std::string& file : documents()) {
    for (const Block& block : blocks_of(CMDCON_SOURCE_DIR "/" + file)) {
      if (shows_output(block)) {
        EXPECT_TRUE(std::regex_match(block.marker, marker_form()))
            << file << ":" << block.line << " shows output but says neither run nor not run";
      }
    }
  }
}

}  // namespace
