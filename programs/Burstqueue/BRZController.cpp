/*
 * Keeps outgoing messages in one list per priority, hands them to the session engine singly or
 * packed into one buffer, and tells subscribers what became of them. EnqueueMessage puts entries
 * in; the engine's thread fetches them through OnRequestData and confirms them through
 * OnSentPacket, matched by cookie. The recursive controller lock guards the lists, the cookie
 * index, the packed buffer and the engine. Changes to the queue go to the queue file, if one is
 * named, and Initialize reads them back. The engine has to be ended without the controller lock,
 * because its handlers take that lock.
 */
#include "BRZController.h"

#include "BRZCommands.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace Brinewright {
namespace Burstqueue {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using ControllerLock = std::lock_guard<std::recursive_mutex>;
using FiringLock = boost::unique_lock<TarvoFramework::ILockableConcept>;

namespace {

const char *const keyword = "BRZ";

// Through the reference, typeid yields the class that was really thrown, so the log names more
// than std::exception.
std::string Describe(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

// One message of the queue file, with the cookie that orders it and the age it had.
struct SavedEntry {
  std::uint16_t priority = 0;
  std::string message; // hexadecimal
  std::uint16_t senderID = 0xFFFF;
  std::uint32_t senderTransaction = 0xFFFFFFFF;
  std::uint16_t queuePos = 0;
  std::uint32_t timeToLive = 0;
  std::uint32_t ageMs = 0;
  std::uint32_t cookie = 0;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    // One function serves both directions, so this order is the file format: moving or renaming a
    // field makes existing queue files unreadable.
    archive &make_nvp("priority", priority) & make_nvp("message", message) &
        make_nvp("senderID", senderID) & make_nvp("senderTransaction", senderTransaction) &
        make_nvp("queuePos", queuePos) & make_nvp("timeToLive", timeToLive) &
        make_nvp("ageMs", ageMs) & make_nvp("cookie", cookie);
  }
};

// The queue (every priority's list in its order, highest priority first) and the packed
// buffer in buffer order.
struct SavedQueue {
  std::vector<SavedEntry> queued;
  std::vector<SavedEntry> packed;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("queued", queued) & make_nvp("packed", packed);
  }
};

// Hexadecimal keeps bytes that XML text cannot hold, such as 0x00; LoadQueueFile turns the text
// back into bytes. The age is the count reached at the moment of saving.
SavedEntry Saved(const BRZController::QueueEntry &entry) {
  SavedEntry saved;
  saved.priority = entry.priority;
  saved.message = entry.message.ToHexString();
  saved.senderID = entry.senderID;
  saved.senderTransaction = entry.senderTransaction;
  saved.queuePos = entry.queuePos;
  saved.timeToLive = entry.timeToLive;
  saved.ageMs = entry.age.GetCount();
  saved.cookie = entry.cookie;
  return saved;
}

} // namespace

BRZController::BRZController(const BRZControllerSettings &settings,
                             TarvoFramework::IObjectBroker &broker, Logger &logger,
                             const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                             const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                             const std::string &queueFile,
                             TarvoFramework::SerialPortFactory openPort)
    : BRZControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber), settings(settings),
      queueFile(queueFile), openPort(std::move(openPort)) {}

