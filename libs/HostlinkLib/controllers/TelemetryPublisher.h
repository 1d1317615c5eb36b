#pragma once

#include "HostlinkLib/controllers/TelemetryFieldList.h"

#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <string>

namespace Brinewright::Hostlink {

// A payload program whose telemetry the board link forwards: board ID (high byte of the
// board address) and task ID.
class TelemetryPublisherKey : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  TelemetryPublisherKey() = default;
  TelemetryPublisherKey(std::uint8_t boardID, std::uint8_t taskID)
      : boardID(boardID), taskID(taskID) {}
  explicit TelemetryPublisherKey(std::uint16_t boardAddress) { SetBoardAddress(boardAddress); }
  TelemetryPublisherKey(const TelemetryPublisherKey &) = default;
  TelemetryPublisherKey &operator=(const TelemetryPublisherKey &) = default;
  virtual ~TelemetryPublisherKey() = default;

  std::uint8_t GetBoardID() const { return boardID; }
  std::uint8_t GetTaskID() const { return taskID; }
  void SetBoardID(std::uint8_t id) { boardID = id; }
  void SetTaskID(std::uint8_t id) { taskID = id; }
  std::uint16_t GetBoardAddress() const {
    return static_cast<std::uint16_t>(boardID * 256 + taskID);
  }
  void SetBoardAddress(std::uint16_t address) {
    boardID = static_cast<std::uint8_t>(address >> 8);
    taskID = static_cast<std::uint8_t>(address & 0xFF);
  }

  static int Compare(const TelemetryPublisherKey &a, const TelemetryPublisherKey &b);
  bool operator==(const TelemetryPublisherKey &other) const { return Compare(*this, other) == 0; }
  bool operator<(const TelemetryPublisherKey &other) const { return Compare(*this, other) < 0; }
  bool operator>(const TelemetryPublisherKey &other) const { return Compare(*this, other) > 0; }

  // The attributes "boardID" and "taskID" of the node itself.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

private:
  std::uint8_t boardID = 0;
  std::uint8_t taskID = 0;
};

// "0x2099": the board address in four upper-case hexadecimal digits.
std::ostream &operator<<(std::ostream &stream, const TelemetryPublisherKey &key);

// How the reports of one format code are formed and where they go.
class TelemetryReportParameters : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  // maxRetainTime: never published by time.
  static constexpr std::int32_t noRetainLimit = -1;

  TelemetryReportParameters() = default;
  TelemetryReportParameters(std::uint16_t maxSamples, std::int32_t maxRetainTime,
                            std::uint16_t targetAddress)
      : maxSamples(maxSamples), maxRetainTime(maxRetainTime), targetAddress(targetAddress) {}
  TelemetryReportParameters(std::uint16_t maxSamples, std::int32_t maxRetainTime,
                            std::uint16_t targetAddress, const TelemetryFieldList &reportHeader,
                            const TelemetryFieldList &sampleHeader)
      : maxSamples(maxSamples), maxRetainTime(maxRetainTime), targetAddress(targetAddress),
        reportHeaderFormat(reportHeader), sampleHeaderFormat(sampleHeader) {}
  TelemetryReportParameters(const TelemetryReportParameters &) = default;
  TelemetryReportParameters &operator=(const TelemetryReportParameters &) = default;
  virtual ~TelemetryReportParameters() = default;

  std::uint16_t GetMaxSamples() const { return maxSamples; }
  void SetMaxSamples(std::uint16_t value) { maxSamples = value; }
  std::int32_t GetMaxRetainTime() const { return maxRetainTime; }
  void SetMaxRetainTime(std::int32_t seconds) { maxRetainTime = seconds; }
  std::uint16_t GetTargetAddress() const { return targetAddress; }
  void SetTargetAddress(std::uint16_t address) { targetAddress = address; }
  const TelemetryFieldList &GetReportHeaderFormat() const { return reportHeaderFormat; }
  TelemetryFieldList &GetReportHeaderFormat() { return reportHeaderFormat; }
  void SetReportHeaderFormat(const TelemetryFieldList &list) { reportHeaderFormat = list; }
  const TelemetryFieldList &GetSampleHeaderFormat() const { return sampleHeaderFormat; }
  TelemetryFieldList &GetSampleHeaderFormat() { return sampleHeaderFormat; }
  void SetSampleHeaderFormat(const TelemetryFieldList &list) { sampleHeaderFormat = list; }

  static int Compare(const TelemetryReportParameters &a, const TelemetryReportParameters &b);
  bool operator==(const TelemetryReportParameters &o) const { return Compare(*this, o) == 0; }
  bool operator<(const TelemetryReportParameters &o) const { return Compare(*this, o) < 0; }
  bool operator>(const TelemetryReportParameters &o) const { return Compare(*this, o) > 0; }

  // Attributes maxSamples, maxRetainTime (optional, -1 when absent, below -1 refused) and
  // targetAddress (optional, 0 when absent); children reportHeaderFormat and
  // sampleHeaderFormat.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

