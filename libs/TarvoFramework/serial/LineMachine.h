#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Turns a byte stream, fed in blocks of any size, into text lines. A line
// ends at CR, at LF, or at CR LF (the pair may straddle two blocks); a line
// that reaches 1000 characters without an end is cut there. Takes no lock:
// one thread at a time feeds one machine.
class SerialListener;

class LineMachine {
public:
  typedef boost::signals2::signal<void(LineMachine &, const std::string &)> LineSignal;

  static constexpr std::size_t MaxLineLength = 1000;

  LineMachine();
  virtual ~LineMachine();
  LineMachine(const LineMachine &) = delete;
  LineMachine &operator=(const LineMachine &) = delete;

  // The slot stays connected while the caller keeps the returned pointer.
  boost::shared_ptr<boost::signals2::scoped_connection>
  Subscribe(const LineSignal::slot_type &slot);

  // Publishes every line the block finishes, on the caller's thread.
  void Feed(const ByteArray &block);

  // Drops the partial line. A pending CR survives, so an LF that follows is
  // still taken as the second half of the pair.
  void Reset();

  // The line was cut (it hung up, or was opened while talking): the partial line is dropped,
  // never joined to what comes next, and with midRecord so is everything up to the next line
  // end (or the length cap), as what follows begins inside a line.
  void Cut(bool midRecord);
  // Cuts this machine at every cut of the listener's line, while the caller keeps the returned
  // connection (drop it before the machine goes).
  boost::shared_ptr<boost::signals2::scoped_connection> FollowCuts(SerialListener &listener);

private:
  void Publish();

  LineSignal lineSignal;
  std::string line;
  bool pendingCR = false;
  bool skipping = false;   // up to the next line end, after a cut in the middle
  std::size_t skipped = 0; // bytes skipped so far, bounded as a line is
};

} // namespace TarvoFramework
} // namespace Brinewright
