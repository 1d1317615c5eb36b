#pragma once

// An in-process world for the sensor-program base: a server-role broker with
// its own omniNames, a recording event manager and the registry stand-in,
// both served by the same broker, and a log capture.

#include "RegistrySim.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/SensorProgram.h"
#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Tidings {
namespace Testing {

// The calls that reached the event manager and the registry, in order.
class Journal {
public:
  void Add(const std::string &entry);
  std::vector<std::string> Entries();
  std::size_t Count(const std::string &entry);
  // Position of the first entry, or -1.
  int IndexOf(const std::string &entry);

private:
  std::mutex mutex;
  std::vector<std::string> entries;
};

// An event manager that records subscriptions and published events.
class RecordingEventManager {
public:
  explicit RecordingEventManager(Journal &journal) : journal(journal) {}

  CORBA::Double Ping() { return 0.0; }
  void AddSubscriber(const char *ior);
  void AddSubscriber2(const char *ior, const char *label);
  void DeleteSubscriber(const char *ior);
  void SetCustomFilter(const char *ior, const Tarvo::EventManagerCustomFilter &filter);
  // Records the event, or raises TRANSIENT while failing.
  void push_structured_event(const CosNotification::StructuredEvent &event);
  void offer_change(const CosNotification::EventTypeSeq &, const CosNotification::EventTypeSeq &) {}
  void disconnect_structured_push_consumer() {}

  std::vector<CosNotification::StructuredEvent> Published();
  std::string LastLabel();
  std::atomic<bool> failPushes{false};

private:
  Journal &journal;
  std::mutex mutex;
  std::vector<CosNotification::StructuredEvent> published;
  std::string label;
};

// The registry stand-in, with its calls journaled.
class JournaledRegistry {
public:
  explicit JournaledRegistry(Journal &journal) : journal(journal) {}

  void Register(const Tarvo::PayloadDescription &payload, CORBA::Boolean overwrite);
  void Unregister(const char *ior);
  Tarvo::BoardIDType defaultBoardID() { return registry.defaultBoardID(); }
  Tarvo::PayloadDescriptionList *payloadDescriptions() { return registry.payloadDescriptions(); }
  CORBA::Double Ping() { return registry.Ping(); }
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) {
    registry.SendCommand(command, requester, transactionID, result);
  }
  void SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                             const char *transactionID, CORBA::Any_OUT_arg result,
                             Tarvo::SendCommandWorkaroundData_out info) {
    registry.SendCommandWorkaround(command, requester, transactionID, result, info);
  }

  Support::RegistrySim registry;

private:
  Journal &journal;
};

// The log lines written, whatever their level.
class LogCapture {
public:
  explicit LogCapture(TarvoFramework::Logger &logger);
  bool Contains(const std::string &text);
  std::size_t Count(const std::string &text);
  // The level of the first line holding the text; LT_NONE when none does.
  TarvoFramework::Logger::LogType LevelOf(const std::string &text);

private:
  std::mutex mutex;
  std::vector<std::pair<TarvoFramework::Logger::LogType, std::string>> lines;
  TarvoFramework::SignalConnection connection;
};

// SensorProgram with its protected parts in reach.
class TestProgram : public SensorProgram {
public:
  using SensorProgram::gpsSampleSubscriber;
  using SensorProgram::SensorProgram;
  using SensorProgram::shutdownSubscriber;
};

typedef POA_Brinewright::Tarvo::ISensorWithEvents_tie<TestProgram> TestProgramServant;

class ProgramTest : public Brinewright::Testing::NamingServiceTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Program, servant (advertised as "TestProgram") and registry client over
  // the current settings, with the program initialised.
  void StartProgram();
  // Stops the broker (as the shutdown event would) and waits for it.
  void StopBroker();
  // The program's servant as a client sees it.
  Tarvo::ISensor_var SensorReference();
  // What the event manager got, once the program's queue is empty.
  std::vector<CosNotification::StructuredEvent> Published();

  Journal journal;
  RecordingEventManager eventManager{journal};
  JournaledRegistry registry{journal};
  SensorProgramSettings settings;
  std::unique_ptr<TarvoFramework::StdOutLogger> logger;
  std::unique_ptr<LogCapture> log;
  std::unique_ptr<Brinewright::Testing::ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<POA_Brinewright::Tarvo::IEventManagerProcess_tie<RecordingEventManager>>
      eventManagerServant;
  std::unique_ptr<POA_Brinewright::Tarvo::IRegistrarProcess_tie<JournaledRegistry>> registryServant;
  std::thread listener;

  std::unique_ptr<TestProgram> program;
  std::unique_ptr<TestProgramServant> servant;
  CORBA::Object_var object;
  boost::shared_ptr<RegistrarClient> client;
};

// Registration documents are found relative to the working directory.
using Brinewright::Testing::ScopedWorkingDirectory;

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
