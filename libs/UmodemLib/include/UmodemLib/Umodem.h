#pragma once

#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/SentenceFramer.h"
#include "UmodemLib/UmodemPacket.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/lock_types.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {
class SerialListener;
} // namespace TarvoFramework
namespace UmodemLib {

class DecodeCACST;
class DecodeCAXST;
class PacketReceiveContext;
class UmodemSettings;

using UmodemRateIDVector = std::vector<unsigned>;

// The driver of one acoustic micro-modem on one serial port.
//
// Threads and locks. The callers' threads run the operations and exchanges, each holding the
// driver lock; the serial listener's thread frames the received sentences, dispatches them
// (the framer, the packet being received and the supplied packet are its own), answers the
// modem's data requests by writing to the port, and fires every signal. Locks:
// - the driver lock (the object itself, recursive) is held for a whole exchange with the
//   modem, and for Initialize and Shutdown;
// - the event lock is held while a signal fires and while a slot is connected or
//   disconnected, so that a slot gone is never called again;
// - the odometer lock guards the traffic counters;
// - the write mutex keeps a command's and a data request's writes apart;
// - the line fault mutex guards the line fault text.
// Order: driver lock, then event lock, then one of the three leaves (odometer lock, write
// mutex, line fault mutex), none of which is held while another is taken. The listener thread
// never takes the driver lock: a slot must neither take it nor wait for the modem, and
// Shutdown, holding it, stops the listener before the port closes.
class Umodem : public TarvoFramework::LockableConceptMutex {
public:
  // The driver's traffic counters. Whoever shares a set across threads locks it.
  class Odometers {
  public:
    Odometers() = default;
    Odometers(const Odometers &) = default;
    Odometers &operator=(const Odometers &) = default;
    virtual ~Odometers() = default;

    void Clear() { *this = Odometers(); }
    Odometers operator+(const Odometers &other) const;
    // The traffic between an earlier snapshot (other) and this one; may be negative.
    Odometers operator-(const Odometers &other) const;
    // Six groups, on one line or each on a line of its own.
    std::string ToString(bool multiLine) const;

    int commandsAcked = 0;
    int commandsRetried = 0;
    int commandsSent = 0;
    int commandsWithResult = 0;
    int errorMessages = 0;
    int downlinksSent = 0;
    int downlinksRetries = 0;
    int downlinksSuccessful = 0;
    int packetsReceived = 0;
    int uplinksSent = 0;
    int uplinksRetries = 0;
    int uplinksSuccessful = 0;
    // Nothing in the library counts these; kept for the status frame's layout.
    int transactionErrors = 0;

  private:
    template <class Op> Odometers Combine(const Odometers &other, Op op) const;
  };

  // The frequency sweep of a ping; the number is what the modem is sent.
  enum SWEEP_TYPE { SWEEP_UP = 1, SWEEP_DOWN = 2 };

  // What a cycle-init offers to packet suppliers; a supplier of this cycle's packet sets
  // packet.
  struct PacketRequestData {
    double time;
    unsigned cmdID;
    unsigned srcID;
    unsigned destID;
    unsigned rateID;
    bool ackFlag;
    unsigned numFrames;
    bool forThisUnit;
    boost::shared_ptr<UmodemPacket> packet;
  };

