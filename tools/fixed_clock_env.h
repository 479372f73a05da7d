// An Env whose clock stands still: every call goes to the base Env but
// localTime, which gives the one time it was made with.  hvdat mkdemo writes
// its files through it, so that the change stamps in their headers, and with
// them the files, are the same for the same seed on any day.
#pragma once

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace hv::tools {

class FixedClockEnv final : public platform::EnvWrapper {
 public:
  FixedClockEnv(platform::Env& base, const platform::LocalTime& now)
      : EnvWrapper(base), now_(now) {}

  platform::LocalTime localTime() override { return now_; }

 private:
  platform::LocalTime now_;
};

}  // namespace hv::tools
