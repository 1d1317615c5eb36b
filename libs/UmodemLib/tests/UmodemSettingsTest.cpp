/*
 * Checks that UmodemSettings survives a round trip through its XML file, once with the defaults
 * and once with edge values. Both tests save one object and load into another, so the loaded
 * values have to come from the file or from the constructor's defaults. The second test also reads
 * the raw text, which fixes the element names and their order.
 */
#include "UmodemLib/UmodemSettings.h"

#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Brinewright;
using UmodemLib::UmodemSettings;

namespace {

// A file that cannot be opened gives an empty string, which then fails the caller's first element
// search.
std::string Read(const std::string &path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

TEST(UmodemSettingsTest, DefaultsSurviveASaveAndLoad) {
  Testing::TempDir dir;
  const std::string file = dir.File("umodem.xml");
  UmodemSettings().Save(file);
  UmodemSettings loaded;
  // A fresh object already holds the defaults, so a Load that did nothing would pass. With these
  // two set to 1, 2000 and 5000 can only come from the file.
  loaded.SetAckTimeoutMS(1);
  loaded.SetTimeoutMS(1);
  loaded.Load(file);
  EXPECT_EQ(2000u, loaded.GetAckTimeoutMS());
  EXPECT_EQ(3u, loaded.GetMaxPacketTries());
  EXPECT_EQ(3u, loaded.GetMaxTries());
  EXPECT_EQ(5000u, loaded.GetTimeoutMS());
  EXPECT_EQ(10u, loaded.GetProtocolLostCommunicationsTimeout());
  EXPECT_EQ(60u, loaded.GetOSGHeatBeatTimeout());
  EXPECT_EQ(5u, loaded.GetSendQueueTimeout());
  EXPECT_EQ(TarvoFramework::SerialPortSettings().GetBaudRate(),
            loaded.GetSerialPortSettings().GetBaudRate());
  EXPECT_EQ(TarvoFramework::SerialListenerSettings().GetMaxReadSize(),
            loaded.GetSerialListenerSettings().GetMaxReadSize());
}

TEST(UmodemSettingsTest, ElementsInOrderAndValuesKept) {
  Testing::TempDir dir;
  const std::string file = dir.File("umodem.xml");
  UmodemSettings settings;
  // Zero must be written and read as a real value, not taken as unset. 4294967295 is the largest
  // 32-bit unsigned value and would break on a signed conversion.
  settings.SetAckTimeoutMS(0);
  settings.SetMaxPacketTries(7);
  settings.SetMaxTries(0);
  settings.SetTimeoutMS(123456);
  settings.SetGetProtocolLostCommunicationsTimeout(11);
  settings.SetOSGHeatBeatTimeout(0);
  settings.SetSendQueueTimeout(4294967295u);
  // This is a local copy, so the changes count only once it is set back.
  TarvoFramework::SerialPortSettings port = settings.GetSerialPortSettings();
  port.SetPortName("/dev/ttyUmodem");
  port.SetBaudRate(TarvoFramework::ISerialPort::BR_9600);
  settings.SetSerialPortSettings(port);
  settings.Save(file);

  const std::string text = Read(file);
  std::size_t at = 0;
  for (const char *element :
       {"<rootlevel", "<ackTimeoutMS>0<", "<maxPacketTries>7<", "<maxTries>0<",
        "<serialPortSettings", "<serialListenerSettings", "<timeoutMS>123456<",
        "<protocolLostCommunicationsTimeoutMinutes>11<", "<osgHeartBeatTimeoutMinutes>0<",
        "<sendQueueTimeoutMinutes>4294967295<"}) {
    // Searching from the previous hit makes order matter: an element written too early is not
    // found from there on.
    const std::size_t found = text.find(element, at);
    ASSERT_NE(std::string::npos, found) << element << " in order in\n" << text;
    at = found;
  }

  UmodemSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(0u, loaded.GetAckTimeoutMS());
  EXPECT_EQ(7u, loaded.GetMaxPacketTries());
  EXPECT_EQ(0u, loaded.GetMaxTries());
  EXPECT_EQ(123456u, loaded.GetTimeoutMS());
  EXPECT_EQ(11u, loaded.GetProtocolLostCommunicationsTimeout());
  EXPECT_EQ(0u, loaded.GetOSGHeatBeatTimeout());
  EXPECT_EQ(4294967295u, loaded.GetSendQueueTimeout());
  EXPECT_EQ("/dev/ttyUmodem", loaded.GetSerialPortSettings().GetPortName());
  EXPECT_EQ(TarvoFramework::ISerialPort::BR_9600, loaded.GetSerialPortSettings().GetBaudRate());
}
