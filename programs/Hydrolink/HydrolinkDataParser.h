#pragma once

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/Timer.h"
#include "TarvoFramework/concurrency/TimerCollection.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Hydrolink {

using Lines = std::list<std::string>;
using LinesPtr = boost::shared_ptr<Lines>;
using BytesPtr = boost::shared_ptr<TarvoFramework::ByteArray>;

// Watches the modem's output for the two answers the link state machine waits for: the
// command prompt ">" and a "CONNECT ... bits/sec" line. No line end follows the prompt, so it
// is recognised only once the line has gone quiet: a ">" alone after a line end at the
// listener's quiet, a ">" behind text on its line only at the receive time-out's. It reports
// either with the lines that came before it. A line that reaches the framework's line bound
// (TarvoFramework::LineMachine::MaxLineLength) without a line end is cut there, so that a
// modem that sends no line end cannot grow it without end.
class HydrolinkDataParser {
public:
  enum EventType { ET_ACK = 0, ET_EMPTY = 1, ET_CONNECT = 2, ET_DATA = 3 };

  // Descriptions of a report for the log.
  class QueueItem {
  public:
    explicit QueueItem(EventType type) : eventType(type) {}
    virtual ~QueueItem() = default;
    virtual void no_op() {}
    virtual std::string Describe() const;
    EventType eventType;
  };
  class StringListQueueItem : public QueueItem {
  public:
    StringListQueueItem(EventType type, LinesPtr lines) : QueueItem(type), lines(lines) {}
    std::string Describe() const override;
    LinesPtr lines;
  };
  class ByteArrayQueueItem : public QueueItem {
  public:
    ByteArrayQueueItem(EventType type, BytesPtr data) : QueueItem(type), data(data) {}
    std::string Describe() const override;
    BytesPtr data;
  };

  using ResultSignal =
      boost::signals2::signal<void(HydrolinkDataParser &, EventType, LinesPtr, BytesPtr)>;
  using Timers = TarvoFramework::TimerCollection<void *>;

  HydrolinkDataParser(TarvoFramework::Logger &logger, Timers &timers, unsigned maxSavedLines,
                      unsigned receiveTimeoutMS);
  ~HydrolinkDataParser();
  HydrolinkDataParser(const HydrolinkDataParser &) = delete;
  HydrolinkDataParser &operator=(const HydrolinkDataParser &) = delete;

  void SetParsingMode(bool expectConnect, bool expectAck);
  void SetReceiveTimeout(unsigned ms) { receiveTimeoutMS = ms; }
  unsigned GetReceiveTimeout() const { return receiveTimeoutMS; }
  void Feed(const TarvoFramework::ByteArray &bytes, bool forceEvaluation);
  void Reset();
  // The modem's line was cut: the partial line and the lines saved so far are dropped, never
  // joined to what comes next, while the expectations stay (the state that set them still
  // waits, and its time-out and tries cover an answer lost). With midRecord what follows is
  // the rest of an answer, and that answer is dropped too when it ends.
  void Cut(bool midRecord);
  TarvoFramework::SignalConnection SubscribeResultSignal(const ResultSignal::slot_type &slot);

  static const char *EventTypeName(int type);

private:
  // The lock lives apart from the parser so that a timer expiry racing the parser's
  // destruction finds it still there, and sees that the parser is gone.
  struct Life {
    std::recursive_mutex mutex;
    bool alive = true;
  };

  void Scan(const TarvoFramework::ByteArray &bytes);
  void EndLine();
  // The partial line reached the bound without a line end: it is kept as a line of its own,
  // as the framework's line splitter does, and the first cut of an episode is logged.
  void CutLongLine();
  void SaveLine(const std::string &line);
  // False when the answer was the rest of one the line cut, which is dropped instead.
  bool Report(EventType type);
  // Reports an acknowledgement and resets; a dropped one leaves the expectations set.
  void Acknowledged();
  void StartTimer();
  void StopTimer(const char *reason);
  void OnTimerExpired(TarvoFramework::Timer &timer, const std::shared_ptr<Life> &life);
  void Debug(const std::string &text);

  TarvoFramework::Logger &logger;
  Timers &timers;
  const unsigned maxSavedLines;
  ResultSignal resultSignal;
  std::shared_ptr<Life> life;
  bool expectConnect = false;
  bool expectAck = false;
  std::string partialLine;       // bounded by LineMachine::MaxLineLength
  bool cuttingLongLines = false; // since the last line end, lines were cut at the bound
  bool droppingAnswer = false;   // the line was cut inside an answer, whose rest comes now
  LinesPtr savedLines;
  unsigned receiveTimeoutMS;
  boost::shared_ptr<TarvoFramework::Timer> timer;
  TarvoFramework::SignalConnection timerConnection;
};

} // namespace Hydrolink
} // namespace Brinewright
