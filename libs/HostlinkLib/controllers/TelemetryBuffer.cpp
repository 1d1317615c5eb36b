#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/events/IEventBase.h"
#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::EPVFormatConfig;
using Tidings::IEventBase;
using Tidings::TelemetryEventBase;

const std::string TelemetryBuffer::payloadTypeTag = "Telem-PayloadType";
const std::string TelemetryBuffer::formatCodeTag = "Telem-FormatCode";
const std::string TelemetryBuffer::numSamplesTag = "Telem-NumSamples";
const std::string TelemetryBuffer::lengthToFollowTag = "Telem-LengthToFollow";

namespace {

double Now() {
  return TarvoFramework::GetSystemUpTimeSecondsDouble();
}

template <class Set> void SetProperty(IEventBase &event, const std::string &name, Set set) {
  const boost::shared_ptr<Tidings::EventPropertyValue> value = event.CreateValue();
  set(*value);
  event.SetProperty(name, *value);
}
void SetUInt16(IEventBase &event, const std::string &name, std::uint16_t number) {
  SetProperty(event, name, [number](auto &value) { value.SetUInt16(number); });
}
void SetUInt32(IEventBase &event, const std::string &name, std::uint32_t number) {
  SetProperty(event, name, [number](auto &value) { value.SetUInt32(number); });
}
void SetInt32(IEventBase &event, const std::string &name, std::int32_t number) {
  SetProperty(event, name, [number](auto &value) { value.SetInt32(number); });
}

[[noreturn]] void Refuse(const IEventBase &event, const std::string &property) {
  throw std::invalid_argument("(TelemetryBuffer::ProcessEvent) Event '" + event.GetEventName() +
                              "' contains reserved property '" + property + "'");
}

std::string KeyText(const TelemetryPublisherKey &key) {
  std::ostringstream text;
  text << key;
  return text.str();
}

} // namespace

// TelemetryReportKey

int TelemetryReportKey::Compare(const TelemetryReportKey &a, const TelemetryReportKey &b) {
  if (const int order = TelemetryPublisherKey::Compare(a.publisherKey, b.publisherKey))
    return order;
  return a.formatCode < b.formatCode ? -1 : (a.formatCode > b.formatCode ? 1 : 0);
}

std::ostream &operator<<(std::ostream &stream, const TelemetryReportKey &key) {
  return stream << "publisherKey={ " << key.GetPublisherKey() << " } formatCode=0x"
                << TarvoFramework::HexText(key.GetFormatCode(), 2);
}

// TelemetryReport

void TelemetryReport::SetHeader(const ByteArray &bytes) {
  lastUpdate = Now();
  header = bytes;
}

void TelemetryReport::AddSample(const ByteArray &sample) {
  lastUpdate = Now();
  if (sample.empty())
    return;
  ++numSamples;
  samples.insert(samples.end(), sample.begin(), sample.end());
}

long TelemetryReport::GetDwellTime() const {
  if (numSamples == 0)
    return 0;
  return static_cast<long>(std::floor(Now() - lastUpdate));
}

void TelemetryReport::Clear() {
  header.clear();
  samples.clear();
  numSamples = 0;
}

boost::shared_ptr<ByteArray> TelemetryReport::GetFormattedMessage() const {
  auto message = boost::make_shared<ByteArray>();
  message->reserve(header.size() + samples.size());
  message->insert(message->end(), header.begin(), header.end());
  message->insert(message->end(), samples.begin(), samples.end());
  return message;
}

// TelemetryBuffer

TelemetryBuffer::TelemetryBuffer(TarvoFramework::IObjectBroker &broker, const Config &config)
    : broker(broker), config(config), wakeUp(1, false) {}

TelemetryBuffer::TelemetryBuffer(TarvoFramework::IObjectBroker &broker,
                                 Tidings::RegistrarClient &registry)
    : TelemetryBuffer(broker, Config(broker, registry)) {}

TelemetryBuffer::TelemetryBuffer(const TelemetryBuffer &other)
    : broker(other.broker), config(other.GetConfig()), wakeUp(0, false) {
  ReportLock source(other.reportLock);
  savedPosition = other.savedPosition;
  DeepCopy(other);
}

