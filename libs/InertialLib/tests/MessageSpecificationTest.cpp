/*
 * Checks how MakeCommands turns a specification text into the list of set-up packets, and how it
 * refuses a faulty one. A valid text gives idle first, then a default and a configured format for
 * each group named, and one packet that turns the streams on. The last test reads such a list back
 * to find out whether its items need a matching orientation rate.
 */
#include "InertialLib/Inertial3DMGXXCustomMessages.h"

#include "InertialSimFields.h"
#include "TarvoTesting/ThrownText.h"

#include "InertialTestText.h"
#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Hex;
using Messages = Inertial3DMGXXCustomMessages;
using Testing::ThrownText;

const char *const SetIdleText = "75 65 01 02 02 02 E1 C7";
const char *const AHRSDefault = "75 65 0C 04 04 08 05 00 FB F9";
const char *const GPSDefault = "75 65 0C 04 04 09 05 00 FC FC";
// The two packets differ in the selector byte, 01 for AHRS and 02 for GPS; AllOn carries both
// fields in a single packet.
const char *const AHRSOn = "75 65 0C 05 05 11 01 01 01 04 1A";
const char *const GPSOn = "75 65 0C 05 05 11 01 02 01 05 1C";
const char *const AllOn = "75 65 0C 0A 05 11 01 01 01 05 11 01 02 01 23 CA";

// Sends the expected bytes through the same ToString as the real packets, so both sides have the
// "N bytes { .. }" form.
std::vector<std::string> SpecificationTexts(std::initializer_list<const char *> packets) {
  std::vector<std::string> texts;
  for (const char *packet : packets)
    texts.push_back(Hex(packet).ToString());
  return texts;
}

TEST(InertialMessageSpecification, ValidSpecifications) {
  // Upper and lower case are equal, and a group that is not named adds no packets. 100 ms is sent
  // as 00 64, while 1hz becomes the divisor 4. An item named twice is sent twice, with the count
  // byte at 02.
  const struct {
    std::string spec;
    std::vector<std::string> packets;
  } cases[] = {
      {Messages::DefaultSpecification,
       SpecificationTexts(
           {SetIdleText, AHRSDefault,
            "75 65 0C 13 13 08 01 05 0F 00 FA 0C 00 FA 04 00 FA 05 00 FA 06 00 FA 26 F6",
            GPSDefault, "75 65 0C 0D 0D 09 01 03 08 00 01 03 00 01 05 00 01 20 32", AllOn})},
      {"ahrs:100MS,EulerAngles",
       SpecificationTexts(
           {SetIdleText, AHRSDefault, "75 65 0C 07 07 08 01 01 0C 00 64 6E 8F", AHRSOn})},
      {"GPS:1hz,utcTime,llhPosition,nedVelocity",
       SpecificationTexts({SetIdleText, GPSDefault,
                           "75 65 0C 0D 0D 09 01 03 08 00 04 03 00 04 05 00 04 29 56", GPSOn})},
      {"AHRS:100ms,eulerangles,eulerangles",
       SpecificationTexts(
           {SetIdleText, AHRSDefault, "75 65 0C 0A 0A 08 01 02 0C 00 64 0C 00 64 E5 A7", AHRSOn})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Texts(Messages::MakeCommands(c.spec)), c.packets) << c.spec;
}

TEST(InertialMessageSpecification, OtherValidForms) {
  // Index 2 is the configured format, after idle and the default format. In its bytes, 8 is the
  // first item's descriptor, and 9 and 10 are the high and low byte of its rate. The array is
  // returned by value, so it outlives the temporary list.
  const auto configuration = [](const std::string &spec, std::size_t index) {
    return (*Messages::MakeCommands(spec))[index]->AsArray();
  };
  // The slash separates groups like the bar; "+" may lead a number; 1000 is the limit.
  EXPECT_EQ(Messages::MakeCommands("AHRS:100ms,eulerangles/GPS:2hz,utctime")->size(), 6u);
  EXPECT_EQ(configuration("AHRS:+5ms,eulerangles", 2)[8], 0x0C);
  EXPECT_EQ(configuration("AHRS:+5ms,eulerangles", 2)[10], 5);
  // 1000 is 0x03E8, so the high byte is 3.
  EXPECT_EQ(configuration("AHRS:1000ms,eulerangles", 2)[9], 0x03);
  EXPECT_EQ(configuration("AHRS:100ms,stabilizedMagVectorNorth", 2)[8], 0x10);
  EXPECT_EQ(configuration("GPS:2hz,utctime", 2)[10], 2);
}

TEST(InertialMessageSpecification, InvalidSpecifications) {
  // The number is checked at its full width: 65537 would turn into the valid 1 if it were cut to
  // sixteen bits first. Blanks are not trimmed, so " eulerangles" is unknown, and an empty text or
  // a trailing bar leaves an empty group that is refused.
  const struct {
    std::string spec;
    std::string text;
  } cases[] = {
      {"", "Group contains unknown term: "},
      {"AHRS:100ms,eulerangles|", "Group contains unknown term: "},
      {"NMEA:4hz", "Group contains unknown term: NMEA:4hz"},
      {"AHRS:10ms,eulerangles|ahrs:20ms,eulerangles",
       "Double specification of AHRS term: AHRS:10ms,eulerangles|ahrs:20ms,eulerangles"},
      {"AHRS:100ms,200ms,eulerangles",
       "Double specification of milliseconds term: AHRS:100ms,200ms,eulerangles"},
      {"AHRS:0ms,eulerangles", "Milliseconds term (0ms) must be in the range 1..1000"},
      {"AHRS:1001ms,eulerangles", "Milliseconds term (1001ms) must be in the range 1..1000"},
      {"AHRS:65537ms,eulerangles", "Milliseconds term (65537ms) must be in the range 1..1000"},
      {"AHRS:-1ms,eulerangles", "Milliseconds term (-1ms) must be in the range 1..1000"},
      {"AHRS:", "Unknown AHRS term: "},
      {"AHRS:100ms, eulerangles", "Unknown AHRS term:  eulerangles"},
      {"AHRS:100ms,utctime", "Unknown AHRS term: utctime"},
      {"AHRS:100ms", "Time interval specified, but no items: AHRS:100ms"},
      {"AHRS:eulerangles", "No time interval specified: AHRS:eulerangles"},
      {"GPS:4hz,utctime|GPS:4hz,utctime",
       "Double specification of GPS term: GPS:4hz,utctime|GPS:4hz,utctime"},
      {"GPS:4hz,1hz,utctime", "Double specification of hz term: GPS:4hz,1hz,utctime"},
      {"GPS:3hz,utctime", "Hz term (3hz) must be 1, 2 or 4"},
      {"GPS:65537hz,utctime", "Hz term (65537hz) must be 1, 2 or 4"},
      {"GPS:4hz,eulerangles", "Unknown GPS term: eulerangles"},
      {"GPS:4hz", "Hz specified, but no items: GPS:4hz"},
      {"GPS:utctime", "No hz specified: GPS:utctime"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Messages::MakeCommands(c.spec); }), c.text)
        << c.spec;
}

