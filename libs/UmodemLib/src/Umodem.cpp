/*
 * Drives a modem over a serial line that carries NMEA sentences. Initialize opens the line, finds
 * a baud rate at which the modem answers and sets the parameters the driver relies on; commands
 * are refused before that. Received bytes pass through the framer, and each sentence is fired to
 * the signals under the event lock before valid ones are handled. Commands go through SendExpect,
 * which holds the object lock and matches the sentences queued from replySentences against an
 * expected echo and result.
 */
#include "UmodemLib/Umodem.h"

#include "UmodemLib/PacketReceiveContext.h"
#include "UmodemLib/SentenceQueue.h"
#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemEncoders.h"
#include "UmodemLib/UmodemSettings.h"

#include "UmodemLogging.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/NumberRange.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <typeinfo>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ILockableConcept;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

namespace {

// The rates the modem's "BR1" parameter knows, in the order they are tried, with its codes.
struct FallbackRate {
  ISerialPort::BaudRate rate;
  const char *code;
};
const FallbackRate FallbackRates[] = {{ISerialPort::BR_2400, "0"},   {ISerialPort::BR_4800, "1"},
                                      {ISerialPort::BR_9600, "2"},   {ISerialPort::BR_19200, "3"},
                                      {ISerialPort::BR_38400, "4"},  {ISerialPort::BR_57600, "5"},
                                      {ISerialPort::BR_115200, "6"}, {ISerialPort::BR_230400, "7"}};

// Bytes per frame and frames per packet by rate ID; 0 marks a rate without an entry.
const unsigned MaxFrameLength[] = {32, 0, 64, 256, 0, 256};
// Indexed like MaxFrameLength: rate 2 carries at most 3 frames of 64 bytes, 192 bytes in all.
const unsigned MaxFrames[] = {1, 0, 3, 2, 0, 8};
// Must name just the rates with nonzero entries in both tables, since the lookups throw for the
// others.
const UmodemRateIDVector RateIDs = {0, 2, 3, 5};

unsigned RateTableEntry(const unsigned (&table)[6], unsigned rateID, const char *operation) {
  // The bounds test comes first because it guards the table read beside it.
  if (rateID >= 6 || table[rateID] == 0)
    throw std::invalid_argument(std::string("Umodem::") + operation + ": " +
                                std::to_string(rateID) + " is not a known rate");
  return table[rateID];
}

std::string Upper(const std::string &text) {
  return boost::algorithm::to_upper_copy(text);
}

const char *const NotInitializedSuffix = ": instance was not initialized";
const char *const NoModem =
    "Umodem::VerifyComms: failed to communicate with modem during initialize";

TarvoFramework::LoggingSlotDelivery Delivery(Logger &logger) {
  return TarvoFramework::LoggingSlotDelivery(&logger, "Umodem");
}

} // namespace

// Stores its arguments and builds the signals. The line stays closed until Initialize opens it
// through openPort.
Umodem::Umodem(Logger &logger, const UmodemSettings &settings,
               TarvoFramework::SerialPortFactory openPort)
    : logger(logger), settings(settings),
      packetReceiveContext(boost::make_shared<PacketReceiveContext>()),
      openPort(std::move(openPort)), communicationCycleReceiveStatistics(Delivery(logger)),
      communicationCycleTransmitStatistics(Delivery(logger)), dataAcks(Delivery(logger)),
      dataRequests(Delivery(logger)), debugMessages(Delivery(logger)), errors(Delivery(logger)),
      receivedFrames(Delivery(logger)), incomingPacketDetect(Delivery(logger)),
      userMiniPackets(Delivery(logger)), sentences(Delivery(logger)),
      replySentences(Delivery(logger)), softwareVersion(Delivery(logger)),
      packets(Delivery(logger)), packetRequests(Delivery(logger)),
      innerPacketRequests(Delivery(logger)), messages(Delivery(logger)),
      pingResponses(Delivery(logger)), receivedCACYC(Delivery(logger)) {}

Umodem::~Umodem() {
  try {
    if (initialized || listener)
      Shutdown();
  } catch (const std::exception &e) {
    // An exception that leaves a destructor would end the program, so a failed shutdown is logged
    // instead.
    Log(Logger::LT_ERROR, std::string("Umodem::~Umodem: caught ") + e.what());
  }
}

