/*
 * Runs the GPS listener as a server or, with --test, a publisher that sends made-up samples every
 * 5 seconds. FixwatchProgram scans the arguments and passes control to FixwatchTestProgram or to
 * Serve. Serve builds the broker, settings, logger, port and program so that each finds what it
 * needs, handles requests until the broker stops, and then shuts the program down. Exceptions end
 * in the two entry functions, which print them.
 */
#include "FixwatchLib/FixwatchProgram.h"

#include "FixwatchLib/FixwatchProg.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/logging/LogUnusableSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/SettingsElements.h"
#include "TarvoFramework/stop/StopSignals.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <typeinfo>

using namespace Brinewright;
using FixwatchLib::FixwatchProg;
using TarvoFramework::Logger;

namespace {

const char *const ConfigFile = FixwatchProg::settingsFileName;
const char *const PersistentFile = "Fixwatch-persistent-config.xml";

// The tie forwards the calls of the interface to a FixwatchProg it does not own, so the program
// must outlive the servant.
typedef POA_Brinewright::Tarvo::IPingableCommandableWithEvents_tie<FixwatchProg> Servant;

// The locals use those declared above them and are destroyed in reverse, so the order of the
// declarations matters.
int Serve(int argc, char **argv, bool rewrite, TarvoFramework::StopSignals &stopSignals) {
  TarvoFramework::ObjectBroker broker(true);
  const auto attached = stopSignals.Attach(broker);
  FixwatchLib::FixwatchSettings settings;
  Tidings::InitializeServerBroker(broker, argc, argv,
                                  {"Fixwatch",
                                   "the GPS listener program",
                                   ConfigFile,
                                   "Fixwatch --test [ORB options]",
                                   {"--rewritexml"}},
                                  [&] { settings.Load(ConfigFile); });
  // Comes after the load, so the file is rewritten from the values just read.
  if (rewrite)
    settings.Save(ConfigFile);
  FixwatchLib::FixwatchPersistentSettings persistent;
  persistent.Load(PersistentFile, false);
  const std::string serverName = settings.GetServerName();
  const std::string serverKind = settings.GetServerKind();
  TarvoFramework::StdOutLogger logger(settings.GetLoggerSettings());
  TarvoFramework::LogUnusableSettings(logger);
  TarvoFramework::FilterLogger filterLogger(logger, Logger::LT_WARNING);
  boost::shared_ptr<TarvoFramework::ISerialPort> port =
      TarvoFramework::OpenSerialPort(settings.GetPortSettings(), filterLogger);
  FixwatchProg program(broker, settings, persistent, PersistentFile, *port, logger, filterLogger);
  Servant servant(program);
  // On a failure below, the broker must deactivate the servant while it still exists.
  struct StopBroker {
    TarvoFramework::ObjectBroker &broker;
    ~StopBroker() { broker.Shutdown(true); }
  } stopBroker{broker};
  // Advertised before Initialize, which needs the object reference made here.
  CORBA::Object_var self =
      broker.AdvertizeInstance(&servant, serverName.c_str(), serverKind.c_str());
  Tidings::RegistrarClient registrar(settings.RegClientSettings(), broker, program);
  program.Initialize(self.in());
  program.AwaitSubscription();
  registrar.Register(self.in(), true);
  {
    // Lives for this block only, so the signals are no longer watched when the program shuts down.
    const auto watching = stopSignals.Watch(logger, broker);
    broker.ListenForRequests();
  }
  program.Shutdown();
  return 0;
}

// Sleeps until the next whole multiple of 5 seconds of the real-time clock.
void Wait() {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    // The fallback counts whole seconds. At 1003 the target is 1005, and at exactly 1005 it is
    // 1010, so the wait is never empty.
    const time_t target = (time(nullptr) / 5 + 1) * 5;
    while (time(nullptr) < target)
      // allowed-wait: the --test publisher, a tool without a stop; it waits on the real-time clock
      if (sleep(static_cast<unsigned>(target - time(nullptr))) != 0 ||
          std::labs(static_cast<long>(target - time(nullptr))) > 5)
        return;
    return;
  }
  const time_t target = (now.tv_sec / 5 + 1) * 5;
  // At 1003.25 s the target is 1005, which leaves 1 s and 750000000 ns.
  timespec left{target - now.tv_sec - 1, 1000000000 - now.tv_nsec};
  // On an exact second the nanoseconds come out as a full 1000000000, which nanosleep refuses, so
  // they are carried: at 1003.0 the wait becomes 2 s and 0 ns.
  if (left.tv_nsec == 1000000000) {
    left.tv_sec += 1;
    left.tv_nsec = 0;
  }
  // allowed-wait: the --test publisher, a tool without a stop; it waits on the real-time clock
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    // A signal leaves the remaining time in left and the loop goes on with it. The target is at
    // most 5 s away, so a larger distance means the clock was stepped and the wait is given up.
    if (clock_gettime(CLOCK_REALTIME, &now) == 0 && std::labs(now.tv_sec - target) > 5)
      return;
  }
}

