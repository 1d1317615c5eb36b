/*
 * Turns a text specification into the commands that set up the sensor, sends them through the
 * protocol engine, and decodes the data packets that come back into reports for subscribers.
 * Initialize parses the text, subscribes to received packets and returns the commands without
 * sending them; a run then sends the list in order. Packets arrive through
 * ReceivedMessageCallback, which decodes one and fires the signal of its kind. The object's own
 * lock guards the subscription flag, while a separate firing mutex is held during report signals.
 * Shutdown ends the subscription, and the destructor calls it.
 */
#include "InertialLib/Inertial3DMGXXCustomMessages.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>

#include <initializer_list>
#include <map>
#include <stdexcept>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;
using Messages = Inertial3DMGXXCustomMessages;

// Groups are separated by "|" or "/", terms by commas. The words are matched without regard to
// case, so the capitals here only help the reader.
const char *const Messages::DefaultSpecification =
    "AHRS:250ms,beaconedTimestamp,eulerAngles,scaledAccelerometerVector,scaledGyroVector,"
    "scaledMagnetometerVector|GPS:4hz,utcTime,llhPosition,nedVelocity";

namespace {

// The streamable items by their lower-case names.
const std::map<std::string, EDesc> ahrsItems = {
    {"rawaccelerometervector", AHRS_RAW_ACCELEROMETER_VECTOR},
    {"rawgyrovector", AHRS_RAW_GYRO_VECTOR},
    {"rawmagnetometervector", AHRS_RAW_MAGNETOMETER_VECTOR},
    {"scaledaccelerometervector", AHRS_SCALED_ACCELEROMETER_VECTOR},
    {"scaledgyrovector", AHRS_SCALED_GYRO_VECTOR},
    {"scaledmagnetometervector", AHRS_SCALED_MAGNETOMETER_VECTOR},
    {"deltathetavector", AHRS_DELTA_THETA_VECTOR},
    {"deltavelocityvector", AHRS_DELTA_VELOCITY_VECTOR},
    {"orientationmatrix", AHRS_ORIENTATION_MATRIX},
    {"quaternion", AHRS_QUATERNION},
    {"orientationupdatematrix", AHRS_ORIENTATION_UPDATE_MATRIX},
    {"eulerangles", AHRS_EULER_ANGLES},
    {"internaltimestamp", AHRS_INTERNAL_TIMESTAMP},
    {"beaconedtimestamp", AHRS_BEACONED_TIMESTAMP},
    {"stabilizedmagvectornorth", AHRS_STABILIZED_MAG_VECTOR_NORTH},
    {"stabilizedaccelvectorup", AHRS_STABILIZED_ACCEL_VECTOR_UP},
    {"gpstimestamp", AHRS_GPS_TIMESTAMP},
    {"wrappedrawgx325datapacket", AHRS_WRAPPED_RAW_GX3_25_DATA_PACKET},
};

// ParseGroup lowers a term before it looks it up, so a key with a capital letter in either map
// could never be found.
const std::map<std::string, EDesc> gpsItems = {
    {"wrappedrawnmeapacket", GPS_WRAPPED_RAW_NMEA_PACKET},
    {"wrappedrawubxpacket", GPS_WRAPPED_RAW_UBX_PACKET},
    {"llhposition", GPS_LLH_POSITION},
    {"ecefposition", GPS_ECEF_POSITION},
    {"nedvelocity", GPS_NED_VELOCITY},
    {"ecefvelocity", GPS_ECEF_VELOCITY},
    {"dopdata", GPS_DOP_DATA},
    {"utctime", GPS_UTC_TIME},
    {"gpstime", GPS_GPS_TIME},
    {"clockinfo", GPS_CLOCK_INFO},
    {"gpsfixinfo", GPS_GPS_FIX_INFO},
    {"spacevehicleinfo", GPS_SPACE_VEHICLE_INFO},
    {"hardwarestatus", GPS_HARDWARE_STATUS},
};

// The words of one kind of group: its prefix, its number term and the error texts.
struct GroupKind {
  // Matched without regard to case, then cut off by its length.
  const char *prefix;
  // Must be two characters long, because ParseGroup cuts exactly two from the end of the number
  // term.
  const char *unit;
  const std::map<std::string, EDesc> &items;
  const char *doubleGroup;
  const char *doubleNumber;
  const char *unknownItem;
  const char *numberWithoutItems;
  const char *itemsWithoutNumber;
  // Must accept a number before decimation is called with it.
  bool (*numberValid)(unsigned);
  std::string (*rangeError)(const std::string &term);
  // Turns the number of the specification into the decimation that is sent with each item of the
  // group.
  unsigned short (*decimation)(unsigned);
  EDesc configuration;
};

// The interval in milliseconds is sent unchanged as the decimation, so 250ms becomes 250; the
// upper limit of 1000 keeps the cast from cutting it.
const GroupKind ahrsGroup = {
    "AHRS:",
    "ms",
    ahrsItems,
    "Double specification of AHRS term: ",
    "Double specification of milliseconds term: ",
    "Unknown AHRS term: ",
    "Time interval specified, but no items: ",
    "No time interval specified: ",
    [](unsigned ms) { return ms >= 1 && ms <= 1000; },
    [](const std::string &term) {
      return "Milliseconds term (" + term + ") must be in the range 1..1000";
    },
    [](unsigned ms) { return static_cast<unsigned short>(ms); },
    TDM_AHRS_MESSAGE_FORMAT,
};

// The three rates allowed divide 4 without a remainder: 1, 2 and 4 Hz give decimations of 4, 2 and
// 1. The range check also keeps 0 away from the division.
const GroupKind gpsGroup = {
    "GPS:",
    "hz",
    gpsItems,
    "Double specification of GPS term: ",
    "Double specification of hz term: ",
    "Unknown GPS term: ",
    "Hz specified, but no items: ",
    "No hz specified: ",
    [](unsigned hz) { return hz == 1 || hz == 2 || hz == 4; },
    [](const std::string &term) { return "Hz term (" + term + ") must be 1, 2 or 4"; },
    // The sensor's GPS base rate is 4 Hz.
    [](unsigned hz) { return static_cast<unsigned short>(4 / hz); },
    TDM_GPS_MESSAGE_FORMAT,
};

ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

// The message-format command: APPLY, the item count, then each item with its decimation.
boost::shared_ptr<IMPacket> FormatCommand(EDesc code, const std::vector<EDesc> &items,
                                          unsigned short decimation) {
  ByteStream data(TarvoFramework::BitConvert::BigEndian);
  // Each item takes three bytes, its descriptor and a 16-bit decimation. The five items of the
  // default AHRS group thus make 2 + 15 = 17 data bytes, a field of 19 and a packet of 25.
  data << Messages::APPLY << static_cast<unsigned char>(items.size());
  for (EDesc item : items)
    data << GetFieldDesc(item) << decimation;
  return boost::make_shared<IMPacket>(code, data.AsBytes());
}

// The configuration packet of one group; throws for a malformed group.
boost::shared_ptr<IMPacket> ParseGroup(const GroupKind &kind, const std::string &group) {
  std::vector<std::string> terms;
  const std::string body = group.substr(std::string(kind.prefix).size());
  // Adjacent commas are not merged, so an empty term survives the split and is refused as an
  // unknown item. That covers a trailing comma and a group with nothing after its prefix.
  boost::split(terms, body, boost::is_any_of(","));
  bool haveNumber = false;
  unsigned number = 0;
  std::vector<EDesc> items;
  for (const std::string &term : terms) {
    // The ending alone marks the number term, which may stand anywhere in the group. An item name
    // added to the maps must therefore not end in the unit of its group.
    if (boost::iends_with(term, kind.unit)) {
      if (haveNumber)
        throw std::invalid_argument(kind.doubleNumber + group);
      // Throws boost::bad_lexical_cast for anything but an optionally signed decimal number.
      number = boost::lexical_cast<unsigned>(term.substr(0, term.size() - 2));
      // A minus sign gets through the conversion by wrapping round: -5ms becomes a number above
      // four billion, which this test refuses.
      if (!kind.numberValid(number))
        throw std::invalid_argument(kind.rangeError(term));
      haveNumber = true;
      continue;
    }
    const auto found = kind.items.find(boost::to_lower_copy(term));
    if (found == kind.items.end())
      throw std::invalid_argument(kind.unknownItem + term);
    // Items keep the order in which they were written, and a name given twice is sent twice.
    items.push_back(found->second);
  }
  // Catches a group such as "AHRS:250ms". The next test needs no look at the items: the split
  // yields at least one term, and a term that is not the number has been added as an item or has
  // thrown.
  if (haveNumber && items.empty())
    throw std::invalid_argument(kind.numberWithoutItems + group);
  if (!haveNumber)
    throw std::invalid_argument(kind.itemsWithoutNumber + group);
  return FormatCommand(kind.configuration, items, kind.decimation(number));
}

// Has the layout of a format command, with another selector and an item count of zero.
IMPacket FactoryDefault(EDesc code) {
  return IMPacket(code, Bytes({Messages::LOAD_FACTORY_SETTINGS, 0}));
}

// One field switches one device, so a packet with two such fields switches both.
IMPayloadField StreamField(unsigned char device, unsigned char state) {
  return IMPayloadField(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM,
                        Bytes({Messages::APPLY, device, state}));
}

} // namespace

