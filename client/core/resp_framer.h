// One element of redis's protocol, however nested (see RespJudge).
#pragma once

#include "client/core/framer.h"
#include "client/core/resp_judge.h"

class RespFramer : public Framer {
 public:
  Framed take(std::string_view chunk) override;

 private:
  RespJudge judge_;
};
