#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// One line of text, for instrument programs' text reports.
class StringEvent : public TelemetryEventBase {
public:
  static const std::string stringTag;

  using TelemetryEventBase::TelemetryEventBase;
  StringEvent(const StringEvent &other) = default;

  using TelemetryEventBase::Describe;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetString(const std::string &text);
  // Throws PropertyNotFound when absent.
  std::string GetString() const;
  bool HasString() const;
  void ClearString();
};

} // namespace Tidings
} // namespace Brinewright
