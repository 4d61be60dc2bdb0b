// A run of --hosts: the targets and the commands read and checked at start, every target run by
// one fleet, a progress line while it runs and a summary at the end.
#pragma once

#include "client/process/command_line.h"
#include "net/tls/tls_stream.h"

// The exit status: 0 when every target ran to its end with status 0, 4 otherwise, 1 when the run
// could not start. A stop signal ends the process with it, after the summary.
int run_fleet(const ClientOptions& options, const net::TlsContext* tls);
