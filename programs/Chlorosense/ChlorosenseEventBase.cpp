/*
 * Converts between plain C++ values and the EventPropertyValue objects stored under an event's
 * tags. A setter builds a property from the object broker, fills it with one type and hands it to
 * SetProperty; the getter for that type looks the tag up and reads the value back. A tag must
 * therefore be read as the type it was written with.
 */
#include "ChlorosenseEventBase.h"

#include "Tidings/events/EventPropertyValue.h"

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

// ContainsProperty comes first, so an unset tag never reaches GetStringProperty: the label Serial
// then prints " Serial=missing".
void ChlorosenseEventBase::DescribeString(std::ostream &stream, const char *label,
                                          const std::string &tag) const {
  stream << " " << label << "=";
  if (ContainsProperty(tag))
    stream << GetStringProperty(tag);
  else
    stream << "missing";
}

} // namespace Tidings
} // namespace Brinewright
