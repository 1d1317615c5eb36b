#pragma once

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include <boost/shared_ptr.hpp>

namespace Brinewright {
namespace Shorecomm {

typedef Tidings::SensorControllerBaseCommandID SLCommandID;
typedef Tidings::SensorCommandBase<SLCommandID> SLCommandBase;
typedef boost::shared_ptr<SLCommandBase> SLCommandPtr;

// What the shore-link commands see of the controller.
class SLControllerBase0 : public Tidings::SensorControllerBase<SLCommandBase, SLCommandID> {
public:
  // Creates and initialises the channels; returns once they run.
  virtual void Activate() = 0;
  // Starts the deactivation and returns.
  virtual void Deactivate() = 0;
  virtual void Synch() = 0;
  // Keeps the modem on and the window open for the given time (cut to the
  // configured maximum).
  virtual void StayConnected(unsigned long seconds) = 0;

protected:
  ~SLControllerBase0() = default;
};

typedef Tidings::SensorConcreteCommand<SLControllerBase0, SLCommandBase, SLCommandID,
                                       Tidings::SensorControllerExceptions>
    SLConcreteCommand;

} // namespace Shorecomm
} // namespace Brinewright
