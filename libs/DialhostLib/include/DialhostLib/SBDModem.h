#pragma once

#include "DialhostLib/SBDModemSettings.h"
#include "DialhostLib/SBDReplyTokenizer.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace DialhostLib {

// An Iridium short-burst-data modem on one serial port, driven with AT
// commands. The listener thread cuts what the modem sends into tokens and
// fires the unsolicited reports; each operation runs one exchange on the
// caller's thread: it writes a command and waits for its reply tokens, with
// retries and time-outs from the settings.
//
// Threads and locks. lifeCycleLock serialises Intialize and Shutdown;
// transactionLock is held for a whole exchange on the caller's thread, so
// exchanges run one at a time; the listener's thread fires the unsolicited
// reports under eventLock and hands tokens to the running exchange's queue;
// tagLock guards the awaited tag, the active-queue slot and the port slot and
// is held only for a copy or an assignment. The one order: lifeCycleLock,
// transactionLock, the listener's firing mutex, then eventLock or tagLock,
// which are never held together. A slot of the reports runs on the listener's
// thread and must not run an exchange: the exchange would wait for tokens
// only that thread delivers.
//
// The logger and the settings belong to the caller and must outlive the modem.
// Call Shutdown before dropping it.
class SBDModem {
public:
  // Failures on the modem's side, caught by class by the users.
  class AccessDenied : public std::runtime_error {
  public:
    explicit AccessDenied(const std::string &what) : std::runtime_error(what) {}
  };
  class ActionFailed : public std::runtime_error {
  public:
    explicit ActionFailed(const std::string &what) : std::runtime_error(what) {}
  };
  class BusyTryLater : public std::runtime_error {
  public:
    explicit BusyTryLater(const std::string &what) : std::runtime_error(what) {}
  };
  class NetworkError : public std::runtime_error {
  public:
    explicit NetworkError(const std::string &what) : std::runtime_error(what) {}
  };
  class ProtocolError : public std::runtime_error {
  public:
    explicit ProtocolError(const std::string &what) : std::runtime_error(what) {}
  };
  class ProtocolTimeout : public std::runtime_error {
  public:
    explicit ProtocolTimeout(const std::string &what) : std::runtime_error(what) {}
  };
  // The owner gave the modem up (Abandon): no failure of the modem's.
  class Abandoned : public std::runtime_error {
  public:
    explicit Abandoned(const std::string &what) : std::runtime_error(what) {}
  };

  // The result of one session (+SBDIX).
  struct SessionStatusExtended {
    unsigned moStatus = 0;
    unsigned moMSN = 0;
    unsigned mtStatus = 0; // 0 no message, 1 message received, 2 error
    unsigned mtMSN = 0;
    unsigned mtMessageSize = 0;
    unsigned mtCountQueued = 0;

    SessionStatusExtended() = default;
    SessionStatusExtended(unsigned moStatus, unsigned moMSN, unsigned mtStatus, unsigned mtMSN,
                          unsigned mtMessageSize, unsigned mtCountQueued);
    // The whole reply line; std::invalid_argument when it is not one.
    explicit SessionStatusExtended(const std::string &line);

    bool GoodMOStatus() const { return moStatus < 5; }
    bool GoodMTStatus() const { return mtStatus < 2; }
    bool HaveMTMessage() const { return mtStatus == 1; }
    // Returns when the session delivered or received; else throws the class
    // that the mobile-originated status stands for.
    void ThrowError() const;
  };

  // One unsolicited indicator report (+CIEV).
  struct IndicatorEventReport {
    enum EReportType { SignalQuality = 0, ServiceAvailability = 1, AntennaFault = 2 };
    EReportType reportType = SignalQuality;
    int value = 0;

    IndicatorEventReport(EReportType reportType, int value);
    // The text behind "+CIEV:".
    explicit IndicatorEventReport(const std::string &tail);
  };

  // The modem's indicator-event-reporting setting (+CIER).
  struct IndicatorEventReporting {
    bool enabled = false;
    bool reportQualityChanges = false;
    bool reportServiceChanges = false;
    bool haveAntennaFaultSetting = false; // the modem knows the fourth parameter
    bool reportAntennaFault = false;

    IndicatorEventReporting(bool reportQualityChanges, bool reportServiceChanges,
                            bool haveAntennaFaultSetting, bool reportAntennaFault);
    // The text behind "+CIER:".
    explicit IndicatorEventReporting(const std::string &tail);