void Umodem::Log(int level, const std::string &text) {
  WriteLine(logger, static_cast<Logger::LogType>(level), text);
}

// Never returns. Callers count on that: VerifyComms uses its target pointer right after a null
// check that ends in Fail.
void Umodem::Fail(const std::string &text) {
  Log(Logger::LT_ERROR, text);
  throw std::runtime_error(text);
}

// Logs at debug level because the callers throw the exception on.
void Umodem::LogCaught(const std::string &operation, const std::exception &e) {
  Log(Logger::LT_DEBUG,
      operation + ": caught " + TarvoFramework::RunTimeTypeName(typeid(e)) + " (" + e.what() + ")");
}

void Umodem::Initialize() {
  // Held during the whole start. The exchanges inside VerifyComms lock the same object again on
  // this thread, so the lock has to be recursive.
  boost::unique_lock<ILockableConcept> lock(*this);
  Log(Logger::LT_INFO, "Umodem::Initialize");
  if (initialized)
    Fail("Umodem::Initialize: : already initialized");
  ShutdownInner();
  // Set first: the exchanges of VerifyComms refuse to run on an uninitialized driver.
  initialized = true;
  try {
    VerifyComms();
  } catch (const std::exception &) {
    // Takes down whatever the failed attempt had opened, so that Initialize can be called again.
    ShutdownInner();
    initialized = false;
    throw;
  }
}

bool Umodem::IsInitialized() const {
  return initialized;
}

TarvoFramework::ILockableConcept &Umodem::GetEventLock() {
  return eventLock;
}

void Umodem::Shutdown() {
  Log(Logger::LT_INFO, "Umodem::Shutdown");
  // Waits for a running exchange to end, since SendExpect keeps this lock until it returns.
  boost::unique_lock<ILockableConcept> lock(*this);
  ShutdownInner();
  initialized = false;
}

std::string Umodem::LineFault() const {
  // A mutex of its own lets the fault be read while an exchange holds the object lock. The text is
  // returned as a copy, as the listener's slot may replace it.
  std::lock_guard<std::mutex> guard(lineFaultMutex);
  return lineFault;
}

void Umodem::ShutdownInner() {
  // The connections go first, so that the listener has no slot of this object left to call while
  // it shuts down. The listener was built on the port and must go before it.
  listenerConnection.reset();
  lineConnection.reset();
  cutConnection.reset();
  if (listener) {
    listener->Shutdown();
    listener.reset();
  }
  if (port) {
    port->Close(false);
    port.reset();
  }
  // Half a sentence from the old line must not be joined to the first bytes of the next one.
  framer.Reset();
  std::lock_guard<std::mutex> guard(lineFaultMutex);
  lineFault.clear();
}

// Opens the line at one baud rate. After a failure, the parts already created stay in place, and
// the caller must run ShutdownInner before the next try.
void Umodem::TryInitialize(ISerialPort::BaudRate baudRate) {
  const std::string rate = ISerialPort::BaudRate2Str(baudRate);
  Log(Logger::LT_INFO, "Umodem::TryInitialize baudRate=" + rate);
  // Starts from the configured settings each time, so that tries differ in nothing but the baud
  // rate.
  serialPortSettings = settings.GetSerialPortSettings();
  serialPortSettings.SetBaudRate(baudRate);
  // Tracks the current stage, so that the error text below can name the one that failed.
  const char *step = "creating serial port";
  try {
    port = openPort(serialPortSettings, logger);
    step = "creating serial listener";
    listener = boost::make_shared<TarvoFramework::SerialListener>(
        *port, settings.GetSerialListenerSettings(), logger);
    step = "subscribing to serial listener";
    // All three subscriptions are made before the listener is initialized, so that nothing it
    // reports from then on goes unheard.
    listenerConnection = listener->Subscribe(
        [this](TarvoFramework::SerialListener &l, const TarvoFramework::ByteArray &bytes) {
          OnSerialListenerReceive(l, bytes);
        });
    lineConnection =
        listener->SubscribeLine([this](TarvoFramework::SerialListener &, const std::string &fault) {
          std::lock_guard<std::mutex> guard(lineFaultMutex);
          lineFault = fault;
        });
    // A sentence the line cuts is dropped; a tail after an opening has no start mark, so the
    // framer skips it up to the next sentence's start.
    cutConnection = listener->SubscribeCut(
        [this](TarvoFramework::SerialListener &, bool /*midRecord*/) { framer.Reset(); });
    step = "initializing serial listener";
    listener->Initialize();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Umodem::TryInitialize: caught ") +
                              TarvoFramework::RunTimeTypeName(typeid(e)) + " while " + step +
                              " with baudRate=" + rate + " (" + e.what() + ")");
    throw;
  }
}

