#pragma once

#include "UmodemLib/Umodem.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

class DecodeCAXST;

// One try at sending a packet to another unit; the whole try runs in the constructor, which
// returns when every frame is acknowledged and throws on failure. The caller holds the driver
// lock. The frames themselves leave through the driver's dispatch, which answers the modem's
// data requests from the packet supplied here.
class SendPacketScenario {
public:
  struct Request {
    bool supplied = false; // the packet was handed to the driver; else an acknowledgement
    double time = 0;
    std::string text;
    unsigned srcID = 0;
    unsigned destID = 0;
    bool ackFlag = false;
    unsigned frameNumber = 0;
  };

  SendPacketScenario(Umodem &driver, unsigned cmdID, unsigned srcID, unsigned destID,
                     unsigned rateID, bool requestAck, const TarvoFramework::ByteArray &data,
                     TarvoFramework::Logger &logger, unsigned timeoutMS);
  // Disconnects under the event lock, so no slot runs into a dying scenario.
  virtual ~SendPacketScenario();
  SendPacketScenario(const SendPacketScenario &) = delete;
  SendPacketScenario &operator=(const SendPacketScenario &) = delete;

  void SendNetworkInitialization();
  void OnPacketRequest(Umodem &driver, Umodem::PacketRequestData &request);
  void OnDataAck(Umodem &driver, double time, unsigned srcID, unsigned destID, bool ackFlag,
                 unsigned frameNumber);
  bool CheckComplete() const;

private:
  void HandleTransfer();
  void Disconnect();

  Umodem &driver;
  unsigned cmdID, srcID, destID, rateID;
  bool requestAck;
  const TarvoFramework::ByteArray &data;
  TarvoFramework::Logger &logger;
  unsigned timeoutMS;
  unsigned numFrames;
  TarvoFramework::WaitableThreadSafeQueue<boost::shared_ptr<Request>> queue{0};
  std::vector<bool> acked;
  Umodem::Connection dataAckConnection;
  Umodem::Connection packetRequestConnection;
};

// One try at having another unit send this unit a packet; the whole try runs in the
// constructor, after which receivedPacket holds the packet. The caller holds the driver lock.
class RequestPacketScenario {
public:
  struct QueueItem {
    enum Kind { Message = 0, Packet = 1, TransmitStatistics = 2 };
    QueueItem(const std::string &text, unsigned messageNumber)
        : kind(Message), text(text), messageNumber(messageNumber) {}
    QueueItem(double time, const UmodemPacket &packet);
    QueueItem(unsigned srcID, unsigned destID)
        : kind(TransmitStatistics), srcID(srcID), destID(destID) {}

    unsigned kind;
    std::string text;
    unsigned messageNumber = 0;
    unsigned srcID = 0;
    unsigned destID = 0;
    boost::shared_ptr<UmodemPacket> packet;
  };

  RequestPacketScenario(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                        unsigned numFrames, Umodem &driver, TarvoFramework::Logger &logger,
                        unsigned ackTimeoutMS, unsigned timeoutMS, unsigned maxTries);
  // Disconnects under the event lock, so no slot runs into a dying scenario.
  virtual ~RequestPacketScenario();
  RequestPacketScenario(const RequestPacketScenario &) = delete;
  RequestPacketScenario &operator=(const RequestPacketScenario &) = delete;

  void SendUplinkRequest();
  void OnPacket(Umodem &driver, double time, UmodemPacket &packet);
  void OnMessage(Umodem &driver, double time, const std::string &text, unsigned messageNumber);
  void OnCommStats(Umodem &driver, double time, const DecodeCAXST &statistics);

  // Empty until a matching packet arrives.
  boost::shared_ptr<UmodemPacket> receivedPacket;

private:
  void HandleTransfer();
  void Disconnect();

  unsigned cmdID, srcID, destID, rateID, numFrames;
  Umodem &driver;
  TarvoFramework::Logger &logger;
  unsigned ackTimeoutMS, timeoutMS, maxTries;
  TarvoFramework::WaitableThreadSafeQueue<boost::shared_ptr<QueueItem>> queue{0};
  Umodem::Connection commStatsConnection;
  Umodem::Connection messageConnection;
  Umodem::Connection packetConnection;
};

} // namespace UmodemLib
} // namespace Brinewright
