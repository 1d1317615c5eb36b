#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Queue.h"

#include <boost/thread/lock_types.hpp>

namespace Brinewright {
namespace TarvoFramework {

// Queue<T> with every operation under the queue's own recursive lock. The queue is itself
// lockable, so a caller can hold the lock across several operations (for example across a
// Peek and the use of the element it refers to).
template <class T> class ThreadSafeQueue : public Queue<T>, public LockableConceptMutex {
public:
  explicit ThreadSafeQueue(unsigned capacity) : Queue<T>(capacity) {}

  unsigned GetCapacity() const override {
    Lock lock(Mutex());
    return Queue<T>::GetCapacity();
  }
  void SetCapacity(unsigned capacity) override {
    Lock lock(Mutex());
    Queue<T>::SetCapacity(capacity);
  }
  void Clear() override {
    Lock lock(Mutex());
    Queue<T>::Clear();
  }
  bool IsEmpty() const override {
    Lock lock(Mutex());
    return Queue<T>::IsEmpty();
  }
  bool IsFull() const override {
    Lock lock(Mutex());
    return Queue<T>::IsFull();
  }
  // The reference stays valid only while no other thread removes the element.
  const T &Peek() const override {
    Lock lock(Mutex());
    return Queue<T>::Peek();
  }
  T Read() override {
    Lock lock(Mutex());
    return Queue<T>::Read();
  }
  bool ReadTest(T &out) override {
    Lock lock(Mutex());
    return Queue<T>::ReadTest(out);
  }
  unsigned Size() const override {
    Lock lock(Mutex());
    return Queue<T>::Size();
  }
  unsigned SpaceAvailable() const override {
    Lock lock(Mutex());
    return Queue<T>::SpaceAvailable();
  }
  bool Write(const T &item, bool throwIfFull) override {
    Lock lock(Mutex());
    return Queue<T>::Write(item, throwIfFull);
  }
  void WriteExpand(const T &item) override {
    Lock lock(Mutex());
    Queue<T>::WriteExpand(item);
  }

protected:
  using Lock = boost::unique_lock<ILockableConcept>;

  // Locking changes no observable state, so const operations lock too.
  ILockableConcept &Mutex() const {
    return const_cast<ILockableConcept &>(static_cast<const ILockableConcept &>(*this));
  }
};

} // namespace TarvoFramework
} // namespace Brinewright
