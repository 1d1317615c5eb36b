#include "ProgramFixture.h"

#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {
namespace Testing {

void Journal::Add(const std::string &entry) {
  std::lock_guard<std::mutex> lock(mutex);
  entries.push_back(entry);
}

std::vector<std::string> Journal::Entries() {
  std::lock_guard<std::mutex> lock(mutex);
  return entries;
}

// Compares whole entries: after a single "Register overwrite", Count("Register") is 0.
std::size_t Journal::Count(const std::string &entry) {
  std::lock_guard<std::mutex> lock(mutex);
  return std::count(entries.begin(), entries.end(), entry);
}

// The -1 for a missing entry is smaller than every position, so a test that compares two indexes
// to prove an order must also check that the earlier entry was found.
int Journal::IndexOf(const std::string &entry) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found = std::find(entries.begin(), entries.end(), entry);
  return found == entries.end() ? -1 : static_cast<int>(found - entries.begin());
}

void RecordingEventManager::AddSubscriber(const char *) {
  journal.Add("AddSubscriber");
}

void RecordingEventManager::AddSubscriber2(const char *, const char *subscriberLabel) {
  {
    // The inner block releases this mutex before the journal takes its own, so the two are not
    // held together here.
    std::lock_guard<std::mutex> lock(mutex);
    label = subscriberLabel;
  }
  journal.Add("AddSubscriber2");
}

void RecordingEventManager::DeleteSubscriber(const char *) {
  journal.Add("DeleteSubscriber");
}

void RecordingEventManager::SetCustomFilter(const char *, const Tarvo::EventManagerCustomFilter &) {
  journal.Add("SetCustomFilter");
}

// The failure is raised before the append, so a refused event leaves published unchanged. Neither
// outcome is journaled.
void RecordingEventManager::push_structured_event(const CosNotification::StructuredEvent &event) {
  if (failPushes)
    throw CORBA::TRANSIENT();
  std::lock_guard<std::mutex> lock(mutex);
  published.push_back(event);
}

std::vector<CosNotification::StructuredEvent> RecordingEventManager::Published() {
  std::lock_guard<std::mutex> lock(mutex);
  return published;
}

std::string RecordingEventManager::LastLabel() {
  std::lock_guard<std::mutex> lock(mutex);
  return label;
}

void JournaledRegistry::Register(const Tarvo::PayloadDescription &payload,
                                 CORBA::Boolean overwrite) {
  // Written before the call is passed on, so a registration that ends in an exception is journaled
  // too.
  journal.Add(overwrite ? "Register overwrite" : "Register");
  registry.Register(payload, overwrite);
}

void JournaledRegistry::Unregister(const char *ior) {
  journal.Add("Unregister");
  registry.Unregister(ior);
}

LogCapture::LogCapture(TarvoFramework::Logger &logger) {
  // The slot captures this. As the last member, the connection is destroyed before the lines and
  // the mutex that the slot uses.
  connection = logger.SubscribeReportSignal([this](TarvoFramework::Logger &,
                                                   TarvoFramework::Logger::LogType type,
                                                   const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.emplace_back(type, line);
  });
}

bool LogCapture::Contains(const std::string &text) {
  return Count(text) > 0;
}

std::size_t LogCapture::Count(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex);
  // Counts lines, not occurrences: a line that holds the text twice adds 1.
  return std::count_if(lines.begin(), lines.end(), [&](const auto &line) {
    return line.second.find(text) != std::string::npos;
  });
}

TarvoFramework::Logger::LogType LogCapture::LevelOf(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto &line : lines)
    if (line.second.find(text) != std::string::npos)
      return line.first;
  return TarvoFramework::Logger::LT_NONE;
}