// Tries the configured rate first. If the modem is silent there, it is looked for at the other
// rates, told to switch to the configured one and asked again. With 19200 configured and a modem
// at 4800, the loop fails at 2400, gets an answer at 4800, sends BR1 with code 3 and reopens at
// 19200.
void Umodem::VerifyComms() {
  const ISerialPort::BaudRate configured = settings.GetSerialPortSettings().GetBaudRate();
  std::string source;
  try {
    TryInitialize(configured);
    // An open port says nothing about the rate at the far end. Only an answer to this query shows
    // that the two agree.
    source = GetNVMRAMParameter("SRC");
  } catch (const ISerialPort::LineHeld &) {
    // Another program reads the line: no rate reaches the modem through it, and its holder,
    // not a silent modem, is what the user must hear of.
    throw;
  } catch (const std::exception &) {
    // The port and listener of the failed try must be gone before the line is opened at another
    // rate.
    ShutdownInner();
    // A stop is no silent modem: the other rates are not tried.
    if (TarvoFramework::StopWait::Process().Requested())
      throw;
    bool answered = false;
    for (const FallbackRate &fallback : FallbackRates) {
      // This rate has just failed above.
      if (fallback.rate == configured)
        continue;
      try {
        TryInitialize(fallback.rate);
        GetNVMRAMParameter("SRC");
        answered = true;
        break;
      } catch (const ISerialPort::LineHeld &) {
        throw;
      } catch (const std::exception &) {
        ShutdownInner();
        if (TarvoFramework::StopWait::Process().Requested())
          throw;
      }
    }
    if (!answered)
      Fail(NoModem);
    // Looked up only after the modem has answered at another rate. A configured rate outside the
    // table is therefore accepted if the very first try gets an answer.
    const FallbackRate *target = nullptr;
    for (const FallbackRate &fallback : FallbackRates)
      if (fallback.rate == configured)
        target = &fallback;
    if (target == nullptr)
      Fail("Umodem::VerifyComms: configured baud rate is not supported by modem");
    // The command and its echo both travel at the rate that was found, so the line may be closed
    // only after this returns.
    ConfigureNVRAMParameter("BR1", target->code);
    ShutdownInner();
    // The modem takes a moment to switch its line over.
    if (!TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(1)))
      Fail("Umodem::VerifyComms: stopped while the modem switched its baud rate");
    TryInitialize(configured);
    // A second answer, now at the configured rate, shows that the switch took effect. Without one
    // the exception ends Initialize.
    source = GetNVMRAMParameter("SRC");
  }
  if (!source.empty()) {
    try {
      // GetNVMRAMParameter has already passed this value to StoreSourceID, which merely logs an
      // unreadable one. Here the same fault ends the start.
      cachedUnitID = ReadUnitID("The modem's SRC", source);
    } catch (const std::invalid_argument &) {
      Log(Logger::LT_ERROR, "SRCID return is invalid unit ID");
      Fail(NoModem);
    }
  }
  // A failure in one of these leaves VerifyComms and undoes the start, so an initialized driver
  // has had each of them echoed.
  for (const char *name : {"TXF", "TXP", "XST"})
    ConfigureNVRAMParameter(name, "1");
}

