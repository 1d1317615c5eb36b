#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"

#include <cstdint>

namespace Brinewright::Hostlink {

// Numbers the level-2 commands a board-link controller originates: first, first + 1, ...
// up to one below limit, then first again. Lockable itself; Next may be called from any
// thread.
class LocalTransactionCounter : public TarvoFramework::LockableConceptMutex {
public:
  LocalTransactionCounter(uint32_t first, uint32_t limit);
  uint32_t Next();

private:
  uint32_t first_;
  uint32_t limit_;
  uint32_t next_;
};

} // namespace Brinewright::Hostlink
