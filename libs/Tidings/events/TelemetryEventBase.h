#pragma once

#include "Tidings/events/EventBase.h"

#include <sys/time.h>

namespace Brinewright {
namespace Tidings {

// Base of every event that reports something measured or observed: adds the
// generator address, generation time and generation location, all held as
// ordinary properties so that they travel in the variable header. A new event
// carries the time it was made.
class TelemetryEventBase : public EventBase {
public:
  static const std::string T_BoardIDTag;
  static const std::string T_TaskIDTag;
  static const std::string T_GenerationTimeTagSec;
  static const std::string T_GenerationTimeTagMicroSec;
  static const std::string T_LatitudeTag;
  static const std::string T_LongitudeTag;

  explicit TelemetryEventBase(TarvoFramework::IObjectBroker &broker);
  TelemetryEventBase(const EventSettings &settings, TarvoFramework::IObjectBroker &broker);
  TelemetryEventBase(const std::string &eventName, const EventType &eventType,
                     TarvoFramework::IObjectBroker &broker);
  TelemetryEventBase(const std::string &eventName, const EventType &eventType,
                     const std::string &senderIOR, TarvoFramework::IObjectBroker &broker);
  // Copies the other event as it is; takes no new generation time.
  TelemetryEventBase(const TelemetryEventBase &other) = default;

  using EventBase::Describe;
  // The base description, then " <from 0xBBTT YYYY/MM/DD hh:mm:ss.mmm UTC (lat,lon)>",
  // each mark only when present.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // Board ID in the high byte, task ID in the low byte.
  void SetGeneratorAddress(unsigned char boardID, unsigned char taskID);
  void SetGeneratorAddress(unsigned short address);
  void GetGeneratorAddress(unsigned char &boardID, unsigned char &taskID) const;
  unsigned short GetGeneratorAddress() const;
  bool HasGeneratorAddress() const;
  void ClearGeneratorAddress();

  void SetGenerationTime(const timeval &time);
  timeval GetGenerationTime() const;
  bool HasGenerationTime() const;
  void ClearGenerationTime();

  // In degrees, or packed (ten-thousandths of a minute of arc).
  void SetGenerationLocation(double latitude, double longitude);
  void GetGenerationLocation(double &latitude, double &longitude) const;
  void SetGenerationLocation(int latitude, int longitude);
  void GetGenerationLocation(int &latitude, int &longitude) const;
  bool HasGenerationLocation() const;
  void ClearGenerationLocation();

  // The packed position: one degree is 600000, rounded half up to the
  // ten-thousandth of a minute.
  static int ConvertDoublePosToInt(double degrees);
  static double ConvertIntPosToDouble(int packed);

protected:
  // Stores the current time as the generation time; silent when the clock fails.
  void Init();
};

} // namespace Tidings
} // namespace Brinewright
