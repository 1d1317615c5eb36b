#pragma once

#include "Tidings/events/EventBase.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// A request to make the communication channel of a protocol revision active,
// or the cancellation of such a request.
class ChannelRequestEvent : public EventBase {
public:
  static const std::string protocolRevisionTag;
  static const std::string requestTypeTag;

  using EventBase::EventBase;
  ChannelRequestEvent(const ChannelRequestEvent &other) = default;

  using EventBase::Describe;
  // The base description, then " Channel 0x2" and " Active Request" or
  // " Cancel Request" (nothing for another request type).
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetProtocolRevision(unsigned char revision);
  // Throws PropertyNotFound when absent.
  unsigned char GetProtocolRevision() const;
  // Request type 1.
  void SetActiveRequest();
  // Request type 0.
  void SetCancelRequest();
  // Both false for any other stored request type; PropertyNotFound when none.
  bool IsActiveRequest() const;
  bool IsCancelRequest() const;
  // Whether any event holds the cancel request type, whatever class read it (one read back
  // without this class's factory is a plain event); false when it holds none or another.
  static bool HoldsCancelRequest(const IEventBase &event);
};

} // namespace Tidings
} // namespace Brinewright
