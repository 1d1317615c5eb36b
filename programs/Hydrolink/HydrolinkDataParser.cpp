#include "HydrolinkDataParser.h"

#include "TarvoFramework/values/LineMachine.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::Timer;

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
// How soon an expiry that found the parser busy tries again.
constexpr unsigned kBusyRetryMS = 1;
} // namespace

const char *HydrolinkDataParser::EventTypeName(int type) {
  switch (type) {
  case ET_ACK:
    return "ET_ACK";
  case ET_EMPTY:
    return "ET_EMPTY";
  case ET_CONNECT:
    return "ET_CONNECT";
  case ET_DATA:
    return "ET_DATA";
  default:
    return "???";
  }
}

std::string HydrolinkDataParser::QueueItem::Describe() const {
  return std::string("eventType=") + EventTypeName(eventType);
}

std::string HydrolinkDataParser::StringListQueueItem::Describe() const {
  std::string text = QueueItem::Describe() + " leadingItems=";
  if (lines) {
    text += std::to_string(lines->size()) + " items:";
    for (const std::string &line : *lines)
      text += " '" + line + "'";
  }
  return text;
}

std::string HydrolinkDataParser::ByteArrayQueueItem::Describe() const {
  std::string text = QueueItem::Describe() + " data=";
  if (data)
    text += data->ToStringSplitView();
  return text;
}

HydrolinkDataParser::HydrolinkDataParser(Logger &logger, Timers &timers, unsigned maxSavedLines,
                                         unsigned receiveTimeoutMS)
    : logger(logger), timers(timers), maxSavedLines(maxSavedLines), life(std::make_shared<Life>()),
      savedLines(boost::make_shared<Lines>()), receiveTimeoutMS(receiveTimeoutMS) {}

HydrolinkDataParser::~HydrolinkDataParser() {
  Lock lock(life->mutex);
  life->alive = false;
  timerConnection.reset();
  if (timer)
    timers.RemoveTimer(timer);
  timer.reset();
}

void HydrolinkDataParser::SetParsingMode(bool connect, bool ack) {
  Lock lock(life->mutex);
  expectConnect = connect;
  expectAck = ack;
  // A new wait is for a new answer: the rest of a cut one no longer holds it back.
  droppingAnswer = false;
}

TarvoFramework::SignalConnection
HydrolinkDataParser::SubscribeResultSignal(const ResultSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(resultSignal, slot);
}

void HydrolinkDataParser::Reset() {
  Lock lock(life->mutex);
  StopTimer("Clearing existing timer on reset");
  expectConnect = false;
  expectAck = false;
  partialLine.clear();
  cuttingLongLines = false;
  savedLines->clear();
  droppingAnswer = false;
}

void HydrolinkDataParser::Cut(bool midRecord) {
  Lock lock(life->mutex);
  StopTimer("Clearing existing timer on a cut of the line");
  partialLine.clear();
  cuttingLongLines = false;
  savedLines->clear();
  droppingAnswer = midRecord && (expectConnect || expectAck);
}

void HydrolinkDataParser::Feed(const ByteArray &bytes, bool force) {
  Lock lock(life->mutex);
  if (!bytes.empty()) {
    if (!expectConnect && !expectAck) {
      Logger::Locked(logger)->Write(Logger::LT_WARNING,
                                    ("(HydrolinkParser) Ignoring " + std::to_string(bytes.size()) +
                                     " bytes because not expecting connect or ack")
                                        .c_str());
      return;
    }
    Scan(bytes);
  }
  Debug(") forceEvaluation=" + std::to_string(force ? 1 : 0) + " newDataSize=" +
        std::to_string(bytes.size()) + " receiveTimeout=" + std::to_string(receiveTimeoutMS) +
        " partialLine=" + std::to_string(partialLine.size()));
  if ((force || bytes.empty()) && expectAck) {
    if (partialLine == ">") {
      Acknowledged();
    } else if ((force || receiveTimeoutMS == 0) && !partialLine.empty() &&
               partialLine.back() == '>') {
      // A ">" behind text on its line may be a character of that line, which a USB adapter's
      // transfer ended: only the receive time-out's quiet, no pause inside a line, makes it
      // the prompt. A ">" alone after a line end is the prompt at the first quiet. Without a
      // receive time-out every quiet ends the partial line anyway.
      SaveLine(partialLine.substr(0, partialLine.size() - 1));
      Acknowledged();
    }
  }
  if (force || (bytes.empty() && receiveTimeoutMS == 0))
    Reset();
}

