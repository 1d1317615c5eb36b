#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// What the fluorometer's two events share: typed property access and the
// pieces of their descriptions.
class ChlorosenseEventBase : public TelemetryEventBase {
public:
  using TelemetryEventBase::TelemetryEventBase;

protected:
  void SetStringProperty(const std::string &tag, const std::string &value);
  void SetDoubleProperty(const std::string &tag, double value);
  void SetListProperty(const std::string &tag, const std::vector<double> &values);
  std::string GetStringProperty(const std::string &tag) const;
  double GetDoubleProperty(const std::string &tag) const;
  boost::shared_ptr<std::vector<double>> GetListProperty(const std::string &tag) const;

  // " <label>=<value>", or "missing"; numbers and lists are described by the event base's
  // DescribeDouble and DescribeVector.
  void DescribeString(std::ostream &stream, const char *label, const std::string &tag) const;
};

} // namespace Tidings
} // namespace Brinewright
