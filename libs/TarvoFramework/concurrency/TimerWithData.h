#pragma once

#include "TarvoFramework/concurrency/Timer.h"

namespace Brinewright {
namespace TarvoFramework {

// A timer that carries a value for its expiry handler, which casts the Timer& it receives.
template <class T> class TimerWithData : public Timer {
public:
  TimerWithData(const T &data, unsigned count, bool retriggers, bool start,
                boost::shared_ptr<TimerCollectionBase> owner = {})
      : Timer(count, retriggers, start, owner), data_(data) {}

  const T &GetData() const { return data_; }

private:
  T data_;
};

} // namespace TarvoFramework
} // namespace Brinewright
