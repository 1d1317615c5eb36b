#include "TelemetryTestSupport.h"

#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WaitUntil;
using Hostlink::Testing::TelemetryTest;
using TarvoFramework::ByteArray;
using Tidings::EPVFormatConfig;
using Tidings::TelemetrySettingsChangedEvent;
using Config = TelemetryBuffer::Config;

namespace {

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

// "abc" in the default sample: padded to 20 bytes, then the literal.
ByteArray DefaultSample(const std::string &data2) {
  ByteArray bytes = Bytes(data2);
  bytes.resize(20, 0);
  const ByteArray literal = Bytes("MyLiteral");
  bytes.insert(bytes.end(), literal.begin(), literal.end());
  return bytes;
}

struct Report {
  TelemetryReportKey key;
  unsigned short target;
  ByteArray bytes;
};

const TelemetryPublisherKey publisherKey(0x20, 0x99);

class TelemetryBufferTest : public TelemetryTest {
protected:
  // The default configuration with this report header and maximum number of samples.
  std::unique_ptr<TelemetryBuffer> MakeBuffer(const TelemetryFieldList &header,
                                              std::uint16_t maxSamples,
                                              std::int32_t maxRetainTime = -1) {
    Config config(broker, client);
    TelemetryFieldLibrary library = config.GetFieldLibrary();
    library.Add("U8", EPVFormatConfig(broker, EPVFormatConfig::CA_LENGTH1), true);
    library.Add("U16", EPVFormatConfig(broker, EPVFormatConfig::CA_LENGTH2), true);
    config.SetFieldLibrary(library);
    TelemetryReportParameters &parameters =
        config.FindPublisher(publisherKey)->GetReportParameters(1);
    parameters.SetReportHeaderFormat(header);
    parameters.SetMaxSamples(maxSamples);
    parameters.SetMaxRetainTime(maxRetainTime);
    auto buffer = std::make_unique<TelemetryBuffer>(broker, config);
    connection =
        buffer->ReportComplete().Subscribe([this](TelemetryBuffer &, const TelemetryReportKey &key,
                                                  unsigned short target, const ByteArray &bytes) {
          std::lock_guard<std::mutex> guard(reportsMutex);
          reports.push_back({key, target, bytes});
        });
    return buffer;
  }
  static TelemetryFieldList
  Header(std::initializer_list<std::pair<const char *, const char *>> fields) {
    TelemetryFieldList list;
    for (const auto &[lib, event] : fields)
      list.Add(lib, event, TelemetryFieldList::appendIndex);
    return list;
  }
  std::unique_ptr<Tidings::TelemetryEventBase> Sample(const std::string &data2,
                                                      const std::string &data1 = "H") {
    return Event("MySampleEvent", 0x20, 0x99, {{"Data1", data1}, {"Data2", data2}});
  }
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> guard(reportsMutex);
    return reports;
  }

  TarvoFramework::SignalConnection connection;
  std::mutex reportsMutex;
  std::vector<Report> reports;
};

TEST_F(TelemetryBufferTest, TheDefaultSampleListPacksTheLiteralAfterThePaddedText) {
  const Config config(broker, client);
  const TelemetryFieldList &list =
      config.FindPublisher(publisherKey)->GetReportParameters(1).GetSampleHeaderFormat();
  ByteArray bytes = Bytes("kept");
  EXPECT_TRUE(list.ToBinary(config.GetFieldLibrary(), *Sample("abc"), bytes, false));
  EXPECT_EQ(bytes, DefaultSample("abc"));

  bytes.clear();
  EXPECT_FALSE(list.ToBinary(config.GetFieldLibrary(), *Event("MySampleEvent"), bytes, false));
  EXPECT_TRUE(bytes.empty());

  TelemetryFieldList rawWithoutEventField;
  rawWithoutEventField.Add("FieldName1", TelemetryFieldList::appendIndex);
  EXPECT_FALSE(
      rawWithoutEventField.ToBinary(config.GetFieldLibrary(), *Sample("abc"), bytes, false));
}

TEST_F(TelemetryBufferTest, TheFirstHeaderFieldCountsTheRestOfTheHeaderAndAllSamples) {
  auto buffer = MakeBuffer(Header({{"U16", "Telem-LengthToFollow"}, {"FieldName1", "Data1"}}), 2);
  buffer->ProcessEvent(*Sample("abc", "first"));
  EXPECT_TRUE(Reports().empty());
  buffer->ProcessEvent(*Sample("de", "H2"));

  ASSERT_EQ(Reports().size(), 1u);
  const Report report = Reports().front();
  EXPECT_EQ(report.key, TelemetryReportKey(0x20, 0x99, 1));
  EXPECT_EQ(report.target, 2);
  ByteArray expected;
  const std::size_t following = 2 + 2 * DefaultSample("").size();
  expected.push_back(static_cast<unsigned char>(following));
  expected.push_back(0);
  for (const ByteArray &part : {Bytes("H2"), DefaultSample("abc"), DefaultSample("de")})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(report.bytes, expected);
}