TelemetryBuffer &TelemetryBuffer::operator=(const TelemetryBuffer &other) {
  if (this == &other)
    return *this;
  ReportLock own(reportLock);
  ReportLock source(other.reportLock);
  config = other.config;
  savedPosition = other.savedPosition;
  DeepCopy(other);
  return *this;
}

TelemetryBuffer::~TelemetryBuffer() {
  if (!timeoutThread.joinable())
    return;
  stopRequested = true;
  wakeUp.Post();
  timeoutThread.join();
}

void TelemetryBuffer::DeepCopy(const TelemetryBuffer &other) {
  reports.clear();
  for (const auto &[key, report] : other.reports)
    reports.emplace(key, report ? boost::make_shared<TelemetryReport>(*report) : nullptr);
}

bool TelemetryBuffer::GetEventInfo(const IEventBase &event, TelemetryPublisherKey &key,
                                   Config::PublisherPtr &publisher, bool settingsChange) const {
  if (!event.ContainsProperty(TelemetryEventBase::T_BoardIDTag) ||
      !event.ContainsProperty(TelemetryEventBase::T_TaskIDTag))
    return false;
  key = TelemetryPublisherKey(event.GetProperty(TelemetryEventBase::T_BoardIDTag).GetUInt8(),
                              event.GetProperty(TelemetryEventBase::T_TaskIDTag).GetUInt8());
  publisher = config.FindPublisher(key);
  if (!publisher)
    return false;
  if (!settingsChange) {
    if (!publisher->HaveFormatCodeForEvent(event.GetEventName()))
      return false;
    if (event.ContainsProperty(formatCodeTag))
      Refuse(event, formatCodeTag);
  }
  for (const std::string *tag : {&lengthToFollowTag, &numSamplesTag, &payloadTypeTag})
    if (event.ContainsProperty(*tag))
      Refuse(event, *tag);
  return true;
}

void TelemetryBuffer::ProcessEvent(const IEventBase &event) {
  ReportLock lock(reportLock);
  TelemetryPublisherKey key;
  Config::PublisherPtr publisher;
  if (!GetEventInfo(event, key, publisher, false))
    return;
  const std::uint8_t code = publisher->GetFormatCodeForEvent(event.GetEventName());

  const boost::shared_ptr<IEventBase> sample = event.Duplicate();
  SetUInt32(*sample, payloadTypeTag, publisher->GetPayloadType());
  SetUInt16(*sample, formatCodeTag, code);
  if (!event.ContainsProperty(TelemetryEventBase::T_GenerationTimeTagSec))
    SetUInt32(*sample, TelemetryEventBase::T_GenerationTimeTagSec,
              static_cast<std::uint32_t>(std::time(nullptr)));
  const Tidings::LastPosition::Fix saved = savedPosition.LastOr({});
  double latitude = saved.latitude;
  double longitude = saved.longitude;
  if (event.ContainsProperty(TelemetryEventBase::T_LatitudeTag) &&
      event.ContainsProperty(TelemetryEventBase::T_LongitudeTag)) {
    latitude = event.GetProperty(TelemetryEventBase::T_LatitudeTag).GetDoubleFloat();
    longitude = event.GetProperty(TelemetryEventBase::T_LongitudeTag).GetDoubleFloat();
  }
  SetInt32(*sample, TelemetryEventBase::T_LatitudeTag,
           TelemetryEventBase::ConvertDoublePosToInt(latitude));
  SetInt32(*sample, TelemetryEventBase::T_LongitudeTag,
           TelemetryEventBase::ConvertDoublePosToInt(longitude));

  const TelemetryReportKey reportKey(key.GetBoardID(), key.GetTaskID(), code);
  boost::shared_ptr<TelemetryReport> &report = reports[reportKey];
  if (!report)
    report = boost::make_shared<TelemetryReport>();
  const auto count = static_cast<std::uint16_t>(report->GetNumSamples() + 1);
  SetUInt16(*sample, numSamplesTag, count);

  const TelemetryReportParameters &parameters = publisher->GetReportParameters(code);
  ByteArray sampleBytes;
  Format(*sample, *publisher, parameters.GetSampleHeaderFormat(), 0, sampleBytes);
  ByteArray header;
  Format(*sample, *publisher, parameters.GetReportHeaderFormat(),
         static_cast<std::uint16_t>(sampleBytes.size() + report->GetSamples().size()), header);
  report->SetHeader(header);
  report->AddSample(sampleBytes);
  WakeTimeoutThread();

  if (count >= parameters.GetMaxSamples()) {
    lock.unlock();
    PublishPending(key, code);
  }
}