// Text that cannot be read as a number fails with another exception type than a number out of
// range. 4294967296 is 2^32, too large for a 32-bit integer, whereas 65537 can be read and is
// refused by the range check.
TEST(InertialMessageSpecification, UnreadableNumbers) {
  for (const char *spec :
       {"AHRS:ms,eulerangles", "AHRS:1e2ms,eulerangles", "AHRS: 100ms,eulerangles",
        "AHRS:4294967296ms,eulerangles", "GPS:fourhz,utctime"})
    EXPECT_EQ(ThrownText<boost::bad_lexical_cast>([&] { Messages::MakeCommands(spec); }),
              "bad lexical cast: source type value could not be interpreted as target")
        << spec;
}

TEST(InertialMessageSpecification, TooManyItemsForOnePacket) {
  std::string spec = "AHRS:10ms";
  // Repeated items are not merged: 83 * 3 + 4 = 253 bytes, over the limit of 250. With 82 items
  // the field would be exactly 250.
  for (int i = 0; i < 83; ++i)
    spec += ",quaternion";
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Messages::MakeCommands(spec); }),
            "IMPacket: fields (253) is too long to be valid");
}

TEST(InertialMessageSpecification, DeltaItemsNeedTheOrientationDecimation) {
  unsigned short decimation = 0;
  // The default specification has no delta items, so no matching rate is needed.
  EXPECT_FALSE(Messages::CommandListNeedsMatchingOrientationUpdateRate(
      Messages::MakeCommands(Messages::DefaultSpecification), decimation));
  EXPECT_TRUE(Messages::CommandListNeedsMatchingOrientationUpdateRate(
      Messages::MakeCommands("AHRS:10ms,eulerAngles,deltaVelocityVector|GPS:4hz,utctime"),
      decimation));
  // The rate handed back is that of the AHRS group, 10 for 10ms; the GPS rate plays no part.
  EXPECT_EQ(decimation, 10);
  // A list that was never filled is accepted and needs nothing.
  EXPECT_FALSE(Messages::CommandListNeedsMatchingOrientationUpdateRate({}, decimation));
  // A format field that ends before its items ends that packet's scan only.
  const auto list = Messages::MakeCommands("AHRS:20ms,deltaThetaVector");
  // This packet announces two items but holds only the single byte 07, without even a rate for it.
  // It goes in front, so the scan meets it before the real format packet.
  list->insert(list->begin(),
               boost::make_shared<IMPacket>(TDM_AHRS_MESSAGE_FORMAT, Hex("01 02 07")));
  EXPECT_TRUE(Messages::CommandListNeedsMatchingOrientationUpdateRate(list, decimation));
  // The value was 10 before, so 20 proves that the later packet was still scanned.
  EXPECT_EQ(decimation, 20);
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
