#pragma once

#include "InertialLib/IMPacket.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialLineRecovery.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace Brinewright {
namespace TarvoFramework {
class ISerialPort;
} // namespace TarvoFramework
namespace Inertial3DXGXXLib {

// The serial dialogue with the sensor over a port that someone else opened and owns. A
// receive thread cuts the byte stream into packets and hands every good packet and every
// rejected byte to the subscribers; a request worker writes queued requests one at a time,
// each waiting for its acknowledgement or the reply time-out before the next is written.
//
// Threads and locks. The receive thread reads the port, frames the packets (the receive
// buffer is its own), fires the signals and matches acknowledgements to the request on the
// line; the request worker's thread writes one request at a time and waits for its reply;
// the owner's thread starts and stops both. Locks:
// - the protocol itself guards Initialize and Shutdown and the initialised flag;
// - the firing mutex is held while a signal fires (take it to drop a subscription safely);
// - the waiting mutex guards the request on the line, the receive thread's end and whether
//   the line is away (the recovery's own lock may be taken under it);
// - the request worker's firing mutex is held while it hands a request over.
// Order: the protocol, then the request worker's firing mutex, then the waiting mutex; the
// firing mutex is taken with none of these held. A slot must not call Shutdown.
class Inertial3DMGXXProtocol : public TarvoFramework::LockableConceptMutex {
public:
  // The decoded data fields (Inertial3DMGXXRecords.h).
  class ProtocolBase;
  class AHRSBeaconedTimestamp;
  class AHRSEulerAngles;
  class Vector3;
  class AHRSScaledAccelerometerVector;
  class AHRSScaledGyroVector;
  class AHRSScaledMagnetometerVector;
  class AHRSDeltaThetaVector;
  class AHRSDeltaVelocityVector;
  class AHRSOrientationMatrix;
  class AHRSOrientationUpdateMatrix;
  class GPSUTCTime;
  class GPSLLHPosition;
  class GPSNEDVelocity;

  using Iterator = TarvoFramework::ByteArray::const_iterator;
  // Bytes lying in the receive buffer, valid for the call only.
  using DataSignal = boost::signals2::signal<void(Inertial3DMGXXProtocol &, Iterator, Iterator)>;
  using RangeSink = std::function<void(Iterator, Iterator)>;
  // Fired on the receive thread with the fault when the line hangs up, and with an empty text
  // when it serves again.
  using LineSignal = boost::signals2::signal<void(Inertial3DMGXXProtocol &, const std::string &)>;

  // One request on its way: the packet, and the acknowledgement once it arrives.
  struct QueueEntry {
    explicit QueueEntry(const TarvoFramework::ByteArray &request);
    TarvoFramework::ByteArray request;
    boost::shared_ptr<TarvoFramework::ByteArray> reply; // guarded by the waiting-slot lock
    TarvoFramework::Semaphore replyArrived;
    TarvoFramework::Semaphore done;
  };

  // The most bytes taken from the port at once.
  static constexpr unsigned ReadChunkSize = 20480;

  Inertial3DMGXXProtocol(TarvoFramework::Logger &logger, TarvoFramework::ISerialPort &port,
                         unsigned replyTimeoutMs);
  ~Inertial3DMGXXProtocol() override;
  Inertial3DMGXXProtocol(const Inertial3DMGXXProtocol &) = delete;
  Inertial3DMGXXProtocol &operator=(const Inertial3DMGXXProtocol &) = delete;

  // Starts the request worker and the receive thread; a second call is logged and ignored.
  virtual void Initialize();
  // Stops both threads; requests still queued end without reply. Not restartable.
  virtual void Shutdown();

  // Sends and waits for the acknowledgement (a packet of the request's descriptor set whose
  // first field is an acknowledgement field); null after the reply time-out, and at once
  // when the receive thread has ended (the line failed): no answer can come then. A stop ends
  // the wait for the acknowledgement too (null), once the request is written. Before
  // Initialize and after Shutdown the queue worker's exceptions are thrown.
  boost::shared_ptr<IMPacket> SendMessage(const IMPacket &packet);
  boost::shared_ptr<TarvoFramework::ByteArray> SendMessage(const TarvoFramework::ByteArray &bytes);
  // Queues without waiting; the reply is dropped.
  void QueueSendMessage(const IMPacket &packet);
  void QueueSendMessage(const TarvoFramework::ByteArray &bytes);

  TarvoFramework::SignalConnection SubscribeReceivedMessage(const DataSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeDiscardedData(const DataSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeLine(const LineSignal::slot_type &slot);
  // Empty while the line serves; else why not, naming the port. Any thread may ask.
  std::string LineFault() const { return recovery.Fault(); }
  TarvoFramework::LockableConceptMutex &FiringMutex() { return firingMutex; }
  unsigned ReplyTimeoutMs() const { return replyTimeoutMs; }

  // The framer: cuts [first, last) into good packets and discarded runs, in stream order,
  // and returns how many bytes it is done with; the rest is an incomplete packet that waits
  // for more bytes. A rejected sync byte is discarded alone, so a packet that starts inside
  // a rejected one is still found.
  static std::size_t FrameBytes(Iterator first, Iterator last, const RangeSink &received,
                                const RangeSink &discarded);

private:
  using EntryPointer = boost::shared_ptr<QueueEntry>;
  using Worker = TarvoFramework::QueueWorker<EntryPointer>;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  EntryPointer Enqueue(const TarvoFramework::ByteArray &bytes);
  void Background();
  // One pass of the receive loop: reads, and frames what it read.
  void ReadPass();
  // After a hang-up: reopens the port's path with the recovery's back-off until it is back
  // or a stop is asked for.
  void AwaitLine(const std::string &reason);
  void AnnounceLine(const std::string &fault);
  void ReadSome(TarvoFramework::ByteArray &chunk);
  void HandleReceivedData();
  void HandleAnsweredRequest(Iterator first, Iterator last);
  void ProcessQueueEntry(Worker &worker, const EntryPointer &entry);
  void Fire_ReceivedMessage(Iterator first, Iterator last);
  void Fire_DiscardedData(Iterator first, Iterator last);

  TarvoFramework::Logger &logger;
  TarvoFramework::ISerialPort &port;
  const unsigned replyTimeoutMs;
  bool initialized = false;
  TarvoFramework::ByteArray receiveBuffer; // the receive thread's own
  bool heldThroughSilence = false;         // the receive thread's own: the line went quiet
                                           // while receiveBuffer held an unfinished packet
  TarvoFramework::LockableConceptMutex firingMutex;
  DataSignal receivedMessageSignal;
  DataSignal discardedDataSignal;
  LineSignal lineSignal;
  TarvoFramework::SerialLineRecovery recovery;
  Worker worker;
  TarvoFramework::SignalConnection workerConnection;
  // Set when shutting down: entries still queued are finished unwritten.
  std::atomic<bool> draining{false};
  std::mutex waitingMutex;
  EntryPointer waiting;
  bool receiverEnded = false; // guarded by waitingMutex
  bool lineAway = false;      // the line has hung up and is not back yet; guarded by waitingMutex
  std::thread receiveThread;
  TarvoFramework::Semaphore stop;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
