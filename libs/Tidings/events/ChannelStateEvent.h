#pragma once

#include "Tidings/events/EventBase.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// The state of the communication channel of one protocol revision: on or off
// and, optionally, its signal strength.
class ChannelStateEvent : public EventBase {
public:
  static const std::string channelStateTag;
  static const std::string signalStrengthTag;
  static const std::string protocolRevisionTag;

  using EventBase::EventBase;
  ChannelStateEvent(const ChannelStateEvent &other) = default;

  using EventBase::Describe;
  // The base description, then " Channel 0x2 is ON", and " (4)" and a line end
  // when a signal strength is present.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetProtocolRevision(unsigned char revision);
  void SetChannelState(bool on);
  void SetSignalStrength(unsigned char strength);
  bool HasSignalStrength() const;
  // Getters throw PropertyNotFound when absent.
  unsigned char GetProtocolRevision() const;
  bool GetChannelState() const;
  unsigned char GetSignalStrength() const;
};

} // namespace Tidings
} // namespace Brinewright
