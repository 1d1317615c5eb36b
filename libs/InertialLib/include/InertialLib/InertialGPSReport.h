#pragma once

#include "InertialLib/Inertial3DMGXXRecords.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <string>

namespace Brinewright {
namespace Inertial3DXGXXLib {

// A GPS report that stands on its own, with a signal of its own; the library neither fills
// nor fires it.
class InertialGPSReport : private boost::noncopyable {
public:
  using GPSReportSignal = boost::signals2::signal<void(InertialGPSReport &)>;

  boost::shared_ptr<Inertial3DMGXXProtocol::GPSUTCTime> time;
  boost::shared_ptr<Inertial3DMGXXProtocol::GPSLLHPosition> position;
  boost::shared_ptr<Inertial3DMGXXProtocol::GPSNEDVelocity> velocity;

  static std::string GetHeadings();
  // The CSV row as the message layer's GPS report gives it, or
  // "time={ ... } position={ ... } velocity={ ... }" with "nil" for a missing record.
  std::string ToString(bool csv) const;
  TarvoFramework::SignalConnection SubscribeGPSReport(const GPSReportSignal::slot_type &slot);

private:
  GPSReportSignal gpsReportSignal;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
