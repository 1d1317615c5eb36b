// The SBD modem's life cycle, receive side and transaction engine.
#include "DialhostLib/SBDModem.h"

#include "SBDModemText.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/thread/lock_types.hpp>

#include <chrono>
#include <typeinfo>

namespace Brinewright {
namespace DialhostLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ILockableConcept;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;
using TarvoFramework::SerialListener;
using TarvoFramework::TimeCounter;

namespace {

typedef boost::unique_lock<ILockableConcept> Lock;

// The reference is to a polymorphic base, so typeid yields the type actually thrown, not
// std::exception. A leading '*' is cut off to keep it out of the log.
std::string TypeName(const std::exception &e) {
  std::string name = TarvoFramework::RunTimeTypeName(typeid(e));
  if (!name.empty() && name[0] == '*')
    name.erase(0, 1);
  return name;
}

std::string Hex(const std::string &bytes) {
  return ByteArray(bytes.data(), bytes.size()).ToHexString();
}

// Callers ask only after they have ruled out "OK", so whatever is not "ERROR" counts as
// unexpected.
const char *ErrorWord(const std::string &line) {
  return line == "ERROR" ? "error" : "unexpected";
}

} // namespace

// Binary content is shown as a byte count and hex digits to keep raw bytes out of the log; with
// zero bytes only the count remains.
std::string SBDModem::MessageFormatter::ToString() const {
  if (!binary)
    return "(ASCII) '" + text + "'";
  std::string result = "(binary " + std::to_string(text.size()) + " bytes)";
  if (!text.empty())
    result += " " + Hex(text);
  return result;
}

// Publishes a new, empty queue in the shared slot, so tokens that arrived before the exchange are
// not mistaken for its replies. There is one slot, so the holder is created while transactionLock
// is held.
SBDModem::TokenPtrQueueHolder::TokenPtrQueueHolder(boost::shared_ptr<TokenQueue> &slot,
                                                   ILockableConcept &lock)
    : slot(slot), lock(lock), queue(boost::make_shared<TokenQueue>(0)) {
  Lock guard(lock);
  slot = queue;
}

// Only the slot lets go here. A thread that copied the pointer under the lock can still write to
// the queue, which lives until the last copy is gone.
SBDModem::TokenPtrQueueHolder::~TokenPtrQueueHolder() {
  Lock guard(lock);
  slot.reset();
}

// Names the reply prefix that HandleToken compares ASCII tokens with; the slot keeps it for the
// life of this object.
SBDModem::AwaitingTagHolder::AwaitingTagHolder(const std::string &tag, std::string &slot,
                                               ILockableConcept &lock)
    : slot(slot), lock(lock) {
  Lock guard(lock);
  slot = tag;
}

SBDModem::AwaitingTagHolder::~AwaitingTagHolder() {
  Lock guard(lock);
  slot.clear();
}

SBDModem::SBDModem(Logger &logger, SBDModemSettings &settings,
                   TarvoFramework::SerialPortFactory openPort)
    : logger(logger), settings(settings), openPort(std::move(openPort)) {}

SBDModem::~SBDModem() = default;

void SBDModem::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked log(logger);
  log->Write(type, text.c_str());
}

// Both locks are held until the wake-up train ends, so no exchange can write a command between the
// carriage returns. A repeated call returns without touching the open port.
void SBDModem::Intialize() {
  Lock lifeCycle(lifeCycleLock);
  Lock transaction(transactionLock);
  if (initialized)
    return;
  try {
    // Reset before the listener exists, so a partial reply from an earlier session cannot be
    // joined to the first new bytes.
    tokenizer.Reset();
    {
      // tagLock guards the port pointer, which Port() copies from other threads without
      // lifeCycleLock.
      Lock guard(tagLock);
      serialPort = openPort(settings.GetSerialPortSettings(), logger);
    }
    serialListener = boost::make_shared<SerialListener>(
        *serialPort, settings.GetSerialListenerSettings(), logger);
    listenerConnection =
        serialListener->Subscribe([this](SerialListener &listener, const ByteArray &block) {
          OnSerialReceive(listener, block);
        });
    cutConnection = serialListener->SubscribeCut(
        [this](SerialListener &listener, bool midRecord) { OnSerialCut(listener, midRecord); });
    // The handlers are connected before the listener starts, so the first block received already
    // finds them.
    serialListener->Initialize();
    initialized = true;
  } catch (const std::exception &) {
    // The failure may come at any step above, so the port is closed only if it was opened. With
    // the members cleared and initialized still false, a later call can start afresh.
    listenerConnection.reset();
    cutConnection.reset();
    serialListener.reset();
    if (serialPort)
      serialPort->Close(false);
    Lock guard(tagLock);
    serialPort.reset();
    throw;
  }

  // A train of carriage returns wakes the modem's serial interface.
  TimeCounter stopwatch(0, true);
  for (unsigned i = 0; i < 10; ++i) {
    serialPort->Write(std::string("\r"));
    // Deadlines count from the start of the train, so write times do not add up: returns go out at
    // about 0, 100, up to 900 ms, and the last wait ends near 1000 ms. If the first write took 30
    // ms, the wait is 70 ms; a write that overruns its slot is followed by no wait.
    const unsigned next = (i + 1) * 100;
    const unsigned elapsed = stopwatch.GetCount();
    // A sleep that is cut short ends the train early, yet the modem stays initialized.
    if (elapsed < next &&
        !TarvoFramework::StopWait::Process().SleepFor(std::chrono::milliseconds(next - elapsed)))
      return;
  }
}

