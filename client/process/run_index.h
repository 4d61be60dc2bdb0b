// The index of a run of many targets into a folder: which targets this run had, how each ended,
// and which file holds its answers, so that files an earlier run left beside them are told
// apart. One JSON object a line, in the hosts file's order. No I/O here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/drive/fleet.h"

// The index's file in the folder, a name no target's file can have (theirs end in _PORT).
inline const std::string run_index_name = "index.jsonl";

// The index's text: for each target its name, its line, and, where it ran, the status its single
// run would have ended with, its failure, and its file where it was connected; a target the run
// stopped before has "status": null.
std::string run_index(const std::vector<FleetTarget>& targets,
                      const std::vector<std::optional<TargetEnd>>& ends);
