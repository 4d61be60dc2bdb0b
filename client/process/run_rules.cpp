// The rules of a session, and the status of its end.
#include "client/process/run_rules.h"

#include "net/socket.h"

bool framed(const ClientOptions& options) {
  return options.framed;
}

namespace {

// The password prompt where none is given: "Password: ", "password:".
const LinePattern& usual_password_prompt() {
  static const LinePattern prompt("[Pp]assword: ?$");
  return prompt;
}

// The prompts inside an answer that are answered: --answer's in order, then the password's.
void add_replies(const ClientOptions& options, SessionRules& rules) {
  for (const ClientOptions::Reply& reply : options.replies) {
    rules.answers.replies.push_back({reply.prompt.get(), !reply.line_end});
    rules.reply_texts.push_back({reply.line_end ? reply.text + options.line_end : reply.text});
  }
  // A password prompt with no secret given is answered by a clear failure, not a wait.
  if (options.password_file || options.password_env || options.password_prompt) {
    const LinePattern& prompt =
        options.password_prompt ? *options.password_prompt : usual_password_prompt();
    rules.answers.replies.push_back({&prompt, false});
    rules.reply_texts.push_back({"", true});
  }
}

}  // namespace

// Where a split cannot change the output, a receive is as large as the socket's buffers make
// worth while. Else the answers are judged MAX_RECV bytes at a time, where receives of that size
// would end, and one receive of one target's takes many such pieces, to save the system calls; a
// target of many keeps one piece, whose buffer it holds for the whole run.
std::size_t receive_size(const ClientOptions& options, Targets targets) {
  if (framed(options)) {
    return 64 * 1024;
  }
  return targets == Targets::one ? 128 * MAX_RECV : MAX_RECV;
}

SessionRules session_rules(const ClientOptions& options) {
  SessionRules rules;
  // JSON Lines report each answer whole, its end marker included.
  rules.answers.quiet = options.quiet && !options.json;
  if (options.end_marker || options.end_line || options.prompt_line) {
    // An end line or a prompt takes the place of "Ok" unless an end marker is given beside it.
    rules.answers.end_marker = options.end_marker.value_or("");
    rules.answers.prompt = "> ";
  }
  rules.answers.data_reply = options.data_reply.get();
  rules.answers.dot_block = options.dot_block.get();
  rules.send_empty = options.send_empty;
  rules.send_quit = options.send_quit;
  rules.pass_keys = options.pass_keys;
  rules.event_line = options.event_line.get();
  if (options.prompt_line) {
    rules.answers.prompt_line = options.prompt_line.get();
    rules.answers.prompt.clear();  // the server's is the prompt
  }
  rules.answers.error_marker = options.error_marker;
  rules.answers.end_line = options.end_line.get();
  rules.answers.error_line = options.error_line.get();
  rules.answers.exact = framed(options);
  rules.answers.error_match = options.error_match.get();
  rules.answers.warning_match = options.warning_match.get();
  for (const auto& [shape, pattern] : options.shapes) {
    rules.shapes.push_back({pattern.get(), shape});
  }
  for (const auto& [field, pattern] : options.count_lines) {
    rules.answers.counts.push_back({pattern.get(), field});
  }
  for (const auto& [field, pattern] : options.data_counts) {
    rules.data_counts.push_back({pattern.get(), field});
  }
  rules.exit_on_error = options.exit_on_error;
  rules.line_end = options.line_end;
  rules.command_prefix = options.command_prefix.value_or(std::string());
  rules.failures_apart = options.quiet;
  rules.greeting = options.greeting;
  rules.redirects = options.redirects;
  rules.binary = options.binary;
  rules.judged_piece = MAX_RECV;
  rules.telnet = options.telnet;
  rules.answers.prompts_apart = options.quiet;
  rules.strip_echo = options.strip_echo;
  add_replies(options, rules);
  rules.secrets = options.secrets;
  rules.logged = options.log.has_value();
  rules.recorded = options.json;
  return rules;
}

int exit_status(SessionEnd end) {
  switch (end) {
    case SessionEnd::finished:
      return 0;
    case SessionEnd::error_answer:
      return 2;
    case SessionEnd::timed_out:
      return 3;
    case SessionEnd::connection_lost:
    case SessionEnd::console_failed:
    case SessionEnd::stopped:
      break;
  }
  return 1;
}
