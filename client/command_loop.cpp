// The command loop over standard input, the connection and the answer's sink.
#include "client/command_loop.h"

#include <iostream>

#include "client/answer_relay.h"
#include "client/answer_sink.h"
#include "client/input_line.h"

namespace {

// Cuts the redirect off `line`, leaving the command, and sets `target` to where its answer
// goes.
void take_redirect(std::string& line, std::string& target) {
  const SplitLine split = split_redirect(line);
  if (!split.redirected) {
    target = "stdout";
    return;
  }
  target.assign(split.target);
  line.resize(split.command.size());
}

void send_command(ClientSocket& server, const std::string& command) {
  try {
    server.write(command);
  } catch (const SocketException&) {
    // Nothing is printed: the read that follows reports a connection that has gone.
  }
}

// Relays one answer chunk by chunk until it ends. Returns false when a read failed.
bool relay_answer(ClientSocket& server, RedirectFile& redirect_file, std::string& chunk,
                  const std::string& target) {
  AnswerSink sink(redirect_file, target);
  AnswerRelay relay(sink.began_in_file());
  chunk.clear();
  for (;;) {
    try {
      server.read(chunk);
    } catch (const SocketException& failure) {
      sink.put(relay.held());
      sink.finish();
      std::cout << "Exception - " << failure.description() << "\n";
      return false;
    }
    const RelayStep step = relay.take(chunk);
    sink.put(step.held);
    sink.put(step.text);
    if (step.end != AnswerEnd::none) {
      sink.finish();
      std::cout << prompt_after(step.end, sink.began_in_file());
      return true;
    }
  }
}

}  // namespace

LoopEnd run_command_loop(ClientSocket& server, RedirectFile& redirect_file, LineReader& input,
                         std::string& chunk, std::string& line, std::string& target) {
  std::cout << "Ok> ";
  // A line that cannot be read, the end of input included, ends the run as "quit" does.
  while (input.read_line(line)) {
    take_redirect(line, target);
    switch (classify_command(line)) {
      case LineKind::quit:
        return LoopEnd::finished;
      case LineKind::empty:
        std::cout << "Ok> ";
        continue;
      case LineKind::send:
        break;
    }
    send_command(server, line);
    input.note_sent();
    if (!relay_answer(server, redirect_file, chunk, target)) {
      return LoopEnd::connection_lost;
    }
    if (line == "terminate") {
      return LoopEnd::finished;
    }
  }
  return LoopEnd::finished;
}