void Umodem::OnSerialListenerReceive(TarvoFramework::SerialListener & /*listener*/,
                                     const TarvoFramework::ByteArray &bytes) {
  if (bytes.empty())
    return;
  // Taken once per block of bytes, so sentences that arrive together share one time.
  const double time = TarvoFramework::GetSystemUpTimeSecondsDouble();
  const SentenceFramer::Result framed = framer.Feed(bytes.ToASCIIString());
  if (framed.droppedBytes != 0)
    Log(Logger::LT_ERROR, "Umodem: dropped " + std::to_string(framed.droppedBytes) +
                              " bytes of a sentence without end");
  for (const boost::shared_ptr<NMEASentence> &sentence : framed.sentences) {
    const std::string &fullText = sentence->GetFullText();
    const bool valid = sentence->IsValid();
    WriteLine(logger, Logger::LT_INFO,
              std::string("Received ") + (valid ? "valid" : "invalid") + " sentence at " +
                  RxTime(time) + "sec: " + TarvoFramework::EscapeStr(fullText));
    {
      // Covers both deliveries, so a SentenceQueue cannot drop its slot in the middle of them. It
      // is released again before the sentence is handled.
      boost::unique_lock<ILockableConcept> lock(eventLock);
      sentences(*this, time, *sentence);
      // Invalid sentences are delivered too, because SendExpect0 ends its try early when it sees a
      // damaged echo or result.
      replySentences(*this, time, *sentence);
    }
    if (!valid) {
      WriteLine(logger, Logger::LT_ERROR, "Invalid sentence=" + sentence->ToString());
      continue;
    }
    try {
      HandleValidSentence(time, *sentence);
    } catch (const std::exception &e) {
      // The listener thread must go on receiving.
      WriteLine(logger, Logger::LT_ERROR,
                std::string("Umodem::HandleValidSentence: caught ") +
                    TarvoFramework::RunTimeTypeName(typeid(e)) + " (" + e.what() + ")");
    }
  }
}

void Umodem::SendSentence(const NMEASentence &sentence) {
  boost::unique_lock<ILockableConcept> lock(*this);
  if (!initialized)
    Fail(std::string("Umodem::SendSentence") + NotInitializedSuffix);
  SendSentence0(sentence);
}

void Umodem::SendSentence0(const NMEASentence &sentence) {
  Log(Logger::LT_INFO,
      "Sending sentence '" + TarvoFramework::EscapeStr(sentence.GetFullText()) + "'");
  // Keeps two sentences from mixing on the line, even when a caller does not hold the object lock.
  std::lock_guard<std::mutex> lock(writeMutex);
  port->Write(sentence.GetFullText());
}

boost::shared_ptr<NMEASentence> Umodem::SendExpect(const NMEASentence &cmdSentence,
                                                   const std::string &echoAddress,
                                                   const std::string &resultAddress) {
  // Fills in the limits from the settings. Callers with limits of their own use the longer
  // overload.
  return SendExpect(cmdSentence, echoAddress, resultAddress, settings.GetAckTimeoutMS(),
                    settings.GetTimeoutMS(), settings.GetMaxTries());
}

boost::shared_ptr<NMEASentence> Umodem::SendExpect(const NMEASentence &cmdSentence,
                                                   const std::string &echoAddress,
                                                   const std::string &resultAddress,
                                                   unsigned ackTimeoutMS, unsigned timeoutMS,
                                                   unsigned maxTries) {
  // Allows one exchange at a time. The lock is kept through all tries, so another thread's command
  // cannot come between this one and its reply.
  boost::unique_lock<ILockableConcept> lock(*this);
  Log(Logger::LT_INFO,
      "Umodem::SendExpect cmdSentence='" + TarvoFramework::EscapeStr(cmdSentence.GetFullText()) +
          "' echoAddress='" + echoAddress + "' resultAddress='" + resultAddress +
          "' timeoutMS=" + std::to_string(timeoutMS) + " maxTries=" + std::to_string(maxTries));
  if (!initialized)
    Fail(std::string("Umodem::SendExpect") + NotInitializedSuffix);
  return SendExpect0(cmdSentence, echoAddress, resultAddress, ackTimeoutMS, timeoutMS, maxTries);
}