  // A slot runs on the serial listener's thread, which must go on receiving whatever it throws.
  template <class Signature>
  using Signal = boost::signals2::signal<Signature, TarvoFramework::LoggingSlotDelivery>;
  using CommunicationCycleReceiveStatisticsSignal =
      Signal<void(Umodem &, double, const DecodeCACST &)>;
  using CommunicationCycleTransmitStatisticsSignal =
      Signal<void(Umodem &, double, const DecodeCAXST &)>;
  using DataAcksSignal = Signal<void(Umodem &, double, unsigned, unsigned, bool, unsigned)>;
  using DataRequestsSignal =
      Signal<void(Umodem &, double, const std::string &, unsigned, unsigned, int, unsigned,
                  unsigned, boost::shared_ptr<UmodemFrame> &)>;
  using DebugMessagesSignal = Signal<void(Umodem &, double, const std::string &)>;
  using ErrorsSignal = Signal<void(Umodem &, double, const std::string &, const std::string &, int,
                                   const std::string &)>;
  using ReceivedFramesSignal = Signal<void(Umodem &, double, unsigned, unsigned, int, unsigned,
                                           const TarvoFramework::ByteArray &)>;
  using IncomingPacketDetectSignal = Signal<void(Umodem &, double, unsigned, const std::string &)>;
  using UserMiniPacketsSignal = Signal<void(Umodem &, double, unsigned, unsigned, unsigned)>;
  using SentenceSignal = Signal<void(Umodem &, double, const NMEASentence &)>;
  using SoftwareVersionSignal =
      Signal<void(Umodem &, double, const std::string &, const std::string &, std::string &)>;
  using PacketsSignal = Signal<void(Umodem &, double, UmodemPacket &)>;
  using PacketRequestsSignal = Signal<void(Umodem &, PacketRequestData &)>;
  using MessagesSignal = Signal<void(Umodem &, double, const std::string &, unsigned)>;
  using PingResponsesSignal = Signal<void(Umodem &, double, unsigned, unsigned, double)>;
  using ReceivedCACYCSignal =
      Signal<void(Umodem &, unsigned, unsigned, unsigned, unsigned, bool, unsigned)>;
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  // The settings are read at every use: their owner keeps them alive for the driver's life.
  // Every try at a baud rate opens the port through openPort.
  Umodem(TarvoFramework::Logger &logger, const UmodemSettings &settings,
         TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Shuts an open driver down first, so that no listener delivers into a dying driver.
  virtual ~Umodem();
  Umodem(const Umodem &) = delete;
  Umodem &operator=(const Umodem &) = delete;

  // Opens the port at the configured rate and proves that the modem answers, moving a modem
  // found at another rate to the configured one. std::runtime_error when already initialized
  // or when no rate works; the driver is then closed.
  virtual void Initialize();
  virtual bool IsInitialized() const;
  // Held while a signal fires and while a slot is connected or disconnected.
  virtual TarvoFramework::ILockableConcept &GetEventLock();
  // Stops the listener and closes the port; harmless when closed.
  virtual void Shutdown();
  // Empty while the modem's line serves or the driver is closed; else why it does not (the
  // line hung up and is being reopened), naming the port. Any thread may ask.
  virtual std::string LineFault() const;

  // Modem operations; names are sent in upper case and refused when they or a value hold a
  // reserved sentence character.
  virtual std::string GetNVMRAMParameter(const std::string &name);
  virtual void ConfigureNVRAMParameter(const std::string &name, const std::string &value);
  virtual unsigned GetSourceID(bool useCached);
  virtual void ConfigureModemTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                                  unsigned minute, unsigned second);
  virtual void SleepMode(unsigned srcID, unsigned destID, int sleepParam);
  // The acoustic travel time to the remote unit, in seconds.
  virtual double Ping(unsigned srcID, unsigned destID);
  virtual void PingFM(SWEEP_TYPE sweepType);
  virtual void SendUserMiniPacket(unsigned srcID, unsigned destID, unsigned data);
  virtual Odometers GetOdometers(bool clear);

  // A unit's acoustic address is one byte wide.
  static constexpr unsigned maxUnitID = 255;
  // The text as a unit ID from 0 to maxUnitID, wherever one is read (a command, the modem's
  // own answer): "-5" is no ID, never 4294967291. NumberOutOfRange names what and the range.
  static unsigned ReadUnitID(const std::string &what, const std::string &text);

  static const UmodemRateIDVector &GetRateIDs();
  // std::invalid_argument for a rate without an entry. The flag has no effect.
  static unsigned GetMaxLengthForRateID(unsigned rateID, bool flag);
  static unsigned GetMaxFramesForRateID(unsigned rateID, bool flag);

