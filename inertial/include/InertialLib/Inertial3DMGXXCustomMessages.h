#pragma once

#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "TarvoFramework/LockableConceptMutex.h"
#include "TarvoFramework/SignalSubscriber.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {
class Logger;
}
namespace Inertial3DXGXXLib {

// The message layer over the protocol engine: turns a message specification (what the
// sensor is to stream, and how often) into command packets and sends them, offers the
// single commands, and decodes the streamed data packets.
//
// A message specification is groups separated by "|" or "/": "AHRS:" followed by an
// interval term ("250ms", 1 to 1000) and AHRS item names, and "GPS:" followed by a rate
// term ("4hz": 1, 2 or 4) and GPS item names, the terms separated by ",", for example
// "AHRS:250ms,eulerAngles|GPS:4hz,utcTime". Item names ignore case.
class Inertial3DMGXXCustomMessages : public TarvoFramework::LockableConceptMutex {
public:
  using CommandList = boost::shared_ptr<std::vector<boost::shared_ptr<IMPacket>>>;

  // Bytes of the commands' data.
  static constexpr unsigned char APPLY = 1;
  static constexpr unsigned char READ_CURRENT = 2;
  static constexpr unsigned char LOAD_FACTORY_SETTINGS = 5;
  static constexpr unsigned char AHRS = 1;
  static constexpr unsigned char GPS = 2;
  static constexpr unsigned char ON = 1;
  static constexpr unsigned char OFF = 0;

  static const char *const DefaultSpecification;

  // The protocol engine must outlive the message layer.
  Inertial3DMGXXCustomMessages(Inertial3DMGXXProtocol &protocol, TarvoFramework::Logger &logger);
  ~Inertial3DMGXXCustomMessages() override;
  Inertial3DMGXXCustomMessages(const Inertial3DMGXXCustomMessages &) = delete;
  Inertial3DMGXXCustomMessages &operator=(const Inertial3DMGXXCustomMessages &) = delete;

  // The commands that set the sensor to idle, configure it as the specification says and
  // start its streaming. A malformed specification throws std::invalid_argument, or
  // boost::bad_lexical_cast for a number that cannot be read.
  static CommandList MakeCommands(const std::string &spec);
  // MakeCommands, then subscribes the decoder to the protocol's received packets (once).
  CommandList Initialize(const std::string &spec);
  CommandList Initialize();
  // Sends the list one acknowledged request at a time; replies are not examined.
  void Run(const CommandList &commands);
  // Drops the decoder's subscription, waiting for a packet being decoded.
  void Shutdown();

  // Whether the list streams a delta-theta or delta-velocity item, with its decimation.
  static bool CommandListNeedsMatchingOrientationUpdateRate(const CommandList &commands,
                                                            unsigned short &decimation);
  // Sets the sensor's orientation decimation, keeping its other signal-conditioning settings.
  void UpdateOrientationDecimation(unsigned short decimation);

  TarvoFramework::LockableConceptMutex &FiringMutex() const { return firingMutex; }

  // Single commands; each waits for its acknowledgement or the reply time-out.
  void CmdSetIdle();
  void CmdLoadFactoryDefaultAHRS();
  void CmdLoadFactoryDefaultGPS();
  // Beaconed timestamp, Euler angles and the scaled vectors every ms milliseconds (1..1000).
  void CmdAHRSConfig(unsigned ms);
  // UTC time, position and velocity hz times a second (1, 2 or 4).
  void CmdGPSConfig(unsigned hz);
  void CmdAHRSStreamingOn();
  void CmdAHRSStreamingOff();
  void CmdGPSStreamingOn();
  void CmdGPSStreamingOff();
  void CmdAllStreamingOn();
  void CmdAllStreamingOff();

private:
  void ReceivedMessageCallback(Inertial3DMGXXProtocol &protocol,
                               Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last);
  void Send(const IMPacket &packet);

  Inertial3DMGXXProtocol &protocol;
  TarvoFramework::Logger &logger;
  bool subscribed = false;
  mutable TarvoFramework::LockableConceptMutex firingMutex;
  TarvoFramework::SignalConnection receivedMessageConnection;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