BRZController::~BRZController() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void BRZController::LogLine(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// Offers the text to one parser after another; a null result means the next one is tried, and the
// first command made is returned. The same enqueue parser serves --enqueue and --mbcheck, told
// apart by its flag. Text that none of them takes ends in std::invalid_argument.
BRZCommandPtr BRZController::ParseCommand(ParsingContext &context, bool) {
  TarvoFramework::CmdLineParser parser(context.commandText);
  static const std::string runKeywords[] = {keyword, "--run"};
  BRZCommandPtr command =
      Tidings::SensorControllerRunFileCmd<BRZControllerBase0, BRZCommandBase, BRZCommandID,
                                          Tidings::SensorControllerExceptions>::Parse(runKeywords,
                                                                                      2, *this,
                                                                                      parser,
                                                                                      context,
                                                                                      logger);
  if (!command)
    command = BRZEnqueueCmd::Parse(keyword, "--enqueue", false, *this, parser, logger);
  if (!command)
    command = BRZEnqueueCmd::Parse(keyword, "--mbcheck", true, *this, parser, logger);
  if (!command)
    command = BRZStartCmd::Parse(keyword, "--start", *this, parser, logger);
  if (!command)
    command = BRZStopCmd::Parse(keyword, "--stop", *this, parser, logger);
  if (!command)
    throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
  return command;
}

// Reads the flag without locking, so callers hold the controller lock. Initialize sets the flag
// last and Shutdown clears it first, so commands are refused during both.
void BRZController::CheckInitialized() const {
  if (!controllerInitialized)
    throw std::runtime_error("Not initialized");
}

// Cookies name single entries and packed buffers alike, so both draw from this one counter. After
// 4294967295 the counter wraps to 0 and is moved on to 1, since a packedCookie of 0 means that no
// buffer is packed.
std::uint32_t BRZController::PullCookie() {
  std::lock_guard<std::mutex> lock(cookieMutex);
  const std::uint32_t cookie = nextCookie++;
  if (nextCookie == 0) // 0 names nothing
    nextCookie = 1;
  return cookie;
}

// Throws before anything is queued if the controller is not initialized. Size and content are not
// checked here: an empty, too long or expired message is accepted and later dropped with a
// disposition, when the engine asks for data.
void BRZController::EnqueueMessage(std::uint16_t priority, const ByteArray &message,
                                   std::uint16_t senderID, std::uint32_t senderTransaction,
                                   QueuePosition queuePos, std::uint32_t timeToLive) {
  std::ostringstream line;
  line << "BRZController::EnqueueMessage priority=" << priority << " message=(" << message.size()
       << " bytes) senderID=0x" << TarvoFramework::LowerHexText(senderID)
       << " senderTransaction=" << senderTransaction << " queuePos=" << queuePos
       << " timeToLive=" << timeToLive;
  LogLine(Logger::LT_INFO, line.str());

  ControllerLock lock(mutex);
  CheckInitialized();
  auto entry = std::make_shared<QueueEntry>();
  entry->priority = priority;
  entry->message = message;
  entry->senderID = senderID;
  entry->senderTransaction = senderTransaction;
  entry->queuePos = queuePos;
  entry->timeToLive = timeToLive;
  entry->cookie = PullCookie();

  std::deque<QueueEntryPtr> &list = queue[priority];
  // A LATEST_FRONT entry keeps the front only until the next one of its priority.
  if (!list.empty() && list.front()->queuePos == LATEST_FRONT) {
    // With L as LATEST_FRONT ahead of A and B, enqueuing C at the end gives A, B, L, C, and
    // enqueuing F at the front gives F, A, B, L. Marking L as END keeps it from being moved again
    // when it next reaches the front.
    QueueEntryPtr latest = list.front();
    latest->queuePos = END;
    list.pop_front();
    list.push_back(latest);
  }
  if (queuePos == FRONT || queuePos == LATEST_FRONT)
    list.push_front(entry);
  else
    list.push_back(entry);
  cookieIndex[entry->cookie] = entry;
  // Saved before the session is requested, so the file already has the message when the engine is
  // woken for it. Without an engine the message simply stays queued.
  SaveQueueFile();

  if (engine.communicator)
    engine.communicator->RequestSession();
  else
    LogLine(Logger::LT_WARNING, "BRZController::EnqueueMessage: no communicator");
}

void BRZController::RequestMailboxCheck() {
  LogLine(Logger::LT_INFO, "BRZController::RequestMailboxCheck");
  ControllerLock lock(mutex);
  CheckInitialized();
  if (engine.communicator)
    engine.communicator->RequestSession();
  else
    LogLine(Logger::LT_WARNING, "BRZController::RequestMailboxCheck: no communicator");
}

// Its callers here hold the controller lock, so firingMutex is taken inside it and handlers run
// under both. The entry has to be kept alive by the caller, as it may already be out of the queue.
// The momsn is 0 for messages dropped without being sent.
void BRZController::FireDisposition(const QueueEntry &entry, unsigned momsn,
                                    SDSDisposition disposition) {
  FiringLock firing(firingMutex);
  try {
    packetSendDispositionSignal(*this, entry.priority, entry.senderID, entry.senderTransaction,
                                momsn, disposition);
  } catch (...) {
    // One failing subscriber must not stop the queue from moving on.
    LogLine(Logger::LT_ERROR, "BRZController: a disposition handler failed for cookie " +
                                  std::to_string(entry.cookie) + ": " +
                                  TarvoFramework::DescribeCaughtException());
  }
}

// Takes an entry out of both the cookie index and its priority's list, with the controller lock
// held. The list is found through entry->priority, so that field must not change while the entry
// is queued. The caller needs its own pointer to the entry if it goes on using it, since the
// queue's references go away here.
void BRZController::UnlinkQueueEntry(const QueueEntryPtr &entry) {
  if (packedCookie != 0 && entry->cookie == packedCookie) {
    packedBuffer.clear();
    packedCookie = 0;
    return;
  }
  if (cookieIndex.erase(entry->cookie) == 0)
    LogLine(Logger::LT_WARNING, "BRZController::UnlinkQueueEntry: no cookie found matching " +
                                    std::to_string(entry->cookie));
  // The two ends are tried first because heads are what the sending path removes; the search
  // through the list serves entries dropped by validation or overtaken by a new front. Entries are
  // compared by pointer, not by content.
  std::deque<QueueEntryPtr> &list = queue[entry->priority];
  if (!list.empty() && list.front() == entry) {
    list.pop_front();
    return;
  }
  if (!list.empty() && list.back() == entry) {
    list.pop_back();
    return;
  }
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == entry) {
      list.erase(it);
      return;
    }
  LogLine(Logger::LT_WARNING, "BRZController::UnlinkQueueEntry: no entry found matching cookie " +
                                  std::to_string(entry->cookie));
}

