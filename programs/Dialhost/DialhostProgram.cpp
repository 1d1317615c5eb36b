#include "DialhostProgram.h"

#include "Tidings/server/LoggedPing.h"

#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/GPSSampleEvent.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

using namespace Brinewright;
using TarvoFramework::Logger;
using Tidings::EventTransceiver;
using Tidings::IEventBase;

namespace {

const char *const callNowCommand = "CALLNOW";

std::string BoardAddressDirectory(unsigned short address) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", address);
  return text;
}

} // namespace

DialhostProgram::DialhostProgram(TarvoFramework::IObjectBroker &broker,
                                 DialhostProgramSettings &settings,
                                 boost::shared_ptr<Logger> logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, *logger), broker(broker),
      processLogger(logger), settings(settings), waitingForGPS(settings.GetWaitForValidGPS()) {}

DialhostProgram::~DialhostProgram() {
  gpsConnection.reset();
  newFileConnection.reset();
  boost::shared_ptr<DialhostLib::SCPExecutor> running;
  {
    Guard guard(mutex);
    running.swap(executor);
  }
  running.reset(); // waits for the call-in thread
}

void DialhostProgram::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked(*processLogger)->Write(type, text.c_str());
}

void DialhostProgram::Initialize(CORBA::Object_ptr self) {
  const Tidings::EventSettings &gps = settings.GPSEventSettings();
  if (gps.Empty() && waitingForGPS) {
    Log(Logger::LT_INFO, "GPS settings are empty, so the class factory is not being registered "
                         "and the event is not being trapped");
  } else {
    RegisterEventClassFactory(
        gps.GetType(), boost::make_shared<TEventClassFactory<Tidings::GPSSampleEvent>>(), false);
    gpsConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(gps.GetName()),
        [this](EventTransceiver &transceiver, const IEventBase &event) {
          GPSSampleHandler(transceiver, event);
        });
  }

  const Tidings::EventSettings &newFile = settings.NewFileAvailableEventSettings();
  if (!newFile.Empty() && !settings.NewFileStorageRoot().empty()) {
    RegisterEventClassFactory(
        newFile.GetType(), boost::make_shared<TEventClassFactory<Tidings::DataSetEvent>>(), false);
    newFileConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(newFile.GetName()),
        [this](EventTransceiver &transceiver, const IEventBase &event) {
          NewFileAvailableHandler(transceiver, event);
        });
  } else {
    Log(Logger::LT_INFO, "New File Available settings are empty or the storage root is empty, so "
                         "the class factory is not being registered and the event is not being "
                         "trapped");
  }

  EventTransceiver::Initialize(self);

  Guard guard(mutex);
  if (!waitingForGPS) {
    Log(Logger::LT_INFO, "Not configured to wait for GPS, so SCP Executor starts immediately");
    StartExecutor();
  }
}

void DialhostProgram::StartExecutor() {
  auto created = boost::make_shared<DialhostLib::SCPExecutor>(settings.GetSCPExecutorSettings(),
                                                              processLogger);
  created->Initialize();
  executor = created;
}

bool DialhostProgram::IsWaitingForGPS() {
  Guard guard(mutex);
  return waitingForGPS;
}

CORBA::Double DialhostProgram::Ping() {
  return Tidings::LoggedPing(*processLogger, "DialhostProgram::Ping: ");
}

void DialhostProgram::CallNow() {
  Guard guard(mutex);
  if (waitingForGPS) {
    Log(Logger::LT_INFO, "Call postponed until GPS is available");
  } else if (executor) {
    executor->QueueConnect();
    Log(Logger::LT_INFO, "Call-in has been scheduled");
  } else {
    Log(Logger::LT_ERROR, "Cannot schedule call-in since SCP executor is missing (NotReady)");
    TarvoFramework::ThrowCORBAException<Tarvo::NotReady>("SCP executor is missing!");
  }
}

void DialhostProgram::SendCommand(const CORBA::Any &command, const char *, const char *,
                                  CORBA::Any_OUT_arg result) {
  try {
    const char *text = nullptr;
    if (!(command >>= text)) {
      std::ostringstream description;
      description << "Unsupported property type " << Tidings::EventPropertyValue(command, broker);
      Log(Logger::LT_ERROR, description.str());
      TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", description.str());
    }
    if (!boost::iequals(text, callNowCommand)) {
      const std::string message = std::string("Unknown command '") + text + "'";
      Log(Logger::LT_ERROR, message);
      TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", message);
    }
    CallNow();
  } catch (const std::exception &e) {
    const std::string message =
        "Caught " + ClassName(typeid(e)) + " '" + e.what() + "' while processing SendCommand";
    Log(Logger::LT_ERROR, message);
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", message);
  }
  CORBA::Any_var value = new CORBA::Any();
  value <<= "OK";
  result = value._retn();
}

void DialhostProgram::GPSSampleHandler(EventTransceiver &, const IEventBase &event) {
  Guard guard(mutex);
  if (!waitingForGPS)
    return;
  const auto &sample = UpcastEventRef<Tidings::GPSSampleEvent>(
      event, settings.GPSEventSettings().GetType(), "DialhostProgram::GPSSampleHandler");
  if (!sample.HasTime() || !sample.HasGPS())
    return;
  waitingForGPS = false;
  Log(Logger::LT_INFO,
      "GPSSampleHandler received valid GPS location and time, starting SCP Executor");
  StartExecutor();
}

void DialhostProgram::NewFileAvailableHandler(EventTransceiver &, const IEventBase &event) {
  const auto &dataSet = UpcastEventRef<Tidings::DataSetEvent>(
      event, settings.NewFileAvailableEventSettings().GetType(),
      "DialhostProgram::NewFileAvailableHandler");
  namespace fs = std::filesystem;
  const std::string &root = settings.NewFileStorageRoot();
  if (!fs::is_directory(root)) {
    Log(Logger::LT_WARNING, "Storage root directory '" + root +
                                "' does not exist, new file available event not handled");
    return;
  }
  const std::string directory =
      (fs::path(root) / BoardAddressDirectory(dataSet.GetGeneratorAddress())).string();
  if (!fs::is_directory(directory))
    fs::create_directory(directory);
  const std::string fileName = settings.UseOriginalFilename()
                                   ? dataSet.GetOriginalFileName(directory)
                                   : dataSet.SuggestSaveFileName(directory, true, 0);
  Log(Logger::LT_INFO, "Storing incoming event data as " + fileName);
  // Removes the sender's content file only when the event hands it over.
  dataSet.SaveContentToFile(fileName, true);
}
