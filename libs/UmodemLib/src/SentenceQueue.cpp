/*
 * Subscribes to one of the driver's sentence signals for its own lifetime and queues a copy of
 * each delivered sentence for a later reader.
 */
#include "UmodemLib/SentenceQueue.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace UmodemLib {

SentenceQueue::SentenceQueue(Umodem &driver, Umodem::SentenceSignal &signal) : driver(driver) {
  connection =
      DoSubscribe(driver, signal, [this](Umodem &d, double time, const NMEASentence &sentence) {
        SentenceHandler(d, time, sentence);
      });
}

SentenceQueue::~SentenceQueue() {
  // Waits for a delivery under this lock to end before the slot's object goes.
  boost::unique_lock<TarvoFramework::ILockableConcept> lock(driver.GetEventLock());
  connection.reset();
}

void SentenceQueue::SentenceHandler(Umodem & /*driver*/, double /*time*/,
                                    const NMEASentence &sentence) {
  queue.WriteExpand(boost::make_shared<NMEASentence>(sentence));
}

} // namespace UmodemLib
} // namespace Brinewright