// Returns the first sendable entry of the highest priority that has one, and leaves it in the
// queue. Expired and empty heads met on the way are unlinked and reported as TIMEOUT or
// ZERO_LENGTH, so a call can shorten the queue even when it returns null. Entries behind a good
// head are not looked at.
BRZController::QueueEntryPtr BRZController::GetNextQueueEntry() {
  for (auto priority = queue.rbegin(); priority != queue.rend(); ++priority) {
    std::deque<QueueEntryPtr> &list = priority->second;
    while (!list.empty()) {
      QueueEntryPtr head = list.front();
      SDSDisposition dropped;
      if (head->Expired())
        dropped = TIMEOUT;
      else if (head->message.empty())
        dropped = ZERO_LENGTH;
      else
        return head;
      UnlinkQueueEntry(head);
      FireDisposition(*head, 0, dropped);
    }
  }
  return QueueEntryPtr();
}

// Checks the whole queue, not just the heads, against the size the modem takes and the time to
// live. An entry that is both too long and expired is reported as TOO_LONG, because size is tested
// first.
void BRZController::ValidateQueueContent(unsigned maxPacketSize) {
  std::vector<std::pair<QueueEntryPtr, SDSDisposition>> marked;
  const auto prefix = [](const QueueEntry &entry) {
    return "ValidateQueueContent: cookie " + std::to_string(entry.cookie) + " with " +
           std::to_string(entry.message.size()) + " bytes ";
  };
  // Collected first and dropped afterwards: UnlinkQueueEntry erases from cookieIndex, which would
  // invalidate the iterator of this loop. The collected pointers also keep the entries alive for
  // their disposition.
  for (const auto &indexed : cookieIndex) {
    const QueueEntryPtr &entry = indexed.second;
    if (entry->message.size() > maxPacketSize) {
      LogLine(Logger::LT_WARNING,
              prefix(*entry) + "exceeds " + std::to_string(maxPacketSize) + " byte limit");
      marked.emplace_back(entry, TOO_LONG);
    } else if (entry->Expired()) {
      LogLine(Logger::LT_WARNING,
              prefix(*entry) + "timed out (TTL=" + std::to_string(entry->timeToLive) + ")");
      marked.emplace_back(entry, TIMEOUT);
    }
  }
  for (const auto &item : marked) {
    UnlinkQueueEntry(item.first);
    FireDisposition(*item.first, 0, item.second);
  }
}