void SBDModem::Shutdown() {
  if (serialListener) {
    // With the firing mutex held no handler is running while the connections are dropped. The
    // mutex is released before lifeCycleLock is requested, so the two are not held together here.
    Lock firing(serialListener->FiringMutex());
    listenerConnection.reset();
    cutConnection.reset();
  }
  Lock lifeCycle(lifeCycleLock);
  if (serialListener) {
    try {
      serialListener->Shutdown();
    } catch (const std::exception &) {
      // the listener is going anyway
    }
  }
  {
    Lock guard(tagLock); // exchanges copy the port without the transaction lock held here
    serialPort.reset();
  }
  initialized = false;
}

void SBDModem::Abandon() {
  // The flag has to be set before the slot is read. An exchange whose queue is already installed
  // is woken by the null token below; one that comes later is stopped by the flag.
  abandoned = true;
  boost::shared_ptr<TokenQueue> queue;
  {
    Lock guard(tagLock);
    queue = activeTokenQueue;
  }
  // An exchange that installs its queue after this sees the flag before it waits.
  if (queue)
    queue->WriteExpand(TokenPtr());
}

// Thrown whatever the caller's raise argument says, so even exchanges that report failure by
// returning false can end with this exception.
void SBDModem::ThrowIfAbandoned() const {
  if (abandoned)
    throw Abandoned("SBDModem: the exchange was abandoned by the modem's owner");
}

ILockableConcept &SBDModem::GetEventLock() {
  return eventLock;
}

// The returned copy keeps the port object alive for a running exchange even if Shutdown clears the
// member meanwhile.
boost::shared_ptr<ISerialPort> SBDModem::Port() {
  Lock guard(tagLock);
  return serialPort;
}

// The subscription lasts as long as the returned pointer or a copy of it; a caller that discards
// the result is disconnected at once.
SBDModem::Connection SBDModem::SubscribeIndicators(const IndicatorSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(indicatorSignal.connect(slot));
}

SBDModem::Connection SBDModem::SubscribeRegStatus(const RegStatusSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(regStatusSignal.connect(slot));
}

SBDModem::Connection SBDModem::SubscribeRing(const RingSignal::slot_type &slot) {
  return boost::make_shared<boost::signals2::scoped_connection>(ringSignal.connect(slot));
}

void SBDModem::OnSerialReceive(SerialListener & /*listener*/, const ByteArray &block) {
  // The empty block tells of a quiet as long as the listener's gap, which a USB
  // adapter leaves between the transfers of one reply: it ends nothing. Only a
  // quiet past any pause inside a reply ends the burst before these bytes.
  if (block.empty())
    return;
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::vector<SBDReplyTokenizer::Item> items;
  // The quiet is measured from the previous nonempty block. The flush must come before Feed, or
  // the remains of the old burst would be joined to the new bytes; its items also go first to keep
  // the order of arrival.
  if (now - lastBytesAt >= SBDReplyTokenizer::EndOfBurstQuiet)
    items = tokenizer.Flush();
  lastBytesAt = now;
  if (settings.GetDebugShowSerialReceive())
    Log(Logger::LT_DEBUG, "OnSerialReceive: " + block.ToHexString());
  const std::vector<SBDReplyTokenizer::Item> fed = tokenizer.Feed(block.data(), block.size());
  items.insert(items.end(), fed.begin(), fed.end());
  for (const SBDReplyTokenizer::Item &item : items)
    Deliver(item);
}

