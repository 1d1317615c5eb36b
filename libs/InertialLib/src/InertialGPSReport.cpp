/*
 * Formats a GPS report as text or CSV, leaving headings and CSV rows to
 * Inertial3DMGXXCustomMessages::GPSReport so that the columns agree, and connects subscribers to
 * the report signal.
 */
#include "InertialLib/InertialGPSReport.h"

#include "InertialLib/Inertial3DMGXXCustomMessages.h"

namespace Brinewright {
namespace Inertial3DXGXXLib {

namespace {

// A null record prints as "nil", so a report without a position reads "position=nil" between its
// other two parts.
template <class Record> std::string Braced(const boost::shared_ptr<Record> &member) {
  return member ? "{ " + member->ToString(false) + " }" : "nil";
}

} // namespace

std::string InertialGPSReport::GetHeadings() {
  return Inertial3DMGXXCustomMessages::GPSReport::GetHeadings();
}

std::string InertialGPSReport::ToString(bool csv) const {
  if (csv) {
    Inertial3DMGXXCustomMessages::GPSReport report;
    report.time = time;
    report.position = position;
    report.velocity = velocity;
    return report.ToString(true);
  }
  return "time=" + Braced(time) + " position=" + Braced(position) + " velocity=" + Braced(velocity);
}

TarvoFramework::SignalConnection
InertialGPSReport::SubscribeGPSReport(const GPSReportSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(gpsReportSignal, slot);
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
