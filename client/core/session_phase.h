// What a session waits for, as one phase, and every move between phases, as data: a move that
// is not in the table is a fault of the session's, caught where it is made.
#pragma once

#include <cstddef>

#include "client/core/enum_table.h"
#include "client/core/session_events.h"

enum class SessionPhase : unsigned char {
  command,          // the next line is a command
  data_line,        // the next line is data, sent as it is (SMTP's DATA, counted data)
  sending_command,  // a line goes out whose answer follows
  sending_data,     // a line of data goes out, with no answer awaited
  answer,           // the answer, or the greeting, is awaited and relayed
  secret,           // the answer asks for a password, which is typed at the terminal
  draining,         // the run has ended; what has arrived already is shown before it does
  ended,
};

struct SessionPhaseRow {
  SessionPhase phase;
  SessionNext next;  // what the driver does in it
  // The phases it may move to beside itself and `ended`, which every phase may reach (`ended`
  // fills the rest of the list).
  SessionPhase to[5];
};

namespace session_phase_detail {

using P = SessionPhase;
using N = SessionNext;

inline constexpr SessionPhaseRow rows[] = {
    // A command is sent, its data after it where it counts its data; a greeting is awaited at
    // the start.
    {P::command,
     N::read_line,
     {P::sending_command, P::sending_data, P::answer, P::draining, P::ended}},
    // A line of data goes out; the last one, "." or the last of counted data, awaits the answer.
    {P::data_line,
     N::read_line,
     {P::sending_data, P::sending_command, P::draining, P::ended, P::ended}},
    // An answer follows what was sent.
    {P::sending_command, N::send, {P::answer, P::ended, P::ended, P::ended, P::ended}},
    {P::sending_data, N::send, {P::data_line, P::ended, P::ended, P::ended, P::ended}},
    // The answer ends: a command or data follows, or the run ends.
    {P::answer, N::wait_for_data, {P::command, P::data_line, P::draining, P::secret, P::ended}},
    // Once typed, the password goes out and the answer goes on.
    {P::secret, N::read_secret, {P::answer, P::ended, P::ended, P::ended, P::ended}},
    {P::draining, N::receive, {P::ended, P::ended, P::ended, P::ended, P::ended}},
    {P::ended, N::end, {P::ended, P::ended, P::ended, P::ended, P::ended}},
};

static_assert(one_row_each(rows, &SessionPhaseRow::phase, P::ended),
              "every phase has its row, in the order of the phases");

}  // namespace session_phase_detail

inline constexpr const SessionPhaseRow& phase_row(SessionPhase phase) {
  return session_phase_detail::rows[static_cast<std::size_t>(phase)];
}

// True when a session may move from `from` to `to`.
inline constexpr bool may_move(SessionPhase from, SessionPhase to) {
  if (to == SessionPhase::ended || to == from) {
    return true;
  }
  for (const SessionPhase next : phase_row(from).to) {
    if (next == to) {
      return true;
    }
  }
  return false;
}
