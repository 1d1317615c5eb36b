#include "InertialSimulator.h"
#include "SimulatorMain.h"

#include "InertialLib/IMPacket.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "InertialSimFields.h"
#include "TarvoFramework/values/ByteStream.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace InertialSim {

using namespace Inertial3DXGXXLib;
using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

namespace {

// Unread bytes beyond which the driver is taken to be away: data packets are then
// dropped rather than blocking the simulator on a full line.
const int backlogLimit = 4096;

const unsigned char AHRSSet = 0x80, GPSSet = 0x81;
// The descriptor of the settings field in the answer to the signal-conditioning read.
const unsigned char ConditioningField = 0x82;

ByteArray Bytes(std::initializer_list<unsigned char> bytes) {
  return ByteArray(bytes.begin(), bytes.end());
}

// A data field of the item with plausible values for the time t (seconds); the UTC time
// field reads the system clock moved by utcOffset seconds.
ByteArray ItemField(unsigned char set, unsigned char item, double t, long utcOffset) {
  const float swing = static_cast<float>(0.1 * std::sin(t));
  const EDesc code = GetIMDesc(set, item);
  switch (code) {
  case AHRS_BEACONED_TIMESTAMP:
    return BeaconedTimestampField(1, static_cast<unsigned>(t),
                                  static_cast<unsigned>(std::fmod(t, 1.0) * 1e9))
        .GetAllData();
  case AHRS_EULER_ANGLES:
    return VectorField(code, swing, -swing, 1.0f + swing).GetAllData();
  case AHRS_SCALED_ACCELEROMETER_VECTOR:
    return VectorField(code, swing, 0.0f, -1.0f).GetAllData();
  case AHRS_ORIENTATION_MATRIX:
  case AHRS_ORIENTATION_UPDATE_MATRIX: {
    ByteStream data(TarvoFramework::BitConvert::BigEndian);
    for (int cell = 0; cell < 9; ++cell)
      PutFloat(data, cell % 4 == 0 ? 1.0f : 0.0f);
    return IMPayloadField(code, data.AsBytes()).GetAllData();
  }
  case GPS_UTC_TIME: {
    const std::time_t now = std::time(nullptr) + utcOffset;
    std::tm utc{};
    gmtime_r(&now, &utc);
    return UTCTimeField(static_cast<unsigned short>(utc.tm_year + 1900), utc.tm_mon + 1,
                        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0, 3)
        .GetAllData();
  }
  case GPS_LLH_POSITION:
    return LLHPositionField(47.6 + swing / 1000, -122.3, 12.5, 30.1, 2.5f, 4.0f, 0x1F).GetAllData();
  case GPS_NED_VELOCITY:
    return NEDVelocityField(1.0f, swing, 0.0f, 1.0f, 1.0f, 90.0f, 0.2f, 1.5f, 0x3F).GetAllData();
  default:
    if (set == AHRSSet && item <= 0x08)
      return VectorField(code, swing, swing, swing).GetAllData();
    // Items that nobody decodes: zeros of a plausible length.
    return IMPayloadField(code, ByteArray(std::string(12, '\0').data(), 12)).GetAllData();
  }
}

} // namespace

InertialSimulator::InertialSimulator(const std::string &linkPath)
    : line(linkPath, TarvoFramework::ISerialPort::BR_115200, Simulators::SimulatorLine::Unlimited) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void InertialSimulator::SetUTCOffset(std::chrono::seconds offset) {
  Lock lock(mutex);
  utcOffset = offset;
}

void InertialSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void InertialSimulator::Inject(Noise value) {
  Lock lock(mutex);
  noise.push_back(value);
}

void InertialSimulator::Send(const ByteArray &bytes) {
  Lock lock(mutex);
  Write(bytes);
}

std::vector<ByteArray> InertialSimulator::Commands() const {
  Lock lock(mutex);
  return commands;
}

bool InertialSimulator::AHRSStreaming() const {
  Lock lock(mutex);
  return ahrs.streaming;
}

bool InertialSimulator::GPSStreaming() const {
  Lock lock(mutex);
  return gps.streaming;
}

std::size_t InertialSimulator::DataPacketsSent() const {
  Lock lock(mutex);
  return dataPacketsSent;
}

unsigned short InertialSimulator::OrientationDecimation() const {
  Lock lock(mutex);
  return orientationDecimation;
}

ByteArray InertialSimulator::OtherConditioningSettings() {
  return Hex("00 0F 12 34 56 78 9A BC DE F0 11");
}

void InertialSimulator::Turn(Lock &lock) {
  ByteArray chunk;
  try {
    // The streams are served between reads, so a read waits no longer than a tenth of a
    // second, nor past the next packet that is due.
    chunk = line.Read(lock, ReadWait(Clock::now()), 4096);
  } catch (const std::exception &) {
    // The line is gone for now; the driver may open it again.
  }
  input.insert(input.end(), chunk.begin(), chunk.end());
  std::vector<ByteArray> packets;
  const std::size_t used = Inertial3DMGXXProtocol::FrameBytes(
      input.begin(), input.end(),
      [&](ByteArray::const_iterator first, ByteArray::const_iterator last) {
        packets.emplace_back(first, last);
      },
      [](ByteArray::const_iterator, ByteArray::const_iterator) {});
  input.erase(input.begin(), input.begin() + used);
  for (const ByteArray &packet : packets) {
    try {
      Handle(packet, lock);
    } catch (const std::invalid_argument &) {
      // Framed, but too short to hold a field: a real sensor ignores it too.
    }
  }
  const Clock::time_point now = Clock::now();
  if (silent || now < quietUntil)
    return;
  Stream(ahrs, AHRSSet, Millis(ahrs.decimation), now);
  Stream(gps, GPSSet, Millis(250 * gps.decimation), now);
}