// Sends the command until one try brings both the echo and the result, or the tries run out. An
// empty address means that this sentence is not expected and counts as received. Returns the
// result if an address was given for it, otherwise the echo, which is null when neither was
// expected. A missing sentence ends in an exception.
boost::shared_ptr<NMEASentence> Umodem::SendExpect0(const NMEASentence &cmdSentence,
                                                    const std::string &echoAddress,
                                                    const std::string &resultAddress,
                                                    unsigned ackTimeoutMS, unsigned timeoutMS,
                                                    unsigned maxTries) {
  boost::shared_ptr<NMEASentence> reply, echo, result;
  // Subscribed before the first send, so that a quick reply is not missed.
  SentenceQueue queue(*this, replySentences);
  // A maxTries of 0 still sends the command once.
  const unsigned tries = std::max(1u, maxTries);
  bool echoReceived = false, resultReceived = false;
  for (unsigned attempt = 1; attempt <= tries; ++attempt) {
    // Nothing from before this try's command can be its reply.
    queue.Clear();
    if (attempt > 1)
      Log(Logger::LT_INFO,
          "Retrying sentence try " + std::to_string(attempt) + "/" + std::to_string(tries));
    {
      boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
      ++(attempt == 1 ? odometers.commandsSent : odometers.commandsRetried);
    }
    SendSentence(cmdSentence);
    const double t0 = TarvoFramework::GetSystemUpTimeSecondsDouble();
    // Set anew for each try, so an echo from an earlier try does not count for this one.
    echoReceived = echoAddress.empty();
    resultReceived = resultAddress.empty();
    bool invalid = false, errorSeen = false, timedOut = false;
    std::string why;
    while (!invalid && !errorSeen && !timedOut && !(echoReceived && resultReceived)) {
      // Both limits run from the moment of sending, not from the echo. With ackTimeoutMS 2000 and
      // timeoutMS 10000, an echo after 1500 ms leaves 8500 ms for the result.
      const double limit = echoReceived ? timeoutMS : ackTimeoutMS;
      // Both terms are whole numbers, so a positive remainder is at least 1 and the cast below
      // never turns it into a wait of 0.
      const double remaining =
          limit - std::floor((TarvoFramework::GetSystemUpTimeSecondsDouble() - t0) * 1000.0);
      if (remaining <= 0)
        break;
      boost::shared_ptr<NMEASentence> sentence;
      if (!queue.Read(static_cast<unsigned>(remaining), sentence)) {
        // No try or rate after the stop: a silent modem would hold it for every one.
        if (TarvoFramework::StopWait::Process().Requested()) {
          // The stop's own cut, no fault of the modem.
          const std::string text = "Umodem::SendExpect0: the program is stopping; " +
                                   cmdSentence.GetAddress() + " was not answered";
          Log(Logger::LT_INFO, text);
          throw std::runtime_error(text);
        }
        timedOut = true;
        why = "timeout while waiting for " +
              (echoReceived ? "result address '" + resultAddress : "echo address '" + echoAddress) +
              "'";
        continue;
      }
      if (!sentence)
        continue;
      const std::string &address = sentence->GetAddress();
      // The echo is tested first. If both addresses were equal, the first match would be the echo
      // and the second the result.
      if (!echoReceived && address == echoAddress) {
        if (!sentence->IsValid()) {
          // Ends this try without waiting for the time-out, and the command is sent again if tries
          // are left.
          invalid = true;
          why = "invalid sentence was received";
          continue;
        }
        // Puts the command's address on a copy of the echo, so that the comparison is about the
        // parameters alone: for CCMPC, the CAMPC echo becomes CCMPC again. A mismatch is not
        // retried, because Fail leaves the whole call.
        NMEASentence repeated(NMEASentence::Parametric);
        repeated.SetPayloadText(sentence->GetPayloadText());
        repeated.SetAddress(cmdSentence.GetAddress());
        if (repeated.GetPayloadText() != cmdSentence.GetPayloadText())
          Fail("Umodem::SendExpect0: echo of " + cmdSentence.GetAddress() +
               " received, but parameters did not match\n");
        echoReceived = true;
        echo = sentence;
      } else if (!resultReceived && address == resultAddress) {
        if (sentence->IsValid()) {
          // A result that comes ahead of its echo is kept, and the loop goes on waiting for the
          // echo.
          resultReceived = true;
          result = sentence;
        } else {
          invalid = true;
          why = "invalid sentence was received";
        }
      } else if (sentence->IsValid() && (address == "CAERR" || address == "CAMSG")) {
        // An error or message from the modem ends the try, not the call. Its text goes to the log
        // as the reason, and the next try sends the command again.
        errorSeen = true;
        why = address == "CAERR" ? DecodeCAERR(*sentence, false).ToString()
                                 : DecodeCAMSG(*sentence, false).ToString();
      }
    }
    if (echoReceived && resultReceived)
      break;
    Log(Logger::LT_INFO, "Umodem::SendExpect0: try " + std::to_string(attempt) + " ended: " + why);
  }
  {
    // Counted once per call, from the state of the last try, while sends and retries are counted
    // per try.
    boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
    if (echoReceived)
      ++odometers.commandsAcked;
    if (resultReceived)
      ++odometers.commandsWithResult;
  }
  if (!echoReceived)
    Fail("Umodem::SendExpect0: timeout while waiting for echo term (" + echoAddress + ")");
  if (!resultReceived)
    Fail("Umodem::SendExpect0: timeout while waiting for result term (" + resultAddress + ")");
  return !resultAddress.empty() ? result : echo;
}

