/*
 * Checks the settings record of a serial port as printed text, as an element of an XML settings
 * file, behind its setters and as the source of an opened port. The file tests save a default
 * record, swap the text of one element through FileWith() and load the result, so the loader meets
 * one changed value at a time. Values outside the tables are refused both by the loader and by the
 * setters, and the tests also check that a refusal leaves the record as it was. The last two tests
 * create real ports, one on a missing device and one on a pseudo-terminal.
 */
#include "TarvoFramework/serial/SerialPortSettings.h"

#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "SerialMessages.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"

#include <boost/algorithm/string/replace.hpp>
#include <gtest/gtest.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

namespace {

// A program's settings file holding one serial port, as drivers keep it.
struct DriverSettings {
  SerialPortSettings port;

  // Serves both directions, since & writes to a saving archive and reads from a loading one. The
  // name given here becomes the XML element, so changing it would break existing files and the
  // element path in the load errors.
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &boost::serialization::make_nvp("serialPort", port);
  }
  void Save(const std::string &file) const { SaveBoostXml(file, *this); }
  void Load(const std::string &file) { LoadBoostXml(file, *this, false); }
};

// Returns the message of an exception of type E or of a type derived from it. Any other exception
// passes through and fails the test, so naming E checks the type too.
template <class E> std::string TextOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const E &e) {
    return e.what();
  }
  return "(no exception)";
}

class SerialPortSettingsTest : public TempDirTest {
protected:
  // The default settings file with one element's content replaced.
  std::string FileWith(const std::string &element, const std::string &content) {
    // The content goes in as raw text without XML escaping, so callers must pass text free of
    // markup characters.
    const std::string file = tmp.File("settings.xml");
    DriverSettings().Save(file);
    std::string text = ReadFile(file);
    const std::string open = "<" + element + ">";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find("</" + element + ">");
    // A function that returns a value cannot use ASSERT, so a missing element is recorded here
    // with EXPECT.
    EXPECT_TRUE(begin != std::string::npos && end != std::string::npos) << element;
    // Replaces just what stands between the tags: in <parity>NONE</parity> the opening tag has 8
    // characters, so 4 characters from begin + 8 on are exchanged.
    text.replace(begin + open.size(), end - begin - open.size(), content);
    return tmp.Write("settings.xml", text);
  }
};

} // namespace

