#pragma once

#include "UmodemLib/Umodem.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/stop/StopWait.h"

#include <chrono>

namespace Brinewright {
namespace UmodemLib {

// The reply queue of one exchange: every sentence of the driver's signal from construction to
// destruction, handed from the listener thread to the waiting caller. It never refuses one.
class SentenceQueue {
public:
  SentenceQueue(Umodem &driver, Umodem::SentenceSignal &signal);
  // Disconnects under the event lock: afterwards no sentence reaches the queue.
  virtual ~SentenceQueue();
  SentenceQueue(const SentenceQueue &) = delete;
  SentenceQueue &operator=(const SentenceQueue &) = delete;

  virtual void SentenceHandler(Umodem &driver, double time, const NMEASentence &sentence);
  void Clear() { queue.Clear(); }
  // False when nothing arrived within the time, or the program's stop began first (a sentence
  // already there is still taken).
  bool Read(unsigned milliseconds, boost::shared_ptr<NMEASentence> &sentence) {
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    return queue.ReadTest(sentence, stop,
                          TarvoFramework::StopWait::Until(std::chrono::milliseconds(milliseconds)));
  }

private:
  Umodem &driver;
  Umodem::Connection connection;
  TarvoFramework::WaitableThreadSafeQueue<boost::shared_ptr<NMEASentence>> queue{0};
};

} // namespace UmodemLib
} // namespace Brinewright
