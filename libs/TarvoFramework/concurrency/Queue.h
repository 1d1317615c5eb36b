#pragma once

#include <boost/noncopyable.hpp>
#include <deque>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// What the queue templates share: their exceptions, texts and the capacity check.
class QueueBase : private boost::noncopyable {
public:
  class QueueFull : public std::runtime_error {
  public:
    explicit QueueFull(const std::string &message) : std::runtime_error(message) {}
  };
  class QueueEmpty : public std::runtime_error {
  public:
    explicit QueueEmpty(const std::string &message) : std::runtime_error(message) {}
  };
  class ReadTimeout : public std::runtime_error {
  public:
    explicit ReadTimeout(const std::string &message) : std::runtime_error(message) {}
  };
  class WriteTimeout : public std::runtime_error {
  public:
    explicit WriteTimeout(const std::string &message) : std::runtime_error(message) {}
  };

  static constexpr const char *queueEmptyOnPeekText = "Queue was empty on call to Peek()";
  static constexpr const char *queueEmptyOnReadText = "Queue was empty on call to Read()";
  static constexpr const char *queueFullOnWriteText = "Queue was full on call to Write()";
  static constexpr const char *timeoutOnAwaitReadableText = "Timeout in AwaitReadable()";
  static constexpr const char *timeoutOnAwaitWriteableText = "Timeout in AwaitWriteable()";

  // Capacities below 1 are refused with std::invalid_argument naming the queue's type.
  static void CheckNewCapacity(unsigned newCapacity, const std::type_info &queueType);
};

// A bounded first-in, first-out queue; not thread-safe. The constructor accepts any
// capacity: 0 makes the queue full from the start (WriteExpand still appends).
template <class T> class Queue : public QueueBase {
public:
  explicit Queue(unsigned capacity) : capacity_(capacity) {}
  virtual ~Queue() = default;

  virtual unsigned GetCapacity() const { return capacity_; }

  // Keeps every element, even beyond the new capacity.
  virtual void SetCapacity(unsigned capacity) {
    CheckNewCapacity(capacity, typeid(*this));
    capacity_ = capacity;
  }

  virtual void Clear() { items_.clear(); }
  virtual bool IsEmpty() const { return items_.empty(); }
  virtual bool IsFull() const { return items_.size() >= capacity_; }

  virtual const T &Peek() const {
    if (items_.empty())
      throw QueueEmpty(queueEmptyOnPeekText);
    return items_.front();
  }

  virtual T Read() {
    if (items_.empty())
      throw QueueEmpty(queueEmptyOnReadText);
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // Moves the oldest element into out; false (out untouched) when empty.
  virtual bool ReadTest(T &out) {
    if (items_.empty())
      return false;
    out = std::move(items_.front());
    items_.pop_front();
    return true;
  }

  virtual unsigned Size() const { return static_cast<unsigned>(items_.size()); }

  virtual unsigned SpaceAvailable() const {
    return items_.size() >= capacity_ ? 0 : capacity_ - static_cast<unsigned>(items_.size());
  }

  virtual bool Write(const T &item, bool throwIfFull) {
    if (items_.size() >= capacity_) {
      if (throwIfFull)
        throw QueueFull(queueFullOnWriteText);
      return false;
    }
    items_.push_back(item);
    return true;
  }

  // Appends whatever the capacity, which then follows the size.
  virtual void WriteExpand(const T &item) {
    items_.push_back(item);
    capacity_ = static_cast<unsigned>(items_.size());
  }

private:
  unsigned capacity_;
  std::deque<T> items_;
};

} // namespace TarvoFramework
} // namespace Brinewright
