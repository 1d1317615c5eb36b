/*
 * An interface of pure virtual methods through which code can handle an event without knowing its
 * concrete class. Properties go in and out as EventPropertyValue objects under string names, and
 * the last two methods convert the whole event to and from its CORBA form. Each description can be
 * written to a stream or returned as a string.
 */
#pragma once

#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/EventSettings.h"
#include "Tidings/events/EventType.h"

#include <COS/CosNotification.hh>
#include <boost/shared_ptr.hpp>
#include <iosfwd>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// What every event of the system offers: its address, an optional sender IOR,
// named typed properties, and its structured-event form.
class IEventBase {
public:
  // Virtual, so that deleting an event through this interface runs the concrete class's
  // destructor.
  virtual ~IEventBase() = default;

  virtual boost::shared_ptr<EventPropertyValue> CreateValue() const = 0;
  virtual std::ostream &Describe(std::ostream &stream) const = 0;
  virtual std::string Describe() const = 0;
  virtual std::ostream &DescribeGeneric(std::ostream &stream) const = 0;
  virtual std::string DescribeGeneric() const = 0;
  // Lets a holder of the interface copy an event without knowing its class.
  virtual boost::shared_ptr<IEventBase> Duplicate() const = 0;
  virtual const std::string &GetEventName() const = 0;
  virtual void SetEventName(const std::string &name) = 0;
  virtual const EventSettings &GetEventSettings() const = 0;
  virtual void SetEventSettings(const EventSettings &settings) = 0;
  virtual const EventType &GetEventType() const = 0;
  virtual void SetEventType(const EventType &type) = 0;
  virtual bool ContainsSenderIOR() const = 0;
  // The sender is optional, so ask ContainsSenderIOR first.
  virtual const std::string &GetSenderIOR() const = 0;
  virtual void SetSenderIOR(const std::string &ior) = 0;
  virtual void ClearProperties() = 0;
  virtual void ClearProperty(const std::string &name) = 0;
  // With checkSupported set, a value of storage type UNSUPPORTED is an error.
  virtual bool ContainsProperty(const std::string &name, bool checkSupported = false) const = 0;
  // The reference returned here can be modified; a const event offers only the read-only overload
  // below.
  virtual EventPropertyValue &GetProperty(const std::string &name, bool checkSupported = false) = 0;
  virtual const EventPropertyValue &GetProperty(const std::string &name,
                                                bool checkSupported = false) const = 0;
  virtual boost::shared_ptr<std::vector<std::string>> GetPropertyNames() const = 0;
  virtual void SetProperty(const std::string &name, const EventPropertyValue &value) = 0;
  // The returned _var owns the structured event and frees it when destroyed, so pointers into it
  // must not outlive it.
  virtual CosNotification::StructuredEvent_var CreateStructuredEvent() const = 0;
  virtual void InitFromStructuredEvent(const CosNotification::StructuredEvent &event) = 0;
};

} // namespace Tidings
} // namespace Brinewright
