#pragma once

#include "HostlinkLib/controllers/TelemetryFieldList.h"
#include "HostlinkLib/controllers/TelemetryPublisher.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include "Tidings/TidingsFwd.h"
#include "Tidings/server/LastPosition.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Brinewright::Hostlink {

// The identity of one report: its publisher and format code.
class TelemetryReportKey {
public:
  TelemetryReportKey() = default;
  TelemetryReportKey(std::uint16_t boardAddress, std::uint8_t formatCode)
      : publisherKey(boardAddress), formatCode(formatCode) {}
  TelemetryReportKey(std::uint8_t boardID, std::uint8_t taskID, std::uint8_t formatCode)
      : publisherKey(boardID, taskID), formatCode(formatCode) {}

  const TelemetryPublisherKey &GetPublisherKey() const { return publisherKey; }
  void SetPublisherKey(const TelemetryPublisherKey &key) { publisherKey = key; }
  std::uint8_t GetFormatCode() const { return formatCode; }
  void SetFormatCode(std::uint8_t code) { formatCode = code; }

  static int Compare(const TelemetryReportKey &a, const TelemetryReportKey &b);
  bool operator==(const TelemetryReportKey &other) const { return Compare(*this, other) == 0; }
  bool operator<(const TelemetryReportKey &other) const { return Compare(*this, other) < 0; }
  bool operator>(const TelemetryReportKey &other) const { return Compare(*this, other) > 0; }

private:
  TelemetryPublisherKey publisherKey;
  std::uint8_t formatCode = 0;
};

// "publisherKey={ 0x1203 } formatCode=0x05".
std::ostream &operator<<(std::ostream &stream, const TelemetryReportKey &key);

// One report being filled: the header packed from the newest sample and the samples.
class TelemetryReport {
public:
  void SetHeader(const TarvoFramework::ByteArray &header);
  // An empty sample only refreshes the update time.
  void AddSample(const TarvoFramework::ByteArray &sample);
  // Whole seconds since the last update; 0 without samples.
  long GetDwellTime() const;
  // Seconds of up-time at the last update.
  double GetLastUpdate() const { return lastUpdate; }
  // Keeps the update time.
  void Clear();

  const TarvoFramework::ByteArray &GetHeader() const { return header; }
  std::uint16_t GetNumSamples() const { return numSamples; }
  const TarvoFramework::ByteArray &GetSamples() const { return samples; }
  // The header followed by the samples.
  boost::shared_ptr<TarvoFramework::ByteArray> GetFormattedMessage() const;

private:
  TarvoFramework::ByteArray header;
  std::uint16_t numSamples = 0;
  TarvoFramework::ByteArray samples;
  double lastUpdate = 0;
};

// Turns the payload programs' telemetry events into packed reports: each event of a
// configured publisher and event name becomes one sample; the samples of one publisher and
// format code collect in one report, which is published (the report-complete signal fires)
// when it holds its maximum number of samples, when it has waited longer than its retain
// time, or when a settings-change event asks for it.
//
// Locks: the report lock guards the reports and the report parameters; the publication lock
// serialises the report-complete signal. Always report lock first; the saved position's own
// lock comes last. The event path lets go of the report lock before it publishes.
class TelemetryBuffer {
public:
  // The telemetry configuration: the publishers by key and the field library, in the file
  // "Hostlink-telemetry-config.xml".
  //
  // A publishers entry may hold no publisher (nil in the file): it is kept so that the file
  // saves back as it was read, and is otherwise treated as absent (never moved by
  // UpdateBoardID, never found by the buffer).
  class Config : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
  public:
    using PublisherPtr = boost::shared_ptr<TelemetryPublisher>;
    using Publishers = std::map<TelemetryPublisherKey, PublisherPtr>;

    // The broker and registry client must outlive the configuration. Builds the default
    // configuration (what an empty file receives).
    Config(TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry);
    // New publisher objects; their report parameters are shared with the source.
    Config(const Config &other);
    Config &operator=(const Config &other);
    virtual ~Config() = default;

    // Reads the file; an empty file gets the current content written instead. Then moves
    // publishers of board 255 to the registry's default board.
    void Load(const std::string &fileName);
    void Save(const std::string &fileName) const;

    // The element "root": children publishers and fieldLibrary.
    void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
    void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

    Publishers &GetPublishers() { return publishers; }
    const Publishers &GetPublishers() const { return publishers; }
    // The publisher of the key, or null when there is none (or only a nil entry).
    PublisherPtr FindPublisher(const TelemetryPublisherKey &key) const;
    // Copies of the publishers (sharing their report parameters).
    void SetPublishers(const Publishers &table);
    const TelemetryFieldLibrary &GetFieldLibrary() const { return fieldLibrary; }
    void SetFieldLibrary(const TelemetryFieldLibrary &library) { fieldLibrary = library; }
    void DeepCopy(const Config &other);

    // Board ID 255 stands for the registry's default board: such publishers are filed (and
    // keyed) under that board, replacing a publisher already there. Without a registry
    // they keep the settings' board IDs, and a warning says so.
    void UpdateBoardID();

  private:
    void LoadPublishers(pugi::xml_node table);

