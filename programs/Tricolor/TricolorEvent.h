#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <string>

namespace Brinewright {
namespace Tricolor {

// The fluorometer's one event class, under two names: a header event with the
// instrument's configuration text, and a data event with one sample (its
// instrument date and time, three channels, pressure, temperature, and the
// five numbers packed into 14 bytes for the board link).
class TricolorEvent : public Tidings::TelemetryEventBase {
public:
  static const std::string HeaderTag;
  static const std::string DateTag;
  static const std::string TimeTag;
  static const std::string DataC1Tag;
  static const std::string DataC2Tag;
  static const std::string DataC3Tag;
  static const std::string PressureTag;
  static const std::string TemperatureTag;
  static const std::string CompressedDataTag;

  explicit TricolorEvent(TarvoFramework::IObjectBroker &broker);
  TricolorEvent(const Tidings::EventSettings &settings, TarvoFramework::IObjectBroker &broker);

  using Tidings::TelemetryEventBase::Describe;
  // The telemetry description, then each present property in table order.
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<Tidings::IEventBase> Duplicate() const override;

  void SetHeader(const std::string &value);
  void SetDate(const std::string &value);
  void SetTime(const std::string &value);
  void SetDataC1(double value);
  void SetDataC2(double value);
  void SetDataC3(double value);
  void SetPressure(double value);
  void SetTemperature(double value);
  // Packs the five values (see Pack) into the CompressedData property.
  void SetCompressedData(double c1, double c2, double c3, double pressure, double temperature);

  std::string GetHeader() const;
  std::string GetDate() const;
  std::string GetTime() const;
  double GetDataC1() const;
  double GetDataC2() const;
  double GetDataC3() const;
  double GetPressure() const;
  double GetTemperature() const;
  boost::shared_ptr<TarvoFramework::ByteArray> GetCompressedData() const;

  bool HasHeader() const;
  bool HasCompressedData() const;

  // 14 bytes, least significant first: for channels 1 to 3 and the pressure
  // the low 16 bits of the whole part and a byte of hundredths, then the low
  // 16 bits of the temperature in hundredths.
  static TarvoFramework::ByteArray Pack(double c1, double c2, double c3, double pressure,
                                        double temperature);

private:
  void SetText(const std::string &tag, const std::string &value);
  void SetNumber(const std::string &tag, double value);
  std::string GetText(const std::string &tag) const;
  double GetNumber(const std::string &tag) const;
};

} // namespace Tricolor
} // namespace Brinewright