void InertialSimulator::Handle(const ByteArray &packet, Lock &) {
  commands.push_back(packet);
  if (silent)
    return;
  const IMPacket command(packet);
  for (unsigned i = 0; i < command.GetFieldCount(); ++i) {
    const ByteArray field = *command.GetFieldBytes(i, true);
    const ByteArray data(field.begin() + 2, field.end());
    switch (GetIMDesc(command.GetDescriptionByte(), field[1])) {
    case BASIC_SET_TO_IDLE:
      ahrs.streaming = gps.streaming = false;
      break;
    case TDM_AHRS_MESSAGE_FORMAT:
      Configure(ahrs, data);
      break;
    case TDM_GPS_MESSAGE_FORMAT:
      Configure(gps, data);
      break;
    case TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM:
      if (data.size() == 3 && data[0] == 1)
        (data[1] == 1 ? ahrs : gps).streaming = data[2] == 1;
      break;
    case TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS:
      if (data.size() >= 3 && data[0] == 1)
        orientationDecimation = static_cast<unsigned short>(data[1] << 8 | data[2]);
      break;
    default:
      break;
    }
  }
  Write(Acknowledge(packet));
}

void InertialSimulator::Configure(Format &format, const ByteArray &data) {
  if (data.size() >= 2 && data[0] == 5) { // factory default: nothing streamed
    format.items.clear();
    format.decimation = 0;
    return;
  }
  if (data.size() < 2 || data[0] != 1)
    return;
  format.items.clear();
  for (std::size_t at = 2; at + 3 <= data.size() && format.items.size() < data[1]; at += 3) {
    format.items.push_back(data[at]);
    format.decimation = static_cast<unsigned short>(data[at + 1] << 8 | data[at + 2]);
  }
  format.next = Clock::now();
}

ByteArray InertialSimulator::Acknowledge(const ByteArray &bytes) {
  const IMPacket command(bytes);
  ByteArray payload;
  for (unsigned i = 0; i < command.GetFieldCount(); ++i) {
    const unsigned char descriptor = (*command.GetFieldBytes(i, true))[1];
    const ByteArray ack = Bytes({4, ACK_FIELD, descriptor, 0x00});
    payload.insert(payload.end(), ack.begin(), ack.end());
    const ByteArray field = *command.GetFieldBytes(i, true);
    if (GetIMDesc(command.GetDescriptionByte(), descriptor) ==
            TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS &&
        field.size() == 3 && field[2] == 2) {
      ByteArray settings = Bytes({static_cast<unsigned char>(orientationDecimation >> 8),
                                  static_cast<unsigned char>(orientationDecimation & 0xFF)});
      const ByteArray others = OtherConditioningSettings();
      settings.insert(settings.end(), others.begin(), others.end());
      const ByteArray answer =
          IMPayloadField(GetIMDesc(DEVICE_COMMAND_SET, ConditioningField), settings).GetAllData();
      payload.insert(payload.end(), answer.begin(), answer.end());
    }
  }
  return Framed(command.GetDescriptionByte(), payload);
}

bool InertialSimulator::Streams(const Format &format) {
  return format.streaming && !format.items.empty() && format.decimation != 0;
}

InertialSimulator::Millis InertialSimulator::ReadWait(Clock::time_point now) const {
  Millis wait(100);
  // Rounded up: a wait cut to 0 ms short of the due time would spin until it comes.
  for (const Format *format : {&ahrs, &gps})
    if (Streams(*format))
      wait = std::min(wait, std::max(Millis(0), std::chrono::ceil<Millis>(format->next - now)));
  return wait;
}

void InertialSimulator::Stream(Format &format, unsigned char set, Millis period,
                               Clock::time_point now) {
  if (!Streams(format) || now < format.next)
    return;
  // Due times advance by the period, not from when the turn came, so a late turn does not
  // slow the rate; a stream far behind starts afresh.
  format.next = now - format.next < period ? format.next + period : now + period;
  if (line.Unread() > backlogLimit)
    return;
  ByteArray packet = DataPacket(set, format.items);
  ++dataPacketsSent;
  Simulators::RecordSent();
  if (noise.empty()) {
    Write(packet);
    return;
  }
  const Noise fault = noise.front();
  noise.erase(noise.begin());
  switch (fault) {
  case Noise::Junk:
    Write(Hex("00 11 22"));
    Write(packet);
    break;
  case Noise::StraySync:
    Write(Hex("75"));
    Write(packet);
    break;
  case Noise::BadChecksum:
    packet.back() ^= 0xFF;
    Write(packet);
    break;
  case Noise::PartialThenSilence:
    Write(ByteArray(packet.begin(), packet.begin() + packet.size() / 2));
    quietUntil = now + Millis(300);
    break;
  }
}

ByteArray InertialSimulator::DataPacket(unsigned char set,
                                        const std::vector<unsigned char> &items) {
  const double t = std::chrono::duration<double>(Clock::now() - start).count();
  ByteArray payload;
  for (unsigned char item : items) {
    const ByteArray field = ItemField(set, item, t, static_cast<long>(utcOffset.count()));
    if (payload.size() + field.size() > IMPacket::MaxBuiltPayload)
      break;
    payload.insert(payload.end(), field.begin(), field.end());
  }
  return Framed(set, payload);
}

void InertialSimulator::Write(const ByteArray &bytes) {
  try {
    line.Write(std::string(bytes.begin(), bytes.end()));
  } catch (const std::exception &) {
    // Nobody on the line: what the sensor says is lost, as on a real line.
  }
}

} // namespace InertialSim
} // namespace Brinewright
