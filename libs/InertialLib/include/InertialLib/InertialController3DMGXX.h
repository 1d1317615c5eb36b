#pragma once

#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace Inertial3DXGXXLib {

// What a running sensor hands to its user. Every call comes on the protocol engine's receive
// thread, one at a time, with its firing mutexes held: return promptly, do not throw, and do
// not destroy the controller from inside. Byte ranges are valid for the call only.
class InertialController3DMGXXClient {
public:
  virtual ~InertialController3DMGXXClient() = default;
  // Bytes the engine could not frame.
  virtual void OnDiscard(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                         Inertial3DMGXXProtocol::Iterator last) = 0;
  // One good packet of any kind, before its report.
  virtual void OnReceive(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                         Inertial3DMGXXProtocol::Iterator last) = 0;
  virtual void OnGPSReport(Inertial3DMGXXCustomMessages &messages,
                           Inertial3DMGXXCustomMessages::GPSReport report) = 0;
  virtual void OnAHRSReport(Inertial3DMGXXCustomMessages &messages,
                            Inertial3DMGXXCustomMessages::AHRSReport report) = 0;
};

// The sensor running as one object: constructing it opens the port, starts the protocol
// engine, configures the sensor from the message specification and starts its streaming;
// destroying it sets the sensor idle and stops everything. Events reach the client only
// between the end of construction and the start of destruction. To reconfigure, destroy
// it and construct a new one.
class InertialController3DMGXX : public InertialController3DMGXXClient {
public:
  // Throws when the port cannot be opened, the specification is malformed, the sensor leaves
  // a set-up command unanswered or the stop cuts the set-up short; nothing is left running
  // then. The port comes from openPort, called once with the settings.
  InertialController3DMGXX(
      const TarvoFramework::SerialPortSettings &settings, TarvoFramework::Logger &logger,
      unsigned replyTimeoutMs, InertialController3DMGXXClient &client, const std::string &spec,
      const TarvoFramework::SerialPortFactory &openPort = TarvoFramework::OpenSerialPort);
  ~InertialController3DMGXX() override;
  InertialController3DMGXX(const InertialController3DMGXX &) = delete;
  InertialController3DMGXX &operator=(const InertialController3DMGXX &) = delete;

  void OnDiscard(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DMGXXProtocol::Iterator last) override;
  void OnReceive(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DMGXXProtocol::Iterator last) override;
  void OnGPSReport(Inertial3DMGXXCustomMessages &messages,
                   Inertial3DMGXXCustomMessages::GPSReport report) override;
  void OnAHRSReport(Inertial3DMGXXCustomMessages &messages,
                    Inertial3DMGXXCustomMessages::AHRSReport report) override;

  // Empty while the sensor's line serves; else why not, naming the port.
  std::string LineFault() const { return protocol.LineFault(); }

private:
  void Start();
  // The body of the set-up thread: a sensor whose line came back may have been power-cycled
  // and lost its configuration and streaming, so they are sent again. Runs apart from the
  // receive thread, which must deliver the acknowledgements.
  void SetUpAgainWhenBack();
  void StopSetUpThread();
  // Drops the engine's two subscriptions while no delivery is under way.
  void DropProtocolConnections();
  void Warn(const std::string &operation, const std::exception &e);

  const TarvoFramework::SerialPortSettings settings;
  TarvoFramework::Logger &logger;
  const unsigned replyTimeoutMs;
  InertialController3DMGXXClient &client;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  Inertial3DMGXXProtocol protocol;
  Inertial3DMGXXCustomMessages messages;
  TarvoFramework::SignalConnection discardedConnection;
  TarvoFramework::SignalConnection receivedConnection;
  TarvoFramework::SignalConnection gpsReportConnection;
  TarvoFramework::SignalConnection ahrsReportConnection;
  // Written on the owner's thread, read on the receive thread.
  std::atomic<bool> forwarding{false};
  // Whether the packet being delivered reached the client; its report follows it on the same
  // thread, so a report never arrives without its packet when forwarding starts in between.
  std::atomic<bool> packetForwarded{false};
  // 0 nothing started, 1 protocol engine running, 2 message layer subscribed.
  int stage = 0;
  const std::string spec;
  Inertial3DMGXXCustomMessages::CommandList commands; // the set-up, sent again when back
  TarvoFramework::SignalConnection lineConnection;
  // setUpMutex guards the two flags; taken alone.
  std::mutex setUpMutex;
  std::condition_variable setUpWake;
  bool lineBack = false;
  bool setUpStopping = false;
  std::thread setUpThread;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
