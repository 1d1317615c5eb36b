/*
 * Serves the registrar's calls from an in-process PayloadRegistry and translates at the border:
 * incoming descriptions become the framework's type, the registry's exceptions become CORBA
 * exceptions, and the entries are copied into a CORBA sequence. The default board ID is kept
 * beside the registry in an atomic, so reading and setting it needs no lock.
 */
#include "RegistrySim.h"

#include <sys/time.h>

namespace Brinewright {
namespace Support {

using Tidings::PayloadRegistry;

RegistrySim::RegistrySim(unsigned char defaultBoardID)
    : defaultBoard(defaultBoardID),
      registry([](PayloadRegistry::Change, const TarvoFramework::PayloadDescription &) {}) {}

void RegistrySim::Register(const Tarvo::PayloadDescription &payload, CORBA::Boolean overwrite) {
  try {
    registry.Register(TarvoFramework::PayloadDescription(payload), overwrite);
  } catch (const PayloadRegistry::AlreadyRegistered &) {
    TarvoFramework::ThrowCORBAException<Tarvo::AlreadyRegistered>("");
  }
}

void RegistrySim::Unregister(const char *ior) {
  try {
    registry.Unregister(ior);
  } catch (const PayloadRegistry::NotRegistered &) {
    TarvoFramework::ThrowCORBAException<Tarvo::NotRegistered>("");
  }
}

Tarvo::BoardIDType RegistrySim::defaultBoardID() {
  return defaultBoard;
}

void RegistrySim::SetDefaultBoardID(unsigned char id) {
  defaultBoard = id;
}

Tarvo::PayloadDescriptionList *RegistrySim::payloadDescriptions() {
  const std::vector<TarvoFramework::PayloadDescription> entries = registry.Entries();
  // The _var owns the sequence while it is filled, so an exception from FillEntity still frees it;
  // _retn then hands that ownership to the caller.
  Tarvo::PayloadDescriptionList_var list = new Tarvo::PayloadDescriptionList();
  list->length(static_cast<CORBA::ULong>(entries.size()));
  for (CORBA::ULong i = 0; i < entries.size(); ++i)
    entries[i].FillEntity(list[i]);
  return list._retn();
}

CORBA::Double RegistrySim::Ping() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    return 0.0;
  // Seconds with a microsecond fraction: 1000 s and 250000 us give 1000.25.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

void RegistrySim::SendCommand(const CORBA::Any &, const char *, const char *, CORBA::Any_OUT_arg) {
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(
      "command", "The registry stand-in has no commands");
}

} // namespace Support
} // namespace Brinewright
