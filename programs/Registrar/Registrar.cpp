/*
 * Answers the registry's CORBA operations by working on a PayloadRegistry, logging each request
 * and turning the registry's own exceptions into the IDL ones. A successful change calls back into
 * Announce, which sends a registration event through the transceiver. Operations that touch the
 * registry's entries hold the logger's lock, so that lock guards the registry as well as the log.
 * Initialize has to run before the first change, or its announcement has no event manager to go
 * to.
 */
#include "Registrar.h"

#include "Tidings/events/EventType.h"
#include "Tidings/events/PayloadRegistrationEvent.h"

#include "TarvoFramework/logging/CaughtException.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <sstream>

using namespace Brinewright;
using TarvoFramework::Logger;
using TarvoFramework::PayloadDescription;
using Tidings::PayloadRegistry;

// The callback uses the settings and the transceiver, so the registry must stay the last member
// declared: it is then built after them and destroyed before them.
Registrar::Registrar(TarvoFramework::IObjectBroker &broker, const RegistrarSettings &settings,
                     Logger &logger)
    : broker(broker), logger(logger), settings(settings),
      transceiverSettings(settings.GetEventTransceiverSettings()),
      transceiver(transceiverSettings, broker, logger),
      registry([this](PayloadRegistry::Change change, const PayloadDescription &entry) {
        // Here this-> selects the member copy; the plain name would mean the constructor's
        // parameter, which is not captured and may be gone when the callback runs.
        Announce(change == PayloadRegistry::Change::Added
                     ? this->settings.GetDeviceAddedEventName()
                     : this->settings.GetDeviceRemovedEventName(),
                 entry);
      }) {
  // None of its kinds is kept at a stop: its announcements tell entries that the next start,
  // which begins with none, does not hold.
}

void Registrar::Initialize() {
  transceiver.Initialize();
}

void Registrar::Log(Logger::LogType type, const std::string &text) {
  logger.Write(type, text.c_str());
}

void Registrar::Register(const Tarvo::PayloadDescription &description, CORBA::Boolean overwrite) {
  // Converted before the lock is taken, so that copying the request does not hold up other
  // callers.
  const PayloadDescription entry(description);
  // The logger's lock keeps the change, its announcements and its log lines together.
  std::unique_lock<Logger> guard(logger);
  const std::string line = "Register payload={ " + PayloadRegistry::EntryText(entry) +
                           " } overwrite=" + (overwrite ? "1" : "0");
  try {
    const std::size_t replaced = registry.Register(entry, overwrite);
    // Success gives a single line, for example "... overwrite=1 replacing 1 entries: 3 entries".
    // It is written with the lock held, so Logger must let the holder of its lock write.
    Log(Logger::LT_INFO,
        line + (replaced ? " replacing " + std::to_string(replaced) + " entries" : "") + ": " +
            std::to_string(registry.Entries().size()) + " entries");
  } catch (const PayloadRegistry::AlreadyRegistered &e) {
    // The request is logged before the error, so the log shows what was refused.
    Log(Logger::LT_INFO, line);
    Log(Logger::LT_ERROR, e.what());
    throw Tarvo::AlreadyRegistered("");
  }
}

// The ior must not be null, as it is appended to a string at once. An unknown ior changes nothing
// and reaches the caller as NotRegistered.
void Registrar::Unregister(const char *ior) {
  const std::string line = std::string("Unregister ior=") + ior;
  std::unique_lock<Logger> guard(logger);
  try {
    registry.Unregister(ior);
    Log(Logger::LT_INFO, line + ": " + std::to_string(registry.Entries().size()) + " entries");
  } catch (const PayloadRegistry::NotRegistered &) {
    Log(Logger::LT_INFO, line);
    Log(Logger::LT_ERROR, " -- not found!");
    throw Tarvo::NotRegistered("");
  }
}

Tarvo::BoardIDType Registrar::defaultBoardID() {
  char text[8];
  std::unique_lock<Logger> guard(logger);
  // Two hexadecimal digits at least: an ID of 10 is logged as 0x0A.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(settings.GetDefaultBoardID()));
  Log(Logger::LT_INFO, std::string("defaultBoardID = 0x") + text);
  return settings.GetDefaultBoardID();
}

Tarvo::PayloadDescriptionList *Registrar::payloadDescriptions() {
  std::unique_lock<Logger> guard(logger);
  const std::vector<PayloadDescription> entries = registry.Entries();
  // The _var owns the list while it is filled, so an exception on the way frees it. At the end
  // _retn gives up that ownership and the caller must release the list.
  Tarvo::PayloadDescriptionList_var list = new Tarvo::PayloadDescriptionList;
  list->length(static_cast<CORBA::ULong>(entries.size()));
  for (CORBA::ULong i = 0; i < entries.size(); ++i)
    entries[i].FillEntity(list[i]);
  Log(Logger::LT_INFO, "payloadDescriptions = " + std::to_string(entries.size()) + " entries");
  return list._retn();
}