ByteArray BRZController::GetNextMessageBufferQueueEntry() const {
  // The messages back to back: the receiver splits them by their own content.
  ByteArray bytes;
  for (const QueueEntryPtr &entry : packedBuffer)
    bytes.insert(bytes.end(), entry->message.begin(), entry->message.end());
  return bytes;
}

// Moves heads from the queue to packedBuffer while their sum stays within maxPacketSize. With a
// limit of 100 and heads of 60, 30 and 20 bytes, the first two go in for 90; the third would make
// 110 and ends the packing, even if a 5-byte message stood behind it. ValidateQueueContent has to
// run first: a head longer than the limit would otherwise block the packing at a sum of 0.
void BRZController::PackNextMessageBuffer(unsigned maxPacketSize) {
  std::size_t sum = 0;
  std::ostringstream items;
  while (QueueEntryPtr head = GetNextQueueEntry()) {
    // The first head that does not fit ends the packing, so that order holds.
    if (sum + head->message.size() > maxPacketSize)
      break;
    UnlinkQueueEntry(head);
    packedBuffer.push_back(head);
    sum += head->message.size();
    items << (packedBuffer.size() > 1 ? "," : "") << " cookie " << head->cookie << " size "
          << head->message.size();
  }
  // The buffer gets a cookie of its own, since the engine reports one cookie per session while the
  // buffer may hold several messages. An empty buffer leaves packedCookie at 0.
  if (!packedBuffer.empty())
    packedCookie = PullCookie();
  LogLine(Logger::LT_INFO, "PackNextMessageBuffer exiting with " + std::to_string(sum) +
                               " bytes in the buffer and cookie=" + std::to_string(packedCookie) +
                               ":" + items.str());
}

// Runs on the engine's thread when it wants something to send. With nothing to send, data and
// cookie are left as they came in. A message handed out stays in the queue or the packed buffer
// until OnSentPacket names its cookie, so a failed session is followed by the same offer or a
// newer head.
void BRZController::OnRequestData(BRZCommunicator &, unsigned maxPacketSize, ByteArray &data,
                                  unsigned long &cookie, unsigned &) {
  bool gave = false;
  bool packed = false;
  {
    ControllerLock lock(mutex);
    const std::size_t queuedBefore = cookieIndex.size();
    const std::uint32_t packedBefore = packedCookie;
    // A buffer still waiting from an earlier session skips this block: it is offered again as it
    // is, without new messages and without another check of size or age.
    if (packedCookie == 0) {
      ValidateQueueContent(maxPacketSize);
      if (settings.GetConcatenateSentPackets()) {
        PackNextMessageBuffer(maxPacketSize);
      } else if (QueueEntryPtr head = GetNextQueueEntry()) {
        data = head->message;
        cookie = head->cookie;
        gave = true;
      }
    }
    // Not tied to the concatenation setting, so a packed buffer restored from the file goes out
    // even when packing is now switched off.
    if (packedCookie != 0) {
      data = GetNextMessageBufferQueueEntry();
      cookie = packedCookie;
      gave = packed = true;
    }
    // Dropped entries or a new packed buffer.
    if (cookieIndex.size() != queuedBefore || packedCookie != packedBefore)
      SaveQueueFile();
  }
  const std::string front =
      "BRZController::OnRequestData: maxPacketSize=" + std::to_string(maxPacketSize) +
      " returning ";
  if (!gave)
    LogLine(Logger::LT_INFO, front + "nothing to send");
  else
    LogLine(Logger::LT_INFO, front + "packetData=" + std::to_string(data.size()) + " cookie=" +
                                 std::to_string(cookie) + (packed ? " (packed buffer)" : ""));
}

