#include "ChlorosenseEventBase.h"

#include "Tidings/events/EventPropertyValue.h"

#include <iomanip>

namespace Brinewright {
namespace Tidings {

void ChlorosenseEventBase::SetStringProperty(const std::string &tag, const std::string &value) {
  EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

void ChlorosenseEventBase::SetDoubleProperty(const std::string &tag, double value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloat(value);
  SetProperty(tag, property);
}

void ChlorosenseEventBase::SetListProperty(const std::string &tag,
                                           const std::vector<double> &values) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloatVector(values);
  SetProperty(tag, property);
}

std::string ChlorosenseEventBase::GetStringProperty(const std::string &tag) const {
  return GetProperty(tag).GetString();
}

double ChlorosenseEventBase::GetDoubleProperty(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloat();
}

boost::shared_ptr<std::vector<double>>
ChlorosenseEventBase::GetListProperty(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloatVector();
}

void ChlorosenseEventBase::DescribeString(std::ostream &stream, const char *label,
                                          const std::string &tag) const {
  stream << " " << label << "=";
  if (ContainsProperty(tag))
    stream << GetStringProperty(tag);
  else
    stream << "missing";
}

void ChlorosenseEventBase::DescribeDouble(std::ostream &stream, const char *label,
                                          const std::string &tag, int digits) const {
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  const std::streamsize previous = stream.precision(digits);
  stream << GetDoubleProperty(tag);
  stream.precision(previous);
}

void ChlorosenseEventBase::DescribeList(std::ostream &stream, const char *label,
                                        const std::string &tag) const {
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  const boost::shared_ptr<std::vector<double>> values = GetListProperty(tag);
  if (!values->empty()) {
    const std::streamsize previous = stream.precision(10);
    stream << "{";
    for (std::size_t i = 0; i < values->size(); ++i)
      stream << (i ? "," : "") << (*values)[i];
    stream.precision(previous);
  }
  stream << "}";
}

} // namespace Tidings
} // namespace Brinewright