Messages::Inertial3DMGXXCustomMessages(Inertial3DMGXXProtocol &protocol,
                                       TarvoFramework::Logger &logger)
    : protocol(protocol), logger(logger) {}

// The subscribed callback holds a plain pointer to this object, so it has to be disconnected
// before the members go.
Messages::~Inertial3DMGXXCustomMessages() {
  Shutdown();
}

// Works on the text alone and sends nothing. All groups are parsed before the first command is
// made, so a malformed specification yields no list. The groups may come in either order, but the
// commands for AHRS precede those for GPS.
Messages::CommandList Messages::MakeCommands(const std::string &spec) {
  std::vector<std::string> groups;
  // An empty specification still gives one empty group, which is refused below as unknown. Past
  // the loop at least one of the two packets is therefore set.
  boost::split(groups, spec, boost::is_any_of("|/"));
  boost::shared_ptr<IMPacket> ahrs, gps;
  for (const std::string &group : groups) {
    if (boost::istarts_with(group, ahrsGroup.prefix)) {
      if (ahrs)
        throw std::invalid_argument(ahrsGroup.doubleGroup + spec);
      ahrs = ParseGroup(ahrsGroup, group);
    } else if (boost::istarts_with(group, gpsGroup.prefix)) {
      if (gps)
        throw std::invalid_argument(gpsGroup.doubleGroup + spec);
      gps = ParseGroup(gpsGroup, group);
    } else {
      throw std::invalid_argument("Group contains unknown term: " + group);
    }
  }

  const CommandList commands = boost::make_shared<CommandList::element_type>();
  // The sensor is set idle first and streams again only with the last command. With both groups
  // the list has six commands: idle, factory default and format for AHRS, the same two for GPS,
  // then streaming.
  commands->push_back(boost::make_shared<IMPacket>(BASIC_SET_TO_IDLE));
  if (ahrs) {
    // The factory default goes ahead of the new format; the other way round it would replace the
    // format just sent.
    commands->push_back(boost::make_shared<IMPacket>(FactoryDefault(TDM_AHRS_MESSAGE_FORMAT)));
    commands->push_back(ahrs);
  }
  if (gps) {
    commands->push_back(boost::make_shared<IMPacket>(FactoryDefault(TDM_GPS_MESSAGE_FORMAT)));
    commands->push_back(gps);
  }
  const EDesc streaming = TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM;
  // With both groups one packet starts both streams. Otherwise the missing AHRS packet implies
  // that the GPS one is there.
  if (ahrs && gps)
    commands->push_back(
        boost::make_shared<IMPacket>(streaming, StreamField(AHRS, ON), StreamField(GPS, ON)));
  else
    commands->push_back(
        boost::make_shared<IMPacket>(streaming, StreamField(ahrs ? AHRS : GPS, ON)));
  return commands;
}

