// The driver's packet transfer: sending a packet to another unit and asking one for a packet.
#include "UmodemLib/PacketScenarios.h"
#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemSettings.h"

#include "UmodemLogging.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <sstream>
#include <typeinfo>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;

namespace {

std::string CaughtLine(const char *operation, const std::exception &e) {
  return std::string(operation) + ": caught exception " + Described(e);
}

} // namespace

void Umodem::SendPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                        bool requestAck, const std::string &data, unsigned maxPacketTries) {
  SendPacket(cmdID, srcID, destID, rateID, requestAck,
             TarvoFramework::ByteArray(data.begin(), data.end()), maxPacketTries);
}

void Umodem::SendPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                        bool requestAck, const TarvoFramework::ByteArray &data,
                        unsigned maxPacketTries) {
  const char *const fn = "Umodem::SendPacket";
  boost::unique_lock<ILockableConcept> lock(*this);
  const unsigned tries = maxPacketTries != 0 ? maxPacketTries : settings.GetMaxPacketTries();
  std::ostringstream line;
  line << fn << " cmdID=" << cmdID << " srcID=" << srcID << " destID=" << destID
       << " rateID=" << rateID << " requestAck=" << (requestAck ? 1 : 0)
       << " maxPacketTries=" << tries << " " << data.size() << " bytes";
  Log(Logger::LT_INFO, line.str());
  if (data.empty()) {
    const std::string text = std::string(fn) + ": cannot send a packet with zero length";
    Log(Logger::LT_ERROR, text);
    throw std::invalid_argument(text);
  }
  for (unsigned t = 1;; ++t) {
    Log(Logger::LT_INFO, "Sending packet try#" + std::to_string(t) + "/" + std::to_string(tries));
    {
      boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
      ++(t == 1 ? odometers.downlinksSent : odometers.downlinksRetries);
    }
    try {
      SendPacketOnce(cmdID, srcID, destID, rateID, requestAck, data);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, CaughtLine(fn, e));
      if (t < tries && !TarvoFramework::StopWait::Process().Requested())
        continue;
      throw;
    }
    boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
    ++odometers.downlinksSuccessful;
    return;
  }
}

void Umodem::SendPacketOnce(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                            bool requestAck, const TarvoFramework::ByteArray &data) {
  const char *const fn = "Umodem::SendPacketOnce";
  if (data.empty())
    Fail(std::string(fn) + ": nothing to send");
  const unsigned frames = GetMaxFramesForRateID(rateID, true);
  const unsigned length = GetMaxLengthForRateID(rateID, true);
  if (static_cast<std::size_t>(frames) * length < data.size()) {
    const std::string text = std::string(fn) + ": packet size (" + std::to_string(data.size()) +
                             ") exceeds max of  " + std::to_string(frames * length);
    Log(Logger::LT_ERROR, text);
    throw std::invalid_argument(text);
  }
  boost::unique_lock<ILockableConcept> lock(*this);
  // The whole try runs in the constructor.
  SendPacketScenario scenario(*this, cmdID, srcID, destID, rateID, requestAck, data, logger,
                              settings.GetTimeoutMS());
}

boost::shared_ptr<UmodemPacket> Umodem::RequestPacket(unsigned cmdID, unsigned srcID,
                                                      unsigned destID, unsigned rateID) {
  return RequestPacket(cmdID, srcID, destID, rateID, GetMaxFramesForRateID(rateID, true));
}

boost::shared_ptr<UmodemPacket> Umodem::RequestPacket(unsigned cmdID, unsigned srcID,
                                                      unsigned destID, unsigned rateID,
                                                      unsigned numFrames) {
  const char *const fn = "Umodem::RequestPacket";
  boost::unique_lock<ILockableConcept> lock(*this);
  std::ostringstream line;
  line << fn << " cmdID=" << cmdID << " srcID=" << srcID << " destID=" << destID
       << " rateID=" << rateID << " numFrames=" << numFrames;
  Log(Logger::LT_INFO, line.str());
  if (numFrames == 0) {
    const std::string text = std::string(fn) + ": cannot specific zero frames";
    Log(Logger::LT_ERROR, text);
    throw std::invalid_argument(text);
  }
  for (unsigned t = 1;; ++t) {
    Log(Logger::LT_INFO, "Requesting packet try#" + std::to_string(t) + "/" +
                             std::to_string(settings.GetMaxPacketTries()));
    {
      boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
      ++(t == 1 ? odometers.uplinksSent : odometers.uplinksRetries);
    }
    boost::shared_ptr<UmodemPacket> result;
    try {
      RequestPacketScenario scenario(cmdID, srcID, destID, rateID, numFrames, *this, logger,
                                     settings.GetAckTimeoutMS(), settings.GetTimeoutMS(),
                                     settings.GetMaxTries());
      result = scenario.receivedPacket;
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, CaughtLine(fn, e));
      if (t < settings.GetMaxPacketTries() && !TarvoFramework::StopWait::Process().Requested())
        continue;
      throw;
    }
    if (result) {
      boost::unique_lock<ILockableConcept> odometerGuard(odometerLock);
      ++odometers.uplinksSuccessful;
    }
    return result;
  }
}

} // namespace UmodemLib
} // namespace Brinewright
