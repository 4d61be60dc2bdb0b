// Writing the JSON Lines of --json.
#include "client/output/json_records.h"

#include <cstdio>

JsonRecords::JsonRecords(Console& out, Clock clock, std::string target, std::size_t line)
    : out_(out), clock_(std::move(clock)), target_(std::move(target)) {
  if (!target_.empty()) {
    named_ = "\"target\":" + json_string(target_);
    if (line != 0) {
      named_ += ",\"line\":" + std::to_string(line);
    }
  }
}

// The leading comma relies on begin() having written a first member.
void JsonRecords::field(std::string_view name) {
  piece_ += ",\"";
  piece_ += name;
  piece_ += "\":";
}

void JsonRecords::begin(std::string_view command, bool greeting) {
  begun_ = clock_();
  open_ = true;
  redirected_ = false;
  answer_open_ = false;
  piece_ = greeting ? "{\"greeting\":true" : "{\"command\":" + json_string(command);
  if (!named_.empty()) {
    piece_ += ',';
    piece_ += named_;
  }
  out_.put(piece_);
}

// One string field of the object in hand, written at once.
void JsonRecords::put_field(std::string_view name, std::string_view value) {
  piece_.clear();
  field(name);
  piece_ += json_string(value);
  out_.put(piece_);
}

void JsonRecords::shape(std::string_view name) {
  put_field("shape", name);
}

void JsonRecords::file(std::string_view name) {
  redirected_ = true;
  put_field("file", name);
}

void JsonRecords::file_error(std::string_view message) {
  put_field("file_error", message);
}

void JsonRecords::text(std::string_view bytes) {
  if (!answer_open_) {
    answer_open_ = true;
    piece_.clear();
    field("answer");
    piece_ += '"';
    out_.put(piece_);
  }
  // Escaped straight into a buffer that only grows, whose room is never cleared for it.
  const std::size_t room = JsonText::room(bytes.size());
  if (escaped_.size() < room) {
    escaped_.resize(room);
  }
  const char* const end = text_.take(bytes, escaped_.data());
  out_.put(std::string_view(escaped_.data(), static_cast<std::size_t>(end - escaped_.data())));
}

// An object of one field and the target, for bytes that are no answer's.
std::string JsonRecords::object_of(std::string_view name, std::string_view bytes) const {
  std::string object = "{\"" + std::string(name) + "\":" + json_string(bytes);
  if (!named_.empty()) {
    object += "," + named_;
  }
  return object + "}\n";
}

void JsonRecords::target_failure(std::string_view outcome, std::string_view failure) {
  out_.put("{" + named_ + ",\"end\":\"" + std::string(outcome) +
           "\",\"failure\":" + json_string(failure) + "}\n");
}

void JsonRecords::unclaimed(std::string_view bytes) {
  out_.put(object_of("unclaimed", bytes));
}

void JsonRecords::event(std::string_view line) {
  put_apart(object_of("event", line));
}

void JsonRecords::unsolicited(std::string_view bytes) {
  put_apart(object_of("unsolicited", bytes));
}

// Objects never mix, so the ones that come while an answer's object is open wait for it to end;
// a server that streams events without end inside one answer would make the wait grow without
// bound, so past most_held_event_bytes they are counted, not kept.
void JsonRecords::put_apart(const std::string& object) {
  if (!open_) {
    out_.put(object);
  } else if (events_.size() + object.size() > most_held_event_bytes) {
    ++events_dropped_;
  } else {
    events_ += object;
  }
}

void JsonRecords::end(std::string_view outcome, std::string_view failure, std::uint64_t bytes) {
  if (!open_) {
    return;
  }
  piece_.clear();
  if (answer_open_) {
    text_.finish(piece_);
    piece_ += '"';
  } else if (!redirected_) {
    field("answer");
    piece_ += "\"\"";
  }
  if (!prompt_.empty()) {
    field("prompt");
    piece_ += json_string(prompt_);
    prompt_.clear();
  }
  field("end");
  piece_.append("\"").append(outcome).append("\"");
  if (!failure.empty()) {
    field("failure");
    piece_ += json_string(failure);
  }
  if (!status_.empty()) {
    field("socket_status");
    piece_ += json_string(status_);
    status_.clear();
  }
  const double ms = std::chrono::duration<double, std::milli>(clock_() - begun_).count();
  char figures[64];
  std::snprintf(figures, sizeof figures, ",\"ms\":%.3f,\"bytes\":%llu}\n", ms < 0 ? 0.0 : ms,
                static_cast<unsigned long long>(bytes));
  piece_ += figures;
  out_.put(piece_);
  open_ = false;
  answer_open_ = false;
  if (!events_.empty()) {
    out_.put(events_);
    events_.clear();
  }
  if (events_dropped_ > 0) {
    out_.put("{\"events_dropped\":" + std::to_string(events_dropped_) + "}\n");
    events_dropped_ = 0;
  }
}
