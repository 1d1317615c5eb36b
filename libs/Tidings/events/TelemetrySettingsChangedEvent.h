#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tidings {

// Asks the board link's telemetry to change how it buffers one publisher's
// samples: the format code, what to do with the samples already buffered, and
// optionally new maximum-samples and maximum-retain-time report parameters.
class TelemetrySettingsChangedEvent : public TelemetryEventBase {
public:
  static const std::string formatCodeTag;
  static const std::string pendingMessageTreatmentTag;
  static const std::string maxSamplesTag;
  static const std::string maxRetainTimeTag;

  // Holds any 32-bit value, as received events may carry others.
  enum PendingMessageTreatment : std::uint32_t { PMT_RETAIN = 0, PMT_PUBLISH = 1, PMT_CLEAR = 2 };

  using TelemetryEventBase::TelemetryEventBase;
  // Copies the source exactly, a missing generation time included.
  TelemetrySettingsChangedEvent(const TelemetrySettingsChangedEvent &other) = default;

  using TelemetryEventBase::Describe;
  // The telemetry description, then " format-code=3 PMT_CLEAR", and
  // " max-samples=N" and " max-retain-time=N" when present.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // 0 when absent.
  virtual unsigned char GetFormatCode() const;
  virtual void SetFormatCode(unsigned char code);
  // PMT_PUBLISH when absent.
  virtual PendingMessageTreatment GetPendingMessageTreatment() const;
  virtual void SetPendingMessageTreatment(PendingMessageTreatment treatment);
  virtual void ClearMaxSamples();
  // Throws PropertyNotFound when absent.
  virtual unsigned short GetMaxSamples() const;
  virtual bool HaveMaxSamples() const;
  virtual void SetMaxSamples(unsigned short samples);
  virtual void ClearMaxRetainTime();
  // A signed value held as its unsigned bit pattern (-1 travels as 4294967295);
  // throws PropertyNotFound when absent.
  virtual int GetMaxRetainTime() const;
  virtual bool HaveMaxRetainTime() const;
  virtual void SetMaxRetainTime(long retainTime);

  // "PMT_RETAIN", "PMT_PUBLISH", "PMT_CLEAR", or the number followed by "?".
  static std::string ToString(const PendingMessageTreatment &treatment);
  // The three names in any letter case; std::invalid_argument otherwise.
  static void FromString(const std::string &text, PendingMessageTreatment &treatment);
};

} // namespace Tidings
} // namespace Brinewright