TEST_F(SerialPortSettingsTest, DefaultsAndTheirText) {
  const SerialPortSettings defaults;
  // Rates and sizes print as plain numbers, flags as 1 or 0, and the float multiplier without
  // trailing zeros.
  EXPECT_EQ(defaults.ToString(), "PortName= BaudRate=9600 Parity=NONE CharacterSize=8 StopBits=1 "
                                 "FlowControl=NONE Rts=1 Dtr=1 BreakTimeoutMultiplier=1");
  const std::string file = tmp.File("settings.xml");
  DriverSettings().Save(file);
  const std::string text = ReadFile(file);
  for (const char *element :
       {"<portName></portName>", "<baudRate>9600</baudRate>", "<parity>NONE</parity>",
        "<characterSize>8</characterSize>", "<stopBits>1</stopBits>",
        "<flowControl>NONE</flowControl>", "<rts>1</rts>", "<dtr>1</dtr>"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
  // Element order is part of the file format.
  EXPECT_LT(text.find("<portName>"), text.find("<baudRate>"));
  EXPECT_LT(text.find("<parity>"), text.find("<characterSize>"));
  EXPECT_LT(text.find("<dtr>"), text.find("<breakTimeoutMultiplier>"));
}

TEST_F(SerialPortSettingsTest, RoundTripsThroughTheSettingsFile) {
  DriverSettings saved;
  // Apart from Dtr these values differ from the defaults, so a member that was not saved or loaded
  // would show up. Rts and Dtr are opposite, which would reveal a swap, and 2.5 is exact in
  // binary, so comparing it after the round trip is sound.
  saved.port = SerialPortSettings("/dev/ttyS4", ISerialPort::BR_57600, ISerialPort::PAR_ODD,
                                  ISerialPort::CS_7, ISerialPort::SB_2, ISerialPort::FC_XONXOFF,
                                  false, true, 2.5f);
  const std::string file = tmp.File("settings.xml");
  saved.Save(file);
  EXPECT_NE(ReadFile(file).find("<flowControl>XON/XOFF</flowControl>"), std::string::npos);
  DriverSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded.port, saved.port);
  EXPECT_EQ(loaded.port.ToString(), "PortName=/dev/ttyS4 BaudRate=57600 Parity=ODD "
                                    "CharacterSize=7 StopBits=2 FlowControl=XON/XOFF Rts=0 "
                                    "Dtr=1 BreakTimeoutMultiplier=2.5");
}

TEST_F(SerialPortSettingsTest, ParityAndFlowWordsLoadInAnyCase) {
  const struct {
    const char *element, *text;
    std::function<bool(const SerialPortSettings &)> check;
  } cases[] = {
      {"parity", "Even", [](auto &s) { return s.GetParity() == ISerialPort::PAR_EVEN; }},
      {"parity", "odd", [](auto &s) { return s.GetParity() == ISerialPort::PAR_ODD; }},
      {"flowControl", "xon/xoff",
       [](auto &s) { return s.GetFlowControl() == ISerialPort::FC_XONXOFF; }},
      {"flowControl", "Hardware",
       [](auto &s) { return s.GetFlowControl() == ISerialPort::FC_HARDWARE; }},
  };
  for (const auto &c : cases) {
    // A new record starts with NONE for parity and flow control, so a load that skipped the
    // element could not pass the check.
    DriverSettings loaded;
    loaded.Load(FileWith(c.element, c.text));
    EXPECT_TRUE(c.check(loaded.port)) << c.text;
  }
}

// A text outside a table names the file, the element and the texts allowed there.
TEST_F(SerialPortSettingsTest, BadTextsFailTheLoad) {
  const std::string baudRates = "50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, "
                                "9600, 19200, 38400, 57600, 115200, 230400, 460800";
  // Numbers must match a listed text exactly: "9600 " fails for its trailing space, and
  // 4294967296, which is 2 to the 32nd and would wrap to 0 in 32 bits, is quoted as written. The
  // multiplier has no table; it is checked for being positive after it was read.
  const struct {
    const char *element, *text;
    std::string message;
  } cases[] = {
      {"baudRate", "9600 ", "baudRate: the value \"9600 \" is not one of " + baudRates},
      {"baudRate", "9601", "baudRate: the value \"9601\" is not one of " + baudRates},
      {"baudRate", "abc", "baudRate: the value \"abc\" is not one of " + baudRates},
      {"baudRate", "0", "baudRate: the value \"0\" is not one of " + baudRates},
      {"baudRate", "-9600", "baudRate: the value \"-9600\" is not one of " + baudRates},
      {"baudRate", "4294967296", "baudRate: the value \"4294967296\" is not one of " + baudRates},
      {"characterSize", "9", "characterSize: the value \"9\" is not one of 5, 6, 7, 8"},
      {"characterSize", "-1", "characterSize: the value \"-1\" is not one of 5, 6, 7, 8"},
      {"stopBits", "1.5", "stopBits: the value \"1.5\" is not one of 1, 2"},
      {"stopBits", "-1", "stopBits: the value \"-1\" is not one of 1, 2"},
      {"parity", "EVENS", "parity: the value \"EVENS\" is not one of EVEN, ODD, NONE"},
      {"flowControl", "RTS",
       "flowControl: the value \"RTS\" is not one of HARDWARE, XON/XOFF, NONE"},
      {"breakTimeoutMultiplier", "0",
       "SerialPortSettings member BreakTimeoutMultiplier is 0 "
       "after deserializing, but the value must be positive"},
      {"breakTimeoutMultiplier", "-1.5",
       "SerialPortSettings member BreakTimeoutMultiplier is "
       "-1.5 after deserializing, but the value must be positive"},
  };
  for (const auto &c : cases) {
    const std::string file = FileWith(c.element, c.text);
    DriverSettings loaded;
    // The file holds an empty port name, and that element comes before the broken one. Loading
    // straight into the record would therefore have wiped this name before the error arose.
    loaded.port.SetPortName("/dev/kept");
    const std::string text = TextOf<std::exception>([&] { loaded.Load(file); });
    const std::string where = "could not read '" + file + "': element rootlevel/serialPort/";
    // The multiplier's message carries neither file nor element path, so it is compared whole; the
    // others are searched for the path and the text together.
    if (std::string(c.element) == "breakTimeoutMultiplier")
      EXPECT_EQ(text, c.message) << c.text;
    else
      EXPECT_NE(text.find(where + c.message), std::string::npos) << text;
    EXPECT_EQ(loaded.port.GetPortName(), "/dev/kept") << "a failed load changed the record";
  }
}

TEST_F(SerialPortSettingsTest, SettersRefuseValuesOutsideTheTables) {
  SerialPortSettings s;
  // The message of a refused table value is just the name of the argument.
  EXPECT_EQ(
      TextOf<std::invalid_argument>([&] { s.SetBaudRate(static_cast<ISerialPort::BaudRate>(16)); }),
      "baudRate");
  EXPECT_EQ(
      TextOf<std::invalid_argument>([&] { s.SetParity(static_cast<ISerialPort::Parity>(3)); }),
      "parity");
  // The cast takes the number of the enumerator, not the setting it stands for: 8 is refused
  // although CS_8 is valid. The same goes for 2 and SB_2 below.
  EXPECT_EQ(TextOf<std::invalid_argument>(
                [&] { s.SetCharacterSize(static_cast<ISerialPort::CharacterSize>(8)); }),
            "characterSize");
  EXPECT_EQ(
      TextOf<std::invalid_argument>([&] { s.SetStopBits(static_cast<ISerialPort::StopBits>(2)); }),
      "stopBits");
  EXPECT_EQ(TextOf<std::invalid_argument>(
                [&] { s.SetFlowControl(static_cast<ISerialPort::FlowControl>(5)); }),
            "flowControl");
  EXPECT_EQ(TextOf<std::invalid_argument>([&] { s.SetPortName(nullptr); }), "portName");
  EXPECT_EQ(TextOf<std::invalid_argument>([&] { s.SetBreakTimeoutMultiplier(0); }),
            "Break timeout multiplier must be a positive value");
  // After this row of refused calls the record still equals a new one, so no setter stored its
  // value before checking it.
  EXPECT_EQ(s, SerialPortSettings());

  // Printing is more lenient than setting: a number without a text comes out with a question mark
  // instead of raising an exception.
  EXPECT_EQ(SerialPortSettings::Parity_ToString(static_cast<ISerialPort::Parity>(7)), "7?");
  EXPECT_EQ(SerialPortSettings::BaudRate_ToString(static_cast<ISerialPort::BaudRate>(16)), "16?");
  EXPECT_EQ(SerialPortSettings::BaudRate_FromString("115200"), ISerialPort::BR_115200);
  // Parsing matches the whole text, so a trailing space is refused here just as in a file.
  EXPECT_EQ(TextOf<std::invalid_argument>([] { SerialPortSettings::BaudRate_FromString("9600 "); }),
            "str");

  SerialPortSettings other;
  // Only the multiplier differs, which shows that the comparison includes it.
  other.SetBreakTimeoutMultiplier(1.5f);
  EXPECT_NE(other, s);
  // The constructor refuses a multiplier of 0 as the setter does, so no record can start out with
  // one.
  EXPECT_THROW(SerialPortSettings("/dev/x", ISerialPort::BR_9600, ISerialPort::PAR_NONE,
                                  ISerialPort::CS_8, ISerialPort::SB_1, ISerialPort::FC_NONE, true,
                                  true, 0.0f),
               std::invalid_argument);
}

TEST_F(SerialPortSettingsTest, CreatePortOfAMissingDeviceReportsErrno2) {
  SerialPortSettings s;
  // The setter takes any path; whether the device exists comes out when CreatePort() opens it.
  s.SetPortName("/nonexistent");
  try {
    s.CreatePort();
    FAIL() << "created a port for a missing device";
  } catch (const ISerialPort::SystemError &e) {
    // 2 is ENOENT on Linux. Its description is asked from SystemError below, so the expected text
    // does not hard-code the system's wording.
    EXPECT_EQ(e.GetErrno(), 2);
    EXPECT_EQ(AfterPrefix(e.what()), "Open() -- open failed for port /nonexistent: errno=2 (" +
                                         ISerialPort::SystemError::describe(2) + ")");
  }
}

TEST_F(SerialPortSettingsTest, CreatePortOpensAndMirrorsBack) {
  PtyInstrument instrument;
  SerialPortSettings s(instrument.DevicePath().c_str(), ISerialPort::BR_19200,
                       ISerialPort::PAR_NONE, ISerialPort::CS_8, ISerialPort::SB_1,
                       ISerialPort::FC_NONE, true, true, 1.5f);
  const boost::shared_ptr<ISerialPort> port = s.CreatePort();
  ASSERT_TRUE(port->IsOpen());
  EXPECT_TRUE(port->GetRts());
  EXPECT_TRUE(port->GetDtr());
  // Reads the settings back from the open port. Since the comparison includes the multiplier, this
  // also shows that CreatePort() passed the 1.5 on to the port.
  EXPECT_EQ(SerialPortSettings(instrument.DevicePath().c_str(), *port), s);

  port->Close(false);
  // Mirroring needs an open port: on a closed one the constructor lets PortClosed through and
  // yields no half-filled record.
  EXPECT_THROW(SerialPortSettings("x", *port), ISerialPort::PortClosed);
}
