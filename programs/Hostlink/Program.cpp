#include "Program.h"

#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/controllers/HostlinkController.h"
#include "HostlinkLib/controllers/HostlinkSettings.h"
#include "HostlinkLib/netlink/Vx9RemoteController.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

using namespace Brinewright;
using TarvoFramework::ByteArray;

namespace {

using Servant =
    POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<Hostlink::HostlinkController>;
using NetServant =
    POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<Hostlink::Vx9RemoteController>;

const char *const telemetryConfigFileName = "Hostlink-telemetry-config.xml";
constexpr uint32_t decodeMaxFrameLength = 400;

// The controller's link thread ends before the controller, whatever ends the program.
class LinkThread {
public:
  LinkThread(Hostlink::HostlinkController &controller, boost::shared_ptr<Hostlink::IHDLCPort> port)
      : controller(controller), thread([&controller, port] { controller.Run(port); }) {}
  ~LinkThread() {
    controller.Stop();
    thread.join();
  }
  LinkThread(const LinkThread &) = delete;
  LinkThread &operator=(const LinkThread &) = delete;

private:
  Hostlink::HostlinkController &controller;
  std::thread thread;
};

// The vehicle's network service instead of the serial link: no run loop of its own.
int ServeNetwork(TarvoFramework::ObjectBroker &broker, const Hostlink::HostlinkSettings &settings,
                 TarvoFramework::Logger &logger, TarvoFramework::StopSignals &stopSignals) {
  Hostlink::Vx9RemoteController controller(
      broker, logger, telemetryConfigFileName, settings.GetVx9NetInterfaceSettings(),
      settings.GetControllerSettings(), settings.GetSCSettings());
  NetServant servant(controller);
  Tidings::BrokerShutdownGuard stopBroker(broker);
  CORBA::Object_var self = broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(),
                                                    settings.GetServerKind().c_str());
  controller.Initialize(self.in());
  const auto watching = stopSignals.Watch(logger, broker);
  broker.ListenForRequests();
  return 0;
}

// A stop signal ends this program only: the board's shutdown sequence, which stops the
// whole vehicle, is no part of it.
int Serve(TarvoFramework::ObjectBroker &broker, const Hostlink::HostlinkSettings &settings,
          TarvoFramework::Logger &logger, TarvoFramework::StopSignals &stopSignals) {
  if (settings.GetVx9Enabled())
    return ServeNetwork(broker, settings, logger, stopSignals);
  Hostlink::HostlinkController controller(settings.GetPortSettings(), settings.GetSCSettings(),
                                          settings.GetControllerSettings(), broker, logger,
                                          telemetryConfigFileName);
  const auto port = controller.InitHDLC();
  Servant servant(controller);
  Tidings::BrokerShutdownGuard stopBroker(broker);
  CORBA::Object_var self = broker.AdvertizeInstance(&servant, settings.GetServerName().c_str(),
                                                    settings.GetServerKind().c_str());
  controller.Initialize(self.in());
  LinkThread link(controller, port);
  const auto watching = stopSignals.Watch(logger, broker);
  broker.ListenForRequests();
  return 0;
}

} // namespace

int Program::main(int argc, char **argv) {
  if (argc == 3 && boost::algorithm::iequals(argv[1], "decode")) {
    try {
      ByteArray bytes;
      ImportString(argv[2], bytes);
      DecodeMessage(bytes);
    } catch (const std::exception &e) {
      std::cerr << e.what() << std::endl;
      return 1;
    }
    return 0;
  }
  return main0(argc, argv);
}

int Program::main0(int argc, char **argv) {
  const std::string name = argc > 0 ? argv[0] : "Hostlink";
  TarvoFramework::StopSignals stopSignals;
  try {
    tzset();
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    Hostlink::HostlinkSettings settings;
    Tidings::InitializeServerBroker(broker, argc, argv,
                                    {"Hostlink", "the board-link program",
                                     Hostlink::HostlinkSettings::fileName,
                                     "Hostlink decode \"<hex bytes>\""},
                                    [&] { settings.Load(Hostlink::HostlinkSettings::fileName); });
    TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
    TarvoFramework::LogUnusableSettings(logger);
    return Serve(broker, settings, logger, stopSignals);
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << name << " caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e)
              << " (program will exit)" << std::endl;
  } catch (const std::exception &e) {
    std::cerr << name << " caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": "
              << e.what() << " (program will exit)" << std::endl;
  }
  return stopSignals.FailureStatus();
}

void Program::ImportString(const std::string &text, ByteArray &bytes) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of(" \t", start);
    std::string token = text.substr(start, end == std::string::npos ? end : end - start);
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
      token.erase(0, 2);
    char *rest = nullptr;
    const long value = std::strtol(token.c_str(), &rest, 16);
    if (*rest != '\0')
      throw std::invalid_argument("Invalid byte conversion");
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    if (end == std::string::npos)
      return;
    start = end + 1;
  }
}

void Program::DecodeMessage(const ByteArray &bytes, std::ostream &out) {
  const ByteArray input(bytes);
  ByteArray frame;
  Hostlink::HDLCParser parser(frame, decodeMaxFrameLength);
  const bool complete = parser.Feed(input).complete;
  if (parser.HeldBytes() > 0)
    out << input.size() << " bytes were fed in, but " << input.size() - parser.HeldBytes()
        << " were used" << std::endl;
  out << "Parsing operation was " << (complete ? "" : "not ") << "successful" << std::endl;
  out << "Resulting data = " << frame.ToStringSplitView() << std::endl;
  try {
    const Hostlink::PayloadMessage message(frame);
    out << "Resulting message = " << message.ToString() << std::endl;
  } catch (const std::exception &e) {
    out << "Failed to create message from resulting data: " << e.what() << std::endl;
  }
}
