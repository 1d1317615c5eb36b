#pragma once

#include "CtdprobeControllerPersistSettings.h"
#include "CtdprobeControllerSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Ctdprobe {

class CtdprobeSensor;

typedef Tidings::SensorControllerBaseCommandID CtdprobeCommandID;
typedef Tidings::SensorCommandBase<CtdprobeCommandID> CtdprobeCommandBase;
typedef boost::shared_ptr<CtdprobeCommandBase> CtdprobeCommandPtr;

// What the CTD commands see of their controller.
class CtdprobeControllerBase0
    : public Tidings::SensorControllerBase<CtdprobeCommandBase, CtdprobeCommandID> {
public:
  // Announces the run-time state's block size and sample period.
  virtual void ConfigureBlockReporting() = 0;
  // The sensor object; with turnOn, communication is established when needed.
  virtual boost::shared_ptr<CtdprobeSensor> GetSensorPtr(bool turnOn) = 0;
  // As GetSensorPtr with turnOn, but an establishment ends within the bound that lets a
  // waiting caller hear the command's answer.
  virtual boost::shared_ptr<CtdprobeSensor> GetSensorPtrForCaller() = 0;
  // Why communication is not established, naming the line (the instrument was switched off
  // again); empty while it is.
  virtual std::string CommunicationFailure() = 0;
  virtual CtdprobeControllerPersistSettings &GetPersistSettings() = 0;
  virtual const CtdprobeControllerSettings &GetSettings() const = 0;
  virtual std::string GetStatus() = 0;
  virtual bool IsOxygenInstalled() const = 0;
  // Saves the run-time state; failures are passed on.
  virtual void SavePersistentSettings() = 0;
  virtual void SetPower(bool on) = 0;
  // Stops any running duty cycle and starts a new one.
  virtual void StartSampling() = 0;
  virtual void StopSampling() = 0;

protected:
  ~CtdprobeControllerBase0() = default;
};

// The body every CTD command derives from.
typedef Tidings::SensorConcreteCommand<CtdprobeControllerBase0, CtdprobeCommandBase,
                                       CtdprobeCommandID, Tidings::SensorControllerExceptions>
    CtdprobeConcreteCommand;

} // namespace Ctdprobe
} // namespace Brinewright