// Ends the life of what OnRequestData handed out: the cookie names either the packed buffer or one
// queued entry. For a packed buffer the messages share the session's MOMSN and get one SUCCESS
// each.
void BRZController::OnSentPacket(BRZCommunicator &, unsigned long cookie, unsigned momsn) {
  LogLine(Logger::LT_DEBUG, "BRZController::OnSentPacket: cookie=" + std::to_string(cookie) +
                                " MOMSN=" + std::to_string(momsn));
  ControllerLock lock(mutex);
  if (packedCookie != 0 && cookie == packedCookie) {
    std::vector<QueueEntryPtr> sent;
    // Swapped out and saved before the handlers run, so a handler that enqueues a message finds
    // the buffer already free and the file up to date.
    sent.swap(packedBuffer);
    packedCookie = 0;
    SaveQueueFile();
    for (const QueueEntryPtr &entry : sent)
      FireDisposition(*entry, momsn, SUCCESS);
    return;
  }
  const auto found = cookieIndex.find(static_cast<std::uint32_t>(cookie));
  // Where unsigned long has 64 bits, the cast above drops the upper half: 4294967301 would be
  // looked up as 5 and could match a foreign entry. The range test refuses such a cookie.
  if (cookie > UINT32_MAX || found == cookieIndex.end()) {
    LogLine(Logger::LT_WARNING,
            "BRZController::OnSentPacket: no cookie found matching " + std::to_string(cookie));
    return;
  }
  // A copy of the pointer, not a reference into the index, because UnlinkQueueEntry erases the
  // index element.
  const QueueEntryPtr entry = found->second;
  FireDisposition(*entry, momsn, SUCCESS);
  UnlinkQueueEntry(entry);
  SaveQueueFile();
}

// Takes firingMutex but not the controller lock, as nothing of the queue is touched.
void BRZController::OnReceivedPacket(BRZCommunicator &, const ByteArray &data, unsigned mtmsn) {
  LogLine(Logger::LT_DEBUG, "BRZController::OnRecievedPacket: MTMSN=" + std::to_string(mtmsn) +
                                " packetData=" + data.ToHexString());
  FiringLock firing(firingMutex);
  packetReceivedSignal(*this, data, mtmsn);
}

void BRZController::OnStatistics(BRZCommunicator &, const BRZCommunicator::Statistics &statistics) {
  LogLine(Logger::LT_DEBUG, "OnStatistics: " + statistics.ToString());
  FiringLock firing(firingMutex);
  channelStatsSignal(*this, statistics);
}

void BRZController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  if (!sample.HasGPS())
    return;
  // The copied pointer lets SetPosition run without the controller lock and keeps the engine alive
  // should Stop detach it meanwhile.
  std::shared_ptr<BRZCommunicator> communicator;
  {
    ControllerLock lock(mutex);
    communicator = engine.communicator;
  }
  if (!communicator)
    return;
  try {
    communicator->SetPosition(sample.GetLatitude(), sample.GetLongitude());
  } catch (const std::exception &) {
    LogLine(Logger::LT_WARNING, "Caught exception while forwarding GPS data to communicator");
  }
}

// Only logs the position; the engine gets its positions through OnGPSSampleEvent.
void BRZController::ForwardGPS(double latitude, double longitude) {
  std::ostringstream line;
  line << "BRZController::ForwardGPS latitude=" << latitude << " longitude=" << longitude;
  LogLine(Logger::LT_INFO, line.str());
}

void BRZController::OnShutdownEvent() {
  Shutdown();
}

// The engine holds a reference to the broker's stop, which therefore has to outlive it.
std::shared_ptr<BRZCommunicator> BRZController::CreateCommunicator() {
  return std::make_shared<BRZCommunicator>(settings.GetCommunicatorSettings(), logger, openPort,
                                           broker.Stop());
}

