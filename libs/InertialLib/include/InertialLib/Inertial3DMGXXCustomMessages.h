#pragma once

#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Inertial3DXGXXLib {

// The message layer over the protocol engine: turns a message specification (what the
// sensor is to stream, and how often) into command packets and sends them, offers the
// single commands, and decodes the streamed data packets into reports for its subscribers.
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

  // One AHRS data packet: a record for each field the packet carried, empty for the others.
  // Copies share the records.
  class AHRSReport {
  public:
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSBeaconedTimestamp> beaconedTimestamp;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSEulerAngles> eulerAngles;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSScaledAccelerometerVector> accel;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSScaledGyroVector> gyro;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSScaledMagnetometerVector> mag;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSDeltaThetaVector> dtheta;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSDeltaVelocityVector> dvel;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSOrientationMatrix> om;
    boost::shared_ptr<Inertial3DMGXXProtocol::AHRSOrientationUpdateMatrix> oum;

    // The 39 CSV columns.
    static std::string GetHeadings();
    // A CSV row with every column (empty ones for missing records), or the present records
    // as text.
    std::string ToString(bool csv) const;
  };

  // One GPS data packet, like AHRSReport.
  class GPSReport {
  public:
    boost::shared_ptr<Inertial3DMGXXProtocol::GPSUTCTime> time;
    boost::shared_ptr<Inertial3DMGXXProtocol::GPSLLHPosition> position;
    boost::shared_ptr<Inertial3DMGXXProtocol::GPSNEDVelocity> velocity;

    // The 17 CSV columns.
    static std::string GetHeadings();
    std::string ToString(bool csv) const;
  };

  using AHRSReportSignal =
      boost::signals2::signal<void(Inertial3DMGXXCustomMessages &, const AHRSReport &)>;
  using GPSReportSignal =
      boost::signals2::signal<void(Inertial3DMGXXCustomMessages &, const GPSReport &)>;

  // The protocol engine must outlive the message layer.
  Inertial3DMGXXCustomMessages(Inertial3DMGXXProtocol &protocol, TarvoFramework::Logger &logger);
  ~Inertial3DMGXXCustomMessages() override;
  Inertial3DMGXXCustomMessages(const Inertial3DMGXXCustomMessages &) = delete;
  Inertial3DMGXXCustomMessages &operator=(const Inertial3DMGXXCustomMessages &) = delete;

  // The commands that set the sensor to idle, configure the messages the text `spec` names
  // and start its streaming. A malformed text throws std::invalid_argument, or
  // boost::bad_lexical_cast for a number that cannot be read.
  static CommandList MakeCommands(const std::string &spec);
  // MakeCommands, then subscribes the decoder to the protocol's received packets (once).
  CommandList Initialize(const std::string &spec);
  CommandList Initialize();
  // Sends the list one acknowledged request at a time; replies are not examined. The stop
  // ends the list before its next command.
  void Run(const CommandList &commands);
  // Why a set-up did not take, said of the sensor ("did not answer its set-up: ...").
  class SetUpFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
  };
  // As Run, for a set-up that must take: throws SetUpFailure at the first command the sensor
  // leaves unanswered (naming it) and at the stop; the rest of the list is not sent.
  void RunAnswered(const CommandList &commands);
  // Drops the decoder's subscription, waiting for a packet being decoded.
  void Shutdown();

  // Whether the list streams a delta-theta or delta-velocity item, with its decimation.
  static bool CommandListNeedsMatchingOrientationUpdateRate(const CommandList &commands,
                                                            unsigned short &decimation);
  // Sets the sensor's orientation decimation, keeping its other signal-conditioning settings.
  void UpdateOrientationDecimation(unsigned short decimation);

  TarvoFramework::LockableConceptMutex &FiringMutex() const { return firingMutex; }

  // Reports fire on the protocol's receive thread with both firing mutexes held; a slot
  // must return promptly.
  TarvoFramework::SignalConnection SubscribeAHRSReport(const AHRSReportSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeGPSReport(const GPSReportSignal::slot_type &slot);

  // The text of one recorded packet as the reports give it (kind "AHRS" or "GPS"), or why
  // it has none; never throws for bad bytes. In CSV form a failure starts with "ERROR,".
  static void ConvertToString(Inertial3DMGXXProtocol::Iterator first,
                              Inertial3DMGXXProtocol::Iterator last, bool csv, std::string &text,
                              std::string &kind);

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
  void RunList(const CommandList &commands, bool answered);
  // UpdateOrientationDecimation; false when the sensor did not answer the read.
  bool ConditionOrientation(unsigned short decimation);

  Inertial3DMGXXProtocol &protocol;
  TarvoFramework::Logger &logger;
  bool subscribed = false;
  mutable TarvoFramework::LockableConceptMutex firingMutex;
  TarvoFramework::SignalConnection receivedMessageConnection;
  AHRSReportSignal ahrsReportSignal;
  GPSReportSignal gpsReportSignal;
};

// Decodes the field into a new record of the member's type, which replaces the member's.
template <class Record>
void InitFromField(const IMPayloadField &field, boost::shared_ptr<Record> &member) {
  member = boost::make_shared<Record>();
  member->FromPayload(field);
}

// Writes one member into a report's text: in CSV form its row or its empty row, preceded by
// a comma when not first; as text "label={ ... }", preceded by a blank when not first, and
// nothing for a missing member.
template <class Record>
void ToStringHelper(std::ostringstream &out, const boost::shared_ptr<Record> &member, bool csv,
                    const std::string &label, bool &first) {
  if (csv) {
    out << (first ? "," : "") << (member ? member->ToString(true) : Record::GetNillLine());
    first = true;
    return;
  }
  if (!member)
    return;
  out << (first ? " " : "") << label << "={ " << member->ToString(false) << " }";
  first = true;
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