    TarvoFramework::IObjectBroker &broker;
    Tidings::RegistrarClient &registry;
    Publishers publishers;
    TelemetryFieldLibrary fieldLibrary;
  };

  // A report taken out for publication.
  struct EventItem {
    TelemetryReportKey key;
    std::uint16_t targetAddress = 0;
    boost::shared_ptr<TarvoFramework::ByteArray> message;
  };
  using EventItemPtr = boost::shared_ptr<EventItem>;

  using ReportCompleteSignal =
      boost::signals2::signal<void(TelemetryBuffer &, const TelemetryReportKey &, unsigned short,
                                   const TarvoFramework::ByteArray &)>;
  using ReportCompleteSubscriber = TarvoFramework::SignalSubscriber<ReportCompleteSignal>;

  // Properties the buffer writes itself; an event that carries one is refused.
  static const std::string payloadTypeTag;
  static const std::string formatCodeTag;
  static const std::string numSamplesTag;
  static const std::string lengthToFollowTag;

  // No time-out, from ComputeNextTimeout.
  static constexpr std::uint32_t noTimeout = 0xFFFFFFFFu;

  // Copies the configuration.
  TelemetryBuffer(TarvoFramework::IObjectBroker &broker, const Config &config);
  TelemetryBuffer(TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry);
  // The copies get their own locks and signal, and no time-out thread.
  TelemetryBuffer(const TelemetryBuffer &other);
  TelemetryBuffer &operator=(const TelemetryBuffer &other);
  // Stops and joins the time-out thread.
  virtual ~TelemetryBuffer();

  ReportCompleteSubscriber &ReportComplete() { return reportCompleteSubscriber; }

  virtual void ClearPending(const TelemetryPublisherKey &key);
  virtual void ClearPending(const TelemetryPublisherKey &key, unsigned char formatCode);
  virtual void DescribeState(std::ostream &stream);
  virtual const Config &GetConfig() const { return config; }
  // Starts the time-out thread (once).
  virtual void InitializeAutoPublishWaitingTelemetry(TarvoFramework::Logger &logger);
  // Offers one event; events that are not telemetry of a configured publisher are ignored.
  virtual void ProcessEvent(const Tidings::IEventBase &event);
  virtual void ProcessTelemetryChangedEvent(const Tidings::TelemetrySettingsChangedEvent &event);
  virtual void PublishPending(const TelemetryPublisherKey &key);
  virtual void PublishPending(const TelemetryPublisherKey &key, unsigned char formatCode);
  virtual void PublishTimedOut(TarvoFramework::Logger &logger);
  virtual void SavePosition(double latitude, double longitude);
  virtual void SetMaxRetainTime(const TelemetryPublisherKey &key, unsigned char formatCode,
                                long seconds);
  virtual void SetMaxSamples(const TelemetryPublisherKey &key, unsigned char formatCode,
                             unsigned short samples);

  // Takes the report out and publishes it.
  void Publish(const TelemetryReportKey &key, TelemetryReport &report);
  // Milliseconds until the first report qualifies for PublishTimedOut; noTimeout when none
  // can.
  std::uint32_t ComputeNextTimeout();

private:
  using Reports = std::map<TelemetryReportKey, boost::shared_ptr<TelemetryReport>>;
  using ReportLock = std::unique_lock<TarvoFramework::ILockableConcept>;

  bool GetEventInfo(const Tidings::IEventBase &event, TelemetryPublisherKey &key,
                    Config::PublisherPtr &publisher, bool settingsChange) const;
  void Format(Tidings::IEventBase &event, const TelemetryPublisher &publisher,
              const TelemetryFieldList &list, std::uint16_t extraLength,
              TarvoFramework::ByteArray &out) const;
  EventItemPtr FormatEventItem(const TelemetryReportKey &key, TelemetryReport &report);
  void Publish(const EventItemPtr &item);
  void Publish(const std::list<EventItemPtr> &items);
  // The publisher's parameters for the code, for the operation named in the errors.
  TelemetryReportParameters &ParametersFor(const TelemetryPublisherKey &key,
                                           unsigned char formatCode, const char *operation);
  // The retain time of a report that holds samples and can time out.
  std::optional<long> RetainTime(const TelemetryReportKey &key,
                                 const boost::shared_ptr<TelemetryReport> &report) const;
  void WakeTimeoutThread();
  void TimeoutThread(TarvoFramework::Logger *logger);
  void DeepCopy(const TelemetryBuffer &other);

  TarvoFramework::LockableConceptMutex publicationLock;
  ReportCompleteSignal reportComplete;
  ReportCompleteSubscriber reportCompleteSubscriber{reportComplete, publicationLock};
  mutable TarvoFramework::LockableConceptMutex reportLock;
  TarvoFramework::IObjectBroker &broker;
  Config config;
  Reports reports;
  // The position of samples whose event carries none.
  Tidings::LastPosition savedPosition;
  TarvoFramework::Semaphore wakeUp;
  std::atomic<bool> stopRequested{false};
  std::thread timeoutThread;
};

// The configuration has no text form of its own: it writes "not implemented".
std::ostream &operator<<(std::ostream &stream, const TelemetryBuffer::Config &config);

} // namespace Brinewright::Hostlink
