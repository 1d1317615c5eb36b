/*
 * Checks how opening a line reports failure, and the check of a device's path that is made without
 * opening it. OpenLine runs a factory and turns its failures into LineCannotBeOpened with the path
 * in the text, except LineHeld, which passes through unchanged. The path checks give the same
 * wording in three ways: as a returned string, as an exception and as a logged error. Absent paths
 * come from the fixture's temporary directory, and a pseudo-terminal stands for a device that is
 * there.
 */
#include "TarvoFramework/serial/LineOpening.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;

namespace {

class LineOpeningTest : public TempDirTest {
protected:
  // Only the port name is set; everything else stays as SerialPortSettings constructs it.
  SerialPortSettings At(const std::string &path) const {
    SerialPortSettings settings;
    settings.SetPortName(path.c_str());
    return settings;
  }
  RecordingLogger logger;
};

} // namespace

TEST_F(LineOpeningTest, AnOpenThatFailsIsToldAsTheLineThatCannotBeOpened) {
  const std::string absent = tmp.File("ttyUSB7");
  struct Case {
    const char *name;
    std::function<void()> fail; // what the factory does
    std::string expected;
  };
  // A null function selects the real OpenSerialPort. For the system error only the description of
  // errno 6 reaches the text, and the prefix "SerialPort(1): open" does not.
  const Case cases[] = {
      {"the real port on an absent device", nullptr,
       "the line " + absent + " cannot be opened (No such file or directory)"},
      {"a factory's own failure", [] { throw std::runtime_error("the adapter refused"); },
       "the line " + absent + " cannot be opened (the adapter refused)"},
      {"a system error", [] { throw ISerialPort::SystemError("SerialPort(1): open", 6); },
       "the line " + absent + " cannot be opened (No such device or address)"},
  };
  for (const Case &c : cases) {
    const SerialPortFactory factory =
        c.fail ? SerialPortFactory([&c](const SerialPortSettings &, Logger &) {
          // Throws in each case that gets here; the return after it only gives the lambda its
          // result type.
          c.fail();
          return boost::shared_ptr<ISerialPort>();
        })
               : SerialPortFactory(OpenSerialPort);
    EXPECT_EQ(c.expected,
              ThrownText<LineCannotBeOpened>([&] { OpenLine(factory, At(absent), logger); }))
        << c.name;
  }
}

TEST_F(LineOpeningTest, ALineHeldByAnotherProcessIsToldAsItself) {
  const SerialPortFactory held = [](const SerialPortSettings &, Logger &) {
    // The exception's text already names the line and its holder, so wrapping it would say the
    // same twice. The return below is not reached, but lets the lambda's type be deduced.
    throw ISerialPort::LineHeld("the line /dev/x is held by pid 7");
    return boost::shared_ptr<ISerialPort>();
  };
  EXPECT_EQ("the line /dev/x is held by pid 7",
            ThrownText<ISerialPort::LineHeld>([&] { OpenLine(held, At("/dev/x"), logger); }));
}

TEST_F(LineOpeningTest, ALineThatOpensIsHandedBackOpen) {
  PtyInstrument instrument;
  const auto port = OpenLine(OpenSerialPort, At(instrument.DevicePath()), logger);
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->IsOpen());
}

TEST_F(LineOpeningTest, TheLineIsCheckedAtTheStartWithoutOpeningIt) {
  PtyInstrument instrument;
  // A directory and a plain file both exist, so looking for the path alone would pass them; each
  // must yield its own reason.
  std::filesystem::create_directory(tmp.File("dir"));
  tmp.Write("file", "");
  struct Case {
    std::string path;
    std::string fault;
  };
  const Case cases[] = {
      {instrument.DevicePath(), ""},
      {tmp.File("ttyUSB7"),
       "the line " + tmp.File("ttyUSB7") + " cannot be opened (No such file or directory)"},
      {tmp.File("dir"), "the line " + tmp.File("dir") + " cannot be opened (Is a directory)"},
      {tmp.File("file"),
       "the line " + tmp.File("file") + " cannot be opened (Inappropriate ioctl for device)"},
      {"", "the line cannot be opened (no device is named): name it in the settings' portName"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.fault, LineAccessFault(c.path)) << c.path;
    // ThrownText gives "(nothing thrown)" when the call returns normally, so an empty fault is
    // compared with that text.
    EXPECT_EQ(c.fault.empty() ? "(nothing thrown)" : c.fault,
              ThrownText<LineCannotBeOpened>([&] { RequireLineAccess(c.path); }))
        << c.path;
  }

  // A factory of its own lines is not asked about devices.
  const SerialPortFactory inMemory = [](const SerialPortSettings &, Logger &) {
    return boost::shared_ptr<ISerialPort>();
  };
  // The same absent path is refused above when no factory is given.
  EXPECT_EQ("(nothing thrown)", ThrownText<LineCannotBeOpened>(
                                    [&] { RequireLineAccess(tmp.File("ttyUSB7"), inMemory); }));

  // A device that is there is not opened: another reader may hold it meanwhile.
  const auto holder = OpenLine(OpenSerialPort, At(instrument.DevicePath()), logger);
  // The holder is still open here, so a check that tried to open the line would run into it.
  EXPECT_EQ("", LineAccessFault(instrument.DevicePath()));

  EXPECT_TRUE(ReportLineAtStart(instrument.DevicePath(), logger));
  EXPECT_FALSE(ReportLineAtStart(tmp.File("ttyUSB7"), logger));
  // The whole list of error lines is compared, so this also shows that the good device logged no
  // error.
  EXPECT_EQ(std::vector<std::string>{"the line " + tmp.File("ttyUSB7") +
                                     " cannot be opened (No such file or directory): a start "
                                     "fails until it can be opened; check the device and the "
                                     "settings' portName"},
            logger.Lines(Logger::LT_ERROR));
}
