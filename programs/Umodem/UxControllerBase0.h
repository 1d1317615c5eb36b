#pragma once

#include "UmodemLib/Umodem.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"
#include "Tidings/server/SensorControllerTrace.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemProg {

// "<type> '<text>'", how the program's messages name a caught exception.
inline std::string Described(const std::exception &e) {
  return Tidings::SensorControllerTypeName(typeid(e)) + " '" + e.what() + "'";
}

typedef Tidings::SensorControllerBaseCommandID UxCommandID;
typedef Tidings::SensorCommandBase<UxCommandID> UxCommandBase;
typedef boost::shared_ptr<UxCommandBase> UxCommandPtr;

// The micro-modem controller as its commands see it.
class UxControllerBase0 : public Tidings::SensorControllerBase<UxCommandBase, UxCommandID> {
public:
  // Switches the power on first.
  virtual std::string GetModemParam(const std::string &name) = 0;
  // The driver; empty while the power is off.
  virtual boost::shared_ptr<UmodemLib::Umodem> GetUmodem() = 0;
  virtual void SetModemParam(const std::string &name, const std::string &value) = 0;
  virtual void SetPower(bool on) = 0;
  virtual void StartCycling(const std::vector<std::string> &arguments) = 0;
  virtual void StopCycling() = 0;
  virtual void StartProtocol(unsigned srcID, unsigned destID) = 0;
  virtual void StopProtocol() = 0;
  virtual bool GetProtocolState() = 0;
  virtual void SendProtocolPacket(const TarvoFramework::ByteArray &data, unsigned transactionNum,
                                  unsigned maxTries, unsigned rateID) = 0;

protected:
  ~UxControllerBase0() = default;
};

typedef Tidings::SensorConcreteCommand<UxControllerBase0, UxCommandBase, UxCommandID,
                                       Tidings::SensorControllerExceptions>
    UxConcreteCommand;

} // namespace UmodemProg
} // namespace Brinewright