void TelemetryBuffer::Format(IEventBase &event, const TelemetryPublisher &publisher,
                             const TelemetryFieldList &list, std::uint16_t extraLength,
                             ByteArray &out) const {
  SetUInt32(event, payloadTypeTag, publisher.GetPayloadType());
  // Walked from the last field, so that each field can say how many bytes follow it.
  std::vector<ByteArray> fields(list.Count());
  std::size_t following = 0;
  for (std::uint32_t index = list.Count(); index-- > 0;) {
    SetUInt16(event, lengthToFollowTag, static_cast<std::uint16_t>(extraLength + following));
    const TelemetryFieldList::ListEntry &entry = list.GetEntry(index);
    const EPVFormatConfig &format = config.GetFieldLibrary().Lookup(entry.GetLibField());
    if (format.GetContentAlgorithm() == EPVFormatConfig::CA_LITERAL) {
      EPVFormatConfig literalFormat(format);
      literalFormat.SetContentAlgorithm(format.GetLiteralContentAlgorithm(),
                                        EPVFormatConfig::CA_RAW);
      format.GetLiteral().ToBinary(fields[index], literalFormat, false);
    } else {
      event.GetProperty(entry.GetEventField().value_or(std::string()))
          .ToBinary(fields[index], format, false);
    }
    following += fields[index].size();
  }
  out.clear();
  out.reserve(following);
  for (const ByteArray &field : fields)
    out.insert(out.end(), field.begin(), field.end());
}

TelemetryBuffer::EventItemPtr TelemetryBuffer::FormatEventItem(const TelemetryReportKey &key,
                                                               TelemetryReport &report) {
  ReportLock lock(reportLock);
  if (report.GetNumSamples() == 0)
    return {};
  const Config::PublisherPtr publisher = config.FindPublisher(key.GetPublisherKey());
  if (!publisher)
    throw std::invalid_argument("No publisher found for key { " + KeyText(key.GetPublisherKey()) +
                                " }");
  auto item = boost::make_shared<EventItem>();
  item->key = key;
  item->targetAddress = publisher->GetReportParameters(key.GetFormatCode()).GetTargetAddress();
  item->message = report.GetFormattedMessage();
  report.Clear();
  return item;
}

void TelemetryBuffer::Publish(const EventItemPtr &item) {
  if (!item)
    return;
  std::lock_guard<TarvoFramework::ILockableConcept> firing(publicationLock);
  reportComplete(*this, item->key, item->targetAddress, *item->message);
}

void TelemetryBuffer::Publish(const std::list<EventItemPtr> &items) {
  for (const EventItemPtr &item : items)
    Publish(item);
}

void TelemetryBuffer::Publish(const TelemetryReportKey &key, TelemetryReport &report) {
  Publish(FormatEventItem(key, report));
}

void TelemetryBuffer::PublishPending(const TelemetryPublisherKey &key) {
  std::list<EventItemPtr> items;
  {
    ReportLock lock(reportLock);
    for (auto entry = reports.lower_bound(TelemetryReportKey(key.GetBoardID(), key.GetTaskID(), 0));
         entry != reports.end() && entry->first.GetPublisherKey() == key; ++entry)
      if (entry->second)
        if (EventItemPtr item = FormatEventItem(entry->first, *entry->second))
          items.push_back(item);
  }
  Publish(items);
}