  // Sends one packet to another unit (a downlink), retrying failed tries; 0 tries takes the
  // settings' count. A failure after the last try is that try's exception.
  virtual void SendPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                          bool requestAck, const std::string &data, unsigned maxPacketTries);
  virtual void SendPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                          bool requestAck, const TarvoFramework::ByteArray &data,
                          unsigned maxPacketTries);
  // Asks another unit to send this unit one packet (an uplink), retrying failed tries.
  virtual boost::shared_ptr<UmodemPacket> RequestPacket(unsigned cmdID, unsigned srcID,
                                                        unsigned destID, unsigned rateID);
  virtual boost::shared_ptr<UmodemPacket> RequestPacket(unsigned cmdID, unsigned srcID,
                                                        unsigned destID, unsigned rateID,
                                                        unsigned numFrames);

  // Writes the sentence. std::runtime_error when not initialized.
  virtual void SendSentence(const NMEASentence &sentence);
  // Writes the command and waits for its echo and its result (an empty address awaits nothing)
  // with the settings' time-outs and tries. Returns the result, else the echo, else nothing.
  virtual boost::shared_ptr<NMEASentence> SendExpect(const NMEASentence &cmdSentence,
                                                     const std::string &echoAddress,
                                                     const std::string &resultAddress);
  virtual boost::shared_ptr<NMEASentence> SendExpect(const NMEASentence &cmdSentence,
                                                     const std::string &echoAddress,
                                                     const std::string &resultAddress,
                                                     unsigned ackTimeoutMS, unsigned timeoutMS,
                                                     unsigned maxTries);

  virtual Connection SubscribeCommunicationCycleReceiveStatistics(
      const CommunicationCycleReceiveStatisticsSignal::slot_type &slot);
  virtual Connection SubscribeCommunicationCycleTransmitStatistics(
      const CommunicationCycleTransmitStatisticsSignal::slot_type &slot);
  virtual Connection SubscribeDataAcks(const DataAcksSignal::slot_type &slot);
  // Data requests that no supplied packet answers; a slot may set the frame to send.
  virtual Connection SubscribeDataRequests(const DataRequestsSignal::slot_type &slot);
  virtual Connection SubscribeDebugMessages(const DebugMessagesSignal::slot_type &slot);
  virtual Connection SubscribeErrors(const ErrorsSignal::slot_type &slot);
  virtual Connection
  SubscribeIncomingPacketDetect(const IncomingPacketDetectSignal::slot_type &slot);
  virtual Connection SubscribeMessages(const MessagesSignal::slot_type &slot);
  // Offered every cycle-init; a slot may supply the cycle's packet.
  virtual Connection SubscribePacketRequests(const PacketRequestsSignal::slot_type &slot);
  // Whole received packets; a slot that keeps one copies it.
  virtual Connection SubscribePackets(const PacketsSignal::slot_type &slot);
  virtual Connection SubscribePingResponses(const PingResponsesSignal::slot_type &slot);
  virtual Connection SubscribeReceivedFrames(const ReceivedFramesSignal::slot_type &slot);
  // Every sentence cut from the received bytes, valid or not.
  virtual Connection SubscribeSentences(const SentenceSignal::slot_type &slot);
  // Nothing in the library fires it.
  virtual Connection SubscribeSoftwareVersion(const SoftwareVersionSignal::slot_type &slot);
  virtual Connection SubscribeUserMiniPackets(const UserMiniPacketsSignal::slot_type &slot);
  // Cycles that announce a packet for this unit.
  virtual Connection SubscribeReceivedCACYC(const ReceivedCACYCSignal::slot_type &slot);

  // The longest unterminated text kept while waiting for the rest of a sentence.
  static constexpr std::size_t MaxPendingText = SentenceFramer::MaxPendingText;