// Passes on whatever the tokenizer yields when the listener reports a cut, by the same route as
// normal tokens.
void SBDModem::OnSerialCut(SerialListener & /*listener*/, bool midRecord) {
  for (const SBDReplyTokenizer::Item &item : tokenizer.Cut(midRecord))
    Deliver(item);
}

// Only real tokens get past the switch; a failed checksum or skipped bytes leave nothing but a log
// line.
void SBDModem::Deliver(const SBDReplyTokenizer::Item &item) {
  switch (item.kind) {
  case SBDReplyTokenizer::Kind::BadSum:
    Log(Logger::LT_DEBUG, "Possible binary packet of " + std::to_string(item.length) +
                              " at index " + std::to_string(item.index) + " calculated sum=0x" +
                              TarvoFramework::HexText(item.sum & 0xFFFF, 4) + " in-packet=0x" +
                              TarvoFramework::HexText(item.checksum & 0xFFFF, 4));
    return;
  case SBDReplyTokenizer::Kind::Ignored:
    Log(Logger::LT_WARNING, "Ignoring some received data before token: " + Hex(item.text));
    return;
  case SBDReplyTokenizer::Kind::Token:
    break;
  }
  // Empty text lines are dropped, but an empty binary token goes on, since a reply of zero bytes
  // can be what an exchange waits for.
  if (!item.binary && item.text.empty())
    return;
  // A line ended by a carriage return is taken as the echo of a command and must not reach the
  // queue, where it would be read as the reply.
  if (!item.binary && item.terminator == '\r') {
    Log(Logger::LT_DEBUG, "Ignoring echoed data: " + item.text);
    return;
  }
  HandleToken(boost::make_shared<Token>(item.text, item.binary, item.terminator));
}

// Runs the event handler first and then decides whether a waiting exchange gets the token. Queue
// and tag are read together under tagLock, which is released before the handler, so subscribers
// are not called with it held.
void SBDModem::HandleToken(const TokenPtr &token) {
  boost::shared_ptr<TokenQueue> queue;
  bool matched = false;
  {
    Lock guard(tagLock);
    queue = activeTokenQueue;
    // A text shorter than the tag simply does not match; comparing from position 0 cannot throw.
    matched = !token->binary && token->text.compare(0, awaitedTag.size(), awaitedTag) == 0;
  }
  const bool handled = DefaultMessageHandler(token);
  std::string line =
      token->binary ? "Received binary packet of " + std::to_string(token->text.size()) + " bytes"
                    : "Received ASCII packet of " + std::to_string(token->text.size()) + " bytes " +
                          token->text;
  if (!queue)
    line += " (no listener)";
  if (handled)
    line += matched ? " >> HANDLED/RETURNED" : " >> HANDLED";
  Log(Logger::LT_DEBUG, line);

  // A token the handler did not take goes to the queue. One that it took goes there as well only
  // if it matched the tag, because the same line can be both an event and a reply.
  if (!queue || (handled && !matched))
    return;
  // A failed queue write is logged here and not passed up into the listener's callback.
  try {
    queue->WriteExpand(token);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "SBDModem::OnSerialReceive caught " + TypeName(e) + " '" + e.what() +
                              "' while writing token to queue");
  }
}

// Returns true when the line is one of the known event lines, even if no event could be fired from
// it.
bool SBDModem::DefaultMessageHandler(const TokenPtr &token) {
  if (token->binary)
    return false;
  const std::string &text = token->text;
  if (text.compare(0, 6, "+CIEV:") == 0) {
    Log(Logger::LT_NOTICE, "Firing signal level change event");
    try {
      // The six characters of the prefix are cut off, so "+CIEV:0,3" is parsed as "0,3". The
      // report is built before the event lock is taken; if it is malformed, no subscriber is
      // called.
      const IndicatorEventReport report(text.substr(6));
      Lock events(eventLock);
      indicatorSignal(*this, report);
    } catch (const std::invalid_argument &e) {
      Log(Logger::LT_ERROR, std::string("No event will be fired: ") + e.what());
    }
    return true;
  }
  if (text.compare(0, 6, "+CREG:") == 0)
    return true;
  if (text == "SBDRING") {
    Log(Logger::LT_NOTICE, "Firing SBD ring indicator event");
    // Subscribers run on the receiving thread under eventLock, so a slow one delays the tokens
    // that follow. Code that holds GetEventLock() keeps events from firing.
    Lock events(eventLock);
    ringSignal(*this);
    return true;
  }
  return false;
}

