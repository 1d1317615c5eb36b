#include "HostlinkLib/netlink/MessageForwarder.h"

#include "HostlinkLib/netlink/Vx9NetInterface.h"

#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/logging/Logger.h"

#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

using TarvoFramework::Logger;
using PendingLock = TarvoFramework::WaitableThreadSafeQueue<MessageForwarder::Item>::Lock;

MessageForwarder::MessageForwarder(Vx9NetInterface &network, Logger &logger, unsigned maxAttempts)
    : network(network), logger(logger), maxAttempts(maxAttempts) {}

MessageForwarder::~MessageForwarder() {
  Shutdown();
}

void MessageForwarder::Initialize() {
  if (!thread.joinable())
    thread = std::thread([this] { Background(); });
}

void MessageForwarder::PushPendingMessage(
    unsigned short sourceAddress, std::shared_ptr<const TarvoFramework::ByteArray> message) {
  {
    const PendingLock lock(pending);
    Item oldest;
    if (drops.Full(pending.Size()) && pending.ReadTest(oldest))
      drops.Dropped(logger);
    pending.WriteExpand(Item{sourceAddress, std::move(message)});
  }
  wakeUp.Post();
}

void MessageForwarder::SetCommunicating(bool value) {
  communicating = value;
  wakeUp.Post();
}

void MessageForwarder::Shutdown() {
  if (!thread.joinable() || stopRequested.exchange(true))
    return;
  wakeUp.Post();
  thread.join();
}

bool MessageForwarder::NextItem() {
  if (haveCurrent)
    return true;
  const PendingLock lock(pending);
  haveCurrent = pending.ReadTest(current);
  if (!haveCurrent)
    drops.End(logger);
  attempts = 0;
  return haveCurrent;
}

bool MessageForwarder::SendCurrent() {
  const std::string source = "0x" + TarvoFramework::HexText(current.sourceAddress, 4);
  // A wake-up from before this attempt is no news for its retry pause.
  while (wakeUp.TryWait()) {
  }
  std::string failure;
  try {
    const std::shared_ptr<Vx9NetChannel> channel = network.FindChannel(current.sourceAddress);
    logger.Write(Logger::LT_INFO, ("(MessageForwarder) Sending message from " + source + " (" +
                                   current.message->ToHexString() + ")")
                                      .c_str());
    channel->SendOutputMessage(*current.message);
    return true;
  } catch (const std::invalid_argument &) {
    failure = "(MessageForwarder) No channel found for source address " + source;
  } catch (const std::exception &e) {
    failure = "(MessageForwarder) Output message failed (buffered): " + std::string(e.what());
  }
  logger.Write(Logger::LT_WARNING, failure.c_str());
  if (maxAttempts != 0 && ++attempts >= maxAttempts) {
    logger.Write(Logger::LT_ERROR, ("(MessageForwarder) Dropping message from " + source +
                                    " after " + std::to_string(attempts) + " failed attempts (" +
                                    current.message->ToHexString() + ")")
                                       .c_str());
    return true;
  }
  return false;
}

void MessageForwarder::Background() {
  logger.Write(Logger::LT_INFO, "Starting MessageForwarder background thread");
  while (!stopRequested) {
    try {
      while (communicating && !stopRequested && NextItem()) {
        if (SendCurrent()) {
          haveCurrent = false;
          continue;
        }
        if (stopRequested)
          break;
        logger.Write(Logger::LT_INFO, ("(MessageForwarder) Waiting for " +
                                       std::to_string(retryPauseMs) + " ms due to last failure")
                                          .c_str());
        TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp,
                                               std::chrono::milliseconds(retryPauseMs));
      }
      if (stopRequested)
        break;
      const unsigned waiting = pending.Size() + (haveCurrent ? 1 : 0);
      logger.Write(Logger::LT_INFO, (std::string("(MessageForwarder) Waiting (communicating=") +
                                     (communicating ? "true" : "false") +
                                     " messages=" + std::to_string(waiting) + ")")
                                        .c_str());
      TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp);
    } catch (const std::exception &e) {
      // The thread must outlive a fault of the semaphore or the queue.
      logger.Write(Logger::LT_ERROR,
                   ("(MessageForwarder) Unexpected failure: " + std::string(e.what())).c_str());
      TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp,
                                             std::chrono::milliseconds(retryPauseMs));
    }
  }
  logger.Write(Logger::LT_WARNING, "Exiting MessageForwarder background thread");
}

} // namespace Brinewright::Hostlink
