#pragma once

#include "SwellfixControllerPersistSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Swellfix {

typedef Tidings::SensorControllerBaseCommandID SwellfixCommandID;
typedef Tidings::SensorCommandBase<SwellfixCommandID> SwellfixCommandBase;
typedef boost::shared_ptr<SwellfixCommandBase> SwellfixCommandPtr;

// What the GPS wave program's commands see of its controller.
class SwellfixControllerBase0
    : public Tidings::SensorControllerBase<SwellfixCommandBase, SwellfixCommandID> {
public:
  virtual SwellfixControllerPersistSettings &GetPersistSettings() = 0;
  // Remembered across restarts; acts at the next start of the program.
  virtual void SetAutoStart(bool value) = 0;
  virtual void SetOutputFile(const std::string &fileName) = 0;
  // Runs the power verb.
  virtual void SetPowerImmediate(bool on) = 0;
  // -1 takes the remembered input type; any other is remembered.
  virtual void Start(int inputType) = 0;
  virtual void Stop() = 0;
  // Minutes, limited to 20..120 and remembered.
  virtual void SetPeriod(int minutes) = 0;
  virtual int GetPeriod() = 0;

protected:
  ~SwellfixControllerBase0() = default;
};

// The body every GPS wave command derives from.
typedef Tidings::SensorConcreteCommand<SwellfixControllerBase0, SwellfixCommandBase,
                                       SwellfixCommandID, Tidings::SensorControllerExceptions>
    SwellfixConcreteCommand;

} // namespace Swellfix
} // namespace Brinewright
