#pragma once

#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Testing {

// An instrument at a link that hangs up in the middle of a line and comes back under the same
// name still talking, its bytes handed over 16 per 16 ms as behind a USB adapter. For each
// reopening: two whole lines, the first part of a third cut at a point that moves each time,
// the hang-up, and once the driver has seen it (lineGone), the come-back and the rest of the
// cut line and whole lines on until the driver serves again (lineBack), so that its opening
// falls before, inside or after a line; two whole lines end it. line(n) is the n-th line
// with its line end. Returns the lines sent whole, which a reader may file; the cut lines'
// tails it never may. False in gone or back when the driver did not see the line go or come
// back.
struct TalkingReopenings {
  std::vector<std::string> whole;
  bool gone = true;
  bool back = true;
};

inline TalkingReopenings TalkThroughReopenings(PtyInstrument &instrument,
                                               const std::function<std::string(unsigned)> &line,
                                               unsigned reopenings,
                                               const std::function<bool()> &lineGone,
                                               const std::function<bool()> &lineBack) {
  TalkingReopenings sent;
  const auto send = [&](const std::string &bytes) {
    instrument.SendSplit(bytes, 16, std::chrono::milliseconds(16));
  };
  unsigned number = 0;
  for (unsigned reopening = 0; reopening < reopenings; ++reopening) {
    for (int i = 0; i < 2; ++i) {
      sent.whole.push_back(line(number++));
      send(sent.whole.back());
    }
    const std::string cut = line(number++);
    const std::size_t cutAt = 1 + (reopening * 7) % (cut.size() - 2);
    send(cut.substr(0, cutAt));
    instrument.HangUp();
    if (!WaitUntil(lineGone)) {
      sent.gone = false;
      return sent;
    }
    instrument.ComeBack();
    // Talking on until the driver serves again, so that its opening falls anywhere in a line.
    std::atomic<bool> talking{true};
    std::thread talker([&] {
      send(cut.substr(cutAt));
      while (talking) {
        sent.whole.push_back(line(number++));
        send(sent.whole.back());
      }
    });
    const bool isBack = WaitUntil(lineBack, std::chrono::seconds(30));
    talking = false;
    talker.join();
    if (!isBack) {
      sent.back = false;
      return sent;
    }
  }
  // The first may be the last opening's line, lost; the second is whole.
  for (int i = 0; i < 2; ++i) {
    sent.whole.push_back(line(number++));
    send(sent.whole.back());
  }
  return sent;
}

} // namespace Testing
} // namespace Brinewright
