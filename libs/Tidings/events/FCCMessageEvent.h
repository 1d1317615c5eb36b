#pragma once

#include "Tidings/events/EventBase.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// One level-2 message between the command-and-control board and the programs
// that talk to shore: its bytes and, optionally, 16-bit source and destination
// addresses (what an absent address means is the consumer's decision).
class FCCMessageEvent : public EventBase {
public:
  static const std::string sourceTag;
  static const std::string destinationTag;
  static const std::string messageTag;

  using EventBase::EventBase;
  FCCMessageEvent(const FCCMessageEvent &other) = default;

  using EventBase::Describe;
  // The base description, then " Source=0x102, Destination=0x10a, 5 bytes"
  // ("Default Source, " and "Default Destination, " for absent addresses).
  std::ostream &Describe(std::ostream &stream) const override;
  using EventBase::DescribeGeneric;
  // The generic description with the message shown by its length only: a message may
  // carry a key, a pass phrase or a channel ID, which no log may hold.
  std::ostream &DescribeGeneric(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetSource(unsigned short address);
  void SetDestination(unsigned short address);
  void SetMessage(const std::vector<unsigned char> &bytes);
  bool HasSource() const;
  bool HasDestination() const;
  // Getters throw PropertyNotFound when absent.
  unsigned short GetSource() const;
  unsigned short GetDestination() const;
  // A fresh copy of the bytes.
  boost::shared_ptr<std::vector<unsigned char>> GetMessage() const;
};

} // namespace Tidings
} // namespace Brinewright
