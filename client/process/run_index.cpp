// Writing the index of a run of many targets.
#include "client/process/run_index.h"

#include "client/output/json_text.h"
#include "client/process/run_rules.h"

// Pairs each target with the end at the same position and writes one JSON object a line for it,
// closing the object early where there is no end.
std::string run_index(const std::vector<FleetTarget>& targets,
                      const std::vector<std::optional<TargetEnd>>& ends) {
  std::string index;
  for (std::size_t at = 0; at < targets.size(); ++at) {
    const FleetTarget& target = targets[at];
    index +=
        "{\"target\":" + json_string(target.shown) + ",\"line\":" + std::to_string(target.line);
    // The ends may be fewer than the targets; a target past their last counts as one that did not
    // run.
    const std::optional<TargetEnd>& end = at < ends.size() ? ends[at] : std::nullopt;
    if (!end) {
      index += ",\"status\":null}\n";
      continue;
    }
    index += ",\"status\":" + std::to_string(exit_status(end->end));
    if (!end->failure.empty()) {
      index += ",\"failure\":" + json_string(end->failure);
    }
    if (end->connected) {
      index += ",\"file\":" + json_string(target.file_name);
    }
    index += "}\n";
  }
  return index;
}
