#include "TarvoFramework/serial/LineMachine.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/serial/SerialListener.h"

namespace Brinewright {
namespace TarvoFramework {

namespace {
const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
} // namespace

LineMachine::LineMachine() = default;

LineMachine::~LineMachine() {
  lineSignal.disconnect_all_slots();
}

boost::shared_ptr<boost::signals2::scoped_connection>
LineMachine::Subscribe(const LineSignal::slot_type &slot) {
  return GenericSubscribe(lineSignal, slot);
}

void LineMachine::Feed(const ByteArray &block) {
  for (const unsigned char b : block) {
    if (skipping) {
      // The tail of a cut line ends at its line end and is published as nothing.
      if (b == CR || b == LF || ++skipped >= MaxLineLength)
        skipping = false;
      pendingCR = b == CR;
      continue;
    }
    if (b == LF) {
      if (pendingCR)
        pendingCR = false;
      else
        Publish();
    } else if (b == CR) {
      pendingCR = true;
      Publish();
    } else {
      line.push_back(static_cast<char>(b));
      pendingCR = false;
      if (line.size() >= MaxLineLength)
        Publish();
    }
  }
}

void LineMachine::Reset() {
  line.clear();
}

void LineMachine::Cut(bool midRecord) {
  line.clear();
  pendingCR = false;
  skipping = midRecord;
  skipped = 0;
}

boost::shared_ptr<boost::signals2::scoped_connection>
LineMachine::FollowCuts(SerialListener &listener) {
  return listener.SubscribeCut([this](SerialListener &, bool midRecord) { Cut(midRecord); });
}

void LineMachine::Publish() {
  // Empty the buffer before firing, so that a slot may feed or reset us.
  std::string finished;
  finished.swap(line);
  lineSignal(*this, finished);
}

} // namespace TarvoFramework
} // namespace Brinewright