protected:
  // What a valid received sentence does.
  virtual void HandleValidSentence(double time, const NMEASentence &sentence);
  virtual void OnSerialListenerReceive(TarvoFramework::SerialListener &listener,
                                       const TarvoFramework::ByteArray &bytes);
  // One send try: no retry, no odometers.
  virtual void SendPacketOnce(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                              bool requestAck, const TarvoFramework::ByteArray &data);
  virtual boost::shared_ptr<NMEASentence> SendExpect0(const NMEASentence &cmdSentence,
                                                      const std::string &echoAddress,
                                                      const std::string &resultAddress,
                                                      unsigned ackTimeoutMS, unsigned timeoutMS,
                                                      unsigned maxTries);
  virtual void SendSentence0(const NMEASentence &sentence);
  virtual void ShutdownInner();
  virtual void TryInitialize(TarvoFramework::ISerialPort::BaudRate baudRate);
  virtual void VerifyComms();

  void Log(int level, const std::string &text);
  // Logs the text at error level and throws it as std::runtime_error.
  [[noreturn]] void Fail(const std::string &text);
  // The debug line of an operation that passes an exception on.
  void LogCaught(const std::string &operation, const std::exception &e);
  void StoreSourceID(const std::string &value);
  void CountErrorMessage();

  // The steps of HandleValidSentence for the sentences that do more than fire a signal.
  void HandleCycleInit(double time, const NMEASentence &sentence);
  void HandleDataRequest(double time, const NMEASentence &sentence);
  void HandleReceivedFrame(double time, const NMEASentence &sentence);
  // Fires the signal under the event lock.
  template <class Signal, class... Args> void Fire(Signal &signal, Args &&...args) {
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(eventLock);
    signal(*this, std::forward<Args>(args)...);
  }
  // One exchange with the settings' time-outs and tries on the command that encode builds; a
  // failure is logged as the operation's debug "caught" line and passed on.
  boost::shared_ptr<NMEASentence> Exchange(const char *operation,
                                           const std::function<void(NMEASentence &)> &encode,
                                           const std::string &echoAddress,
                                           const std::string &resultAddress);

  TarvoFramework::Logger &logger;
  const UmodemSettings &settings;
  // Read by IsInitialized from any thread.
  std::atomic<bool> initialized{false};
  // Written by exchanges on the caller's thread, read by the dispatch on the listener's.
  std::atomic<unsigned> cachedUnitID{0};
  // Both owned by the listener thread: the frames of the packet being received, and the
  // packet whose frames answer the modem's data requests of the current cycle.
  boost::shared_ptr<PacketReceiveContext> packetReceiveContext;
  boost::shared_ptr<UmodemPacket> suppliedPacket;
  TarvoFramework::LockableConceptMutex eventLock;
  TarvoFramework::LockableConceptMutex odometerLock;
  Odometers odometers;
  const TarvoFramework::SerialPortFactory openPort;
  TarvoFramework::SerialPortSettings serialPortSettings;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  // The listener thread answers data requests while a caller may be writing a command.
  std::mutex writeMutex;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  Connection listenerConnection;
  Connection lineConnection;
  Connection cutConnection;
  // Set on the listener's thread when the line goes and comes back, read by any.
  mutable std::mutex lineFaultMutex;
  std::string lineFault;
  // Owned by the listener thread: keeps the start of a sentence whose end has not arrived yet.
  SentenceFramer framer;

  CommunicationCycleReceiveStatisticsSignal communicationCycleReceiveStatistics;
  CommunicationCycleTransmitStatisticsSignal communicationCycleTransmitStatistics;
  DataAcksSignal dataAcks;
  DataRequestsSignal dataRequests;
  DebugMessagesSignal debugMessages;
  ErrorsSignal errors;
  ReceivedFramesSignal receivedFrames;
  IncomingPacketDetectSignal incomingPacketDetect;
  UserMiniPacketsSignal userMiniPackets;
  SentenceSignal sentences;
  // Fired right after Sentences; only the reply queue of an exchange connects to it.
  SentenceSignal replySentences;
  SoftwareVersionSignal softwareVersion;
  PacketsSignal packets;
  PacketRequestsSignal packetRequests;
  // Offered a cycle's record before PacketRequests; nothing connects to it yet.
  PacketRequestsSignal innerPacketRequests;
  MessagesSignal messages;
  PingResponsesSignal pingResponses;
  ReceivedCACYCSignal receivedCACYC;
};

// Connects the slot at the back of one of the driver's signals under the driver's event lock.
template <class Signal>
boost::shared_ptr<boost::signals2::scoped_connection> DoSubscribe(Umodem &driver, Signal &signal,
                                                                  typename Signal::slot_type slot) {
  boost::unique_lock<TarvoFramework::ILockableConcept> lock(driver.GetEventLock());
  return boost::shared_ptr<boost::signals2::scoped_connection>(
      new boost::signals2::scoped_connection(signal.connect(slot)));
}

} // namespace UmodemLib
} // namespace Brinewright
