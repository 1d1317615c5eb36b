#include "InertialLib/Inertial3DMGXXProtocol.h"

#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include <algorithm>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using TarvoFramework::StopWait;
using Lock = boost::unique_lock<ILockableConcept>;
using Millis = boost::posix_time::milliseconds;

namespace {

// How long the receive loop waits for a first byte, and for the rest of a packet.
const Millis IdleReadTimeout(1000);
const Millis PacketReadTimeout(100);

// The header bytes that tell a packet's size.
const std::size_t HeaderSize = 4;

} // namespace

Inertial3DMGXXProtocol::QueueEntry::QueueEntry(const ByteArray &request)
    : request(request), replyArrived(0, false), done(0, false) {}

Inertial3DMGXXProtocol::Inertial3DMGXXProtocol(Logger &logger, TarvoFramework::ISerialPort &port,
                                               unsigned replyTimeoutMs)
    : logger(logger), port(port), replyTimeoutMs(replyTimeoutMs), recovery(port, &logger),
      worker(0), stop(0, false) {
  receiveBuffer.reserve(ReadChunkSize);
}

Inertial3DMGXXProtocol::~Inertial3DMGXXProtocol() {
  bool running;
  {
    Lock lock(*this);
    running = initialized;
  }
  if (running)
    Shutdown();
}

void Inertial3DMGXXProtocol::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked log(logger);
  Logger::LogStream &stream = type == Logger::LT_ERROR     ? log->errorStream
                              : type == Logger::LT_WARNING ? log->warningStream
                              : type == Logger::LT_INFO    ? log->infoStream
                                                           : log->debugStream;
  stream << text << std::endl;
}

void Inertial3DMGXXProtocol::Initialize() {
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Initialize()");
  Lock lock(*this);
  if (initialized) {
    Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Initialize already initialized");
    return;
  }
  bool workerStarted = false;
  try {
    workerConnection = worker.SubscribeWorkItemProcessed(
        [this](Worker &source, const EntryPointer &entry) { ProcessQueueEntry(source, entry); });
    worker.Initialize();
    workerStarted = true;
    receiveThread = std::thread([this] { Background(); });
  } catch (...) {
    Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Initialize caught exception");
    {
      Lock firing(worker.GetFiringMutex());
      workerConnection.reset();
    }
    if (workerStarted)
      worker.Shutdown();
    throw;
  }
  initialized = true;
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Initialize initialization complete");
}

void Inertial3DMGXXProtocol::Shutdown() {
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown()");
  {
    Lock lock(*this);
    if (!initialized) {
      Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown already shut down");
      return;
    }
    initialized = false;
  }
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown clearing queue callback");
  // Requests still queued are finished unwritten, so that no sender stays blocked; the
  // firing mutex waits for the one on the line.
  draining = true;
  { Lock firing(worker.GetFiringMutex()); }
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown signaling background thread");
  stop.Post();
  if (receiveThread.joinable())
    receiveThread.join();
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown shutting down the queue");
  worker.Shutdown();
  {
    Lock firing(worker.GetFiringMutex());
    workerConnection.reset();
  }
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol::Shutdown done");
}

Inertial3DMGXXProtocol::EntryPointer Inertial3DMGXXProtocol::Enqueue(const ByteArray &bytes) {
  const EntryPointer entry = boost::make_shared<QueueEntry>(bytes);
  worker.EnqueueWorkItem(entry, true);
  return entry;
}

boost::shared_ptr<ByteArray> Inertial3DMGXXProtocol::SendMessage(const ByteArray &bytes) {
  const EntryPointer entry = Enqueue(bytes);
  const StopWait &stop = StopWait::Process();
  if (!stop.Acquire(entry->done, StopWait::Clock::time_point::max())) {
    // Stopping: the worker ends the entry at once (its reply wait ends at the stop too) once
    // it has written it, which a set-idle on the way out needs. The stop's deadline bounds it.
    StopWait().Acquire(entry->done, stop.Deadline());
  }
  std::lock_guard<std::mutex> guard(waitingMutex);
  return entry->reply;
}

boost::shared_ptr<IMPacket> Inertial3DMGXXProtocol::SendMessage(const IMPacket &packet) {
  const boost::shared_ptr<ByteArray> reply = SendMessage(packet.AsArray());
  if (!reply)
    return {};
  return boost::make_shared<IMPacket>(*reply);
}

void Inertial3DMGXXProtocol::QueueSendMessage(const IMPacket &packet) {
  Enqueue(packet.AsArray());
}

void Inertial3DMGXXProtocol::QueueSendMessage(const ByteArray &bytes) {
  Enqueue(bytes);
}