boost::shared_ptr<NMEASentence> Umodem::Exchange(const char *operation,
                                                 const std::function<void(NMEASentence &)> &encode,
                                                 const std::string &echoAddress,
                                                 const std::string &resultAddress) {
  // The encoder runs inside the try, so arguments it refuses are logged and thrown on like a
  // failed exchange.
  try {
    NMEASentence command(NMEASentence::Parametric);
    encode(command);
    return SendExpect(command, echoAddress, resultAddress);
  } catch (const std::exception &e) {
    LogCaught(operation, e);
    throw;
  }
}

// Accepts 0 to maxUnitID. Callers treat std::invalid_argument as the sign of an unusable ID.
unsigned Umodem::ReadUnitID(const std::string &what, const std::string &text) {
  return TarvoFramework::ReadNumberInRange<unsigned>(what, text, 0, maxUnitID);
}

void Umodem::StoreSourceID(const std::string &value) {
  try {
    cachedUnitID = ReadUnitID("The modem's SRC", value);
    Log(Logger::LT_INFO, "My SRCID=" + std::to_string(cachedUnitID));
  } catch (const std::invalid_argument &e) {
    // The cached ID keeps its former value, and the exchange that brought the text still succeeds.
    Log(Logger::LT_ERROR, std::string("Failed to convert SRC value to unit ID (") + e.what() + ")");
  }
}

std::string Umodem::GetNVMRAMParameter(const std::string &name) {
  Log(Logger::LT_INFO, "Umodem::GetNVMRAMParameter reading " + name);
  const std::string upper = Upper(name);
  boost::shared_ptr<NMEASentence> reply;
  try {
    CheckFieldText(upper, "Umodem::GetNVMRAMParameter", "name");
    NMEASentence query(NMEASentence::Parametric);
    query.SetAddress("CCCFQ");
    query.SetField(0, upper);
    // The query expects no echo, as the CACFG reply is the answer itself. SendExpect0 then applies
    // its timeoutMS from the start, so passing the acknowledgement time-out there makes it the
    // limit for the answer.
    reply = SendExpect(query, "", "CACFG", settings.GetAckTimeoutMS(), settings.GetAckTimeoutMS(),
                       settings.GetMaxTries());
  } catch (const std::exception &e) {
    LogCaught("Umodem::GetNVMRAMParameter", e);
    throw;
  }
  // The reply must hold a name and a value. The name is compared because a CACFG about another
  // parameter would match the address as well.
  if (!reply || !reply->IsValid() || reply->GetFieldCount() != 2 || reply->GetField(0) != upper)
    Fail("Umodem::GetNVMRAMParameter: invalid reply while reading " + name);
  // Reading SRC also refreshes the cached ID, which GetSourceID depends on.
  if (boost::algorithm::iequals(reply->GetField(0), "SRC"))
    StoreSourceID(reply->GetField(1));
  return reply->GetField(1);
}

void Umodem::ConfigureNVRAMParameter(const std::string &name, const std::string &value) {
  Log(Logger::LT_INFO, "Umodem::ConfigureNVRAMParameter " + name + "=" + value);
  // Only the echo is awaited. SendExpect0 has compared its parameters with the command, so a
  // return means that the modem repeated the same name and value.
  const auto echo = Exchange(
      "Umodem::ConfigureNVRAMParameter",
      [&](NMEASentence &command) { EncodeCCCFG(Upper(name), value, command); }, "CACFG", "");
  // Setting SRC changes this unit's ID, so the cache has to follow.
  if (echo && echo->GetFieldCount() > 1 && boost::algorithm::iequals(echo->GetField(0), "SRC"))
    StoreSourceID(echo->GetField(1));
}

unsigned Umodem::GetSourceID(bool useCached) {
  Log(Logger::LT_INFO, "Umodem::GetSourceID()");
  boost::unique_lock<ILockableConcept> lock(*this);
  // The returned text is not needed, because GetNVMRAMParameter has already stored the ID in
  // cachedUnitID.
  if (!useCached)
    GetNVMRAMParameter("SRC");
  Log(Logger::LT_INFO, "Umodem::GetSourceID: " + std::to_string(cachedUnitID));
  return cachedUnitID;
}

