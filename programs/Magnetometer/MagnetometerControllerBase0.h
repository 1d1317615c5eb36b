#pragma once

#include "MagnetometerControllerPersistentSettings.h"
#include "MagnetometerControllerSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/concurrency/TimeRange.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Magnetometer {

typedef Tidings::SensorControllerBaseCommandID MagnetometerCommandID;
typedef Tidings::SensorCommandBase<MagnetometerCommandID> MagnetometerCommandBase;
typedef boost::shared_ptr<MagnetometerCommandBase> MagnetometerCommandPtr;

// What the magnetometer's commands see of its controller.
class MagnetometerControllerBase0
    : public Tidings::SensorControllerBase<MagnetometerCommandBase, MagnetometerCommandID> {
public:
  // The stored records of one type within the range, as CSV text.
  virtual std::string GetData(const std::string &recordType,
                              const TarvoFramework::TimeRange &range) = 0;
  virtual const MagnetometerControllerSettings &GetSettings() const = 0;
  virtual MagnetometerControllerPersistentSettings &GetPersistentSettings() = 0;
  virtual bool GetAutoStart() const = 0;
  // Remembered across restarts of the program.
  virtual void SetAutoStart(bool value) = 0;
  // Starts the instrument when it is stopped.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Starts the instrument when needed and sets its clock; the text is the
  // command's reply, which is always empty.
  virtual std::string SyncClock() = 0;
  // Starts the instrument when needed and zeroes its pressure sensor.
  virtual void ZeroPressure() = 0;

protected:
  ~MagnetometerControllerBase0() = default;
};

// The body every magnetometer command derives from.
typedef Tidings::SensorConcreteCommand<MagnetometerControllerBase0, MagnetometerCommandBase,
                                       MagnetometerCommandID, Tidings::SensorControllerExceptions>
    MagnetometerConcreteCommand;

} // namespace Magnetometer
} // namespace Brinewright
