// The shapes whose answers do not end by their bytes: `none`, which awaits no answer, the next
// command following at once; `closed`, which the server ends by closing the connection, a
// normal end; and `stream`, which its time limit ends. The session ends them; every byte that
// comes meanwhile is the answer's.
#pragma once

#include "client/core/framer.h"

class UnjudgedFramer : public Framer {
 public:
  Framed take(std::string_view chunk) override { return {chunk.size()}; }
};
