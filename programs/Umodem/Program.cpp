/*
 * Turns the command line into one action and the action's outcome into an exit status. RunMode
 * compares the argument count and the first word with the bench modes, and a command line that
 * matches none of them starts the CORBA server. Run prints exceptions that leave a mode and
 * returns 1, while CORBAServer has its own handlers that take the failure status from the signal
 * object. The server's objects are built so that each exists before those that refer to it, and
 * leaving the try block destroys them in reverse.
 */
#include "Program.h"

#include "UxProgram.h"
#include "UxProgramSettings.h"

#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/algorithm/string/predicate.hpp>

#include <ctime>
#include <iostream>
#include <stdexcept>

using namespace Brinewright;

namespace {

// The tie forwards CORBA calls to a UxProgram passed by reference, so that program must outlive
// it.
typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<UmodemProg::UxProgram> Servant;

// The whole text must be a decimal number.
int ParseInstance(const std::string &text) {
  std::size_t used = 0;
  int instance = 0;
  try {
    instance = std::stoi(text, &used, 10);
  } catch (const std::logic_error &) {
    used = 0; // no number, or one out of range
  }
  // stoi stops at the first character that is not a digit: "12x" gives used 2 against size 3 and
  // is refused. Empty text has both at 0, hence the first test. The range is not checked here, so
  // "-1" returns -1.
  if (used == 0 || used != text.size())
    throw std::invalid_argument("Instance number '" + text + "' is not a decimal integer");
  return instance;
}

} // namespace

Program::Program(int argc, char **argv) : arguments(argv, argv + argc) {}

int Program::Run() {
  try {
    return RunMode();
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
  } catch (const std::exception &e) {
    PrintCaught(std::cerr, e);
  }
  return 1;
}

int Program::RunMode() {
  const std::size_t n = arguments.size();
  const std::string word = n > 1 ? arguments[1] : "";
  // The count includes the program name, so "getparam 2 X" has 4 and takes the form with an
  // instance. A mode word with another count matches nothing and goes on to the server.
  auto is = [&](std::size_t count, const char *mode) {
    return n == count && boost::algorithm::iequals(word, mode);
  };
  if (is(2, "doubleportcycle"))
    return DoublePortCycle();
  if (is(2, "doubleportcycle2"))
    return DoublePortCycle2();
  if (is(2, "doubleportcycle3"))
    return DoublePortCycle3();
  if (is(2, "doubleportcycle4"))
    return DoublePortCycle4();
  if (is(2, "doubleportcycle5"))
    return DoublePortCycle5(true);
  if (is(2, "doubleportcycle5a"))
    return DoublePortCycle5(false);
  if (is(3, "getparam"))
    return GetParam(1, arguments[2]);
  if (is(4, "getparam"))
    return GetParam(ParseInstance(arguments[2]), arguments[3]);
  if (is(4, "setparam"))
    return SetParam(1, arguments[2], arguments[3]);
  if (is(5, "setparam"))
    return SetParam(ParseInstance(arguments[2]), arguments[3], arguments[4]);
  if (is(2, "squeak"))
    return Squeak(10);
  if (is(2, "squeak1"))
    return Squeak(1);
  return CORBAServer();
}

int Program::CORBAServer() {
  std::vector<char *> argv = Tidings::ArgumentVector(arguments);
  int argc = static_cast<int>(arguments.size());
  tzset();
  // Declared outside the try block because the handlers below still ask it for the exit status.
  TarvoFramework::StopSignals stopSignals;
  try {
    TarvoFramework::ObjectBroker broker(true);
    const auto attached = stopSignals.Attach(broker);
    char **orbArgv = argv.data();
    UmodemProg::UxProgramSettings settings;
    Tidings::InitializeServerBroker(
        broker, argc, orbArgv,
        {"Umodem", "the micro-modem program", configFile1, "Umodem <bench mode> ..."},
        [&] { settings.Load(configFile1, false); });
    const Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    TarvoFramework::StdOutLogger logger(server.GetLoggerSettings());
    TarvoFramework::LogUnusableSettings(logger);
    UmodemProg::UxProgram program(broker, settings, logger);
    Servant servant(program);
    // Destroyed before servant and program, which are declared earlier, so its destructor runs
    // while both still exist.
    Tidings::BrokerShutdownGuard stopBroker(broker);
    const auto registrar = Tidings::AdvertiseAndRegister(broker, servant, program, server);
    const auto watching =
        stopSignals.Watch(logger, broker, [&program] { program.OrderlyShutdown(); });
    broker.ListenForRequests();
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return stopSignals.FailureStatus();
  } catch (const std::exception &e) {
    PrintCaught(std::cerr, e);
    return stopSignals.FailureStatus();
  }
  return 0;
}