Messages::CommandList Messages::Initialize(const std::string &spec) {
  // Parsed before the lock and the subscription, so a specification that throws leaves the object
  // as it was.
  const CommandList commands = MakeCommands(spec);
  Lock lock(*this);
  // A second call only makes a new list. Subscribing again would have each packet decoded by two
  // callbacks until the old connection is dropped.
  if (!subscribed) {
    receivedMessageConnection = protocol.SubscribeReceivedMessage(
        [this](Inertial3DMGXXProtocol &source, Inertial3DMGXXProtocol::Iterator first,
               Inertial3DMGXXProtocol::Iterator last) {
          ReceivedMessageCallback(source, first, last);
        });
    subscribed = true;
  }
  return commands;
}

Messages::CommandList Messages::Initialize() {
  return Initialize(DefaultSpecification);
}

void Messages::Shutdown() {
  {
    // This lock is released before the firing mutex is taken, so the two are not held together
    // here. Clearing the flag first makes a second call return at once.
    Lock lock(*this);
    if (!subscribed)
      return;
    subscribed = false;
  }
  // Under the protocol's firing mutex: a packet being decoded is finished first.
  Lock firing(protocol.FiringMutex());
  receivedMessageConnection.reset();
}

// Carries on after a command without a reply and simply returns when the stop is requested.
void Messages::Run(const CommandList &commands) {
  RunList(commands, false);
}