// Does nothing if an engine is already there. A failed one is detached under the lock but released
// after it, since ReleaseEngine waits for the engine's thread.
void BRZController::DoStart() {
  Engine failed;
  {
    ControllerLock lock(mutex);
    if (engine.communicator)
      return;
    if (StartEngine())
      return;
    failed = DetachEngine();
  }
  ReleaseEngine(failed);
}

// Expects the controller lock to be held and no engine to be present. A std::exception is logged
// and turned into false, with the half-started engine left in place for DoStart to detach.
bool BRZController::StartEngine() {
  try {
    engine.communicator = CreateCommunicator();
    BRZCommunicator &communicator = *engine.communicator;
    // Connected before Initialize, which starts the thread, so that its first signals find their
    // handlers.
    engine.connections = {
        communicator.SubscribeReceivedData(
            [this](BRZCommunicator &c, const ByteArray &data, unsigned mtmsn) {
              OnReceivedPacket(c, data, mtmsn);
            }),
        communicator.SubscribeRequestDataToSend(
            [this](BRZCommunicator &c, unsigned max, ByteArray &data, unsigned long &cookie,
                   unsigned &interval) { OnRequestData(c, max, data, cookie, interval); }),
        communicator.SubscribeSentData([this](BRZCommunicator &c, unsigned long cookie,
                                              unsigned momsn) { OnSentPacket(c, cookie, momsn); }),
        communicator.SubscribeStatistics(
            [this](BRZCommunicator &c, const BRZCommunicator::Statistics &statistics) {
              OnStatistics(c, statistics);
            })};
    communicator.Initialize();
    return true;
  } catch (const std::exception &e) {
    // Messages wait in the queue until a later start succeeds.
    LogLine(Logger::LT_ERROR, "BRZController: the session engine could not be started: " +
                                  Describe(e) + "; messages stay queued");
    return false;
  }
}

// Swaps in an empty Engine, so of several callers only one gets the running engine to shut down,
// and later calls find no communicator. The lock is recursive, so callers may already hold it.
BRZController::Engine BRZController::DetachEngine() {
  ControllerLock lock(mutex);
  Engine detached;
  std::swap(detached, engine);
  return detached;
}

// Must be called without the controller lock: Shutdown waits for the engine's thread, which may
// itself be waiting for that lock in OnRequestData or OnSentPacket. An empty Engine is ignored.
void BRZController::ReleaseEngine(Engine &detached) {
  if (!detached.communicator)
    return;
  // Still connected while the engine ends, so that a session answered meanwhile is recorded:
  // its message leaves the queue and its disposition goes out.
  try {
    detached.communicator->Shutdown();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_WARNING,
            "BRZController: the session engine's shutdown failed: " + Describe(e) + " (ignored)");
  }
  {
    FiringLock eventLock(detached.communicator->GetEventLock());
    detached.connections.clear();
  }
  detached.communicator.reset();
}

// The line is tested only when no engine exists, as a running one may have it open. Unlike a
// failure inside DoStart, which is only logged, a failed line test throws to the caller.
void BRZController::Start() {
  LogLine(Logger::LT_INFO, "BRZController::Start");
  {
    ControllerLock lock(mutex);
    CheckInitialized();
    // The engine opens the modem's line only for its sessions, on its own thread: a start on
    // a line that cannot be opened fails here, naming it, and starts nothing.
    if (!engine.communicator)
      TarvoFramework::RequireLineAccess(settings.GetCommunicatorSettings()
                                            .GetSBDModemSettings()
                                            .GetSerialPortSettings()
                                            .GetPortName(),
                                        openPort);
  }
  DoStart();
  LogLine(Logger::LT_INFO, "BRZController::Start returning");
}

void BRZController::Stop() {
  LogLine(Logger::LT_INFO, "BRZController::Stop");
  Engine stopped;
  {
    ControllerLock lock(mutex);
    CheckInitialized();
    stopped = DetachEngine();
  }
  // Without the controller lock: the engine's thread may be waiting for it.
  ReleaseEngine(stopped);
}