private:
  std::uint16_t maxSamples = 1;
  std::int32_t maxRetainTime = noRetainLimit;
  std::uint16_t targetAddress = 0;
  TelemetryFieldList reportHeaderFormat;
  TelemetryFieldList sampleHeaderFormat;
};

std::ostream &operator<<(std::ostream &stream, const TelemetryReportParameters &parameters);

// One payload program's telemetry: which of its events are telemetry under which format code,
// and how the reports of each code are formed.
//
// A report-parameters entry may hold no parameters (nil in the file): it is kept so that the
// file saves back as it was read, and is otherwise treated as absent.
class TelemetryPublisher : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  using ParametersPtr = boost::shared_ptr<TelemetryReportParameters>;
  using EventCodes = std::map<std::string, std::uint8_t>;
  using ParametersTable = std::map<std::uint8_t, ParametersPtr>;

  static constexpr std::uint8_t maxFormatCode = 15;

  TelemetryPublisher() = default;
  TelemetryPublisher(const TelemetryPublisherKey &key, std::uint32_t payloadType)
      : key(key), payloadType(payloadType) {}
  // Shares the report parameters with the source (the configuration copies rely on it).
  TelemetryPublisher(const TelemetryPublisher &) = default;
  TelemetryPublisher &operator=(const TelemetryPublisher &) = default;
  virtual ~TelemetryPublisher() = default;

  std::uint32_t GetPayloadType() const { return payloadType; }
  void SetPayloadType(std::uint32_t value) { payloadType = value; }
  TelemetryPublisherKey GetPublisherKey() const { return key; }
  void SetPublisherKey(const TelemetryPublisherKey &value) { key = value; }

  // std::invalid_argument for a code above 15.
  void SetFormatCodeAndEvent(std::uint8_t code, const std::string &eventName);
  // std::invalid_argument when the name has no code.
  std::uint8_t GetFormatCodeForEvent(const std::string &eventName) const;
  bool HaveFormatCodeForEvent(const std::string &eventName) const;
  const EventCodes &GetEventCodes() const { return eventNameToFormatCode; }

  // Stores a copy.
  void SetReportParameters(std::uint8_t code, const TelemetryReportParameters &parameters);
  // std::invalid_argument when the code has none.
  TelemetryReportParameters &GetReportParameters(std::uint8_t code);
  const TelemetryReportParameters &GetReportParameters(std::uint8_t code) const;
  bool HaveReportParameters(std::uint8_t code) const;
  const ParametersTable &GetReportParametersTable() const { return reportParams; }
  // Replaces the list with the codes that have parameters, ascending.
  void GetFormatCodes(std::list<std::uint8_t> &codes) const;

  static int Compare(const TelemetryPublisher &a, const TelemetryPublisher &b);
  bool operator==(const TelemetryPublisher &other) const { return Compare(*this, other) == 0; }
  bool operator<(const TelemetryPublisher &other) const { return Compare(*this, other) < 0; }
  bool operator>(const TelemetryPublisher &other) const { return Compare(*this, other) > 0; }

  std::ostream &Describe(std::ostream &stream) const;

  // Children key, payloadType, eventNameToFormatCode and reportParams, each required.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

private:
  const ParametersPtr *FindParameters(std::uint8_t code) const;

  TelemetryPublisherKey key;
  std::uint32_t payloadType = 0;
  EventCodes eventNameToFormatCode;
  ParametersTable reportParams;
};

std::ostream &operator<<(std::ostream &stream, const TelemetryPublisher &publisher);

} // namespace Brinewright::Hostlink