// Throws SetUpFailure at the first command without a reply or when the stop is requested, so a
// normal return means that each command in the list got its reply.
void Messages::RunAnswered(const CommandList &commands) {
  RunList(commands, true);
}

// Sends the commands one after another, each waiting for its reply before the next goes out. A
// null list does nothing.
void Messages::RunList(const CommandList &commands, bool answered) {
  if (!commands)
    return;
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  // What ends a set-up that must take: the stop, or the first command left unanswered.
  const auto unanswered = [&](const std::string &what) {
    if (!answered)
      return;
    // The stop is tested first because it can itself be why a reply is missing; the time-out is
    // blamed only without it.
    if (stop.Requested())
      throw SetUpFailure("had its set-up cut short by the stop");
    throw SetUpFailure("did not answer its set-up: no acknowledgement of " + what + " within " +
                       std::to_string(protocol.ReplyTimeoutMs()) + " ms");
  };
  unsigned short decimation = 0;
  // Done before the first command of the list, and only when the list asks for a delta vector;
  // otherwise the settings are not even read.
  if (CommandListNeedsMatchingOrientationUpdateRate(commands, decimation) &&
      !ConditionOrientation(decimation))
    unanswered("the signal-conditioning read");
  for (const boost::shared_ptr<IMPacket> &command : *commands) {
    // Each command may wait out the reply time-out: a stop does not wait for the rest.
    if (stop.Requested()) {
      // Throws for a set-up that must be answered and does nothing for a plain run, which then
      // returns. The name is left empty because the text about the stop does not use it.
      unanswered("");
      return;
    }
    if (!protocol.SendMessage(*command)) {
      // The command is named by its first field: the idle command has set 0x01 and field 0x02 and
      // is reported as BASIC_SET_TO_IDLE.
      const ByteArray field = *command->GetFieldBytes(0, true);
      unanswered(DescribeIMDesc(command->GetDescriptionByte(), field[1]));
    }
  }
}

// Looks through the AHRS format commands for a delta theta or delta velocity item and hands back
// the decimation of the first one found. For "AHRS:10ms,deltaThetaVector" that is 10. Without such
// an item decimation is left unchanged and the result is false.
bool Messages::CommandListNeedsMatchingOrientationUpdateRate(const CommandList &commands,
                                                             unsigned short &decimation) {
  if (!commands)
    return false;
  for (const boost::shared_ptr<IMPacket> &packet : *commands) {
    // The set byte applies to the whole packet, so one look rules out all its fields.
    if (packet->GetDescriptionByte() != DEVICE_COMMAND_SET)
      continue;
    try {
      for (unsigned i = 0; i < packet->GetFieldCount(); ++i) {
        const boost::shared_ptr<ByteArray> bytes = packet->GetFieldBytes(i, true);
        const ByteArray &field = *bytes;
        // A field of two bytes is only length and descriptor and has no selector to read.
        if (field.size() <= 2 || GetIMDesc(DEVICE_COMMAND_SET, field[1]) != TDM_AHRS_MESSAGE_FORMAT)
          continue;
        // Reading starts at 2, behind the length and descriptor bytes.
        ByteStream data(TarvoFramework::BitConvert::BigEndian, field, 2, 0);
        unsigned char selector, count;
        data >> selector >> count;
        // The factory default command has a count of zero, so it passes through without a match.
        for (unsigned item = 0; item < count; ++item) {
          unsigned char descriptor;
          unsigned short itemDecimation;
          data >> descriptor >> itemDecimation;
          if (descriptor == GetFieldDesc(AHRS_DELTA_THETA_VECTOR) ||
              descriptor == GetFieldDesc(AHRS_DELTA_VELOCITY_VECTOR)) {
            // The first match settles it: MakeCommands gives all items of a group the same
            // decimation.
            decimation = itemDecimation;
            return true;
          }
        }
      }
    } catch (const ByteStream::StreamUnderflow &) {
      // A field that ends before its items ends the scan of its packet.
    }
  }
  return false;
}

