#include "RegistrySim.h"

#include <algorithm>
#include <cstring>
#include <sys/time.h>

namespace Brinewright {
namespace Support {

bool RegistrySim::Collides(const Tarvo::PayloadDescription &entry,
                           const Tarvo::PayloadDescription &payload) {
  if (std::strcmp(entry.ior.in(), payload.ior.in()) == 0 ||
      std::strcmp(entry.readableName.in(), payload.readableName.in()) == 0)
    return true;
  return payload.boardID != 255 && payload.taskID != 255 && entry.boardID == payload.boardID &&
         entry.taskID == payload.taskID;
}

void RegistrySim::Register(const Tarvo::PayloadDescription &payload, CORBA::Boolean overwrite) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto colliding = [&](const Tarvo::PayloadDescription &entry) {
    return Collides(entry, payload);
  };
  if (std::any_of(entries.begin(), entries.end(), colliding)) {
    if (!overwrite)
      TarvoFramework::ThrowCORBAException<Tarvo::AlreadyRegistered>("");
    entries.erase(std::remove_if(entries.begin(), entries.end(), colliding), entries.end());
  }
  entries.push_back(payload);
}

void RegistrySim::Unregister(const char *ior) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const Tarvo::PayloadDescription &entry) {
        return std::strcmp(entry.ior.in(), ior) == 0;
      });
  if (found == entries.end())
    TarvoFramework::ThrowCORBAException<Tarvo::NotRegistered>("");
  entries.erase(found);
}

Tarvo::BoardIDType RegistrySim::defaultBoardID() {
  std::lock_guard<std::mutex> lock(mutex);
  return defaultBoard;
}

void RegistrySim::SetDefaultBoardID(unsigned char id) {
  std::lock_guard<std::mutex> lock(mutex);
  defaultBoard = id;
}

Tarvo::PayloadDescriptionList *RegistrySim::payloadDescriptions() {
  std::lock_guard<std::mutex> lock(mutex);
  Tarvo::PayloadDescriptionList_var list = new Tarvo::PayloadDescriptionList();
  list->length(static_cast<CORBA::ULong>(entries.size()));
  for (CORBA::ULong i = 0; i < entries.size(); ++i)
    list[i] = entries[i];
  return list._retn();
}

CORBA::Double RegistrySim::Ping() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

void RegistrySim::SendCommand(const CORBA::Any &, const char *, const char *, CORBA::Any_OUT_arg) {
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(
      "command", "The registry stand-in has no commands");
}

} // namespace Support
} // namespace Brinewright
