/*
 * Checks a single station: its position, its optional depth and limits, its free attributes, and
 * its text and XML forms. Setters refuse bad values and keep the old ones, whereas the constructor
 * stores what it is given and leaves checking to ValidateAll or to loading. Depth is the link
 * between the limits: with it, surface distance, slant distance and angle form a right triangle
 * that CheckLimits and the Compute methods work on. The XML tests save a station, edit single
 * elements in the text and load it again.
 */
#include "TarvoFramework/geography/SubseaStation.h"

#include "TarvoTesting/ThrownText.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;
using Geodetic::BearingAndDistance;
using Geodetic::Location;

namespace {

std::string Save(const SubseaStation &station) {
  std::ostringstream text;
  {
    // The archive completes the document in its destructor, so it has to go out of scope before
    // the text is read.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", station);
  }
  return text.str();
}

SubseaStation Load(const std::string &text) {
  // Loading needs an existing object, so a default station is filled in. If a value is refused the
  // exception leaves this function and no station is returned.
  SubseaStation station;
  std::istringstream in(text);
  boost::archive::xml_iarchive archive(in);
  archive >> boost::serialization::make_nvp("rootlevel", station);
  return station;
}

// The archive text with one element's content replaced.
std::string WithElement(std::string text, const std::string &element, const std::string &value) {
  // Matches only a tag without attributes, and only its first occurrence. With depth and -5, an
  // empty depth element becomes one that contains -5; the tags themselves stay.
  const std::string open = "<" + element + ">";
  const std::string::size_type start = text.find(open);
  const std::string::size_type end = text.find("</" + element + ">");
  // Fails loudly if the element name does not occur; replacing at npos would otherwise end in a
  // less telling error.
  if (start == std::string::npos || end == std::string::npos)
    throw std::logic_error("no element " + element);
  return text.replace(start + open.size(), end - start - open.size(), value);
}

// A position the given number of metres from the station along the bearing.
Location Away(const SubseaStation &station, double bearing, double metres) {
  // OffsetLocation takes kilometres, while the limits of a station are in metres.
  return Geodetic::OffsetLocation(station.GetLocation(),
                                  BearingAndDistance(bearing, metres / 1000));
}

TEST(SubseaStationTest, PositionRanges) {
  SubseaStation station("stn");
  // Both ends of the ranges are allowed: 90 and -180 are set without an exception.
  station.SetLatitude(90);
  station.SetLongitude(-180);
  // The check sees the full 90.0000001, but the message prints fewer digits and therefore says 90.
  EXPECT_EQ("A latitude of 90 is out of the expected range, -90..90",
            ThrownText<std::invalid_argument>([&] { station.SetLatitude(90.0000001); }));
  EXPECT_EQ("A longitude of 180.5 is out of the expected range, -180..180",
            ThrownText<std::invalid_argument>([&] { station.SetLongitude(180.5); }));
  EXPECT_EQ(90, station.GetLatitude());

  station.SetLocation(Location(10, 20));
  // Latitude 30 is valid and only longitude 200 is not. The later check for 10 and 20 shows that a
  // refused location is not stored in part.
  EXPECT_EQ("A longitude of 200 is out of the expected range, -180..180",
            ThrownText<std::invalid_argument>([&] { station.SetLocation(Location(30, 200)); }));
  EXPECT_EQ("Cannot set an invalid geodetic location",
            ThrownText<std::invalid_argument>([&] { station.SetLocation(Location()); }));
  EXPECT_EQ(10, station.GetLatitude());
  EXPECT_EQ(20, station.GetLongitude());
  EXPECT_TRUE(station.GetLocation().valid);
  EXPECT_EQ("Cannot configure a empty name",
            ThrownText<std::invalid_argument>([&] { station.SetName(""); }));
  EXPECT_EQ("stn", station.GetName());
}

TEST(SubseaStationTest, OptionalValues) {
  SubseaStation station("stn");
  EXPECT_FALSE(station.HasWatchCircle());
  EXPECT_EQ("Watch circle was not set",
            ThrownText<std::runtime_error>([&] { station.GetWatchCircle(); }));
  EXPECT_EQ("Depth was not set", ThrownText<std::runtime_error>([&] { station.GetDepth(); }));
  EXPECT_EQ("Angular limit was not set",
            ThrownText<std::runtime_error>([&] { station.GetAngularLimit(); }));
  EXPECT_EQ("Slant range limit was not set",
            ThrownText<std::runtime_error>([&] { station.GetSlantRangeLimit(); }));
  // The getter with an argument reports a missing value by returning false and leaves the argument
  // alone, so a caller can preset a default such as 42 here.
  double value = 42;
  EXPECT_FALSE(station.GetWatchCircle(value));
  EXPECT_EQ(42, value);

  // Zero is a legal depth and slant range and counts as set, which is different from having no
  // value. The angle has to lie strictly between 0 and 90.
  station.SetDepth(0);
  station.SetAngularLimit(89.999);
  station.SetSlantRangeLimit(0);
  station.SetWatchCircle(150);
  EXPECT_TRUE(station.GetWatchCircle(value));
  EXPECT_EQ(150, value);
  EXPECT_EQ(89.999, station.GetAngularLimit());

  // Each row wraps its call in a function object, so one loop can run different setters against
  // their messages.
  const struct {
    std::function<void()> call;
    const char *message;
  } bad[] = {
      {[&] { station.SetAngularLimit(90); },
       "Angular limit of 90 is out of the required range of 0..90, exclusive"},
      {[&] { station.SetAngularLimit(0); },
       "Angular limit of 0 is out of the required range of 0..90, exclusive"},
      {[&] { station.SetDepth(-5); }, "Cannot configure a negative depth value (-5)"},
      {[&] { station.SetSlantRangeLimit(-1); },
       "Cannot configure a negative value for slant range (-1)"},
      {[&] { station.SetWatchCircle(-2); },
       "Cannot configure a negative value for watch circle (-2)"},
  };
  for (const auto &c : bad)
    EXPECT_EQ(c.message, ThrownText([&] { c.call(); }));
  // The values set before the loop are still there, so a refused call neither changes nor clears
  // an optional value.
  EXPECT_EQ(150, station.GetWatchCircle());
  EXPECT_EQ(0, station.GetDepth());

  station.ClearWatchCircle();
  EXPECT_FALSE(station.HasWatchCircle());
}

TEST(SubseaStationTest, CopiesAreIndependent) {
  SubseaStation first("stn", 1, 2);
  first.SetDepth(100);
  SubseaStation copy(first);
  copy.SetDepth(200);
  SubseaStation assigned;
  assigned = first;
  assigned.SetDepth(300);
  const SubseaStation &self = first;
  // Self-assignment must keep the depth of 100; an assignment that cleared its target before
  // copying would lose it.
  first = self;
  EXPECT_EQ(100, first.GetDepth());
  EXPECT_EQ(200, copy.GetDepth());
  EXPECT_EQ(300, assigned.GetDepth());
}

TEST(SubseaStationTest, Attributes) {
  SubseaStation station("stn");
  // The key is stored in lower case, and the lookups convert theirs as well, so any spelling finds
  // it. The value keeps its case.
  station.SetAttribute("Site", "A");
  EXPECT_EQ(1u, station.GetAttributesMap().count("site"));
  EXPECT_EQ("A", station.GetAttribute("SITE"));
  EXPECT_TRUE(station.HasAttribute("sItE"));
  station.ClearAttribute("Site"); // exact key only
  EXPECT_TRUE(station.HasAttribute("site"));
  station.ClearAttribute("site");
  EXPECT_FALSE(station.HasAttribute("site"));
  EXPECT_EQ("Attribute 'Site' was not found",
            ThrownText<std::invalid_argument>([&] { station.GetAttribute("Site"); }));

  // Reserved words are the names of the built-in fields, recognised in any case. HasAttribute and
  // SetAttribute throw for them, while the getter with an output argument just returns false.
  EXPECT_EQ("Cannot used reserved word Depth for attribute key",
            ThrownText<std::invalid_argument>([&] { station.HasAttribute("Depth"); }));
  EXPECT_EQ("Cannot used reserved word WATCHCIRCLE for attribute key",
            ThrownText<std::invalid_argument>([&] { station.SetAttribute("WATCHCIRCLE", "x"); }));
  std::string value = "unchanged";
  EXPECT_FALSE(station.GetAttribute("depth", value));
  EXPECT_EQ("unchanged", value);
}

TEST(SubseaStationTest, ValidateAllReportsFirstFailure) {
  // Name, latitude and longitude are all wrong here. Mending the name brings up the latitude
  // message while the longitude is still 200, which fixes the order of the checks.
  SubseaStation station("", 95, 200);
  EXPECT_EQ("Cannot configure a empty name", ThrownText([&] { station.ValidateAll(); }));
  station.SetName("stn");
  EXPECT_EQ("A latitude of 95 is out of the expected range, -90..90",
            ThrownText([&] { station.ValidateAll(); }));
  station = SubseaStation("stn", NAN, 0); // not a number passes the range tests
  station.ValidateAll();
}

TEST(SubseaStationTest, CheckLimits) {
  SubseaStation station("stn", 10, 20);
  const Location far = Away(station, 45, 1500);
  station.SetDepth(100);
  EXPECT_TRUE(station.CheckLimits(far, true)); // depth without limits
  // With no limit to test, the position is not looked at, so even an invalid one passes.
  EXPECT_TRUE(station.CheckLimits(Location(), true));

  SubseaStation noDepth("stn", 10, 20);
  noDepth.SetWatchCircle(1);
  EXPECT_TRUE(noDepth.CheckLimits(far, true)); // limits without depth

  station.SetWatchCircle(1000);
  // The second argument chooses how a violation is reported: false returns false, true throws with
  // the distances in the text.
  EXPECT_FALSE(station.CheckLimits(far, false));
  const std::string message =
      ThrownText<std::runtime_error>([&] { station.CheckLimits(far, true); });
  EXPECT_EQ("Surface distance from station is 1500 m, but watch circle is configured to 1000 m",
            message);
  EXPECT_TRUE(station.CheckLimits(Away(station, 45, 999), true));

  station.ClearWatchCircle();
  // The slant distance is the hypotenuse over depth and surface distance: the root of 100 * 100 +
  // 200 * 200 is 223.607, above the limit of 200. The watch circle was cleared first because only
  // the limit under test should be able to fail.
  station.SetSlantRangeLimit(200);
  EXPECT_EQ(
      "Slant distance to station is 223.607 m, but limit is configured to 200 m",
      ThrownText<std::runtime_error>([&] { station.CheckLimits(Away(station, 0, 200), true); }));

  station.ClearSlantRangeLimit();
  // The angle is measured from the vertical above the station: atan(100 / 100) = 45 degrees, above
  // 30.
  station.SetAngularLimit(30);
  EXPECT_EQ(
      "Angle to station is 45 degrees based on 100 m surface distance, but limit is set "
      "to 30 degrees",
      ThrownText<std::runtime_error>([&] { station.CheckLimits(Away(station, 270, 100), true); }));
  // The false argument only covers exceeded limits. An invalid position still throws once a limit
  // has to be computed.
  EXPECT_THROW(station.CheckLimits(Location(), false), std::invalid_argument);

  // Depth 0: any position off the station is at 90 degrees; the station itself is fine.
  station.SetDepth(0);
  // The limit of 30 degrees is still set, so 90 degrees fails. At the station itself the surface
  // distance is 0 too, and that case has to count as 0 degrees instead of dividing 0 by 0.
  EXPECT_FALSE(station.CheckLimits(Away(station, 10, 1), false));
  EXPECT_TRUE(station.CheckLimits(station.GetLocation(), false));
}

TEST(SubseaStationTest, Geometry) {
  SubseaStation station("stn", 0, 0);
  // Without a depth there is no triangle, and the result is 0 rather than an exception, unlike the
  // two angle methods below.
  EXPECT_EQ(0, station.ComputeWatchCircle());
  EXPECT_EQ("Cannot compute angle from surface distance when no depth is configured",
            ThrownText<std::runtime_error>([&] { station.ComputeAngleFromSurfaceDistance(1); }));
  EXPECT_EQ("Cannot compute angle from slant distance when no depth is configured",
            ThrownText<std::runtime_error>([&] { station.ComputeAngleFromSlantDistance(1); }));
  station.SetDepth(100);
  station.SetSlantRangeLimit(200);
  station.SetAngularLimit(45);
  // Each limit gives a radius at depth 100: the slant range allows sqrt(200 * 200 - 100 * 100) =
  // 173.2, the angle 100 * tan(45) = 100. The smaller one wins, and clearing the angle leaves
  // 173.2.
  EXPECT_NEAR(100, station.ComputeWatchCircle(), 1e-9);
  station.ClearAngularLimit();
  EXPECT_NEAR(173.2050808, station.ComputeWatchCircle(), 1e-6);
  station.SetSlantRangeLimit(50); // below the depth: no circle
  EXPECT_EQ(0, station.ComputeWatchCircle());

  EXPECT_NEAR(45, station.ComputeAngleFromSurfaceDistance(100), 1e-12);
  EXPECT_EQ(0, station.ComputeAngleFromSurfaceDistance(0));
  // acos(100 / 200) is 60 degrees. A slant distance below the depth would need the arc cosine of a
  // number above 1, so 50 yields 0 instead.
  EXPECT_NEAR(60, station.ComputeAngleFromSlantDistance(200), 1e-12);
  EXPECT_EQ(0, station.ComputeAngleFromSlantDistance(50)); // shorter than the depth
  // Zero is also shorter than the depth but has its own result, so it must be tested before the
  // rule used for 50.
  EXPECT_EQ(90, station.ComputeAngleFromSlantDistance(0));
  EXPECT_EQ(
      "Cannot compute angle with surface distance = -1",
      ThrownText<std::invalid_argument>([&] { station.ComputeAngleFromSurfaceDistance(-1); }));
  EXPECT_EQ("Cannot compute angle with slant distance = -2",
            ThrownText<std::invalid_argument>([&] { station.ComputeAngleFromSlantDistance(-2); }));
}

TEST(SubseaStationTest, TextForm) {
  SubseaStation station("stn1", 80, 170);
  station.SetDepth(1500);
  station.SetWatchCircle(200);
  station.SetAttribute("site", "north");
  // The order is fixed: name, position, the limits that are set, then the attributes. Values that
  // are not set are left out altogether.
  EXPECT_EQ("name=stn1 latitude=80 longitude=170 depth=1500 watchCircle=200 site=north",
            station.ToString());

  SubseaStation escaped("a b", -12.3456789012, 0.5);
  escaped.SetAngularLimit(12.5);
  escaped.SetSlantRangeLimit(3);
  // A lone quote character is printed bare, while the quotes inside the text with a space are
  // escaped. Quoting is therefore decided for each value: a space or control character calls for
  // it, and an empty value prints nothing after the equals sign.
  escaped.SetAttribute("q", "\"");
  escaped.SetAttribute("tab", "x\ty\\");
  escaped.SetAttribute("ctl", "\x01");
  escaped.SetAttribute("quote", "say \"hi\"");
  escaped.SetAttribute("empty", "");
  // The attributes appear sorted by key, not in the order they were set, and the latitude is
  // shortened to -12.3456789.
  EXPECT_EQ("name=\"a b\" latitude=-12.3456789 longitude=0.5 angularLimit=12.5 slantRange=3 "
            "ctl=\"\\x01\" empty= q=\" quote=\"say \\\"hi\\\"\" tab=\"x\\ty\\\\\"",
            escaped.ToString());

  std::ostringstream out;
  // The caller's number format reaches depth and watch circle, which print as 1500.0 and 200.0,
  // but latitude and longitude keep their own format.
  out << std::fixed << std::setprecision(1) << station;
  EXPECT_EQ("name=stn1 latitude=80 longitude=170 depth=1500.0 watchCircle=200.0 site=north",
            out.str());
}

TEST(SubseaStationTest, NumberTexts) {
  // The text has one digit before the point and fifteen after it. Reading is strict: a trailing
  // character makes the whole text invalid.
  EXPECT_EQ("1.000000000000000e+02", SubseaStation::DoubleToStr(100));
  EXPECT_EQ(2.5, SubseaStation::StrToDouble("2.5"));
  EXPECT_THROW(SubseaStation::StrToDouble("2.5x"), boost::bad_lexical_cast);
}

TEST(SubseaStationTest, XmlRoundTrip) {
  SubseaStation station("stn1", 47.123456789012345, -122.5);
  station.SetDepth(1500.25);
  station.SetWatchCircle(200);
  station.SetAttribute("Site", "north shelf");
  const std::string text = Save(station);
  // Limits that are not set are written as empty elements rather than left out, so the layout is
  // the same for every station.
  for (const char *element :
       {"<name>stn1</name>", "<depth>1.500250000000000e+03</depth>",
        "<angularLimit></angularLimit>", "<slantRangeLimit></slantRangeLimit>",
        "<watchCircle>2.000000000000000e+02</watchCircle>", "<attributes"})
    EXPECT_NE(std::string::npos, text.find(element)) << element;
  // XML archives are read back in the order they were written, so the element order is part of the
  // stored format.
  EXPECT_LT(text.find("<name>"), text.find("<latitude>"));
  EXPECT_LT(text.find("<watchCircle>"), text.find("<attributes"));

  const SubseaStation loaded = Load(text);
  EXPECT_EQ(station.ToString(), loaded.ToString());
  // ToString shortens the latitude and would hide lost digits; the exact comparison shows that the
  // archive keeps the full double.
  EXPECT_EQ(station.GetLatitude(), loaded.GetLatitude());
  EXPECT_FALSE(loaded.HasAngularLimit());
}

TEST(SubseaStationTest, LoadingOddValues) {
  const std::string text = Save(SubseaStation("stn", 1, 2));
  // A depth that is not a number loads as not set, without an error. A number that is out of
  // range, such as -5, is still refused.
  EXPECT_FALSE(Load(WithElement(text, "depth", "abc")).HasDepth());
  EXPECT_EQ("Cannot configure a negative depth value (-5)",
            ThrownText([&] { Load(WithElement(text, "depth", "-5")); }));
  // Latitude is not optional, so unreadable text there makes the load fail instead of falling back
  // to an unset value.
  EXPECT_THROW(Load(WithElement(text, "latitude", "north")), std::exception);
  EXPECT_EQ("A latitude of 91 is out of the expected range, -90..90",
            ThrownText([&] { Load(WithElement(text, "latitude", "91")); }));

  // An attribute key written with capitals loads as written: printed, but not found.
  SubseaStation withAttribute("stn", 1, 2);
  withAttribute.SetAttribute("key", "v");
  const std::string upper = Save(withAttribute);
  std::string edited = upper;
  // 18 is the length of the key element being replaced: 7 + 3 + 8.
  edited.replace(edited.find("<first>key</first>"), 18, "<first>KEY</first>");
  const SubseaStation loaded = Load(edited);
  EXPECT_NE(std::string::npos, loaded.ToString().find("KEY=v"));
  // The lookup turns both spellings into key, while the map holds KEY, so neither query can match.
  EXPECT_FALSE(loaded.HasAttribute("key"));
  EXPECT_FALSE(loaded.HasAttribute("KEY"));
}

TEST(SubseaStationTest, RunTestsRoundTrips) {
  testing::internal::CaptureStdout();
  SubseaStation::RunTests();
  const std::string printed = testing::internal::GetCapturedStdout();
  // The printed text has to begin with this label, and the name element shows that the archive
  // text follows it.
  EXPECT_EQ(0u, printed.find("stream out:"));
  EXPECT_NE(std::string::npos, printed.find("<name>stn1</name>"));
}

} // namespace