void Messages::UpdateOrientationDecimation(unsigned short decimation) {
  ConditionOrientation(decimation);
}

// Changes one value by reading the current settings, replacing the decimation and writing the rest
// back as received. False means that the read got no reply.
bool Messages::ConditionOrientation(unsigned short decimation) {
  const boost::shared_ptr<IMPacket> reply =
      protocol.SendMessage(IMPacket(TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS, Bytes({READ_CURRENT})));
  if (!reply)
    return false;
  // The settings are expected in the second field, after the acknowledgement. A reply of another
  // shape holds nothing to write back, but the sensor did answer, hence true.
  if (reply->GetFieldCount() != 2)
    return true;
  const boost::shared_ptr<ByteArray> settings = reply->GetField(1, true)->GetPayloadData();
  ByteStream in(TarvoFramework::BitConvert::BigEndian, *settings, 0, 0);
  // The widths and order of these variables are the layout of the settings, 13 bytes in all. The
  // old decimation is read only to get past it; the others must be written back in the same order
  // and with the same types, or the values behind a changed one would shift.
  unsigned short oldDecimation, a, d, e, g;
  unsigned char b, c, f;
  in >> oldDecimation >> a >> b >> c >> d >> e >> f >> g;

  ByteStream out(TarvoFramework::BitConvert::BigEndian);
  // The selector precedes the same 13 bytes, which makes 14 bytes of data.
  out << APPLY << decimation << a << b << c << d << e << f << g;
  Send(IMPacket(TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS, out.AsBytes()));
  return true;
}

// Drops the reply, so the single commands built on it do not tell their caller whether the sensor
// answered.
void Messages::Send(const IMPacket &packet) {
  protocol.SendMessage(packet);
}

void Messages::CmdSetIdle() {
  Send(IMPacket(BASIC_SET_TO_IDLE));
}

void Messages::CmdLoadFactoryDefaultAHRS() {
  Send(FactoryDefault(TDM_AHRS_MESSAGE_FORMAT));
}

void Messages::CmdLoadFactoryDefaultGPS() {
  Send(FactoryDefault(TDM_GPS_MESSAGE_FORMAT));
}

// Configures the five items of the default AHRS group, whatever specification was used before.
void Messages::CmdAHRSConfig(unsigned ms) {
  // The decimation is cut to 16 bits, so without this test 65786 would be sent as 250.
  if (ms < 1 || ms > 1000)
    throw std::invalid_argument("CmdAHRSConfig: number of milliseconds is out of range");
  Send(*FormatCommand(TDM_AHRS_MESSAGE_FORMAT,
                      {AHRS_BEACONED_TIMESTAMP, AHRS_EULER_ANGLES, AHRS_SCALED_ACCELEROMETER_VECTOR,
                       AHRS_SCALED_GYRO_VECTOR, AHRS_SCALED_MAGNETOMETER_VECTOR},
                      ahrsGroup.decimation(ms)));
}

void Messages::CmdGPSConfig(unsigned hz) {
  // Also keeps 0 from reaching the division in the group's decimation.
  if (!gpsGroup.numberValid(hz))
    throw std::invalid_argument("CmdGPSConfig: GPS reports per second (hz) invalid");
  Send(*FormatCommand(TDM_GPS_MESSAGE_FORMAT, {GPS_UTC_TIME, GPS_LLH_POSITION, GPS_NED_VELOCITY},
                      gpsGroup.decimation(hz)));
}

void Messages::CmdAHRSStreamingOn() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(AHRS, ON)));
}

void Messages::CmdAHRSStreamingOff() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(AHRS, OFF)));
}

void Messages::CmdGPSStreamingOn() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(GPS, ON)));
}

void Messages::CmdGPSStreamingOff() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(GPS, OFF)));
}