// Logs every failure but throws only on the last attempt and only with raise. In the other cases
// it returns, so the caller must still report the failed attempt itself.
template <class E> void SBDModem::Fail(const std::string &message, bool lastAttempt, bool raise) {
  Log(Logger::LT_WARNING, message);
  if (lastAttempt && raise)
    throw E(message);
}

// Returns false after a failed write unless both lastAttempt and raise are set. Callers that want
// a write error raised on an earlier try pass true for lastAttempt.
bool SBDModem::Send(const boost::shared_ptr<ISerialPort> &port, const MessageFormatter &message,
                    bool lastAttempt, bool raise) {
  ThrowIfAbandoned();
  Log(Logger::LT_DEBUG, "Writing command " + message.ToString());
  try {
    port->Write(message.text + "\r");
    return true;
  } catch (const std::exception &e) {
    const std::string text = "Caught " + TypeName(e) + " '" + e.what() + "' during serial write";
    Log(Logger::LT_ERROR, text);
    if (lastAttempt && raise)
      throw std::runtime_error(text);
    return false;
  }
}

// Waits for whatever is left of limitMs on the caller's stopwatch, so several calls can share one
// time budget. With 5000 ms allowed and 2000 ms gone it waits up to 3000 ms. A null result means
// that time ran out and the failure was not raised.
SBDModem::TokenPtr SBDModem::AwaitToken(TimeCounter &stopwatch, unsigned limitMs,
                                        const boost::shared_ptr<TokenQueue> &queue,
                                        bool lastAttempt, bool raise) {
  TokenPtr token;
  // Once abandoned, what came before is still read, but nothing more is waited for.
  if (abandoned) {
    // This read does not wait. An empty queue and the null token of Abandon both end in the
    // exception.
    if (!queue->ReadTest(token) || !token)
      ThrowIfAbandoned();
    return token;
  }
  const unsigned remaining = stopwatch.Remaining(limitMs);
  if (remaining == 0) {
    Fail<ProtocolTimeout>("SBDModem::AwaitToken: no time remaining", lastAttempt, raise);
  } else if (!queue->ReadTest(token, remaining)) {
    Fail<ProtocolTimeout>("SBDModem::AwaitToken: timeout while waiting for token", lastAttempt,
                          raise);
    token.reset();
  } else if (!token) {
    ThrowIfAbandoned(); // the wake-up of Abandon
  }
  return token;
}

// A null result stands for a timeout or for a token of the wrong kind. The wrong token has been
// taken off the queue and is lost.
SBDModem::TokenPtr SBDModem::AwaitASCIIToken(TimeCounter &stopwatch, unsigned limitMs,
                                             const boost::shared_ptr<TokenQueue> &queue,
                                             bool lastAttempt, bool raise) {
  TokenPtr token = AwaitToken(stopwatch, limitMs, queue, lastAttempt, raise);
  if (token && token->binary) {
    if (lastAttempt && raise)
      throw ProtocolError(
          "SBDModem::AwaitASCIIToken: expected ASCII token, but received a binary token");
    return TokenPtr();
  }
  return token;
}

SBDModem::TokenPtr SBDModem::AwaitBinaryToken(TimeCounter &stopwatch, unsigned limitMs,
                                              const boost::shared_ptr<TokenQueue> &queue,
                                              bool lastAttempt, bool raise) {
  TokenPtr token = AwaitToken(stopwatch, limitMs, queue, lastAttempt, raise);
  if (token && !token->binary) {
    if (lastAttempt && raise)
      throw ProtocolError(
          "SBDModem::AwaitBinaryToken: expected binary token, but received an ASCII token");
    return TokenPtr();
  }
  return token;
}