    std::string ToString() const;
    // The parameters of "AT+CIER=".
    std::string ToDataString() const;
  };

  // The ring-alert registration status (+SBDREG).
  struct RingIndicatorRegStatus {
    unsigned regStatus;
    unsigned regError;
    RingIndicatorRegStatus(unsigned regStatus, unsigned regError)
        : regStatus(regStatus), regError(regError) {}
  };

  // The SBD buffer status (+SBDS, +SBDSX); no reply is parsed into it.
  struct SBDStatus {
    bool moFlag;
    unsigned moMSN;
    bool mtFlag;
    unsigned mtMSN;
    bool raFlag;
    unsigned msgWaiting;
    bool extended;
    SBDStatus(bool moFlag, unsigned moMSN, bool mtFlag, unsigned mtMSN)
        : moFlag(moFlag), moMSN(moMSN), mtFlag(mtFlag), mtMSN(mtMSN), raFlag(false), msgWaiting(0),
          extended(false) {}
    SBDStatus(bool moFlag, unsigned moMSN, bool mtFlag, unsigned mtMSN, bool raFlag,
              unsigned msgWaiting)
        : moFlag(moFlag), moMSN(moMSN), mtFlag(mtFlag), mtMSN(mtMSN), raFlag(raFlag),
          msgWaiting(msgWaiting), extended(true) {}
  };

  // The network registration (+CREG).
  struct NetworkRegistration {
    unsigned notification = 4294967295u; // 0 off, 1 on, 2 on with location
    unsigned status = 4294967295u;       // 1 home, 2 searching, 4 starting, 5 roaming ...
    std::string lac;                     // as the modem gave them, quotes included
    std::string ci;
    bool notSupported = true;

    NetworkRegistration() = default;
    NetworkRegistration(unsigned notification, unsigned status);
    NetworkRegistration(unsigned notification, unsigned status, const std::string &lac,
                        const std::string &ci);
    // The text behind "+CREG:".
    explicit NetworkRegistration(const std::string &tail);

    std::string ToString() const;
  };

  // The rate of the modem's serial interface (+IPR).
  struct DTERate {
    unsigned rateID = 0;
    unsigned rate = 0; // bits per second
    bool autoBaud = false;

    DTERate(unsigned rateID, bool autoBaud);
    // The whole reply line.
    explicit DTERate(const std::string &line);
  };

  // One unit of modem output: a line without its end, or a frame's bytes.
  struct Token {
    const bool binary;
    const std::string text;
    const char terminator; // 10 LF or CR LF, 13 lone CR (an echo), 0 binary
    Token(const std::string &text, bool binary, char terminator)
        : binary(binary), text(text), terminator(terminator) {}
  };
  typedef boost::shared_ptr<Token> TokenPtr;
  typedef TarvoFramework::WaitableThreadSafeQueue<TokenPtr> TokenQueue;

  // What one write sends; a carriage return follows it on the line.
  struct MessageFormatter {
    std::string text;
    bool binary = false;
    MessageFormatter(const std::string &text, bool binary) : text(text), binary(binary) {}
    std::string ToString() const;
  };

  typedef boost::signals2::signal<void(SBDModem &, const IndicatorEventReport &)> IndicatorSignal;
  typedef boost::signals2::signal<void(SBDModem &, const RingIndicatorRegStatus &)> RegStatusSignal;
  typedef boost::signals2::signal<void(SBDModem &)> RingSignal;
  typedef boost::shared_ptr<boost::signals2::scoped_connection> Connection;

