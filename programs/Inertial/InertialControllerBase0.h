#pragma once

#include "InertialControllerPersistSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Inertial {

typedef Tidings::SensorControllerBaseCommandID InertialCommandID;
typedef Tidings::SensorCommandBase<InertialCommandID> InertialCommandBase;
typedef boost::shared_ptr<InertialCommandBase> InertialCommandPtr;

// What the inertial program's commands see of its controller.
class InertialControllerBase0
    : public Tidings::SensorControllerBase<InertialCommandBase, InertialCommandID> {
public:
  virtual InertialControllerPersistSettings &GetPersistSettings() = 0;
  // Remembered across restarts; acts at the next start of the program.
  virtual void SetAutoStart(bool value) = 0;
  // Takes the file as the output file now and remembers it.
  virtual void SetOutputFile(const std::string &fileName) = 0;
  // Runs the power verb; never throws.
  virtual void SetPowerImmediate(bool on) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;

protected:
  ~InertialControllerBase0() = default;
};

// The body every inertial command derives from.
typedef Tidings::SensorConcreteCommand<InertialControllerBase0, InertialCommandBase,
                                       InertialCommandID, Tidings::SensorControllerExceptions>
    InertialConcreteCommand;

} // namespace Inertial
} // namespace Brinewright
