/*
 * Packs the two descriptor bytes of the sensor protocol into one 16-bit code, splits such a code
 * again and gives its name as text. The set byte, which a packet carries once for its whole
 * payload, is the high half; the byte that each field carries is the low half. Naming goes through
 * a sorted table, so both spellings of the lookup end in the same binary search. Nothing here
 * keeps state or throws for an unknown code.
 */
#include "InertialLib/EDesc.h"

#include <algorithm>
#include <iterator>

namespace Brinewright {
namespace Inertial3DXGXXLib {

namespace {

struct NamedCode {
  unsigned short code;
  const char *name;
};

// Sorted by code, for the binary search below.
const NamedCode names[] = {
    {0x0101, "BASIC_PING"},
    {0x0102, "BASIC_SET_TO_IDLE"},
    {0x0103, "BASIC_GET_DEVICE_INFO"},
    {0x0104, "BASIC_GET_DEVICE_DESCRIPTOR_SETS"},
    {0x0105, "BASIC_DEVICE_BUILTIN_TEST"},
    {0x0106, "BASIC_RESUME"},
    {0x017E, "BASIC_DEVICE_RESET"},
    {0x0C01, "TDM_POLL_AHRS_DATA"},
    {0x0C02, "TDM_POLL_AHRS_DATA"},
    {0x0C06, "TDM_GET_AHRS_DATA_RATE_BASE"},
    {0x0C07, "TDM_GET_AHRS_DATA_RATE_BASE"},
    {0x0C08, "TDM_AHRS_MESSAGE_FORMAT"},
    {0x0C09, "TDM_GPS_MESSAGE_FORMAT"},
    {0x0C11, "TDM_ENDIS_DEVICE_CONTINUOUS_DATA_STREAM"},
    {0x0C30, "TDM_SAVE_DEVICE_STARTUP_SETTINGS"},
    {0x0C34, "TDM_GPS_DYNAMICS_MODE"},
    {0x0C35, "TDM_AHRS_SIGNAL_CONDITIONING_SETTINGS"},
    {0x0C36, "TDM_AHRS_TIMESTAMP"},
    {0x0C37, "TDM_IMU_AHRS_ACCEL_BIAS"},
    {0x0C38, "TDM_IMU_AHRS_GYRO_BIAS"},
    {0x0C39, "TDM_IMU_AHRS_CAPTURE_GYRO_BIAS"},
    {0x0C3A, "TDM_HARD_IRON_OFFSET"},
    {0x0C3B, "TDM_SOFT_IRON_MATRIX"},
    {0x0C3C, "TDM_IMU_ARHS_REALIGN_UP"},
    {0x0C3D, "TDM_AHRS_REALIGN_NORTH"},
    {0x0C40, "TDM_UART_BAUD_RATE"},
    {0x0C60, "TDM_DEVICE_DATA_STREAM_FORMAT"},
    {0x0C61, "TDM_DEVICE_POWER_STATES"},
    {0x0C62, "TDM_SAVERESTORE_ADVANCED_GPS_STARTUP_SETTINGS"},
    {0x0C64, "TDM_DEVICE_STATUS"},
    {0x7F10, "SYS_COMMUNICATION_MODE"},
    {0x8001, "AHRS_RAW_ACCELEROMETER_VECTOR"},
    {0x8002, "AHRS_RAW_GYRO_VECTOR"},
    {0x8003, "AHRS_RAW_MAGNETOMETER_VECTOR"},
    {0x8004, "AHRS_SCALED_ACCELEROMETER_VECTOR"},
    {0x8005, "AHRS_SCALED_GYRO_VECTOR"},
    {0x8006, "AHRS_SCALED_MAGNETOMETER_VECTOR"},
    {0x8007, "AHRS_DELTA_THETA_VECTOR"},
    {0x8008, "AHRS_DELTA_VELOCITY_VECTOR"},
    {0x8009, "AHRS_ORIENTATION_MATRIX"},
    {0x800A, "AHRS_QUATERNION"},
    {0x800B, "AHRS_ORIENTATION_UPDATE_MATRIX"},
    {0x800C, "AHRS_EULER_ANGLES"},
    {0x800E, "AHRS_INTERNAL_TIMESTAMP"},
    {0x800F, "AHRS_BEACONED_TIMESTAMP"},
    {0x8010, "AHRS_STABILIZED_MAG_VECTOR_NORTH"},
    {0x8011, "AHRS_STABILIZED_ACCEL_VECTOR_UP"},
    {0x8012, "AHRS_GPS_TIMESTAMP"},
    {0x8082, "AHRS_WRAPPED_RAW_GX3_25_DATA_PACKET"},
    {0x8101, "GPS_WRAPPED_RAW_NMEA_PACKET"},
    {0x8102, "GPS_WRAPPED_RAW_UBX_PACKET"},
    {0x8103, "GPS_LLH_POSITION"},
    {0x8104, "GPS_ECEF_POSITION"},
    {0x8105, "GPS_NED_VELOCITY"},
    {0x8106, "GPS_ECEF_VELOCITY"},
    {0x8107, "GPS_DOP_DATA"},
    {0x8108, "GPS_UTC_TIME"},
    {0x8109, "GPS_GPS_TIME"},
    {0x810A, "GPS_CLOCK_INFO"},
    {0x810B, "GPS_GPS_FIX_INFO"},
    {0x810C, "GPS_SPACE_VEHICLE_INFO"},
    {0x810D, "GPS_HARDWARE_STATUS"},
};

} // namespace

// Set 0x0C and field 0x08 give 0x0C08, TDM_AHRS_MESSAGE_FORMAT. The result need not be a listed
// enumerator, since the bytes may come straight from a packet.
EDesc GetIMDesc(unsigned char set, unsigned char field) {
  return static_cast<EDesc>(set << 8 | field);
}

unsigned char GetPacketDesc(const EDesc &code) {
  return static_cast<unsigned char>(code >> 8);
}

unsigned char GetFieldDesc(const EDesc &code) {
  return static_cast<unsigned char>(code & 0xFF);
}

std::string DescribeIMDesc(const EDesc &code) {
  // The search stops at the first entry that is not below the code, which may be a different one:
  // 0x0C03 lands on 0x0C06. Past the last entry it returns the end, which must not be read, so the
  // test below checks for the end first.
  const auto found =
      std::lower_bound(std::begin(names), std::end(names), code,
                       [](const NamedCode &entry, unsigned short key) { return entry.code < key; });
  if (found != std::end(names) && found->code == code)
    return found->name;
  // An acknowledgement field can occur in more than one set, so it is recognised by its low byte
  // alone, after the table has had its chance.
  return GetFieldDesc(code) == ACK_FIELD ? "ACK" : "?";
}

std::string DescribeIMDesc(unsigned char set, unsigned char field) {
  return DescribeIMDesc(GetIMDesc(set, field));
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
