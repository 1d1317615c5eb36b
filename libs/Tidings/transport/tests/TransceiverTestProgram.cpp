// A receiving program for the transceiver tests and benchmark: loads its
// transceiver settings from a file, serves its transceiver through the
// IEventReceiver tie (advertised under NAME/KIND, or only activated when NAME
// is "-"), and runs until SIGTERM or SIGINT shuts its broker down.
//
// In "trace" mode its handlers log which of them ran for each event; in
// "bench" mode an event whose name ends in "End" or "Probe" is answered with a
// "BenchAck" event named "Ack:<name>", a probe's carrying the delivery latency.
// A "Shutdown" event shuts it down as well. With --start-up-pause-ms=N after the
// ORB options it pauses that long between its initialisation and serving, as a
// driver whose instrument takes long to wake.
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using TarvoFramework::Logger;

namespace {

const EventType gpsType("GPSSample", "Brinewright-Pelm");
const EventType ackType("BenchAck", "Brinewright-Pelm");

std::atomic<TarvoFramework::ObjectBroker *> runningBroker{nullptr};

void StopOnSignals() {
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (TarvoFramework::ObjectBroker *broker = runningBroker.load())
      broker->QueueShutdown();
  }).detach();
}

double MonotonicSeconds() {
  // steady_clock is CLOCK_MONOTONIC, which all processes of the machine share.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool EndsWith(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void Note(Logger &logger, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(Logger::LT_NOTICE, text.c_str());
}

std::string Latitude(const IEventBase &event) {
  const auto &gps = EventTransceiver::UpcastEventRef<GPSSampleEvent>(event, gpsType, "handler");
  std::ostringstream text;
  text << "latitude=" << gps.GetLatitude();
  return text.str();
}

void ConnectTraceHandlers(EventTransceiver &transceiver, Logger &logger,
                          std::vector<TarvoFramework::SignalConnection> &keep) {
  keep.push_back(transceiver.SubscribeAllEvents([&logger](EventTransceiver &, const IEventBase &e) {
    Note(logger, "handler all " + e.GetEventName() + " " + EventTransceiver::ClassName(typeid(e)));
  }));
  transceiver.SignalForEventName("Fix").connect([&logger](EventTransceiver &, const IEventBase &e) {
    Note(logger, "handler name " + e.GetEventName() + " " + Latitude(e));
  });
  transceiver.SignalForEventType(gpsType).connect(
      [&logger](EventTransceiver &, const IEventBase &e) {
        Note(logger, "handler type " + e.GetEventName() + " " + Latitude(e));
      });
}

void ConnectBenchHandlers(EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
                          std::vector<TarvoFramework::SignalConnection> &keep) {
  keep.push_back(
      transceiver.SubscribeAllEvents([&broker](EventTransceiver &t, const IEventBase &e) {
        const std::string &name = e.GetEventName();
        const bool probe = EndsWith(name, "Probe");
        // An answer is never answered: with a filter that lets answers through, each would
        // come back with a longer name, and the log would grow without end.
        if ((!probe && !EndsWith(name, "End")) || name.rfind("Ack:", 0) == 0)
          return;
        EventBase ack("Ack:" + name, ackType, broker);
        if (probe) {
          auto latency = ack.CreateValue();
          latency->SetDoubleFloat(MonotonicSeconds() - e.GetProperty("SentAt").GetDoubleFloat());
          ack.SetProperty("Latency", *latency);
        }
        t.TransmitEvent(ack);
      }));
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::cerr << "usage: TransceiverTestProgram trace|bench SETTINGS NAME KIND [ORB options]\n";
    return 2;
  }
  const std::string mode = argv[1], settingsFile = argv[2], name = argv[3], kind = argv[4];
  TarvoFramework::StdOutLogger logger("TransceiverTestProgram", 1, Logger::LT_DEBUG);
  try {
    EventTransceiverSettings settings;
    settings.Load(settingsFile);
    StopOnSignals();
    TarvoFramework::ObjectBroker broker(true);
    broker.Initialize(argc, argv);
    runningBroker = &broker;
    const std::string pauseOption = "--start-up-pause-ms=";
    long pauseMs = 0;
    if (argc > 5 && std::string(argv[5]).rfind(pauseOption, 0) == 0)
      pauseMs = std::stol(std::string(argv[5]).substr(pauseOption.size()));

    EventTransceiver transceiver(settings, broker, logger);
    transceiver.RegisterEventClassFactory(
        gpsType, new EventTransceiver::TEventClassFactory<GPSSampleEvent>, true);
    std::vector<TarvoFramework::SignalConnection> connections;
    if (mode == "bench")
      ConnectBenchHandlers(transceiver, broker, connections);
    else
      ConnectTraceHandlers(transceiver, logger, connections);

    POA_Brinewright::Tarvo::IEventReceiver_tie<EventTransceiver> servant(transceiver);
    CORBA::Object_var self = name == "-"
                                 ? broker.ActivateInstance(&servant)
                                 : broker.AdvertizeInstance(&servant, name.c_str(), kind.c_str());
    transceiver.SignalForEventName("Shutdown")
        .connect([&broker](EventTransceiver &, const IEventBase &) { broker.QueueShutdown(); });
    transceiver.Initialize(self.in());
    if (pauseMs > 0) {
      Note(logger, "starting up");
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    Note(logger, "ready");
    broker.ListenForRequests();
    runningBroker = nullptr;
    Note(logger, "stopped");
  } catch (CORBA::Exception &e) {
    Note(logger, "Caught CORBA exception " + TarvoFramework::DecodeCORBAException(e));
    return 1;
  } catch (const std::exception &e) {
    Note(logger,
         std::string("Caught ") + TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what());
    return 1;
  }
  return 0;
}
