// The end marker and the error marker, found across chunks: a 500-byte receive can split the
// final "Ok" into "O" and "k". A small window of the answer's last bytes is enough for that,
// whatever the answer's length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "client/core/answer_rules.h"

class EndMarkers {
 public:
  // `rules` must outlive the markers.
  explicit EndMarkers(const AnswerRules& rules);

  // True when all that has arrived, up to and with `chunk`, ends with `marker`.
  bool end_with(std::string_view chunk, std::string_view marker) const;

  // Where in `chunk` the answer first ends with `marker`, counting the earlier chunks: the count
  // of the chunk's bytes up to the marker's end; npos when it does not. An empty marker never
  // ends it.
  std::size_t first_end(std::string_view chunk, std::string_view marker) const;

  // `bytes` are the answer's, after what came before.
  void keep(std::string_view bytes);

 private:
  bool ends_across(std::string_view chunk, std::string_view marker) const;

  std::size_t tail_wanted_;  // as many bytes as the longest marker needs from earlier chunks
  std::string tail_;         // the last bytes of the answer so far, as many as a marker needs
};
