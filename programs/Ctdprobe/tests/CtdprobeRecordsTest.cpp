/*
 * Builds configuration, hardware, cast header and sample records straight from literal reply texts
 * and compares their fields and their one-line text forms with expected values, so no port or
 * instrument takes part. A record gets its fields in its constructor, and the tests read them as
 * public members. Missing or unreadable values show up as empty strings, zeros or NaN rather than
 * as exceptions. The sample tests also cover the local time in the text form, and the last test
 * covers the helper that writes one key and value pair.
 */
#include "CtdprobeRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using namespace Brinewright::Ctdprobe;

namespace {

// Element and attribute names match in any letter case while the values keep theirs, as "raw HEX"
// shows. The sampledataformat element fills outputFormat, the Unknown element is passed over, and
// the second ConfigurationData element does not replace the device type taken from the first.
TEST(CtdprobeConfigData, ReadsElementsInAnyLetterCase) {
  const std::string reply =
      "<configurationdata devicetype='CTD' SERIALNUMBER='0190'>\r\n"
      "<sampledataformat>raw HEX</sampledataformat><RS232FORCEON>no</RS232FORCEON>"
      "<TxRealTime>yes</TxRealTime><sampleInterval> 10 </sampleInterval>"
      "<SampleMode>profile</SampleMode><AutoRun>no</AutoRun><Dorvane>yes</Dorvane>"
      "<MinCondFreq>3000</MinCondFreq><CustomPumpMode>1</CustomPumpMode><Unknown>x</Unknown>"
      "</configurationdata>\r\n<ConfigurationData DeviceType='other'/>";
  const CtdprobeConfigData data(reply);
  EXPECT_EQ(reply, data.line);
  EXPECT_EQ("CTD", data.deviceType);
  EXPECT_EQ("0190", data.serialNumber);
  EXPECT_EQ("raw HEX", data.outputFormat);
  EXPECT_EQ("no", data.rs232ForceOn);
  EXPECT_EQ("yes", data.txRealTime);
  EXPECT_EQ(" 10 ", data.sampleInterval) << "values are kept untrimmed";
  EXPECT_EQ("profile", data.sampleMode);
  EXPECT_EQ("no", data.autoRun);
  EXPECT_EQ("yes", data.dorvane);
  EXPECT_EQ("3000", data.minCondFreq);
  EXPECT_EQ("1", data.customPumpMode);
}

TEST(CtdprobeConfigData, TextFormListsEveryKeyInOrder) {
  CtdprobeConfigData data("<ConfigurationData DeviceType=\"CTD\"/>\r\n");
  // Changed after parsing, so that a value other than the line also needs escaping: the tab has to
  // come out as the two characters \t. Fields without a value are still written, with empty
  // quotes.
  data.autoRun = "a\tb";
  EXPECT_EQ("line='<ConfigurationData DeviceType=\"CTD\"/>\\r\\n' deviceType='CTD' "
            "serialNumber='' outputFormat='' rs232ForceOn='' txRealTime='' sampleInterval='' "
            "sampleMode='' autoRun='a\\tb' dorvane='' minCondFreq='' customPumpMode=''",
            data.ToString());
}

TEST(CtdprobeConfigData, NoElementLeavesOnlyTheLine) {
  // The last text is a start tag that breaks off. Like the other three it has to give a record
  // with empty fields, and an exception from the constructor would fail the test.
  for (const std::string reply : {"", "not xml at all", "<Other/>", "<ConfigurationData"}) {
    const CtdprobeConfigData data(reply);
    EXPECT_EQ(reply, data.line);
    EXPECT_EQ("", data.deviceType) << reply;
    EXPECT_EQ("", data.outputFormat) << reply;
  }
}

TEST(CtdprobeHardwareData, ReadsAssembliesAndSensorGroups) {
  // A PCBSerialNum belongs to the PCBAssembly before it: "lost" comes before the first assembly
  // and is dropped, 77 goes to A, and B stays without a number. Inside the sensor groups only
  // Sensor elements count, so Other and Board add nothing.
  const CtdprobeHardwareData data(
      "<HardwareData DeviceType='CTD' SerialNumber='1234'>"
      "<Manufacturer>Brinewright</Manufacturer><FirmwareVersion>2.5</FirmwareVersion>"
      "<FirmwareDate>12 Mar</FirmwareDate><CommandSetVersion>1.2</CommandSetVersion>"
      "<MfgDate>2021</MfgDate><PCBSerialNum>lost</PCBSerialNum>"
      "<PCBAssembly>A</PCBAssembly><PCBSerialNum>77</PCBSerialNum><PCBAssembly>B</PCBAssembly>"
      "<InternalSensors><Sensor id='Temperature'><type>t0</type><SerialNumber>5</SerialNumber>"
      "</Sensor><Other id='x'/></InternalSensors>"
      "<ExternalSensors><Sensor><type>volt</type></Sensor><Board id='y'/></ExternalSensors>"
      "<externalsensors><sensor ID='Oxygen'><SERIALNUMBER>9</SERIALNUMBER></sensor>"
      "</externalsensors></HardwareData>");
  EXPECT_EQ("Brinewright", data.manufacturer);
  EXPECT_EQ("2.5", data.firmwareVersion);
  EXPECT_EQ("12 Mar", data.firmwareDate);
  EXPECT_EQ("1.2", data.commandSetVersion);
  EXPECT_EQ("2021", data.mfgDate);
  // The main sensor is filled from the attributes of the root element, and this root carries no
  // id.
  EXPECT_EQ("", data.mainSensor.id);
  EXPECT_EQ("CTD", data.mainSensor.deviceType);
  EXPECT_EQ("1234", data.mainSensor.serialNumber);
  ASSERT_EQ(2u, data.pcbAssemblies.size());
  EXPECT_EQ("A", data.pcbAssemblies[0].id);
  EXPECT_EQ("77", data.pcbAssemblies[0].serialNumber);
  EXPECT_EQ("B", data.pcbAssemblies[1].id);
  EXPECT_EQ("", data.pcbAssemblies[1].serialNumber);
  ASSERT_EQ(1u, data.internalSensors.size());
  EXPECT_EQ("Temperature", data.internalSensors[0].id);
  EXPECT_EQ("t0", data.internalSensors[0].deviceType);
  EXPECT_EQ("5", data.internalSensors[0].serialNumber);
  ASSERT_EQ(2u, data.externalSensors.size()) << "both groups append to one list";
  EXPECT_EQ("", data.externalSensors[0].id);
  EXPECT_EQ("volt", data.externalSensors[0].deviceType);
  EXPECT_EQ("Oxygen", data.externalSensors[1].id);
  EXPECT_EQ("9", data.externalSensors[1].serialNumber);
}

TEST(CtdprobeHardwareData, TextForm) {
  CtdprobeHardwareData data;
  EXPECT_EQ("line='' manufacturer='' firmwareVersion='' firmwareDate='' commandSetVersion='' "
            "mfgDate='' mainSensor={ id='' deviceType='' serialNumber='' } internalSensors={ } "
            "externalSensors={ }",
            data.ToString());
  // The initializer order is id, device type, serial number, as the text form below shows.
  data.internalSensors.push_back({"T", "t0", "5"});
  data.externalSensors.push_back({"O", "", "9"});
  data.pcbAssemblies.push_back({"A", "", "1"});
  EXPECT_NE(std::string::npos,
            data.ToString().find(" internalSensors={{ id='T' deviceType='t0' serialNumber='5' } }"
                                 " externalSensors={{ id='O' deviceType='' serialNumber='9' } }"));
  EXPECT_EQ(std::string::npos, data.ToString().find("id='A'")) << "assemblies are not written";
}

TEST(CtdprobeHeader, ReadsTheCastListing) {
  struct Case {
    const char *name;
    std::string text;
    bool filled;
    std::string line;
  };
  const std::string good =
      "cast   3 17 Dec 2026 10:00:00 samples 1 to 120, int = 10, stop = low battery";
  // There are two ways to fail. A listing of the right shape whose number cannot be read leaves
  // even the line empty, whereas a text that does not have the shape keeps its line and leaves the
  // other fields at zero or empty. The word "cast" is matched in lower case only, unlike the XML
  // names above.
  const Case cases[] = {
      {"header", good, true, good},
      {"non-numeric sample number",
       "cast 3 17 Dec 2026 10:00:00 samples one to 120, int = 10, stop = x", false, ""},
      {"too few tokens", "cast 3 17 Dec 2026 samples 1 to 120", false,
       "cast 3 17 Dec 2026 samples 1 to 120"},
      {"capital Cast", "Cast 3 17 Dec 2026 10:00:00 samples 1 to 120, int = 10", false,
       "Cast 3 17 Dec 2026 10:00:00 samples 1 to 120, int = 10"},
  };
  for (const Case &c : cases) {
    const CtdprobeHeader header(c.text);
    EXPECT_EQ(c.line, header.line) << c.name;
    if (!c.filled) {
      EXPECT_EQ(0u, header.castNumber) << c.name;
      EXPECT_EQ("", header.timeStr) << c.name;
      EXPECT_EQ(0u, header.lastSample) << c.name;
      continue;
    }
    EXPECT_EQ(3u, header.castNumber);
    EXPECT_EQ("17 Dec 2026 10:00:00", header.timeStr);
    EXPECT_EQ(1u, header.firstSample);
    EXPECT_EQ(120u, header.lastSample);
    EXPECT_EQ(10u, header.interval);
    EXPECT_EQ("low battery", header.stopState);
    EXPECT_EQ("line='" + good +
                  "' castNumber=3 timeStr='17 Dec 2026 10:00:00' firstSample=1 lastSample=120 "
                  "interval=10 stopState='low battery'",
              header.ToString());
  }
}

TEST(CtdprobeSample, SplitsAtMergedSeparators) {
  struct Case {
    const char *name;
    std::string text;
    std::string pressure, temperature, conductivity, oxygen;
    bool reading;
  };
  // Runs of blanks, tabs and commas count as one separator, so an empty field does not keep its
  // place: in "1,,2, 3\t4 5" the 2 becomes the temperature. The texts are stored even when they
  // are no numbers. A reading needs no oxygen, as the first case shows, but "1.5x" in the
  // pressure's place is enough to deny it.
  const Case cases[] = {
      {"three numbers", "  12.5, 21.25 ,4.5  ", "12.5", "21.25", "4.5", "", true},
      {"empty field merged", "1,,2, 3\t4 5", "1", "2", "3", "4", true},
      {"number with letters", "1.5x 2 3 4", "1.5x", "2", "3", "4", false},
      {"nan tokens", "nan, 2, NaN, inf", "nan", "2", "NaN", "inf", false},
      {"prompt", "S>", "S>", "", "", "", false},
      {"empty", "", "", "", "", "", false},
  };
  for (const Case &c : cases) {
    const CtdprobeSample sample(c.text);
    EXPECT_EQ(c.text, sample.line) << c.name;
    EXPECT_EQ(c.pressure, sample.pressureStr) << c.name;
    EXPECT_EQ(c.temperature, sample.tempCStr) << c.name;
    EXPECT_EQ(c.conductivity, sample.condSmStr) << c.name;
    EXPECT_EQ(c.oxygen, sample.disOxyHzStr) << c.name;
    EXPECT_EQ(c.reading, sample.HaveReading()) << c.name;
  }
  const CtdprobeSample three("  12.5, 21.25 ,4.5  ");
  EXPECT_FLOAT_EQ(12.5f, three.pressure);
  EXPECT_FLOAT_EQ(21.25f, three.tempC);
  EXPECT_FLOAT_EQ(4.5f, three.condSm);
  // NaN is unequal to itself, so a missing number can only be checked with isnan.
  EXPECT_TRUE(std::isnan(three.disOxyHz));
  EXPECT_FLOAT_EQ(4.0f, CtdprobeSample("1,,2, 3\t4 5").disOxyHz) << "the fifth number is ignored";
  EXPECT_TRUE(std::isnan(CtdprobeSample("1.5x 2 3 4").pressure));
  // The token "inf" is read as a number, unlike "1.5x", which turns into NaN as a whole.
  EXPECT_TRUE(std::isinf(CtdprobeSample("nan, 2, NaN, inf").disOxyHz));
}

TEST(CtdprobeSample, HaveReadingIsFalseOnlyForNaN) {
  EXPECT_TRUE(CtdprobeSample::HaveReading(0.0f));
  EXPECT_TRUE(CtdprobeSample::HaveReading(-3.5f));
  EXPECT_FALSE(CtdprobeSample::HaveReading(std::nanf("")));
}

TEST(CtdprobeSample, DefaultIsNowWithoutReadings) {
  // Taken before the sample is built, so the sample's second can be equal or later but not
  // earlier.
  const time_t before = std::time(nullptr);
  const CtdprobeSample sample;
  EXPECT_GE(sample.timestamp.tv_sec, before);
  EXPECT_EQ(0.0, sample.lat);
  EXPECT_TRUE(std::isnan(sample.pressure));
  EXPECT_TRUE(std::isnan(sample.disOxyHz));
  EXPECT_EQ("", sample.line);
}

TEST(CtdprobeSample, TextFormPadsTheTimeInEveryZone) {
  // POSIX zone strings count hours west of Greenwich, so NZST-12 is twelve hours ahead of UTC and
  // EST5 five behind. The instant 05:00:05 UTC is thus written as 05:00:05, 17:00:05 and 00:00:05,
  // on the same date in all three.
  for (const char *zone : {"UTC0", "NZST-12", "EST5"}) {
    setenv("TZ", zone, 1);
    tzset();
    CtdprobeSample sample("1.5, 2, 3\r\n");
    sample.timestamp.tv_sec = 1704430805; // 2024-01-05 05:00:05 UTC
    sample.timestamp.tv_usec = 42;
    sample.lat = -41.25;
    std::tm local{};
    const time_t seconds = sample.timestamp.tv_sec;
    localtime_r(&seconds, &local);
    char when[40];
    // The seconds can stand as a fixed 05 because the three offsets are whole hours. The 42
    // microseconds must be padded to six digits, or they would read as .42.
    std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:05.000042", &local);
    EXPECT_EQ(std::string(when) +
                  " lat=-41.25 lon=0 line='1.5, 2, 3\\r\\n' pressure=1.5 tempC=2 condSm=3 "
                  "disOxyHz=nan",
              sample.ToString())
        << zone;
  }
  // Takes away the zone set by the last pass, which would otherwise stay in force for later tests
  // in this process.
  unsetenv("TZ");
  tzset();
}

TEST(CtdprobeAdd, BlankOnlyBetweenPairs) {
  std::ostringstream out;
  // Strings are quoted and control characters escaped, while numbers are written bare.
  add(out, "a", std::string("x\x01"));
  add(out, "n", 42u);
  EXPECT_EQ("a='x\\x01' n=42", out.str());
}

} // namespace