void TelemetryBuffer::PublishPending(const TelemetryPublisherKey &key, unsigned char formatCode) {
  EventItemPtr item;
  {
    ReportLock lock(reportLock);
    const auto found =
        reports.find(TelemetryReportKey(key.GetBoardID(), key.GetTaskID(), formatCode));
    if (found == reports.end() || !found->second)
      return;
    item = FormatEventItem(found->first, *found->second);
  }
  Publish(item);
}

std::optional<long>
TelemetryBuffer::RetainTime(const TelemetryReportKey &key,
                            const boost::shared_ptr<TelemetryReport> &report) const {
  if (!report || report->GetNumSamples() == 0)
    return std::nullopt;
  const Config::PublisherPtr publisher = config.FindPublisher(key.GetPublisherKey());
  if (!publisher || !publisher->HaveReportParameters(key.GetFormatCode()))
    return std::nullopt;
  const long retain = publisher->GetReportParameters(key.GetFormatCode()).GetMaxRetainTime();
  if (retain == TelemetryReportParameters::noRetainLimit)
    return std::nullopt;
  return retain;
}

void TelemetryBuffer::PublishTimedOut(Logger & /*logger*/) {
  std::list<EventItemPtr> items;
  {
    ReportLock lock(reportLock);
    for (auto &[key, report] : reports) {
      const std::optional<long> retain = RetainTime(key, report);
      if (retain && *retain < report->GetDwellTime())
        items.push_back(FormatEventItem(key, *report));
    }
  }
  Publish(items);
}

std::uint32_t TelemetryBuffer::ComputeNextTimeout() {
  ReportLock lock(reportLock);
  const double now = Now();
  double earliest = noTimeout;
  for (const auto &[key, report] : reports) {
    const std::optional<long> retain = RetainTime(key, report);
    if (!retain)
      continue;
    // The dwell time counts whole seconds, so it exceeds the retain time one full second
    // after the retain time has passed; waiting for exactly that moment means a dwell time
    // equal to the retain time never makes the thread spin.
    const double due = report->GetLastUpdate() + static_cast<double>(*retain) + 1.0;
    if (due <= now)
      return 0;
    earliest = std::min(earliest, std::ceil((due - now) * 1000.0));
  }
  return earliest >= noTimeout ? noTimeout : static_cast<std::uint32_t>(earliest);
}

TelemetryReportParameters &TelemetryBuffer::ParametersFor(const TelemetryPublisherKey &key,
                                                          unsigned char formatCode,
                                                          const char *operation) {
  const Config::PublisherPtr publisher = config.FindPublisher(key);
  if (!publisher)
    throw std::invalid_argument(std::string("(TelemetryBuffer::") + operation +
                                ") Publisher not found");
  if (!publisher->HaveReportParameters(formatCode))
    throw std::invalid_argument(std::string("(TelemetryBuffer::") + operation +
                                ") Format code not found for publisher");
  return publisher->GetReportParameters(formatCode);
}

void TelemetryBuffer::SetMaxSamples(const TelemetryPublisherKey &key, unsigned char formatCode,
                                    unsigned short samples) {
  ReportLock lock(reportLock);
  ParametersFor(key, formatCode, "SetMaxSamples").SetMaxSamples(samples);
  WakeTimeoutThread();
}

void TelemetryBuffer::SetMaxRetainTime(const TelemetryPublisherKey &key, unsigned char formatCode,
                                       long seconds) {
  ReportLock lock(reportLock);
  ParametersFor(key, formatCode, "SetMaxRetainTime")
      .SetMaxRetainTime(static_cast<std::int32_t>(seconds));
  WakeTimeoutThread();
}

void TelemetryBuffer::ClearPending(const TelemetryPublisherKey &key, unsigned char formatCode) {
  ReportLock lock(reportLock);
  const Config::PublisherPtr publisher = config.FindPublisher(key);
  if (!publisher)
    throw std::invalid_argument("No publisher found for key { " + KeyText(key) + " }");
  if (!publisher->HaveReportParameters(formatCode))
    throw std::invalid_argument("Publisher { " + KeyText(key) +
                                " } does not contain publish format code " +
                                std::to_string(formatCode));
  const auto found =
      reports.find(TelemetryReportKey(key.GetBoardID(), key.GetTaskID(), formatCode));
  if (found != reports.end() && found->second)
    found->second->Clear();
  WakeTimeoutThread();
}

