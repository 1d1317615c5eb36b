#pragma once

// The text of a CORBA exception lies below the broker, for the logging of caught exceptions;
// the IDL glue still brings it to its users.
#include "TarvoFramework/values/DecodeCORBAException.h"

#include "all.hh"

#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Servants turn their own exceptions into the IDL user exceptions of the contract.
template <class T> [[noreturn]] void ThrowCORBAException(const std::string &message) {
  throw T(message.c_str());
}
template <class T> [[noreturn]] void ThrowCORBAException() {
  throw T();
}

template <class T>
[[noreturn]] void ThrowCORBAException2(const std::string &first, const std::string &second) {
  throw T(first.c_str(), second.c_str());
}
template <class T> [[noreturn]] void ThrowCORBAException2(const std::string &first) {
  throw T(first.c_str(), "");
}
template <class T> [[noreturn]] void ThrowCORBAException2() {
  throw T();
}

void SCWHandleException(const char *name, Brinewright::Tarvo::SendCommandWorkaroundData &info,
                        const char *param1, const char *param2);

// Base of every commandable servant: answers SendCommandWorkaround for all of them
// on top of their SendCommand.
class ICommandableBase {
public:
  virtual ~ICommandableBase();
  virtual void SendCommand(const CORBA::Any &command, const char *requester,
                           const char *transactionID, CORBA::Any_OUT_arg result) = 0;
  virtual void SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                                     const char *transactionID, CORBA::Any_OUT_arg result,
                                     Brinewright::Tarvo::SendCommandWorkaroundData_out info);
};

// One command to an object reference, whatever its interface type.
class ICommandableInvokerBase {
public:
  virtual ~ICommandableInvokerBase();
  virtual void operator()(const CORBA::Any &command, const char *requester,
                          const char *transactionID, CORBA::Any_OUT_arg result);
  virtual void Invoke(const CORBA::Any &command, const char *requester, const char *transactionID,
                      CORBA::Any_OUT_arg result,
                      Brinewright::Tarvo::SendCommandWorkaroundData_out info) = 0;
};

template <class VarT> class ICommandableInvoker : public ICommandableInvokerBase {
public:
  explicit ICommandableInvoker(VarT &target) : target_(target) {}
  void Invoke(const CORBA::Any &command, const char *requester, const char *transactionID,
              CORBA::Any_OUT_arg result,
              Brinewright::Tarvo::SendCommandWorkaroundData_out /*info*/) override {
    target_->SendCommand(command, requester, transactionID, result);
  }

private:
  VarT &target_;
};

// Where the object listens: the host and port of each of its IIOP profiles, none when they
// cannot be read.
std::vector<std::pair<std::string, unsigned short>> IiopEndpoints(CORBA::Object_ptr object);

// Shuts down (without closing: the ORB still owns them) this process's TCP connections to
// where the object listens, or to the endpoints given, so that a call waiting on one ends at
// once. Returns how many.
std::size_t CutConnectionsTo(CORBA::Object_ptr object);
std::size_t CutConnectionsTo(const std::vector<std::pair<std::string, unsigned short>> &endpoints);

// Runs a remote call, and once more when it fails with COMM_FAILURE: the first call made on a
// connection that was cut (as a stop during the start-up cuts them) fails so, and the ORB then
// opens a new one. For the stop's own calls, which must reach a peer that still answers.
template <class Call> auto OnceMoreAfterCommFailure(Call &&call) -> decltype(call()) {
  try {
    return call();
  } catch (const CORBA::COMM_FAILURE &) {
    return call();
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