// Returns the time in seconds since the epoch, with microseconds as the fraction. If the clock
// cannot be read the answer is 0, and only the log gives the reason.
CORBA::Double Registrar::Ping() {
  timeval now{};
  std::ostringstream line;
  double seconds = 0;
  if (gettimeofday(&now, nullptr) == 0) {
    seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
  } else {
    // Saved first, because the stream output that follows may change errno.
    const int error = errno;
    line << "(gettimeofday returned error #" << error << " '" << std::strerror(error) << "') ";
  }
  std::unique_lock<Logger> guard(logger);
  // The stream's default of six digits would lose the seconds. Fifteen leave five decimals at
  // present: 1700000000.123456 is logged as 1700000000.12346.
  line << "Ping = " << std::setprecision(15) << seconds;
  Log(Logger::LT_INFO, line.str());
  return seconds;
}

void Registrar::SendCommand(const CORBA::Any &command, const char *requester,
                            const char *transactionID, CORBA::Any_OUT_arg result) {
  // The extracted text still belongs to the Any, so it must not be freed and is valid only as long
  // as the command is.
  const char *text = nullptr;
  if (!(command >>= text)) {
    Log(Logger::LT_ERROR, "Incoming command type is not a string");
    throw Tarvo::BadParameter("command", "Incoming command type is not a string");
  }
  // The sizeof of these arrays includes the closing zero, hence the "- 1" at each append.
  static constexpr char head[] = "Registrar::SendCommand command='";
  static constexpr char byRequester[] = "' requester='";
  static constexpr char withTransaction[] = "' transactionID='";
  static constexpr char returning[] = " returning result='";
  const std::size_t textLength = std::strlen(text);
  const std::size_t requesterLength = std::strlen(requester);
  const std::size_t transactionLength = std::strlen(transactionID);
  std::string line;
  // The line in one allocation; the reply is the dump within it.
  line.reserve(sizeof head + textLength + sizeof byRequester + requesterLength +
               sizeof withTransaction + transactionLength + sizeof returning +
               registry.DumpSizeHint() + 2);
  line.append(head, sizeof head - 1);
  line.append(text, textLength);
  line.append(byRequester, sizeof byRequester - 1);
  line.append(requester, requesterLength);
  line.append(withTransaction, sizeof withTransaction - 1);
  line.append(transactionID, transactionLength);
  line += '\'';
  if (!PayloadRegistry::IsDumpCommand(text)) {
    Log(Logger::LT_INFO, line);
    Log(Logger::LT_ERROR, std::string("Unknown command '") + text + "'");
    // The caller hears what the log says, as the drivers tell an unknown verb.
    throw Tarvo::BadParameter("command", (std::string("Unrecognized command '") + text +
                                          "': the Registrar takes only DUMP")
                                             .c_str());
  }
  std::unique_lock<Logger> guard(logger);
  line.append(returning, sizeof returning - 1);
  // Kept as an offset because appending the dump may move the buffer. With command DUMP, requester
  // "ui" and transaction "7" it is 32 + 4 + 13 + 2 + 17 + 1 + 1 + 19 = 89.
  const std::size_t dumpStart = line.size();
  registry.AppendDump(line);
  line += '\'';
  Log(Logger::LT_INFO, line);
  line.pop_back(); // what is left from dumpStart on is the reply
  // The caller takes ownership of the Any. Inserting a const char pointer copies the text, so the
  // reply outlives the local line.
  result = new CORBA::Any;
  *result <<= line.c_str() + dumpStart;
}

// Runs inside the registry's change callback, so nothing may escape: an exception would make a
// completed Register or Unregister look failed to its caller.
void Registrar::Announce(const std::string &eventName, const PayloadDescription &entry) {
  try {
    FireRegistrationEvent(eventName, entry);
  } catch (...) {
    // At the registry's own stop its event link is shut or its event manager gone: no failure,
    // and told once.
    if (broker.IsStopping()) {
      // The exchange returns the old value, so only the first failure during the stop sees false
      // and logs; later ones stay silent.
      if (!stopAnnounceTold.exchange(true))
        Log(Logger::LT_INFO, "Changes of the registry are no longer announced at the stop (" +
                                 TarvoFramework::DescribeCaughtException() + ")");
      return;
    }
    // The list is the truth: the change stands and the caller is answered as for any other.
    Log(Logger::LT_ERROR, "Announcing " + eventName + " of { " + PayloadRegistry::EntryText(entry) +
                              " } failed: " + TarvoFramework::DescribeCaughtException() +
                              "; the registry keeps the change");
  }
}

// Lets failures of building or sending the event through to its caller; Announce is the wrapper
// that contains them.
void Registrar::FireRegistrationEvent(const std::string &eventName,
                                      const PayloadDescription &entry) {
  Tidings::PayloadRegistrationEvent event(
      eventName, Tidings::EventType(settings.GetCommonEventType(), settings.GetCommonEventDomain()),
      broker);
  event.SetBoardID(entry.GetBoardID());
  event.SetDescription(entry.GetDescription());
  event.SetDescriptiveJSON(entry.GetDescriptiveJSON());
  event.SetReadableName(entry.GetReadableName());
  // The ior travels as the sender only; the "PyldReg-IOR" property stays unset.
  event.SetSenderIOR(entry.GetIOR());
  event.SetTaskID(entry.GetTaskID());
  transceiver.TransmitEvent(event);
}