// Common frame of the command methods: it lets one exchange run at a time, installs the reply
// queue and repeats the attempt up to GetMaxTries() times. The attempt sends and reads; its
// outcome decides between success, another try, a quiet false and an early end that still reports
// failure.
bool SBDModem::Exchange(
    const char *shape, const MessageFormatter &command, bool raise,
    const std::function<Attempt(const boost::shared_ptr<ISerialPort> &,
                                const boost::shared_ptr<TokenQueue> &, bool last)> &attempt) {
  Lock transaction(transactionLock);
  ThrowIfAbandoned();
  const boost::shared_ptr<ISerialPort> port = Port();
  if (!port) {
    if (raise)
      throw std::runtime_error("Serial port is nil");
    return false;
  }
  // Declared after the transaction lock and so destroyed before it: the slot is empty again by the
  // time another exchange can enter.
  TokenPtrQueueHolder holder(activeTokenQueue, tagLock);
  const unsigned maxTries = settings.GetMaxTries();
  for (unsigned tryNumber = 1; tryNumber <= maxTries; ++tryNumber) {
    const Attempt outcome = attempt(port, holder.Queue(), tryNumber == maxTries);
    if (outcome == Attempt::Succeeded)
      return true;
    // Returns without the closing message. The attempts use this after a failed write, which with
    // raise has already thrown.
    if (outcome == Attempt::Abandon)
      return false;
    if (outcome == Attempt::EndExchange)
      break;
  }
  // Reached when the tries run out or an attempt ends the exchange. With raise, a last attempt
  // that returned without throwing, such as one that got the wrong prompt, is raised here.
  const std::string message = std::string(shape) + ": timeout in response to " +
                              command.ToString() + " after " + std::to_string(maxTries) +
                              " attempts";
  Log(Logger::LT_WARNING, message);
  if (raise)
    throw ProtocolTimeout(message);
  return false;
}

// A failed write ends the exchange at once, raising with raise on any attempt:
// returning false from an earlier attempt would let an operation that raises
// on every other failure report success without the modem having heard it.
bool SBDModem::SendMessageWithStatusResponse(const MessageFormatter &command, unsigned timeoutMs,
                                             bool raise) {
  // Each try writes the command again and expects a single line, "OK"; another line fails the try.
  return Exchange(
      "SBDModem::SendMessageWithStatusResponse", command, raise,
      [&](const boost::shared_ptr<ISerialPort> &port, const boost::shared_ptr<TokenQueue> &queue,
          bool last) {
        if (!Send(port, command, true, raise))
          return Attempt::Abandon;
        TimeCounter stopwatch(0, true);
        const TokenPtr status = AwaitASCIIToken(stopwatch, timeoutMs, queue, last, raise);
        if (!status)
          return Attempt::Failed;
        if (status->text == "OK")
          return Attempt::Succeeded;
        Fail<ProtocolError>(std::string("SBDModem::SendMessageWithStatusResponse: received ") +
                                ErrorWord(status->text) + " response (" + status->text + ")",
                            last, raise);
        return Attempt::Failed;
      });
}

// Expects two tokens per try, the reply and then the status.
bool SBDModem::SendMessageExpectTokenWithStatus(const MessageFormatter &command, bool binaryReply,
                                                std::string &reply, unsigned timeoutMs,
                                                bool raise) {
  return Exchange(
      "SBDModem::SendMessageExpectStringWithStatus", command, raise,
      [&](const boost::shared_ptr<ISerialPort> &port, const boost::shared_ptr<TokenQueue> &queue,
          bool last) {
        if (!Send(port, command, true, raise))
          return Attempt::Abandon;
        TimeCounter stopwatch(0, true);
        const TokenPtr token = binaryReply
                                   ? AwaitBinaryToken(stopwatch, timeoutMs, queue, last, raise)
                                   : AwaitASCIIToken(stopwatch, timeoutMs, queue, last, raise);
        if (!token)
          return Attempt::Failed;
        // Stored before the status is known, so after a failed exchange the caller's string may
        // hold the text of an unsuccessful try.
        reply = token->text;
        // The status gets the full timeout again, so one try can last up to twice timeoutMs.
        stopwatch.Reset(0, true);
        const TokenPtr status = AwaitASCIIToken(stopwatch, timeoutMs, queue, last, raise);
        if (!status)
          return Attempt::Failed;
        if (status->text == "OK")
          return Attempt::Succeeded;
        Fail<ProtocolError>(std::string("SBDModem::SendMessageExpectStringWithStatus: received ") +
                                ErrorWord(status->text) + " response (" + status->text + ")",
                            last, raise);
        return Attempt::Failed;
      });
}