TEST_F(TelemetryBufferTest, AMissingPropertyAddsNoSample) {
  auto buffer = MakeBuffer(Header({{"U8", "Telem-NumSamples"}}), 8);
  buffer->ProcessEvent(*Sample("abc"));
  EXPECT_NE(ThrownText([&] { buffer->ProcessEvent(*Event("MySampleEvent")); }), "(nothing thrown)");
  buffer->PublishPending(publisherKey);
  ASSERT_EQ(Reports().size(), 1u);
  ByteArray expected{};
  expected.push_back(1);
  const ByteArray sample = DefaultSample("abc");
  expected.insert(expected.end(), sample.begin(), sample.end());
  EXPECT_EQ(Reports().front().bytes, expected);
}

TEST_F(TelemetryBufferTest, AReportIsPublishedWhenItHoldsTheMaximumNumberOfSamples) {
  auto buffer = MakeBuffer(Header({{"U8", "Telem-NumSamples"}}), 8);
  for (int i = 0; i < 7; ++i)
    buffer->ProcessEvent(*Sample("s" + std::to_string(i)));
  EXPECT_TRUE(Reports().empty());
  buffer->ProcessEvent(*Sample("s7"));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports().front().bytes.size(), 1 + 8 * DefaultSample("").size());
  EXPECT_EQ(Reports().front().bytes[0], 8);

  // Taken out: nothing is left to publish, and nothing empty is published.
  buffer->PublishPending(publisherKey);
  buffer->PublishPending(publisherKey, 1);
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(TelemetryBufferTest, SettingsChangesPublishClearOrRetainThePendingReport) {
  struct Case {
    TelemetrySettingsChangedEvent::PendingMessageTreatment treatment;
    std::size_t publishedByTheChange;
    std::size_t publishedAfterwards;
  };
  for (const Case c : {Case{TelemetrySettingsChangedEvent::PMT_PUBLISH, 1, 0},
                       Case{TelemetrySettingsChangedEvent::PMT_CLEAR, 0, 0},
                       Case{TelemetrySettingsChangedEvent::PMT_RETAIN, 0, 1}}) {
    SCOPED_TRACE(TelemetrySettingsChangedEvent::ToString(c.treatment));
    reports.clear();
    auto buffer = MakeBuffer(Header({{"U8", "Telem-NumSamples"}}), 8);
    buffer->ProcessEvent(*Sample("abc"));
    TelemetrySettingsChangedEvent change("TelemetryChanged", Tidings::EventType("TelemChanged"),
                                         broker);
    change.SetGeneratorAddress(0x20, 0x99);
    change.SetFormatCode(1);
    change.SetPendingMessageTreatment(c.treatment);
    change.SetMaxSamples(1);
    buffer->ProcessTelemetryChangedEvent(change);
    EXPECT_EQ(Reports().size(), c.publishedByTheChange);
    buffer->PublishPending(publisherKey);
    EXPECT_EQ(Reports().size(), c.publishedByTheChange + c.publishedAfterwards);

    // The new maximum holds for the next sample.
    buffer->ProcessEvent(*Sample("x"));
    EXPECT_EQ(Reports().size(), c.publishedByTheChange + c.publishedAfterwards + 1);
    EXPECT_EQ(Reports().back().bytes[0], 1);
  }
}

TEST_F(TelemetryBufferTest, AnEventWithAReservedPropertyIsRefusedWithoutATrace) {
  auto buffer = MakeBuffer(Header({{"U8", "Telem-NumSamples"}}), 8);
  buffer->ProcessEvent(*Sample("abc"));
  for (const std::string &reserved :
       {TelemetryBuffer::formatCodeTag, TelemetryBuffer::lengthToFollowTag,
        TelemetryBuffer::numSamplesTag, TelemetryBuffer::payloadTypeTag}) {
    auto event = Sample("refused");
    SetString(*event, reserved, "1");
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { buffer->ProcessEvent(*event); }),
              "(TelemetryBuffer::ProcessEvent) Event 'MySampleEvent' contains reserved property '" +
                  reserved + "'");
  }
  buffer->PublishPending(publisherKey);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports().front().bytes[0], 1);
}

