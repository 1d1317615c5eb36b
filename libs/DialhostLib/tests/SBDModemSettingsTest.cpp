/*
 * Checks how SBDModemSettings is loaded from and saved to XML: the defaults and their layout in
 * the file, a round trip, and reading a file of the earlier version. Each test works in its own
 * TempDir, so no file passes from one to another. The expected values and element names are part
 * of the file format, and changing them affects settings already on disk.
 */
#include "DialhostLib/SBDModemSettings.h"

#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

namespace Brinewright::DialhostLib {
namespace {

using Testing::TempDir;

TEST(SBDModemSettings, DefaultsAndTheirFile) {
  TempDir dir;
  const std::string file = dir.Write("modem.xml", "");
  SBDModemSettings settings;
  settings.Load(file); // an empty file gets the defaults
  EXPECT_EQ(settings.GetAckTimeoutMS(), 1000u);
  EXPECT_TRUE(settings.GetDebugShowSerialReceive());
  EXPECT_EQ(settings.GetLongTransactionTimeoutMS(), 63000u);
  EXPECT_EQ(settings.GetShortTransactionTimeoutMS(), 15000u);
  EXPECT_EQ(settings.GetMaxTries(), 3u);
  EXPECT_EQ(settings.GetSerialPortSettings().GetPortName(), "/dev/ttyLX2");
  EXPECT_EQ(settings.GetSerialPortSettings().GetBaudRate(), TarvoFramework::ISerialPort::BR_19200);
  EXPECT_EQ(settings.GetSerialPortSettings().GetStopBits(), TarvoFramework::ISerialPort::SB_2);
  EXPECT_EQ(settings.GetSerialListenerSettings().GetMaxReadSize(), 3500u);
  EXPECT_EQ(settings.GetSerialListenerSettings().GetIntercharacterGapTimeout(),
            boost::posix_time::milliseconds(25));

  // Load has written the defaults back into the empty file, so its text can be examined without a
  // Save.
  const std::string text = Testing::ReadFile(file);
  const char *order[] = {"ackTimeoutMS",
                         "debugShowSerialReceive",
                         "longTransactionTimeoutMS",
                         "shortTransactionTimeoutMS",
                         "maxTries",
                         "serialPortSettings",
                         "serialListenerSettings"};
  std::size_t at = 0;
  for (const char *element : order) {
    // Searching from the previous hit makes this a check of order too: an element that comes too
    // early is not found. The tag is left open so that attributes may follow the name.
    const std::size_t found = text.find(std::string("<") + element, at);
    ASSERT_NE(found, std::string::npos) << element;
    at = found;
  }
  EXPECT_NE(text.find("<debugShowSerialReceive>true</debugShowSerialReceive>"), std::string::npos);
  EXPECT_NE(text.find("version=\"2\""), std::string::npos);
}

TEST(SBDModemSettings, SavedValuesComeBack) {
  TempDir dir;
  SBDModemSettings settings;
  // The three values differ from the defaults 1000, true and 3, so a load that did nothing could
  // not pass.
  settings.SetAckTimeoutMS(250);
  settings.SetDebugShowSerialReceive(false);
  settings.SetMaxTries(5);
  settings.Save(dir.File("modem.xml"));
  SBDModemSettings loaded;
  loaded.Load(dir.File("modem.xml"));
  EXPECT_EQ(loaded.GetAckTimeoutMS(), 250u);
  EXPECT_FALSE(loaded.GetDebugShowSerialReceive());
  EXPECT_EQ(loaded.GetMaxTries(), 5u);
}

// Builds the old file from a current one by cutting out the debug element and lowering the version
// number. False is saved first, so the true read at the end can only be the default.
TEST(SBDModemSettings, AVersionOneFileKeepsTheDebugDefault) {
  TempDir dir;
  SBDModemSettings settings;
  settings.SetDebugShowSerialReceive(false);
  settings.SetAckTimeoutMS(700);
  settings.Save(dir.File("modem.xml"));
  std::string text = Testing::ReadFile(dir.File("modem.xml"));
  const std::size_t start = text.find("<debugShowSerialReceive>");
  const std::string close = "</debugShowSerialReceive>";
  // The length runs from the opening tag through the end of the closing tag.
  text.erase(start, text.find(close) + close.size() - start);
  const std::size_t version = text.find("version=\"2\"");
  // Stops here if the attribute is absent, since replace at npos would throw. The 11 below is the
  // length of the attribute with its quotes.
  ASSERT_NE(version, std::string::npos);
  text.replace(version, 11, "version=\"1\"");
  const std::string file = dir.Write("old.xml", text);

  SBDModemSettings loaded;
  loaded.Load(file);
  // The 700 proves that the old file was really read and not replaced by defaults.
  EXPECT_EQ(loaded.GetAckTimeoutMS(), 700u);
  EXPECT_TRUE(loaded.GetDebugShowSerialReceive());
}

} // namespace
} // namespace Brinewright::DialhostLib
