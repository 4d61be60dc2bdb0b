// A target of a run of many while it is open, which the fleet's loop and its connecting share.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/core/session.h"
#include "client/drive/connect_policy.h"
#include "client/drive/fleet.h"
#include "client/drive/flood_watch.h"
#include "client/drive/session_step.h"
#include "client/output/target_outputs.h"
#include "client/terminal/command_list_reader.h"
#include "net/client_socket.h"
#include "net/tls/tls_stream.h"

// The token of the name lookups' wakeup, beside the targets' slots.
inline constexpr std::size_t lookups_token = static_cast<std::size_t>(-1);

// One target while it is open: its name looked up, connecting, pausing before it tries again, or
// running its session.
struct Fleet::Running {
  enum class Phase { looking_up, connecting, handshaking, pausing, running };

  std::size_t index = 0;
  std::chrono::steady_clock::time_point opened;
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
  FloodWatch flood{std::nullopt};  // with the wait limit, once the session runs
};