TEST_F(TelemetryBufferTest, EventsOfOtherProgramsAndNamesAreLeftAlone) {
  auto buffer = MakeBuffer(Header({}), 1);
  buffer->ProcessEvent(*Event("MySampleEvent", 0x21, 0x99, {{"Data2", "a"}}));
  buffer->ProcessEvent(*Event("OtherEvent", 0x20, 0x99, {{"Data2", "a"}}));
  Tidings::EventBase plain("MySampleEvent", Tidings::EventType("Plain"), broker);
  buffer->ProcessEvent(plain);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(TelemetryBufferTest, AnEventWithoutPositionGetsTheSavedOne) {
  auto buffer =
      MakeBuffer(Header({{"FieldName1", "Telem-Latitude"}, {"FieldName1", "Telem-Longitude"}}), 1);
  auto packed = [&] {
    const ByteArray bytes = Reports().back().bytes;
    return std::make_pair(bytes.as<std::int32_t>(0), bytes.as<std::int32_t>(4));
  };
  buffer->ProcessEvent(*Sample("a"));
  EXPECT_EQ(packed(), std::make_pair(0, 0));

  buffer->SavePosition(10.5, 2.0);
  buffer->ProcessEvent(*Sample("b"));
  EXPECT_EQ(packed(), std::make_pair(Tidings::TelemetryEventBase::ConvertDoublePosToInt(10.5),
                                     Tidings::TelemetryEventBase::ConvertDoublePosToInt(2.0)));

  auto located = Sample("c");
  located->SetGenerationLocation(1.0, -1.0);
  buffer->ProcessEvent(*located);
  EXPECT_EQ(packed(), std::make_pair(600000, -600000));
}

TEST_F(TelemetryBufferTest, TheTimeoutThreadPublishesOnceTheDwellTimeExceedsTheRetainTime) {
  auto buffer = MakeBuffer(Header({}), 8, 0);
  buffer->InitializeAutoPublishWaitingTelemetry(logger);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("waiting indefinitely") > 0; }));
  const auto start = std::chrono::steady_clock::now();
  buffer->ProcessEvent(*Sample("abc"));
  ASSERT_TRUE(WaitUntil([&] { return !Reports().empty(); }));
  // Whole seconds: a retain time of 0 is exceeded one full second after the sample.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  EXPECT_EQ(Reports().size(), 1u);
  // It waited for the moment, never spinning while the dwell time equalled the retain time.
  EXPECT_LE(logger.Count("Telemetry buffer timeout thread waiting"), 6u) << logger.Dump();
}

// What the timeout thread tells are lines of their own, none run into the next: its waits and
// a subscriber's failure.
TEST_F(TelemetryBufferTest, TheTimeoutThreadLogsWholeLines) {
  auto buffer = MakeBuffer(Header({}), 8, 0);
  auto failing = buffer->ReportComplete().Subscribe(
      [](TelemetryBuffer &, const TelemetryReportKey &, unsigned short, const ByteArray &) {
        throw std::runtime_error("the subscriber failed");
      });
  buffer->InitializeAutoPublishWaitingTelemetry(logger);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("waiting indefinitely") > 0; }));
  buffer->ProcessEvent(*Sample("abc"));
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(TarvoFramework::Logger::LT_ERROR,
                           "Telemetry buffer timeout thread caught 'the subscriber failed'");
  })) << logger.Dump()
      << logger.Raw();
  const std::regex waiting("Telemetry buffer timeout thread waiting [0-9]+ms");
  std::size_t waits = 0;
  for (const std::string &line : logger.Lines(TarvoFramework::Logger::LT_INFO))
    waits += std::regex_match(line, waiting);
  EXPECT_GE(waits, 1u) << logger.Dump();
  EXPECT_EQ(logger.Raw(), "");
}

TEST_F(TelemetryBufferTest, WithoutARetainTimeNothingTimesOut) {
  auto buffer = MakeBuffer(Header({}), 8, -1);
  buffer->ProcessEvent(*Sample("abc"));
  EXPECT_EQ(buffer->ComputeNextTimeout(), TelemetryBuffer::noTimeout);
  buffer->SetMaxRetainTime(publisherKey, 1, 5);
  const std::uint32_t wait = buffer->ComputeNextTimeout();
  EXPECT_GT(wait, 5000u);
  EXPECT_LE(wait, 6000u);
  EXPECT_EQ(ThrownText([&] { buffer->SetMaxSamples(publisherKey, 2, 1); }),
            "(TelemetryBuffer::SetMaxSamples) Format code not found for publisher");
  EXPECT_EQ(ThrownText([&] { buffer->ClearPending(TelemetryPublisherKey(1, 1)); }),
            "No publisher found for key { 0x0101 }");
}

TEST_F(TelemetryBufferTest, DestroyingTheBufferEndsItsWaitingTimeoutThread) {
  Brinewright::Testing::ThreadWatch threads;
  auto buffer = MakeBuffer(Header({}), 8);
  buffer->InitializeAutoPublishWaitingTelemetry(logger);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("waiting indefinitely") > 0; }));
  EXPECT_EQ(threads.Started(), 1u);
  buffer.reset();
  EXPECT_TRUE(threads.AllEnded());
}

} // namespace
