#pragma once

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "Tidings/registry/PayloadRegistry.h"

#include "all.hh"

#include <atomic>

namespace Brinewright {
namespace Support {

// The payload registry stand-in: a server body of IRegistrarProcess over the
// registry's own list and collision rules, answering a settable default board
// ID. It announces nothing and logs nothing.
class RegistrySim : public TarvoFramework::ICommandableBase {
public:
  // 255: no default configured.
  explicit RegistrySim(unsigned char defaultBoardID = 255);

  // IRegistrar, with the registry's rules: a colliding description raises
  // AlreadyRegistered without overwrite and replaces the colliding entries with it.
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
  std::atomic<unsigned char> defaultBoard;
  Tidings::PayloadRegistry registry;
};

} // namespace Support
} // namespace Brinewright
