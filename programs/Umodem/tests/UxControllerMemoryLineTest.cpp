// The micro-modem controller handed an in-memory line instead of opening the modem's port: the
// test plays the modem's configuration dialogue.
#include "UxController.h"

#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/Umodem.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::UmodemProg {
namespace {

using UmodemLib::NMEASentence;

// The modem's side of the configuration dialogue: a query ($CCCFQ) is answered with the
// stored value, a setting ($CCCFG) stored and echoed, both as $CACFG.
class ConfigurationModem {
public:
  // Reads only the first line of what was written, newline included. Without a newline, npos + 1
  // wraps to 0 and the sentence is built from an empty string. With the stored SRC of 7, a $CCCFQ
  // for SRC gets "CACFG,SRC,7" as the payload of its reply.
  std::string Answer(const std::string &written) {
    std::lock_guard<std::mutex> guard(mutex);
    const NMEASentence command(written.substr(0, written.find('\n') + 1));
    if (!command.IsValid() || command.GetFieldCount() < 1)
      return "";
    const std::string &name = command.GetField(0);
    // A $CCCFG that does not have exactly two fields stores nothing: it falls to the next branch
    // and gets the empty answer.
    if (command.GetAddress() == "CCCFG" && command.GetFieldCount() == 2)
      nvram[name] = command.GetField(1);
    else if (command.GetAddress() != "CCCFQ")
      return "";
    NMEASentence reply(NMEASentence::Parametric);
    // Looking up a name that was never set creates it with an empty value, so a query for TXF
    // before its first setting is answered "CACFG,TXF,".
    reply.SetPayloadText("CACFG," + name + "," + nvram[name]);
    return reply.GetFullText();
  }
  std::string Value(const std::string &name) {
    std::lock_guard<std::mutex> guard(mutex);
    return nvram[name];
  }

private:
  std::mutex mutex;
  // TXP starts at 0 and TXF and XST are absent, so finding 1 in all three later proves that the
  // set-up wrote them.
  std::map<std::string, std::string> nvram{{"SRC", "7"}, {"TXP", "0"}};
};

TEST(UxControllerMemoryLineTest, EachPowerOnOpensTheHandedLineAndConfiguresTheModemOverIt) {
  Testing::RecordingLogger logger;
  Testing::TempDir tmp;
  Testing::FakeCommand power{tmp.Path(), "power"};
  Testing::NamedBroker named;
  UmodemLib::UmodemSettings modemSettings;
  TarvoFramework::SerialPortSettings port;
  port.SetPortName("ttyModem-in-memory");
  modemSettings.SetSerialPortSettings(port);
  modemSettings.SetAckTimeoutMS(5000);
  modemSettings.SetTimeoutMS(5000);
  modemSettings.SetMaxTries(1);
  UxControllerSettings settings;
  settings.SetUmodemSettings(modemSettings);
  settings.SetPowerOnVerb(power.Path() + " on");
  settings.SetPowerOffVerb(power.Path() + " off");

  // The callback below captures the modem and the lines by reference, so both are declared before
  // the controller and outlive it.
  ConfigurationModem modem;
  std::vector<boost::shared_ptr<Brinewright::Testing::MemorySerialPort>> lines;
  UxController controller(
      settings, named.Get(), logger, nullptr, nullptr,
      [&](const TarvoFramework::SerialPortSettings &portSettings, TarvoFramework::Logger &) {
        EXPECT_EQ(portSettings.GetPortName(), "ttyModem-in-memory");
        EXPECT_EQ(portSettings.GetBaudRate(), port.GetBaudRate());
        auto line =
            boost::make_shared<Brinewright::Testing::MemorySerialPort>(portSettings.GetPortName());
        line->Respond([&](const std::string &written) { return modem.Answer(written); });
        // Keeps the line after handing it over, so that the test can count the openings and read
        // what was written.
        lines.push_back(line);
        return line;
      });
  // The first "off" among the power calls comes from here, before any command is sent.
  controller.Initialize();
  auto send = [&](const std::string &text) {
    UxController::ParsingContext context(controller, text, UxCommandID());
    return controller.SendCommand(context);
  };

  send("Umodem --on");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(controller.GetUmodem()) << logger.Dump();
  // No setting above names 7: it can only come from the modem's stored SRC, asked for over the
  // handed line.
  EXPECT_EQ(controller.GetUmodem()->GetSourceID(true), 7u);
  for (const char *name : {"TXF", "TXP", "XST"})
    EXPECT_EQ(modem.Value(name), "1") << name;
  EXPECT_NE(lines[0]->Written().find("$CCCFQ,SRC*"), std::string::npos) << lines[0]->Written();

  send("Umodem --set TXP 0");
  EXPECT_EQ(modem.Value("TXP"), "0");
  EXPECT_NE(send("Umodem --get TXP").find('0'), std::string::npos);

  send("Umodem --off");
  EXPECT_FALSE(controller.GetUmodem());
  send("Umodem --on");
  EXPECT_EQ(lines.size(), 2u); // a fresh line for the fresh driver
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on", "off", "on"}));
  controller.Shutdown();
}

} // namespace
} // namespace Brinewright::UmodemProg