// An engine whose start failed with a std::exception is not seen here, because DoStart detaches it
// before giving up the lock.
bool BRZController::HasCommunicator() const {
  ControllerLock lock(mutex);
  return static_cast<bool>(engine.communicator);
}

// Sets up in a fixed order: the template, then the queue file, then the engine if it starts
// automatically, so that the first session finds the restored messages. initMutex makes a second
// caller wait and then return early. On failure the engine and the template are taken down again
// and the exception goes on.
void BRZController::Initialize() {
  LogLine(Logger::LT_INFO, "BRZController::Initialize");
  std::lock_guard<std::mutex> serial(initMutex);
  {
    ControllerLock lock(mutex);
    if (controllerInitialized)
      return;
  }
  // Not under the controller lock: the template subscribes to the program's
  // signals, whose lock comes first.
  BRZControllerTemplate::Initialize();
  try {
    {
      ControllerLock lock(mutex);
      LoadQueueFile();
    }
    if (settings.GetAutoStart())
      DoStart();
    ControllerLock lock(mutex);
    // The controller lock was free between the steps, so a Shutdown may have run in between; this
    // keeps the controller from being marked initialized after it.
    if (!BRZControllerTemplate::Initialized())
      throw std::runtime_error("Shut down while initializing");
    controllerInitialized = true;
    // The kept action repeats the last write from its own snapshot and takes only keptMutex, so it
    // does not wait for whoever holds the controller lock. It does nothing as long as nothing has
    // been saved.
    queueKeeper = broker.Stop().Keep("the SBD queue", [this] {
      std::lock_guard<std::mutex> kept(keptMutex);
      if (lastWrite)
        lastWrite();
    });
  } catch (...) {
    // The locks taken inside the try block are already released here, as ReleaseEngine requires.
    Engine failed = DetachEngine();
    ReleaseEngine(failed);
    BRZControllerTemplate::Shutdown();
    throw;
  }
}

// Can be called repeatedly, and is called by the destructor: once nothing is left to take down it
// returns early. The flag is cleared first, so no message is accepted while the engine ends.
void BRZController::Shutdown() {
  LogLine(Logger::LT_INFO, "BRZController::Shutdown");
  Engine stopped;
  bool wasInitialized;
  {
    ControllerLock lock(mutex);
    wasInitialized = controllerInitialized;
    controllerInitialized = false;
    stopped = DetachEngine();
    if (!wasInitialized && !stopped.communicator && !BRZControllerTemplate::Initialized())
      return;
  }
  ReleaseEngine(stopped);
  // After the engine: a message it delivered during the stop is no longer in the queue.
  if (wasInitialized) {
    ControllerLock lock(mutex);
    SaveQueueFile();
  }
  // Given up only after the final save, so the stop can still repeat the write until then.
  queueKeeper.Reset();
  try {
    BRZControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_WARNING,
            "BRZController: the command worker's shutdown failed: " + Describe(e) + " (ignored)");
  }
}

// Called with the controller lock held. Writes the complete queue anew on each call; with no file
// name the queue lives in memory only.
void BRZController::SaveQueueFile() {
  if (queueFile.empty())
    return;
  SavedQueue saved;
  for (auto priority = queue.rbegin(); priority != queue.rend(); ++priority)
    for (const QueueEntryPtr &entry : priority->second)
      saved.queued.push_back(Saved(*entry));
  for (const QueueEntryPtr &entry : packedBuffer)
    saved.packed.push_back(Saved(*entry));
  // The senders' messages are theirs alone to read.
  std::lock_guard<std::mutex> kept(keptMutex);
  // The snapshot is captured by value, so the write can be repeated later without touching the
  // live queue or its lock.
  lastWrite = [path = queueFile, saved] { TarvoFramework::SaveBoostXml(path, saved, 0600); };
  try {
    lastWrite();
    if (queueFileFailing)
      LogLine(Logger::LT_INFO, "BRZController: the queue file " + queueFile + " is written again");
    queueFileFailing = false;
  } catch (const std::exception &e) {
    // A lasting failure is logged once: three failed saves followed by a good one give one error
    // line and one line that writing works again.
    if (!queueFileFailing)
      LogLine(Logger::LT_ERROR, "BRZController: the queue file " + queueFile +
                                    " cannot be written (" + Describe(e) +
                                    "); a restart now loses the messages queued since");
    queueFileFailing = true;
  }
}

