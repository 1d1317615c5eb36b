#pragma once

#include "TarvoFramework/BwtTarvoIdl.h"

#include "all.hh"

#include <mutex>
#include <vector>

namespace Brinewright {
namespace Support {

// The payload registry stand-in: a server body of IRegistrarProcess that keeps
// the registered descriptions in a list, refuses duplicates unless asked to
// overwrite them and answers a settable default board ID. It announces
// nothing; the real registry program replaces it once it exists.
class RegistrySim : public TarvoFramework::ICommandableBase {
public:
  // 255: no default configured.
  explicit RegistrySim(unsigned char defaultBoardID = 255) : defaultBoard(defaultBoardID) {}

  // IRegistrar. An entry collides with a new description when their IORs are
  // equal, their readable names are equal, or (when neither ID of the new one
  // is 255) their board and task IDs are equal. A collision raises
  // AlreadyRegistered without overwrite and removes the colliding entries with
  // it; the description is then appended as it is.
  void Register(const Tarvo::PayloadDescription &payload, CORBA::Boolean overwrite);
  // Removes the first entry with exactly this IOR; NotRegistered when none has it.
  void Unregister(const char *ior);
  Tarvo::BoardIDType defaultBoardID();
  // Every entry in registration order; the caller owns the copy.
  Tarvo::PayloadDescriptionList *payloadDescriptions();

  void SetDefaultBoardID(unsigned char id);

  // IPingable
  CORBA::Double Ping();
  // ICommandable: the stand-in knows no commands and raises BadParameter.
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

private:
  static bool Collides(const Tarvo::PayloadDescription &entry,
                       const Tarvo::PayloadDescription &payload);

  std::mutex mutex;
  unsigned char defaultBoard;
  std::vector<Tarvo::PayloadDescription> entries;
};

} // namespace Support
} // namespace Brinewright