void ProgramTest::SetUp() {
  NamingServiceTest::SetUp();
  logger = std::make_unique<TarvoFramework::StdOutLogger>("ProgramTest", 1,
                                                          TarvoFramework::Logger::LT_DEBUG);
  log = std::make_unique<LogCapture>(*logger);

  args = std::make_unique<Brinewright::Testing::ArgV>(naming->ServerOrbArgs());
  broker = std::make_unique<TarvoFramework::ObjectBroker>(true);
  // A fresh omniNames may listen a moment before its root context answers.
  const bool initialized = Brinewright::Testing::WaitUntil([&] {
    // Taken afresh for each attempt, so a retry starts from the full argument count. Only a CORBA
    // system exception leads to a retry; others leave SetUp.
    int argc = args->argc();
    char **argv = args->argv();
    try {
      broker->Initialize(argc, argv);
      return true;
    } catch (const CORBA::SystemException &) {
      return false;
    }
  });
  if (!initialized)
    throw std::runtime_error("ProgramTest: the naming service does not answer");

  eventManagerServant =
      std::make_unique<POA_Brinewright::Tarvo::IEventManagerProcess_tie<RecordingEventManager>>(
          eventManager);
  broker->AdvertizeInstance(eventManagerServant.get(), "EventManager", "");
  registryServant =
      std::make_unique<POA_Brinewright::Tarvo::IRegistrarProcess_tie<JournaledRegistry>>(registry);
  broker->AdvertizeInstance(registryServant.get(), "Registrar", "");
  // Listening needs its own thread so that the test body can go on. An exception that left the
  // thread function would terminate the process, hence the catch inside it.
  listener = std::thread([this] {
    try {
      broker->ListenForRequests();
    } catch (const TarvoFramework::IObjectBroker::ShutDown &) {
      // The test was over before the ORB ran.
    }
  });
  // Requests are served once the POA manager is active.
  PortableServer::POA_var rootPOA =
      broker->GetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
  PortableServer::POAManager_var manager = rootPOA->the_POAManager();
  if (!Brinewright::Testing::WaitUntil(
          [&] { return manager->get_state() == PortableServer::POAManager::ACTIVE; }))
    throw std::runtime_error("ProgramTest: the broker does not listen");

  // The world of these tests: no filter, the program on board 255 task 3.
  EventTransceiverSettings &transport = settings.GetEventTransceiverSettings();
  transport.eventServiceName = "EventManager";
  transport.eventServiceKind = "";
  transport.SetEventFilterEnabled(false);
  // This is a copy, unlike the transport reference above, so the changes take effect only through
  // SetRegistrarClientSettings below.
  RegistrarClientSettings registrarSettings = settings.GetRegistrarClientSettings();
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(255);
  description.SetTaskID(3);
  description.SetDescription("A program under test");
  description.SetReadableName("TestProgram");
  registrarSettings.SetPayloadDescription(description);
  settings.SetRegistrarClientSettings(registrarSettings);
  settings.SetServerName("TestProgram");
}

// The client needs the program and the program needs the client, so the program is built first and
// gets the client in Initialize. The server name and the client settings are read here, so later
// changes to them do not reach the advertisement or the client.
void ProgramTest::StartProgram() {
  program = std::make_unique<TestProgram>(*broker, settings, *logger);
  servant = std::make_unique<TestProgramServant>(*program);
  object = broker->AdvertizeInstance(servant.get(), settings.GetServerName().c_str(),
                                     settings.GetServerKind().c_str());
  client =
      boost::make_shared<RegistrarClient>(settings.GetRegistrarClientSettings(), *broker, *program);
  program->Initialize(object.in(), client);
}

void ProgramTest::StopBroker() {
  broker->Shutdown(true);
  // Not joinable when a test has already called StopBroker, or when SetUp failed before it started
  // the thread.
  if (listener.joinable())
    listener.join();
}

std::vector<CosNotification::StructuredEvent> ProgramTest::Published() {
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value: after the
  // time-out the test counts as failed but still gets the events received so far. StartProgram
  // must have run.
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] { return program->PendingEvents() == 0; },
                                              std::chrono::seconds(30)));
  return eventManager.Published();
}

Tarvo::ISensor_var ProgramTest::SensorReference() {
  return broker->GetNamedInstance<Tarvo::ISensor_var, Tarvo::ISensor>(
      settings.GetServerName().c_str(), settings.GetServerKind().c_str());
}

void ProgramTest::TearDown() {
  // Everything that holds references goes while the ORB still exists, and the
  // servants only after the broker has deactivated them.
  StopBroker();
  object = CORBA::Object::_nil();
  program.reset();
  client.reset();
  servant.reset();
  registryServant.reset();
  eventManagerServant.reset();
  broker.reset();
  // The capture goes before the logger it subscribed to, and both go after the broker, so lines
  // logged during the shutdown can still be captured.
  log.reset();
  logger.reset();
  NamingServiceTest::TearDown();
}

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
