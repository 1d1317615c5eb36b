/*
 * Carries the modem's range reading as an event whose values live in named properties rather than
 * in data members of this class. SetFromCommandOutput takes the whole text, while the static
 * parsers work on one line each and need no event or broker. A link test is spread over start,
 * acquisition, header and end lines, so its parsers share one ATX_DATA through a SamplePtr.
 */
#pragma once

#include "Tidings/events/TelemetryEventBase.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace Brinewright {
namespace Hydrolink {

#pragma pack(push, 1)
// One link-test sample: the statistics of one test transmission at one baud rate. Its image
// in an event property is these 25 bytes, 16-bit fields little-endian.
struct ATX_DATA {
  int16_t baud;
  int16_t acqSNR; // × 10
  int16_t acqMPD; // × 10
  int16_t acqSPD; // × 10
  int8_t hdrCRC;  // 1 when the header CRC passed
  int16_t hdrSNR; // × 10
  int16_t hdrCCERR;
  int16_t dataMOD;
  int16_t dataERR;
  int16_t dataSNR; // × 10
  int16_t dataAGC;
  int16_t dataSPD;   // × 10
  int16_t dataCCERR; // -1 when the end line carries none
};
#pragma pack(pop)
// Twelve 16-bit fields and one 8-bit field make 12 × 2 + 1 = 25. Without the packing, a pad byte
// after hdrCRC would make the record 26 bytes and shift the fields behind it.
static_assert(sizeof(ATX_DATA) == 25, "ATX_DATA is a packed 25-byte record");

// The acoustic range to the remote modem and up to ten link-test samples, filled from the
// output of the range reading.
class HydrolinkRangeTelemetryEvent : public Tidings::TelemetryEventBase {
public:
  // The digit in a name is the sample's index, 0 to 9, and must match its position in atxLookup.
  static const std::string ATXSample0_tag, ATXSample1_tag, ATXSample2_tag, ATXSample3_tag,
      ATXSample4_tag, ATXSample5_tag, ATXSample6_tag, ATXSample7_tag, ATXSample8_tag,
      ATXSample9_tag;
  static const std::string ATXSample0Present_tag, ATXSample1Present_tag, ATXSample2Present_tag,
      ATXSample3Present_tag, ATXSample4Present_tag, ATXSample5Present_tag, ATXSample6Present_tag,
      ATXSample7Present_tag, ATXSample8Present_tag, ATXSample9Present_tag;
  static const std::string ATXNumSamples_tag;
  static const std::string ATRSample_tag;
  static const std::string ATRSamplePresent_tag;
  // For each index, the sample and present property names.
  static const std::pair<const std::string *, const std::string *> atxLookup[10];

  using SamplePtr = std::shared_ptr<ATX_DATA>;

  explicit HydrolinkRangeTelemetryEvent(TarvoFramework::IObjectBroker &broker);
  HydrolinkRangeTelemetryEvent(const Tidings::EventSettings &settings,
                               TarvoFramework::IObjectBroker &broker);
  HydrolinkRangeTelemetryEvent(const std::string &eventName, const Tidings::EventType &eventType,
                               TarvoFramework::IObjectBroker &broker);
  HydrolinkRangeTelemetryEvent(const std::string &eventName, const Tidings::EventType &eventType,
                               const std::string &senderIOR, TarvoFramework::IObjectBroker &broker);

  using Tidings::TelemetryEventBase::Describe;
  // An override hides the base class's other overloads of the same name; the using declaration
  // keeps them callable.
  std::ostream &Describe(std::ostream &stream) const override;
  // Smart pointers are not covariant, so the return type has to be exactly the base class's.
  boost::shared_ptr<Tidings::IEventBase> Duplicate() const override;

  void SetDefaultFields();
  void ClearRange();
  // Tenths of a metre: 1234 here is the same range as 123.4 in SetRangeF.
  void SetRangeX10(int32_t tenths);
  void SetRangeF(double metres);
  int32_t GetRangeX10() const;
  double GetRangeF() const;
  bool HaveRange() const;
  unsigned GetATXSampleCount() const;
  bool HaveATXSample(unsigned index) const;
  void SetATXSample(unsigned index, const ATX_DATA &sample);
  void GetATXSample(unsigned index, ATX_DATA &sample) const;
  void ClearATXSample(unsigned index);
  void GetATXSampleBuffer(TarvoFramework::ByteArray &bytes) const;
  void SetFromCommandOutput(const std::string &text);

  // Takes the pointer by non-const reference, so it can supply a new sample; the later parsers can
  // only fill in the sample they are handed.
  static bool ParseATXStart(const std::string &line, SamplePtr &sample);
  static bool ParseATXAcquisition(const std::string &line, const SamplePtr &sample);
  static bool ParseATXHeader(const std::string &line, const SamplePtr &sample);
  static bool ParseATXEnd(const std::string &line, const SamplePtr &sample);
  static bool ParseATR(const std::string &line, double &metres);

  static bool Extract(const std::string &line, std::size_t start, const std::string &key,
                      std::string &value);
  // The type of value selects the overload. A scale of 10 suits the × 10 fields: 12.3 is kept as
  // 123, and 16 bits reach 3276.7.
  static bool Extract(const std::string &line, std::size_t start, const std::string &key,
                      int16_t &value, int16_t scale);
  static bool Extract(const std::string &line, std::size_t start, const std::string &key,
                      int8_t &value, int16_t scale);

private:
  void SetBoolean(const std::string &tag, bool value);
  void SetUInt8(const std::string &tag, unsigned char value);
  void SetImage(const std::string &tag, const ATX_DATA &sample);
};

} // namespace Hydrolink
} // namespace Brinewright