void Messages::CmdAllStreamingOn() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(AHRS, ON),
                StreamField(GPS, ON)));
}

void Messages::CmdAllStreamingOff() {
  Send(IMPacket(TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM, StreamField(AHRS, OFF),
                StreamField(GPS, OFF)));
}

// Reports.

std::string Messages::AHRSReport::GetHeadings() {
  using P = Inertial3DMGXXProtocol;
  // The order of the columns must be that of the records in ToString below; a record added to one
  // has to be added at the same place in the other.
  return P::AHRSBeaconedTimestamp::GetHeadings() + "," + P::AHRSEulerAngles::GetHeadings() + "," +
         P::AHRSScaledAccelerometerVector::GetHeadings() + "," +
         P::AHRSScaledGyroVector::GetHeadings() + "," +
         P::AHRSScaledMagnetometerVector::GetHeadings() + "," +
         P::AHRSDeltaThetaVector::GetHeadings() + "," + P::AHRSDeltaVelocityVector::GetHeadings() +
         "," + P::AHRSOrientationMatrix::GetHeadings() + "," +
         P::AHRSOrientationUpdateMatrix::GetHeadings();
}

std::string Messages::AHRSReport::ToString(bool csv) const {
  std::ostringstream out;
  bool first = false;
  ToStringHelper(out, beaconedTimestamp, csv, "beaconedTimestamp", first);
  ToStringHelper(out, eulerAngles, csv, "eulerAngles", first);
  ToStringHelper(out, accel, csv, "accel", first);
  ToStringHelper(out, gyro, csv, "gyro", first);
  ToStringHelper(out, mag, csv, "mag", first);
  ToStringHelper(out, dtheta, csv, "dtheta", first);
  ToStringHelper(out, dvel, csv, "dvel", first);
  ToStringHelper(out, om, csv, "om", first);
  ToStringHelper(out, oum, csv, "oum", first);
  return out.str();
}

std::string Messages::GPSReport::GetHeadings() {
  using P = Inertial3DMGXXProtocol;
  // Time, position, velocity: the same order as in ToString below.
  return P::GPSUTCTime::GetHeadings() + "," + P::GPSLLHPosition::GetHeadings() + "," +
         P::GPSNEDVelocity::GetHeadings();
}

std::string Messages::GPSReport::ToString(bool csv) const {
  std::ostringstream out;
  bool first = false;
  ToStringHelper(out, time, csv, "time", first);
  ToStringHelper(out, position, csv, "position", first);
  ToStringHelper(out, velocity, csv, "velocity", first);
  return out.str();
}

