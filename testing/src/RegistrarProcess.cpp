/*
 * Starts the Registrar program on a config file written for the test, and waits until it answers a
 * DUMP command with an empty listing. The file is written while the base class's arguments are
 * evaluated, so it is on disk before ServingProcess launches the child.
 */
#include "TarvoTesting/RegistrarProcess.h"
#include "TarvoTesting/EventManagerFixture.h"

#include "RegistrarSettings.h"

#include <filesystem>

namespace Brinewright::Testing {

namespace {

// Returns the caller's own string, so that writing the config fits inside the base initializer.
const std::string &WithSettings(const std::string &dir) {
  std::filesystem::create_directories(dir);
  RegistrarSettings settings;
  Tidings::EventTransceiverSettings events = settings.GetEventTransceiverSettings();
  events.eventServiceName = EventManagerProcess::Name();
  events.eventServiceKind = EventManagerProcess::Kind();
  settings.SetEventTransceiverSettings(events);
  settings.Save(dir + "/Registrar-config.xml");
  return dir;
}

} // namespace

RegistrarProcess::RegistrarProcess(const NamingService &naming, const std::string &dir)
    : ServingProcess(
          "RegistrarProcess: the Registrar", naming, WithSettings(dir), {BuiltProgram("Registrar")},
          "Registrar.log", Name(), Kind(),
          [](CORBA::Object_ptr object) { return Dump(object).rfind("0 items", 0) == 0; }) {}

// A nil object or a CORBA exception gives "", which lacks the "0 items" prefix, so the wait goes
// on.
std::string RegistrarProcess::Dump(CORBA::Object_ptr registry) {
  try {
    Tarvo::IRegistrarProcess_var process = Tarvo::IRegistrarProcess::_narrow(registry);
    if (CORBA::is_nil(process.in()))
      return "";
    CORBA::Any command;
    command <<= "DUMP";
    CORBA::Any_var result;
    process->SendCommand(command, "", "", result.out());
    const char *text = nullptr;
    return (result.in() >>= text) ? text : "";
  } catch (const CORBA::Exception &) {
    return "";
  }
}

} // namespace Brinewright::Testing
