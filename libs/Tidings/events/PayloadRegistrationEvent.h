#pragma once

#include "Tidings/events/EventBase.h"

#include "TarvoFramework/values/PayloadDescription.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Tidings {

// A change of the payload registry: one payload description. The registry
// program carries the registered program's IOR as the event's sender IOR.
class PayloadRegistrationEvent : public EventBase {
public:
  static const std::string boardIDTag;
  static const std::string taskIDTag;
  static const std::string descriptionTag;
  static const std::string descriptiveJSONTag;
  static const std::string iorTag;
  static const std::string readableNameTag;

  using EventBase::EventBase;
  PayloadRegistrationEvent(const PayloadRegistrationEvent &other) = default;

  using EventBase::Describe;
  // The base description, then " boardID=0x01 taskID=0x02 ior='...'
  // description='...' descriptiveJSON='...' readableName='...'", a long JSON
  // text shortened to its first and last 20 characters.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetBoardID(unsigned char id);
  void SetTaskID(unsigned char id);
  void SetDescription(const std::string &text);
  void SetDescriptiveJSON(const std::string &text);
  void SetIOR(const std::string &text);
  void SetReadableName(const std::string &text);
  // Absent items read as 255 and empty texts; none of the getters throws for them.
  unsigned char GetBoardID() const;
  unsigned char GetTaskID() const;
  std::string GetDescription() const;
  std::string GetDescriptiveJSON() const;
  std::string GetIOR() const;
  std::string GetReadableName() const;

  // Stores all six items; std::invalid_argument for an empty pointer.
  void Set(const boost::shared_ptr<TarvoFramework::PayloadDescription> &description);
  // A new description filled as the getters read the items.
  boost::shared_ptr<TarvoFramework::PayloadDescription> Get() const;

private:
  void SetText(const std::string &tag, const std::string &text);
  std::string GetText(const std::string &tag) const;
  void SetID(const std::string &tag, unsigned char id);
  unsigned char GetID(const std::string &tag) const;
};

} // namespace Tidings
} // namespace Brinewright