namespace {

// Other stands for packets that carry no report, such as replies to commands.
enum class PacketKind { AHRS, GPS, Other };

// Hands the field to the record that matches its code. Records whose fields are not in the packet
// are left as they are, so a report may be only partly filled.
void Fill(Messages::AHRSReport &report, const IMPayloadField &field, EDesc code) {
  switch (code) {
  case AHRS_BEACONED_TIMESTAMP:
    return InitFromField(field, report.beaconedTimestamp);
  case AHRS_EULER_ANGLES:
    return InitFromField(field, report.eulerAngles);
  case AHRS_SCALED_ACCELEROMETER_VECTOR:
    return InitFromField(field, report.accel);
  case AHRS_SCALED_GYRO_VECTOR:
    return InitFromField(field, report.gyro);
  case AHRS_SCALED_MAGNETOMETER_VECTOR:
    return InitFromField(field, report.mag);
  case AHRS_DELTA_THETA_VECTOR:
    return InitFromField(field, report.dtheta);
  case AHRS_DELTA_VELOCITY_VECTOR:
    return InitFromField(field, report.dvel);
  case AHRS_ORIENTATION_MATRIX:
    return InitFromField(field, report.om);
  case AHRS_ORIENTATION_UPDATE_MATRIX:
    return InitFromField(field, report.oum);
  default:
    return; // streamed, but not decoded
  }
}

void Fill(Messages::GPSReport &report, const IMPayloadField &field, EDesc code) {
  switch (code) {
  case GPS_UTC_TIME:
    return InitFromField(field, report.time);
  case GPS_LLH_POSITION:
    return InitFromField(field, report.position);
  case GPS_NED_VELOCITY:
    return InitFromField(field, report.velocity);
  default:
    return;
  }
}

// The type of the report selects the Fill above that is used, so the AHRS and GPS codes stay
// apart.
template <class Report> void FillAll(Report &report, const IMPacket &packet) {
  for (unsigned i = 0; i < packet.GetFieldCount(); ++i) {
    // The index is below the field count, so the field is there and the pointer is not null.
    const boost::shared_ptr<IMPayloadField> field = packet.GetField(i, true);
    Fill(report, *field, field->GetDescription(packet));
  }
}

// Decodes a data packet into the report of its kind; kind, when given, is set before the
// fields are decoded. Bad bytes and fields of the wrong length throw.
PacketKind Decode(Inertial3DMGXXProtocol::Iterator first, Inertial3DMGXXProtocol::Iterator last,
                  Messages::AHRSReport &ahrs, Messages::GPSReport &gps, std::string *kind) {
  // The constructor checks the frame, length and checksum, so the description byte is not looked
  // at before the bytes have passed.
  const IMPacket packet{ByteArray(first, last)};
  switch (packet.GetDescriptionByte()) {
  case AHRS_DATA_SET:
    if (kind)
      *kind = "AHRS";
    FillAll(ahrs, packet);
    return PacketKind::AHRS;
  case GPS_DATA_SET:
    if (kind)
      *kind = "GPS";
    FillAll(gps, packet);
    return PacketKind::GPS;
  default:
    return PacketKind::Other;
  }
}

std::string Caught(const std::exception &e) {
  // The exception is taken by reference, so typeid gives the type that was thrown and not just
  // std::exception.
  return "Caught " + TarvoFramework::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

} // namespace

TarvoFramework::SignalConnection
Messages::SubscribeAHRSReport(const AHRSReportSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(ahrsReportSignal, slot);
}

TarvoFramework::SignalConnection
Messages::SubscribeGPSReport(const GPSReportSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(gpsReportSignal, slot);
}

// Runs for each packet that the protocol engine delivers. Nothing derived from std::exception
// leaves it, so neither a bad packet nor a failing subscriber disturbs the engine.
void Messages::ReceivedMessageCallback(Inertial3DMGXXProtocol &,
                                       Inertial3DMGXXProtocol::Iterator first,
                                       Inertial3DMGXXProtocol::Iterator last) {
  try {
    AHRSReport ahrs;
    GPSReport gps;
    const PacketKind kind = Decode(first, last, ahrs, gps, nullptr);
    if (kind == PacketKind::Other)
      return;
    // Taken after decoding, so that it covers just the subscribers' calls. When one of them
    // throws, the lock is released before the handler below writes to the log.
    Lock firing(firingMutex);
    if (kind == PacketKind::AHRS)
      ahrsReportSignal(*this, ahrs);
    else
      gpsReportSignal(*this, gps);
  } catch (const std::exception &e) {
    // One bad packet (or slot) costs its report only; the next packet is decoded as usual.
    TarvoFramework::Logger::Locked log(logger);
    log->errorStream << "(Inertial3DMGXXCustomMessages::ReceivedMessageCallback) caught "
                     << TarvoFramework::RunTimeTypeName(typeid(e)) << " '" << e.what() << "'"
                     << std::endl;
  }
}

// Decodes one packet to text without firing a signal. A failure is not thrown but written into the
// text. The kind is set for AHRS and GPS packets and otherwise keeps the value the caller gave it.
void Messages::ConvertToString(Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last, bool csv, std::string &text,
                               std::string &kind) {
  // In CSV form a failure gets a first column of its own, so it can be told from a row of values.
  const std::string failure = csv ? "ERROR," : "";
  text.clear();
  try {
    AHRSReport ahrs;
    GPSReport gps;
    switch (Decode(first, last, ahrs, gps, &kind)) {
    case PacketKind::AHRS:
      text = ahrs.ToString(csv);
      break;
    case PacketKind::GPS:
      text = gps.ToString(csv);
      break;
    case PacketKind::Other:
      text = failure + "Unknown packet type";
      break;
    }
  } catch (const std::exception &e) {
    // When a field fails to decode, the kind has already been set and tells which sort of packet
    // it was.
    text = failure + Caught(e);
  }
  // A report that renders to nothing is reported as a failure, so the caller does not get an empty
  // text.
  if (text.empty())
    text = failure + "Could not decode packet";
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