void Umodem::ConfigureModemTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                                unsigned minute, unsigned second) {
  Log(Logger::LT_INFO, "Umodem::ConfigureModemTime year=" + std::to_string(year) +
                           " month=" + std::to_string(month) + " day=" + std::to_string(day) +
                           " hour=" + std::to_string(hour) + " minute=" + std::to_string(minute) +
                           " second =" + std::to_string(second));
  Exchange(
      "Umodem::ConfigureModemTime",
      [&](NMEASentence &command) { EncodeCCCLK(year, month, day, hour, minute, second, command); },
      "CACLK", "");
}

void Umodem::SleepMode(unsigned srcID, unsigned destID, int sleepParam) {
  Log(Logger::LT_INFO, "Umodem::SleepMode srcID=" + std::to_string(srcID) + " destID=" +
                           std::to_string(destID) + " sleepParam=" + std::to_string(sleepParam));
  Exchange(
      "Umodem::SleepMode",
      [&](NMEASentence &command) { EncodeCCMSC(srcID, destID, sleepParam, command); }, "CAMSC",
      "CAMSR");
}

double Umodem::Ping(unsigned srcID, unsigned destID) {
  boost::unique_lock<ILockableConcept> lock(*this);
  Log(Logger::LT_INFO,
      "Umodem::Ping srcID=" + std::to_string(srcID) + " destID=" + std::to_string(destID));
  const auto reply = Exchange(
      "Umodem::Ping", [&](NMEASentence &command) { EncodeCCMPC(srcID, destID, command); }, "CAMPC",
      "CAMPR");
  try {
    // The pointer is not null here: with a result address given, SendExpect0 either returns the
    // result or throws.
    return DecodeCAMPR(*reply, true).travelTime;
  } catch (const std::exception &e) {
    LogCaught("Umodem::Ping", e);
    throw;
  }
}

void Umodem::PingFM(SWEEP_TYPE sweepType) {
  boost::unique_lock<ILockableConcept> lock(*this);
  Log(Logger::LT_INFO, "Umodem::Ping sweepType=" + std::to_string(sweepType));
  // Returns once CAXST has arrived and discards its content, so the call blocks until then or
  // until the tries run out.
  Exchange(
      "Umodem::Ping", [&](NMEASentence &command) { EncodeCCRSP(sweepType, command); }, "CARSP",
      "CAXST");
}

void Umodem::SendUserMiniPacket(unsigned srcID, unsigned destID, unsigned data) {
  // The log shows the low 13 bits only, while the encoder gets the value as given: 0x2001 is
  // logged as 1.
  Log(Logger::LT_INFO, "Umodem::SendUserMiniPacket: srcID=" + std::to_string(srcID) +
                           " destID=" + std::to_string(destID) +
                           " data=" + TarvoFramework::HexText(data & 0x1FFF, 4));
  Exchange(
      "Umodem::SendUserMiniPacket",
      [&](NMEASentence &command) { EncodeCCMUC(srcID, destID, data, command); }, "CAMUC", "CAXST");
}

Umodem::Odometers Umodem::GetOdometers(bool clear) {
  // A lock of its own lets the counters be read while an exchange holds the object lock. Copying
  // and clearing under one hold means that no count is lost between the two.
  boost::unique_lock<ILockableConcept> lock(odometerLock);
  const Odometers copy = odometers;
  if (clear)
    odometers.Clear();
  return copy;
}

const UmodemRateIDVector &Umodem::GetRateIDs() {
  return RateIDs;
}

// Rate 3 gives 256 bytes, while rates 1 and 4 and anything from 6 up throw std::invalid_argument.
// The flag has no effect on the result.
unsigned Umodem::GetMaxLengthForRateID(unsigned rateID, bool /*flag*/) {
  return RateTableEntry(MaxFrameLength, rateID, "GetMaxLengthForRateID");
}

// Follows the same rules as the length lookup; rate 5 gives 8 frames.
unsigned Umodem::GetMaxFramesForRateID(unsigned rateID, bool /*flag*/) {
  return RateTableEntry(MaxFrames, rateID, "GetMaxFramesForRateID");
}

} // namespace UmodemLib
} // namespace Brinewright