void TelemetryBuffer::ClearPending(const TelemetryPublisherKey &key) {
  ReportLock lock(reportLock);
  if (!config.FindPublisher(key))
    throw std::invalid_argument("No publisher found for key { " + KeyText(key) + " }");
  for (auto entry = reports.lower_bound(TelemetryReportKey(key.GetBoardID(), key.GetTaskID(), 0));
       entry != reports.end() && entry->first.GetPublisherKey() == key; ++entry)
    if (entry->second)
      entry->second->Clear();
}

void TelemetryBuffer::ProcessTelemetryChangedEvent(
    const Tidings::TelemetrySettingsChangedEvent &event) {
  using Event = Tidings::TelemetrySettingsChangedEvent;
  ReportLock lock(reportLock);
  TelemetryPublisherKey key;
  Config::PublisherPtr publisher;
  if (!GetEventInfo(event, key, publisher, true))
    return;
  const unsigned char code = event.GetFormatCode();
  switch (event.GetPendingMessageTreatment()) {
  case Event::PMT_PUBLISH:
    PublishPending(key, code);
    break;
  case Event::PMT_CLEAR:
    ClearPending(key, code);
    break;
  default: // PMT_RETAIN and unknown treatments keep the samples
    break;
  }
  if (event.HaveMaxRetainTime())
    SetMaxRetainTime(key, code, event.GetMaxRetainTime());
  if (event.HaveMaxSamples())
    SetMaxSamples(key, code, event.GetMaxSamples());
}

void TelemetryBuffer::SavePosition(double latitude, double longitude) {
  savedPosition.Note(latitude, longitude);
}

void TelemetryBuffer::DescribeState(std::ostream &stream) {
  ReportLock lock(reportLock);
  for (const auto &[key, publisher] : config.GetPublishers()) {
    if (!publisher)
      continue;
    std::list<std::uint8_t> codes;
    publisher->GetFormatCodes(codes);
    for (const std::uint8_t code : codes) {
      stream << "Publisher " << *publisher;
      const auto found = reports.find(TelemetryReportKey(key.GetBoardID(), key.GetTaskID(), code));
      if (found != reports.end() && found->second)
        stream << " " << found->second->GetNumSamples();
      else
        stream << " no samples for format code " << static_cast<unsigned>(code);
      stream << std::endl;
    }
  }
}

void TelemetryBuffer::InitializeAutoPublishWaitingTelemetry(Logger &logger) {
  std::lock_guard<TarvoFramework::ILockableConcept> guard(reportLock);
  if (timeoutThread.joinable())
    return;
  timeoutThread = std::thread(&TelemetryBuffer::TimeoutThread, this, &logger);
}

void TelemetryBuffer::WakeTimeoutThread() {
  // Called under the report lock, which also guards the start of the thread.
  if (timeoutThread.joinable())
    wakeUp.Post();
}

void TelemetryBuffer::TimeoutThread(Logger *logger) {
  logger->Write(Logger::LT_INFO, "Starting telemetry buffer timeout thread");
  while (!stopRequested) {
    try {
      const std::uint32_t wait = ComputeNextTimeout();
      if (wait == noTimeout) {
        logger->Write(Logger::LT_INFO, "Telemetry buffer timeout thread waiting indefinitely");
        TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp);
      } else {
        logger->Write(
            Logger::LT_INFO,
            ("Telemetry buffer timeout thread waiting " + std::to_string(wait) + "ms").c_str());
        TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), wakeUp,
                                               std::chrono::milliseconds(wait));
      }
      wakeUp.SetCount(0);
      if (stopRequested)
        break;
      ReportLock lock(reportLock);
      PublishTimedOut(*logger);
    } catch (const std::exception &error) {
      // A failing subscriber must not end the time-outs; its report is already taken out.
      logger->Write(
          Logger::LT_ERROR,
          ("Telemetry buffer timeout thread caught '" + std::string(error.what()) + "'").c_str());
    }
  }
}

} // namespace Brinewright::Hostlink