// The content picks the fields sent besides the time: 0 gives position and course, 1 position
// only, 2 nothing more, 3 course only.
void Publish(Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
             int content) {
  Tidings::GPSSampleEvent event("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                                broker);
  timeval now{0, 0};
  gettimeofday(&now, nullptr);
  event.SetTime(now);
  if (content <= 1)
    event.SetGPS(37.0, -122.0, 6);
  if (content == 0 || content == 3)
    event.SetCourse(0.0, 1.0, 12.0, 6.0);
  transceiver.TransmitEvent(event);
}

} // namespace

// The test flag wins wherever it stands, even after --rewritexml, because the scan returns at
// once. Case does not matter for either flag.
extern "C" int FixwatchProgram(int argc, char **argv) {
  bool rewrite = false;
  for (int i = 1; i < argc; ++i) {
    if (boost::algorithm::iequals(argv[i], "--test"))
      return FixwatchTestProgram(argc, argv);
    if (boost::algorithm::iequals(argv[i], "--rewritexml"))
      rewrite = true;
  }
  tzset();
  // Declared outside the try block, so that the status can still be asked for after an exception.
  TarvoFramework::StopSignals stopSignals;
  try {
    return Serve(argc, argv, rewrite, stopSignals);
  } catch (const TarvoFramework::UsageExit &e) {
    return TarvoFramework::ReportUsageExit(e);
  } catch (CORBA::Exception &e) {
    std::cout << "Caught CORBA exception " << TarvoFramework::DecodeCORBAException(e) << std::endl;
  } catch (const std::exception &e) {
    std::cout << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
  }
  // Reached only after one of the exceptions printed above.
  return stopSignals.FailureStatus();
}

extern "C" int FixwatchTestProgram(int argc, char **argv) {
  tzset();
  try {
    TarvoFramework::ObjectBroker broker(false);
    broker.Initialize(argc, argv);
    Tidings::EventTransceiverSettings settings;
    settings.eventServiceName = "EventManager";
    settings.eventServiceKind = "";
    // This program only publishes.
    settings.receiveEnable = false;
    settings.SetEventFilterEnabled(false);
    settings.ClearEventFilter();
    settings.RemoveAllAliasesForEvents();
    TarvoFramework::StdOutLogger logger("none", 1, Logger::LT_DEBUG);
    Tidings::EventTransceiver transceiver(settings, broker, logger);
    transceiver.Initialize();
    // Repeats the four contents every 20 seconds. Only an exception leaves the loop.
    for (int content = 0;; content = (content + 1) % 4) {
      Wait();
      Publish(transceiver, broker, content);
    }
  } catch (CORBA::Exception &e) {
    std::cout << "Caught CORBA exception " << TarvoFramework::DecodeCORBAException(e) << std::endl;
  } catch (const std::exception &e) {
    std::cout << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
  }
  return 0;
}