void HydrolinkDataParser::Scan(const ByteArray &bytes) {
  StopTimer("Clearing existing timer since non-zero data was received");
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte <= 0x7E) {
      partialLine.push_back(static_cast<char>(byte));
      if (partialLine.size() >= TarvoFramework::LineMachine::MaxLineLength)
        CutLongLine();
    } else if (byte == '\r' || byte == '\n') {
      cuttingLongLines = false;
      EndLine();
    } else
      partialLine.clear(); // noise on the line spoils what came before it
  }
  if (!partialLine.empty())
    StartTimer();
}

void HydrolinkDataParser::EndLine() {
  std::string line;
  line.swap(partialLine);
  if (line.empty())
    return;
  if (expectConnect && line.compare(0, 7, "CONNECT") == 0 &&
      line.find("bits/sec") != std::string::npos) {
    if (Report(ET_CONNECT)) {
      expectConnect = false;
      expectAck = false;
    }
    return;
  }
  SaveLine(line);
}

void HydrolinkDataParser::CutLongLine() {
  if (!cuttingLongLines) {
    cuttingLongLines = true;
    Logger::Locked(logger)->Write(
        Logger::LT_WARNING,
        ("(HydrolinkParser) The modem sent " +
         std::to_string(TarvoFramework::LineMachine::MaxLineLength) +
         " characters without a line end: the line is cut there, and so is every such stretch "
         "until a line ends")
            .c_str());
  }
  SaveLine(partialLine);
  partialLine.clear();
}

void HydrolinkDataParser::SaveLine(const std::string &line) {
  if (savedLines->size() < maxSavedLines)
    savedLines->push_back(line);
}

void HydrolinkDataParser::Acknowledged() {
  if (Report(ET_ACK)) {
    Reset();
    return;
  }
  partialLine.clear();
}

bool HydrolinkDataParser::Report(EventType type) {
  LinesPtr lines = boost::make_shared<Lines>();
  lines->swap(*savedLines);
  if (droppingAnswer) {
    droppingAnswer = false;
    Debug(") Dropping the rest of an answer the line cut: " +
          StringListQueueItem(type, lines).Describe());
    return false;
  }
  Debug(") Reporting " + StringListQueueItem(type, lines).Describe());
  resultSignal(*this, type, lines, boost::make_shared<ByteArray>());
  return true;
}

void HydrolinkDataParser::StartTimer() {
  if (receiveTimeoutMS == 0)
    return;
  Debug(") Setting timer for " + std::to_string(receiveTimeoutMS) + "ms");
  std::shared_ptr<Life> lifeCopy = life;
  // The collection takes over a raw pointer; the parser keeps its own reference through the
  // shared pointer the collection hands back.
  Timer *raw = new Timer(receiveTimeoutMS, false, true);
  timerConnection =
      raw->SubscribeTimerExpired([this, lifeCopy](Timer &t) { OnTimerExpired(t, lifeCopy); });
  timer = timers.InsertTimer(raw);
}

void HydrolinkDataParser::StopTimer(const char *reason) {
  if (!timer)
    return;
  Debug(std::string(") ") + reason);
  timerConnection.reset();
  timers.RemoveTimer(timer);
  timer.reset();
}

void HydrolinkDataParser::OnTimerExpired(Timer &expired, const std::shared_ptr<Life> &guard) {
  // The timer collection fires while holding its own lock, and the machine's thread takes
  // that lock to start a timer while it holds the parser's: waiting here could deadlock, so
  // a busy parser is asked again a moment later.
  Lock lock(guard->mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    expired.Restart(kBusyRetryMS, false, true);
    return;
  }
  if (!guard->alive || timer.get() != &expired)
    return;
  StopTimer("Clearing timer on expiration");
  Feed(ByteArray(), true);
}

void HydrolinkDataParser::Debug(const std::string &text) {
  Logger::Locked(logger)->Write(Logger::LT_DEBUG, ("(HydrolinkDataParser" + text).c_str());
}

} // namespace Hydrolink
} // namespace Brinewright
