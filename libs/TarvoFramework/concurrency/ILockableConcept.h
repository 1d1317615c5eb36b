#pragma once

namespace Brinewright {
namespace TarvoFramework {

// The framework's one lock interface: code locks framework objects through
// boost::unique_lock<ILockableConcept> without knowing what kind of lock is behind it.
class ILockableConcept {
public:
  virtual ~ILockableConcept() = default;
  // Blocks until locked.
  virtual void lock() = 0;
  // True when locked without waiting.
  virtual bool try_lock() = 0;
  virtual void unlock() = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