// Called with the controller lock held, before the engine starts. A missing file, or one whose
// existence cannot be determined, leaves the queue as it is. Reading goes into a local record
// first, so a file that breaks off halfway adds nothing.
void BRZController::LoadQueueFile() {
  std::error_code error;
  if (queueFile.empty() || !std::filesystem::exists(queueFile, error))
    return;
  SavedQueue saved;
  try {
    TarvoFramework::LoadBoostXml(queueFile, saved, false);
  } catch (const std::exception &e) {
    // Kept aside for the operator: the next save would replace it.
    const std::string aside = TarvoFramework::UnusedFileName(queueFile + ".unreadable");
    std::rename(queueFile.c_str(), aside.c_str());
    LogLine(Logger::LT_ERROR, "BRZController: the queue file " + queueFile + " cannot be read (" +
                                  Describe(e) + "); kept as " + aside);
    return;
  }
  // New cookies in the old order, so that validation walks the entries as before.
  std::vector<std::pair<SavedEntry *, QueueEntryPtr>> restored;
  const auto restore = [&](SavedEntry &item) {
    auto entry = std::make_shared<QueueEntry>();
    entry->priority = item.priority;
    entry->message.FromHexString(item.message);
    entry->senderID = item.senderID;
    entry->senderTransaction = item.senderTransaction;
    // A stored position above LATEST_FRONT is taken as END, so no value beyond that reaches the
    // enum.
    entry->queuePos =
        item.queuePos <= LATEST_FRONT ? static_cast<QueuePosition>(item.queuePos) : END;
    entry->timeToLive = item.timeToLive;
    // The age goes on from the stored count, so the time between the last save and this load does
    // not use up the message's time to live.
    entry->age.SetCount(item.ageMs);
    // Points into the vectors of saved, which do not grow any more and outlive this list.
    restored.emplace_back(&item, entry);
    return entry;
  };
  for (SavedEntry &item : saved.queued)
    queue[item.priority].push_back(restore(item));
  for (SavedEntry &item : saved.packed)
    packedBuffer.push_back(restore(item));
  // Saved cookies 9, 4 and 7 are sorted to 4, 7, 9 and get three new ones in that order. Sorting
  // is needed because the file lists entries by priority, not by the order they arrived in.
  std::stable_sort(restored.begin(), restored.end(),
                   [](const auto &a, const auto &b) { return a.first->cookie < b.first->cookie; });
  for (auto &item : restored)
    item.second->cookie = PullCookie();
  // Filled only now that the cookies are final. Packed entries stay out of the index, as they do
  // after PackNextMessageBuffer; the buffer is found by its own new cookie.
  for (const auto &list : queue)
    for (const QueueEntryPtr &entry : list.second)
      cookieIndex[entry->cookie] = entry;
  if (!packedBuffer.empty())
    packedCookie = PullCookie();
  LogLine(Logger::LT_INFO, "BRZController: " + std::to_string(saved.queued.size()) +
                               " queued and " + std::to_string(saved.packed.size()) +
                               " packed messages read from " + queueFile);
}

// Handlers of this signal and the two below run on the engine's thread with firingMutex held, so a
// slow one delays the session; those for dispositions also run under the controller lock.
TarvoFramework::SignalConnection
BRZController::SubscribePacketReceived(const PacketReceivedSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(packetReceivedSignal, slot);
}

TarvoFramework::SignalConnection
BRZController::SubscribePacketSendDisposition(const PacketSendDispositionSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(packetSendDispositionSignal, slot);
}

TarvoFramework::SignalConnection
BRZController::SubscribeChannelStats(const ChannelStatsSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(channelStatsSignal, slot);
}

} // namespace Burstqueue
} // namespace Brinewright