  // openPort opens the settings' port at Intialize; tests give an in-memory one.
  SBDModem(TarvoFramework::Logger &logger, SBDModemSettings &settings,
           TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Releases without a word to the modem; Shutdown comes first.
  virtual ~SBDModem();
  SBDModem(const SBDModem &) = delete;
  SBDModem &operator=(const SBDModem &) = delete;

  // Opens the port, starts the listener and wakes the modem (about one
  // second); does nothing when already started.
  virtual void Intialize();
  // Stops the listener and lets the port go. A running exchange ends through
  // its time-outs.
  virtual void Shutdown();
  // From any thread: the exchange under way ends at once, and every later one
  // before it writes, with Abandoned; a reply that came first is kept. For a
  // stop that cannot wait out the modem's time-outs (a session's are a minute).
  void Abandon();

  // The AT operations. Each raises on the last failed attempt: ProtocolTimeout
  // for silence, ProtocolError for ERROR or an unexpected reply,
  // std::runtime_error for a failed write or when not started.
  virtual void ClearMOMSN();
  virtual void ClearSBDBuffers(bool moBuffer, bool mtBuffer);
  virtual void ConfigureInterface();
  virtual DTERate GetDTERate();
  virtual void SetDTERate(const DTERate &rate);
  virtual IndicatorEventReporting GetIndicatorEventReporting();
  virtual void SetIndicatorEventReporting(const IndicatorEventReporting &setting);
  virtual NetworkRegistration GetNetworkRegistration();
  virtual void SetNetworkRegistration(unsigned notification);
  virtual std::string GetSIMCardNumber();
  virtual std::string GetManufacturer();
  virtual std::string GetModel();
  virtual boost::shared_ptr<std::vector<std::string>> GetRevisions();
  virtual bool GetRingIndication();
  virtual void SetRingIndication(bool newStatus);
  // Not implemented: always std::logic_error.
  virtual SBDStatus GetSBDStatus();
  virtual std::string GetSerialNumber();
  virtual unsigned GetSignalStrength(bool fast);
  virtual void Ping();
  virtual std::string ReadMTBuffer();
  virtual unsigned ReadSignalQuality(bool wait);
  // The modem's system time in 90 ms ticks; ActionFailed while it has none.
  virtual unsigned RequestSystemTime();
  virtual void RingIndicatorAutoRegister(bool enable, bool automatic);
  virtual void RingIndicatorDetach();
  virtual void RingIndicatorRegister(double latitude, double longitude);
  virtual SessionStatusExtended SessionExecute(bool fromRingIndicator);
  virtual SessionStatusExtended SessionExecute(bool fromRingIndicator, double latitude,
                                               double longitude);
  virtual void WriteMOBuffer(const std::string &message);

  // Held while a signal fires; a subscriber that disconnects from another
  // thread takes it first.
  virtual TarvoFramework::ILockableConcept &GetEventLock();
  virtual Connection SubscribeIndicators(const IndicatorSignal::slot_type &slot);
  virtual Connection SubscribeRegStatus(const RegStatusSignal::slot_type &slot);
  virtual Connection SubscribeRing(const RingSignal::slot_type &slot);

  // The listener's data handler, on the listener's thread.
  virtual void OnSerialReceive(TarvoFramework::SerialListener &listener,
                               const TarvoFramework::ByteArray &block);
  // The listener's cut handler, on the listener's thread: a reply line the line cut is dropped,
  // never joined to the next one.
  virtual void OnSerialCut(TarvoFramework::SerialListener &listener, bool midRecord);

  static unsigned RateIDToBaudRate(unsigned rateID);
  static unsigned BaudRateToRateID(unsigned bitsPerSecond);
  // 2007-03-08 03:50:35 plus ticks of 90 ms, plus era periods of the counter.
  static boost::posix_time::ptime SystemTimeToBoostTime(unsigned ticks, unsigned era);

protected:
  // The engine. Failures raise only on the last attempt, and only with raise.
  bool Send(const boost::shared_ptr<TarvoFramework::ISerialPort> &port,
            const MessageFormatter &message, bool lastAttempt, bool raise);
  TokenPtr AwaitToken(TarvoFramework::TimeCounter &stopwatch, unsigned limitMs,
                      const boost::shared_ptr<TokenQueue> &queue, bool lastAttempt, bool raise);
  TokenPtr AwaitASCIIToken(TarvoFramework::TimeCounter &stopwatch, unsigned limitMs,
                           const boost::shared_ptr<TokenQueue> &queue, bool lastAttempt,
                           bool raise);
  TokenPtr AwaitBinaryToken(TarvoFramework::TimeCounter &stopwatch, unsigned limitMs,
                            const boost::shared_ptr<TokenQueue> &queue, bool lastAttempt,
                            bool raise);
  bool DefaultMessageHandler(const TokenPtr &token);

  bool SendMessageWithStatusResponse(const MessageFormatter &command, unsigned timeoutMs,
                                     bool raise);
  bool SendMessageExpectTokenWithStatus(const MessageFormatter &command, bool binaryReply,
                                        std::string &reply, unsigned timeoutMs, bool raise);
  bool SendMessageExpectString2TerminatedByStatus(const MessageFormatter &command,
                                                  const std::string &expected,
                                                  const MessageFormatter &payload,
                                                  unsigned replyTimeoutMs, unsigned statusTimeoutMs,
                                                  bool raise);
  bool SendMessageExpectStringListTerminatedByStatus(const MessageFormatter &command,
                                                     std::vector<std::string> &lines,
                                                     unsigned lineTimeoutMs, bool raise);

  SessionStatusExtended DoSessionExecute(const std::string &command);

private:
  // Installs a fresh token queue for one whole exchange and removes it after.
  class TokenPtrQueueHolder {
  public:
    TokenPtrQueueHolder(boost::shared_ptr<TokenQueue> &slot,
                        TarvoFramework::ILockableConcept &lock);
    ~TokenPtrQueueHolder();
    const boost::shared_ptr<TokenQueue> &Queue() const { return queue; }

  private:
    boost::shared_ptr<TokenQueue> &slot;
    TarvoFramework::ILockableConcept &lock;
    boost::shared_ptr<TokenQueue> queue;
  };
  // Sets the tag an exchange awaits for its whole length.
  class AwaitingTagHolder {
  public:
    AwaitingTagHolder(const std::string &tag, std::string &slot,
                      TarvoFramework::ILockableConcept &lock);
    ~AwaitingTagHolder();

  private:
    std::string &slot;
    TarvoFramework::ILockableConcept &lock;
  };

  // The outcome of one attempt of an exchange: Failed tries again,
  // EndExchange goes to the time-out, Abandon returns false at once.
  enum class Attempt { Succeeded, Failed, EndExchange, Abandon };

  // Runs attempts until one succeeds, fails for good or the tries are spent.
  bool
  Exchange(const char *shape, const MessageFormatter &command, bool raise,
           const std::function<Attempt(const boost::shared_ptr<TarvoFramework::ISerialPort> &,
                                       const boost::shared_ptr<TokenQueue> &, bool last)> &attempt);
  // Logs a failure and raises it as E on the last attempt with raise.
  template <class E> void Fail(const std::string &message, bool lastAttempt, bool raise);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  void ThrowIfAbandoned() const;
  // The port as it stands; Shutdown may drop it while an exchange runs.
  boost::shared_ptr<TarvoFramework::ISerialPort> Port();
  void Deliver(const SBDReplyTokenizer::Item &item);
  void HandleToken(const TokenPtr &token);
  std::string ExpectTagged(const char *operation, const std::string &command,
                           const std::string &tag, unsigned timeoutMs);
  void CheckRegistrationReply(const std::string &name, const std::string &tag,
                              const std::string &line, bool detach);

  TarvoFramework::LockableConceptMutex transactionLock;
  TarvoFramework::LockableConceptMutex lifeCycleLock;
  TarvoFramework::LockableConceptMutex eventLock;
  IndicatorSignal indicatorSignal;
  RegStatusSignal regStatusSignal;
  RingSignal ringSignal;
  bool initialized = false;
  TarvoFramework::Logger &logger;
  SBDModemSettings &settings;
  const TarvoFramework::SerialPortFactory openPort;
  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort;
  boost::shared_ptr<TarvoFramework::SerialListener> serialListener;
  Connection listenerConnection;
  Connection cutConnection;
  boost::shared_ptr<TokenQueue> activeTokenQueue;
  // Set once by Abandon; a null token in the active queue wakes its reader.
  std::atomic<bool> abandoned{false};
  // Guards the awaited tag, the active-queue slot and the port slot.
  TarvoFramework::LockableConceptMutex tagLock;
  std::string awaitedTag;
  // Touched by the listener's thread only (and by Intialize before it starts).
  SBDReplyTokenizer tokenizer;
  std::chrono::steady_clock::time_point lastBytesAt; // when the last bytes came
};

std::ostream &operator<<(std::ostream &stream, const SBDModem::SessionStatusExtended &status);
std::ostream &operator<<(std::ostream &stream, const SBDModem::DTERate &rate);

// "DDMM.mmm" with the degrees zero-padded to degreeDigits, "-" in front when
// negative.
std::string PositionToString(double value, unsigned degreeDigits);
boost::posix_time::time_duration OffsetTime90(unsigned ticks);
// 1 to 8 hexadecimal digits.
template <class T> bool ValidHexString(const std::string &text);
template <class T> T ConvertHexString(const std::string &text);
// Trimmed and converted as an unsigned decimal number; std::invalid_argument
// when it is not one.
template <class T> T TrimAndCast(const std::string &text);

} // namespace DialhostLib
} // namespace Brinewright