TarvoFramework::SignalConnection
Inertial3DMGXXProtocol::SubscribeReceivedMessage(const DataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedMessageSignal, slot);
}

TarvoFramework::SignalConnection
Inertial3DMGXXProtocol::SubscribeDiscardedData(const DataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(discardedDataSignal, slot);
}

// Receiving.

void Inertial3DMGXXProtocol::Background() {
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol background thread starting");
  try {
    while (!stop.TryWait()) {
      try {
        ReadPass();
      } catch (const std::exception &e) {
        if (!TarvoFramework::SerialLineRecovery::IsHangUp(e))
          throw;
        AwaitLine(e.what());
        continue;
      }
      if (recovery.Served()) {
        {
          std::lock_guard<std::mutex> guard(waitingMutex);
          lineAway = false;
        }
        AnnounceLine(std::string());
      }
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught " + TarvoFramework::RunTimeTypeName(typeid(e)) + " '" + e.what() + "' (");
  } catch (...) {
    Log(Logger::LT_ERROR, "Caught unknown exception");
  }
  // No acknowledgement can arrive from here on: the request on the line and those after it
  // end at once instead of waiting out the reply time-out.
  {
    std::lock_guard<std::mutex> guard(waitingMutex);
    receiverEnded = true;
    if (waiting)
      waiting->replyArrived.Post();
  }
  Log(Logger::LT_INFO, "Inertial3DMGXXProtocol background thread exiting");
}

// A sensor that lost power or a USB adapter that re-enumerated comes back at the same path:
// the line is reopened there, and the subscribers learn when it went and when it is back.
void Inertial3DMGXXProtocol::AwaitLine(const std::string &reason) {
  receiveBuffer.clear(); // a packet cut by the hang-up will not be completed
  // No acknowledgement can arrive while the line is away: the request on it and those after
  // it end at once instead of waiting out the reply time-out.
  {
    std::lock_guard<std::mutex> guard(waitingMutex);
    lineAway = true;
    if (waiting)
      waiting->replyArrived.Post();
  }
  if (recovery.HungUp(reason))
    AnnounceLine(recovery.Fault());
  do {
    const boost::posix_time::time_duration pause = recovery.UntilNextAttempt();
    const StopWait &programStop = StopWait::Process();
    if (programStop.AcquireFor(stop, std::chrono::milliseconds(pause.total_milliseconds())) ||
        programStop.Requested()) {
      // Shut down, or the program stops: no line to wait for any more. The receive loop sees
      // the count again and ends; requests end at once from then on.
      stop.Post();
      return;
    }
  } while (!recovery.Reopen());
}

void Inertial3DMGXXProtocol::AnnounceLine(const std::string &fault) {
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(firingMutex);
  try {
    lineSignal(*this, fault);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("A line subscriber failed: ") + e.what());
  }
}

TarvoFramework::SignalConnection
Inertial3DMGXXProtocol::SubscribeLine(const LineSignal::slot_type &slot) {
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(firingMutex);
  return TarvoFramework::GenericSubscribe(lineSignal, slot);
}

void Inertial3DMGXXProtocol::ReadPass() {
  ByteArray chunk;
  ReadSome(chunk);
  if (chunk.empty()) {
    // A read that the program's stop ended is no time-out of the sensor.
    if (!StopWait::Process().Requested())
      Log(Logger::LT_WARNING, "Timeout in read");
    // A packet the sensor pauses in goes on when the rest of its bytes comes: its length says
    // so. One that never ends is discarded when the bytes after it show that it is none.
    heldThroughSilence = !receiveBuffer.empty();
    return;
  }
  heldThroughSilence = false;
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Log(Logger::LT_DEBUG, "Read data\n" + chunk.ToStringSplitView());
  receiveBuffer.insert(receiveBuffer.end(), chunk.begin(), chunk.end());
  HandleReceivedData();
}

// Reads what the buffered bytes ask for: all that has come while the header is not complete
// (a packet sent in one piece is read in one wake-up, and the framer cuts whatever came), or
// the rest of the packet the header announces.
void Inertial3DMGXXProtocol::ReadSome(ByteArray &chunk) {
  const std::size_t held = receiveBuffer.size();
  if (held == 0) {
    port.ReadImmediate(chunk, ReadChunkSize, nullptr);
    if (!chunk.empty())
      return;
  }
  // Bytes held through a silence wait as an empty buffer does, so a quiet line is not polled.
  const Millis wait = held == 0 || heldThroughSilence ? IdleReadTimeout : PacketReadTimeout;
  if (held < HeaderSize) {
    port.ReadWithTimeout(chunk, ReadChunkSize, wait, nullptr, false);
    return;
  }
  const std::size_t claimed = receiveBuffer[3] + IMPacket::Overhead;
  if (held >= claimed) {
    Log(Logger::LT_WARNING, "Buffer size is already " + std::to_string(held) +
                                " but the message size is " + std::to_string(claimed));
    return;
  }
  bool readable = true, writeable = false;
  port.WaitForPortState(wait, readable, writeable, false);
  if (readable)
    port.ReadWithIntervalTimer(chunk, claimed - held, PacketReadTimeout, nullptr, false);
}

std::size_t Inertial3DMGXXProtocol::FrameBytes(Iterator first, Iterator last,
                                               const RangeSink &received,
                                               const RangeSink &discarded) {
  Iterator position = first;
  while (position != last) {
    const Iterator sync = std::find(position, last, IMPacket::SyncByte1);
    if (sync != position)
      discarded(position, sync);
    position = sync;
    if (last - position < static_cast<std::ptrdiff_t>(IMPacket::MinSize))
      break;
    const std::ptrdiff_t size = position[3] + IMPacket::Overhead;
    if (last - position < size)
      break;
    if (position[1] == IMPacket::SyncByte2 &&
        IMPacket::ChecksumMatches(position, position + size)) {
      received(position, position + size);
      position += size;
    } else {
      discarded(position, position + 1);
      ++position;
    }
  }
  return position - first;
}

void Inertial3DMGXXProtocol::HandleReceivedData() {
  const std::size_t used = FrameBytes(
      receiveBuffer.begin(), receiveBuffer.end(),
      [this](Iterator first, Iterator last) {
        Fire_ReceivedMessage(first, last);
        HandleAnsweredRequest(first, last);
      },
      [this](Iterator first, Iterator last) { Fire_DiscardedData(first, last); });
  receiveBuffer.erase(receiveBuffer.begin(), receiveBuffer.begin() + used);
}

void Inertial3DMGXXProtocol::HandleAnsweredRequest(Iterator first, Iterator last) {
  std::lock_guard<std::mutex> guard(waitingMutex);
  if (!waiting || waiting->request.size() < 3 || last - first < 6)
    return;
  const bool answers =
      first[2] == waiting->request[2] && first[3] > 3 && first[4] == 4 && first[5] == ACK_FIELD;
  if (!answers)
    return;
  Log(Logger::LT_DEBUG, "Found result to waiting message");
  waiting->reply = boost::make_shared<ByteArray>(first, last);
  waiting->replyArrived.Post();
}

void Inertial3DMGXXProtocol::Fire_ReceivedMessage(Iterator first, Iterator last) {
  if (first == last)
    return;
  Lock firing(firingMutex);
  receivedMessageSignal(*this, first, last);
}

void Inertial3DMGXXProtocol::Fire_DiscardedData(Iterator first, Iterator last) {
  if (first == last)
    return;
  Lock firing(firingMutex);
  discardedDataSignal(*this, first, last);
}

// Requests.

void Inertial3DMGXXProtocol::ProcessQueueEntry(Worker &, const EntryPointer &entry) {
  if (draining) {
    entry->done.Post();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(waitingMutex);
    if (receiverEnded) {
      Log(Logger::LT_WARNING,
          "Inertial3DMGXXProtocol::ProcessQueueEntry: the receive thread has ended; not sent");
      entry->done.Post();
      return;
    }
    if (lineAway) {
      Log(Logger::LT_WARNING,
          "Inertial3DMGXXProtocol::ProcessQueueEntry: " + recovery.Fault() + "; not sent");
      entry->done.Post();
      return;
    }
    waiting = entry;
  }
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Log(Logger::LT_DEBUG,
        "Inertial3DMGXXProtocol::ProcessQueueEntry\n" + entry->request.ToStringSplitView());
  try {
    port.Write(entry->request);
    Log(Logger::LT_DEBUG, "Inertial3DMGXXProtocol::ProcessQueueEntry awaiting response");
    // A stop ends the wait as a missing acknowledgement does: the request ends unanswered.
    StopWait::Process().AcquireFor(entry->replyArrived, std::chrono::milliseconds(replyTimeoutMs));
  } catch (const std::exception &e) {
    // The request ends without reply; the worker goes on with the next one.
    Log(Logger::LT_ERROR,
        std::string("Inertial3DMGXXProtocol::ProcessQueueEntry write failed: ") + e.what());
  }
  bool replied;
  {
    std::lock_guard<std::mutex> guard(waitingMutex);
    waiting.reset();
    replied = entry->reply != nullptr;
  }
  Log(Logger::LT_DEBUG,
      std::string("Inertial3DMGXXProtocol::ProcessQueueEntry result = ") + (replied ? "1" : "0"));
  entry->done.Post();
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