// Runs a two-step command: command, expected prompt, payload, then a numeric code line and a
// status line. A retry starts again from the command, because the payload is sent only after a
// fresh prompt.
bool SBDModem::SendMessageExpectString2TerminatedByStatus(const MessageFormatter &command,
                                                          const std::string &expected,
                                                          const MessageFormatter &payload,
                                                          unsigned replyTimeoutMs,
                                                          unsigned statusTimeoutMs, bool raise) {
  const char *shape = "SBDModem::SendMessageExpectString2TerminatedByStatus";
  return Exchange(
      shape, command, raise,
      [&](const boost::shared_ptr<ISerialPort> &port, const boost::shared_ptr<TokenQueue> &queue,
          bool last) {
        // With raise, a failed write on an earlier try surfaces as the ProtocolTimeout of
        // Exchange; on the last try Send throws its own error.
        if (!Send(port, command, last, raise))
          return Attempt::EndExchange;
        TimeCounter stopwatch(0, true);
        const TokenPtr prompt = AwaitASCIIToken(stopwatch, replyTimeoutMs, queue, last, raise);
        // Nothing is logged or thrown for a wrong prompt; after the last try Exchange reports it.
        if (!prompt || prompt->text != expected)
          return Attempt::Failed;
        if (!Send(port, payload, last, raise))
          return Attempt::EndExchange;
        // Code line and status share this start time. If the code comes after 4000 ms and
        // statusTimeoutMs is 10000, the status has 6000 ms left.
        stopwatch.Reset(0, true);
        const TokenPtr codeLine = AwaitASCIIToken(stopwatch, replyTimeoutMs, queue, last, raise);
        if (!codeLine)
          return Attempt::Failed;
        // The status is read before the code is judged, so that it does not stay in the queue and
        // pass for the reply to the next try.
        const TokenPtr status = AwaitASCIIToken(stopwatch, statusTimeoutMs, queue, last, raise);
        unsigned code = 0;
        if (!SBDModemText::ParseUnsigned(codeLine->text, code)) {
          Fail<ProtocolError>(std::string(shape) + ": received code (" + codeLine->text +
                                  ") could not be converted to integer",
                              last, raise);
          return Attempt::Failed;
        }
        // A nonzero code fails the try whatever the status says. Code 2 gives " (bad checksum)"; 4
        // and above lie outside the table and give " (unknown code)".
        if (code != 0) {
          static const char *const meanings[] = {"", " (SBD write timeout)", " (bad checksum)",
                                                 " (size out of range)"};
          const std::string message = std::string(shape) + ": received code " +
                                      std::to_string(code) +
                                      (code < 4 ? meanings[code] : " (unknown code)");
          // Code 1 is a timeout on the modem's side and is raised as ProtocolTimeout, like a
          // missing reply.
          if (code == 1)
            Fail<ProtocolTimeout>(message, last, raise);
          else
            Fail<ProtocolError>(message, last, raise);
          return Attempt::Failed;
        }
        if (!status)
          return Attempt::Failed;
        if (status->text == "OK")
          return Attempt::Succeeded;
        Fail<ProtocolError>(std::string(shape) + ": received " + ErrorWord(status->text) +
                                " response (" + status->text + ")",
                            last, raise);
        return Attempt::Failed;
      });
}

// Collects lines until "OK" or "ERROR", neither of which is stored. An "OK" straight away is
// success with an empty list.
bool SBDModem::SendMessageExpectStringListTerminatedByStatus(const MessageFormatter &command,
                                                             std::vector<std::string> &lines,
                                                             unsigned lineTimeoutMs, bool raise) {
  const char *shape = "SBDModem::SendMessageExpectStringListTerminatedByStatus";
  const std::size_t capacity = 100;
  return Exchange(
      shape, command, raise,
      [&](const boost::shared_ptr<ISerialPort> &port, const boost::shared_ptr<TokenQueue> &queue,
          bool last) {
        // Each try starts with an empty list, or lines from a failed try would appear twice.
        lines.clear();
        if (!Send(port, command, true, raise))
          return Attempt::Abandon;
        TimeCounter stopwatch(0, true);
        for (;;) {
          const TokenPtr token = AwaitASCIIToken(stopwatch, lineTimeoutMs, queue, last, raise);
          if (!token)
            return Attempt::Failed;
          if (token->text == "OK")
            return Attempt::Succeeded;
          if (token->text == "ERROR") {
            Fail<ProtocolError>(std::string(shape) + ": received failing status", last, raise);
            return Attempt::Failed;
          }
          // The hundredth line still fits; one more ends the exchange. More tries would not
          // shorten the list, so the failure is raised on an early try too.
          if (lines.size() >= capacity) {
            Fail<ProtocolError>(std::string(shape) + ": failed to store input string (" +
                                    token->text + ") due to buffer overflow",
                                true, raise);
            return Attempt::EndExchange;
          }
          lines.push_back(token->text);
          // The timeout applies to each line, not to the whole list, so a long listing may take
          // many times lineTimeoutMs.
          stopwatch.Reset(0, true);
        }
      });
}

} // namespace DialhostLib
} // namespace Brinewright
