/*
 * Drives the line dialogue with the texts an instrument prints and checks the status, settings,
 * samples, background scans and faults that come out. Feeder passes lines one at a time and hands
 * each returned status to the next call, because the dialogue is given the status and the time
 * instead of keeping them. Sample makes a complete record that the tests chain, cut or overfill.
 * The last but one test puts the line machine in front, so that raw reads of varying size take the
 * same path.
 */
#include "LaserdiffCodec.h"
#include "LaserdiffStatus.h"

#include "TarvoFramework/values/LineMachine.h"
#include "TarvoTesting/FramerFeeds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brinewright::Laserdiff;

namespace {

typedef LaserdiffLineDialogue::Effects Effects;

// Feeds lines in one status, carrying the status on as the controller does.
struct Feeder {
  // Keeps its parsing state between lines and between calls, so one Feeder stands for one
  // continuous conversation.
  LaserdiffLineDialogue dialogue;
  std::uint32_t status = LASERDIFF_ON;
  // A fixed time in place of the clock; tests of the report interval move it by hand.
  std::time_t now = 1000000;
  std::vector<Effects> effects;

  // Returns the feeder itself, so that feeds can be chained. The effects pile up, one for each
  // line, until a test clears them; back() belongs to the last line fed.
  Feeder &operator()(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) {
      effects.push_back(dialogue.Handle(line, status, now));
      status = effects.back().status;
    }
    return *this;
  }
  std::vector<std::string> Faults() const {
    std::vector<std::string> all;
    for (const Effects &e : effects)
      all.insert(all.end(), e.faults.begin(), e.faults.end());
    return all;
  }
};

// Gives 42 lines: "{", 40 consecutive numbers and "}". Sample(100) holds 100 to 139, so the first
// and last value tell which record was kept.
std::vector<std::string> Sample(int first) {
  std::vector<std::string> lines = {"{"};
  for (int i = 0; i < 40; ++i)
    lines.push_back(std::to_string(first + i));
  lines.push_back("}");
  return lines;
}

TEST(LaserdiffLineDialogueTest, StatusTexts) {
  const struct {
    const char *line;
    std::uint32_t before;
    std::uint32_t after;
  } cases[] = {
      {"L100x:>", LASERDIFF_UNKNOWN, LASERDIFF_ON},
      {"\r\nL100x:>GO", LASERDIFF_OFF, LASERDIFF_ON},
      {"Laserdiff-100X Firmware Version 2.1", LASERDIFF_OFF, LASERDIFF_ON},
      {"Firmware Filename: L100X.HEX", LASERDIFF_SLEEPING, LASERDIFF_ON},
      {"Checking Start Conditions...", LASERDIFF_ON, LASERDIFF_SAMPLING},
      {"zzz...Press Stop Button or CTRL-C to wake up.", LASERDIFF_UNKNOWN, LASERDIFF_SLEEPING},
      {"Sampling Complete!", LASERDIFF_SAMPLING, LASERDIFF_ON},
      // Later texts of the table win.
      {"L100x:> Checking Start Conditions...", LASERDIFF_OFF, LASERDIFF_SAMPLING},
      {"Checking Start Conditions... Sampling Complete!", LASERDIFF_ON, LASERDIFF_ON},
      {"l100x:>", LASERDIFF_UNKNOWN, LASERDIFF_UNKNOWN},
      {"", LASERDIFF_SLEEPING, LASERDIFF_SLEEPING},
      {"Power is now Off", LASERDIFF_ON, LASERDIFF_ON}};
  for (const auto &c : cases) {
    // A new dialogue for each case, so that no open block or sample of one line affects the next.
    LaserdiffLineDialogue dialogue;
    EXPECT_EQ(c.after, dialogue.Handle(c.line, c.before, 0).status) << c.line;
  }
}

TEST(LaserdiffLineDialogueTest, SettingsBlockFixture) {
  Feeder feed;
  // The headline opens the block without a poll, and the "Memory=" line closes it; until then the
  // dialogue still awaits settings.
  feed({"Laserdiff-100X Current Status and Settings", "OM = 1", "SI = 10", "BB = 1"});
  EXPECT_TRUE(feed.dialogue.AwaitingSettings());
  EXPECT_FALSE(feed.dialogue.TakeSettingsReceived());
  feed({"Memory= 120"});
  const LaserdiffSettings &settings = feed.dialogue.GetInstrumentSettings();
  EXPECT_EQ(1u, settings.GetOperatingMode());
  EXPECT_EQ(10, settings.GetSampleInterval());
  EXPECT_TRUE(settings.GetRodAdazeState());
  EXPECT_EQ(120, settings.GetFreeMemory());
  EXPECT_TRUE(feed.effects.back().settingsBlockEnded);
  EXPECT_FALSE(feed.dialogue.AwaitingSettings());
  EXPECT_TRUE(feed.dialogue.TakeSettingsReceived());
  // Taking the flag clears it, so one block is reported received once.
  EXPECT_FALSE(feed.dialogue.TakeSettingsReceived());
  EXPECT_TRUE(feed.Faults().empty());
}

TEST(LaserdiffLineDialogueTest, EveryKeyOfTheSettingsReply) {
  Feeder feed;
  // The poll opens the parser without the headline, which is why the reply below can start with
  // any key.
  feed.dialogue.BeginSettingsPoll();
  // "Memory=" must come last, because it ends the block and later keys would not be read as
  // settings.
  feed({"AutoStart will occur upon power up!!!", "Data will be stored after each sample!!!",
        "SN = -5", "OM = 2", "ST = 5", "TD = 12:00 01/02", "SP = 6", "PD = 250", "MA = -3",
        "SI = 600", "BI = 3600", "SB = 12", "BB = 0", "Current Time = 2024/03/05 14:07:09",
        "Battery= 13", "Switch= 1", "Memory= 4096"});
  const LaserdiffSettings &s = feed.dialogue.GetInstrumentSettings();
  // The order is that of the printed settings, not of the reply: SI was sent after MA but is
  // listed before it.
  EXPECT_EQ("OM=BURST_MODE,ST=DELAY_START,TD=12:00 01/02,SP=MAX_MEMORY_OR_LOW_BATTERY_STOP,"
            "PD=250,SI=600,MA=-3,BI=3600,SB=12,AS=1,SN=-5,DB=13,FM=4096,SM=0,SW=1,BB=0,"
            "SC=2024/03/05 14:07:09,XR=1,",
            s.GetValSettingsToString(","));
  EXPECT_EQ("-5", feed.dialogue.GetSerialNumber());
  // A second block replaces values of the first, the serial number among them.
  feed({"Laserdiff-100X Current Status and Settings", "SN = 1234",
        "AutoStart will NOT occur upon power up!!!", "Data will be NOT stored after each sample!!!",
        "Memory= 1"});
  EXPECT_EQ("1234", feed.dialogue.GetSerialNumber());
  EXPECT_FALSE(feed.dialogue.GetInstrumentSettings().GetAutoStart());
  // The store mode is the reverse of the text: it is set when data is NOT stored, and the first
  // reply above, with data stored, printed SM=0.
  EXPECT_TRUE(feed.dialogue.GetInstrumentSettings().GetStoreMode());
}

TEST(LaserdiffLineDialogueTest, ABadValueIsReportedAndTheNextLineStillHandled) {
  Feeder feed;
  // Four of these values are refused: a word, a negative operating mode, a flag of 2 and a serial
  // number too large for 32 bits. "MA = 4" stands between them to show that parsing goes on.
  feed({"Laserdiff-100X Current Status and Settings", "SI = ten", "MA = 4", "OM = -1", "BB = 2",
        "SN = 99999999999", "Memory= 120"});
  const LaserdiffSettings &settings = feed.dialogue.GetInstrumentSettings();
  // A refused value leaves the setting as it was, here at 0.
  EXPECT_EQ(0, settings.GetSampleInterval());
  EXPECT_EQ(4, settings.GetMeasurementsPerAverage());
  EXPECT_EQ(0u, settings.GetOperatingMode());
  EXPECT_EQ(120, settings.GetFreeMemory());
  EXPECT_EQ("", feed.dialogue.GetSerialNumber());
  const std::vector<std::string> faults = feed.Faults();
  ASSERT_EQ(4u, faults.size());
  EXPECT_EQ("settings value 'SI = ten' does not convert", faults[0]);
  // Faults do not keep the block from counting as received.
  EXPECT_TRUE(feed.dialogue.TakeSettingsReceived());
}

TEST(LaserdiffLineDialogueTest, ASampleCollectsTrimmedValues) {
  Feeder feed;
  feed.status = LASERDIFF_SAMPLING;
  // Blank lines inside a sample are skipped and add no empty value.
  feed({"{", " 12 ", "", "\t", "13", "}"});
  EXPECT_EQ(std::vector<std::string>({"12", "13"}), feed.dialogue.GetLastSample());
  EXPECT_TRUE(feed.effects.back().sampleEnded);
  // The effect carries the number of the sample that just ended, while the dialogue already holds
  // the number of the next one.
  EXPECT_EQ(1u, feed.effects.back().sampleNumber);
  EXPECT_EQ(2u, feed.dialogue.GetSampleNumber());
  feed(Sample(1));
  EXPECT_EQ(40u, feed.dialogue.GetLastSample().size());
  EXPECT_EQ(2u, feed.effects.back().sampleNumber);
}

TEST(LaserdiffLineDialogueTest, SamplingCompleteEndsSamplingAndRestartsTheCount) {
  Feeder feed;
  feed.status = LASERDIFF_SAMPLING;
  // Two samples end and a third is open when sampling completes. The number would be 3 by then; it
  // goes back to 1 for the next run.
  feed(Sample(1))(Sample(1))({"{", "5", "Sampling Complete!"});
  EXPECT_EQ(LASERDIFF_ON, feed.status);
  EXPECT_EQ(1u, feed.dialogue.GetSampleNumber());
  // That line went to no sample: the values before it stay unfinished.
  EXPECT_FALSE(feed.effects.back().sampleEnded);
}

TEST(LaserdiffLineDialogueTest, BracesOutsideSamplingAndBackgroundDoNothing) {
  Feeder feed;
  // The feeder starts in LASERDIFF_ON and no background scan was announced, so the values are
  // collected nowhere.
  feed({"{", "12", "}"});
  for (const Effects &e : feed.effects)
    EXPECT_FALSE(e.sampleEnded);
  EXPECT_TRUE(feed.dialogue.GetLastSample().empty());
}

TEST(LaserdiffLineDialogueTest, AtMostFiveReportsInARowThenAPause) {
  Feeder feed;
  feed.status = LASERDIFF_SAMPLING;
  feed.dialogue.SetReportInterval(600);
  std::vector<unsigned> reported, ended;
  for (int minute = 0; minute < 20; ++minute) {
    // Samples are one minute apart, so the sample of minute n has number n + 1.
    feed.now = 1000000 + 60 * minute;
    feed.effects.clear();
    feed(Sample(minute));
    ended.push_back(feed.effects.back().sampleNumber);
    if (feed.effects.back().report)
      reported.push_back(feed.effects.back().sampleNumber);
  }
  EXPECT_EQ(20u, ended.size());
  // The fifth report came at minute 4; the sample at minute 14 (600 s later)
  // resets the count, and the one after it is reported.
  EXPECT_EQ(std::vector<unsigned>({1, 2, 3, 4, 5, 16, 17, 18, 19, 20}), reported);
}

TEST(LaserdiffLineDialogueTest, ReportsFollowTheIntervalAndTheTelemetryState) {
  // An interval of 0 reports each of the 12 samples. With 60 s, minutes 0 to 4 are reported,
  // minute 5 only resets the count, minutes 6 to 10 are reported and minute 11 resets again, which
  // makes 10. With 3600 s the pause outlasts the test after the first 5.
  const struct {
    bool telemetry;
    std::uint32_t interval;
    std::size_t reports;
  } cases[] = {{true, 0, 12}, {false, 0, 0}, {true, 60, 10}, {true, 3600, 5}};
  for (const auto &c : cases) {
    Feeder feed;
    feed.status = LASERDIFF_SAMPLING;
    feed.dialogue.SetTelemetryState(c.telemetry);
    feed.dialogue.SetReportInterval(c.interval);
    std::size_t reports = 0;
    for (int minute = 0; minute < 12; ++minute) {
      feed.now = 1000000 + 60 * minute;
      feed.effects.clear();
      feed(Sample(minute));
      reports += feed.effects.back().report;
    }
    EXPECT_EQ(c.reports, reports) << c.telemetry << " " << c.interval;
  }
}

TEST(LaserdiffLineDialogueTest, FreeMemoryWhileSamplingWhenDataIsStored) {
  Feeder feed;
  feed.status = LASERDIFF_SAMPLING;
  // Ignored without a fault: no settings have said yet that data is stored.
  feed({"Bytes available in memory: 512"});
  EXPECT_EQ(0, feed.dialogue.GetInstrumentSettings().GetFreeMemory());
  feed.status = LASERDIFF_ON;
  feed({"Laserdiff-100X Current Status and Settings", "Data will be stored after each sample!!!",
        "Memory= 7"});
  feed.status = LASERDIFF_SAMPLING;
  feed({"Bytes available in memory: 512"});
  EXPECT_EQ(512, feed.dialogue.GetInstrumentSettings().GetFreeMemory());
  // A count that does not convert leaves the last good one in place and adds the only fault of
  // this test.
  feed({"Bytes available in memory: lots"});
  EXPECT_EQ(512, feed.dialogue.GetInstrumentSettings().GetFreeMemory());
  EXPECT_EQ(1u, feed.Faults().size());
}

TEST(LaserdiffLineDialogueTest, BackgroundScansFillTwentySlots) {
  Feeder feed;
  feed({"Acquire Background function started"});
  // The table has its full size, 20 scans of 40 values, as soon as the function starts, so a size
  // alone does not show that a scan arrived.
  ASSERT_EQ(20u, feed.dialogue.GetBackgroundSamples().size());
  EXPECT_EQ(40u, feed.dialogue.GetBackgroundSamples()[0].size());
  // Scan n starts at 100 * n, so slot 19 runs from 1900 to 1939 and the scan from 2000 is the one
  // too many.
  for (int scan = 0; scan < 21; ++scan)
    feed(Sample(scan * 100));
  feed({"Power is now Off", "{", "1", "}"});
  const std::vector<std::vector<std::string>> scans = feed.dialogue.GetBackgroundSamples();
  ASSERT_EQ(20u, scans.size());
  EXPECT_EQ("0", scans[0][0]);
  EXPECT_EQ("1939", scans[19][39]);
  // The twenty-first scan has no slot; after "Power is now Off" braces do nothing.
  ASSERT_EQ(1u, feed.Faults().size());
  EXPECT_EQ("background scan 21 dropped: the table holds 20 scans", feed.Faults()[0]);
  // Background scans go to their table only and leave the last sample alone.
  EXPECT_TRUE(feed.dialogue.GetLastSample().empty());
}

TEST(LaserdiffLineDialogueTest, UnrecognizedCommandsAreFlaggedOnlyOutsideTheParsers) {
  Feeder feed;
  feed({"Command not recognized: QQ"});
  EXPECT_TRUE(feed.effects.back().commandNotRecognized);
  // While a settings reply is being parsed the same line is taken by the parser and raises no
  // flag.
  feed.dialogue.BeginSettingsPoll();
  feed({"Command not recognized: QQ"});
  EXPECT_FALSE(feed.effects.back().commandNotRecognized);
}

TEST(LaserdiffLineDialogueTest, ASampleThatNeverEndsStaysBounded) {
  Feeder feed;
  feed.status = LASERDIFF_SAMPLING;
  feed({"{"});
  // The three values over the limit are dropped with one fault each, and the "}" still ends the
  // sample with the values that fitted.
  for (std::size_t i = 0; i < LaserdiffLineDialogue::maxSampleValues + 3; ++i)
    feed({"7"});
  feed({"}"});
  EXPECT_EQ(LaserdiffLineDialogue::maxSampleValues, feed.dialogue.GetLastSample().size());
  EXPECT_EQ(3u, feed.Faults().size());
}

} // namespace

// The instrument's byte stream, cut into lines by the controller's line machine, gives the same
// samples however the reads fall and whatever noise lies between the samples.
TEST(LaserdiffLineDialogueTest, SamplesAreTheSameWhateverTheReads) {
  using Brinewright::TarvoFramework::ByteArray;
  using Brinewright::TarvoFramework::LineMachine;
  // Each call starts with a new dialogue and line machine, so the feeds cannot influence one
  // another.
  const auto samplesOf = [](const std::vector<std::string> &reads,
                            const std::vector<Brinewright::Testing::LineCut> &cuts = {}) {
    Feeder feed;
    feed.status = LASERDIFF_SAMPLING;
    std::vector<LaserdiffLineDialogue::Values> samples;
    LineMachine lines;
    Brinewright::Testing::PlayFeed(
        Brinewright::Testing::FramerFeed{"", reads, cuts},
        [&](const std::string &read) {
          std::vector<std::string> finished;
          lines.Feed(ByteArray(read.begin(), read.end()), finished);
          // One read may finish several lines or none, so the end of a sample is looked for after
          // each line; the next sample would replace the last one.
          for (const std::string &line : finished) {
            feed({line});
            if (feed.effects.back().sampleEnded)
              samples.push_back(feed.dialogue.GetLastSample());
          }
        },
        [&](bool midRecord) {
          // Both layers hold something unfinished: the line machine part of a line, the dialogue
          // an open sample. Each has to be told of the cut.
          lines.Cut(midRecord);
          feed.dialogue.LineCut();
        });
    return samples;
  };
  std::vector<std::string> messages;
  // The second message ends its lines with a line feed alone, the others with both characters. Its
  // values take four characters each, so a cut at 30 falls after "{" and seven whole values: 2 + 7
  // * 4.
  for (int first : {100, 200, 300}) {
    std::string text;
    for (const std::string &line : Sample(first))
      text += line + (first == 200 ? "\n" : "\r\n");
    messages.push_back(text);
  }
  // The reference is each message fed whole and alone; the count is checked so that empty results
  // cannot agree with each other.
  std::vector<LaserdiffLineDialogue::Values> expected;
  for (const std::string &message : messages)
    for (const auto &sample : samplesOf({message}))
      expected.push_back(sample);
  ASSERT_EQ(expected.size(), 3u);
  std::vector<Brinewright::Testing::FramerFeed> feeds =
      Brinewright::Testing::FramerFeedsWithPauses(messages, "\x7F~\x11noise\r\n");
  feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(messages, "\n"));
  feeds.push_back(Brinewright::Testing::AdapterTransferFeed(messages));
  for (const auto &feed : feeds)
    EXPECT_EQ(samplesOf(feed.reads), expected) << feed.name;
  // A sample cut short (the line gone and back, opened inside it, or a "{" before its "}") is
  // dropped, and the next one is whole.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(30), messages[1].size() - 2})
    for (const auto &feed : Brinewright::Testing::CutRecordFeeds(messages, 1, cutAt))
      EXPECT_EQ(samplesOf(feed.reads, feed.cuts), Brinewright::Testing::AllBut(expected, 1))
          << feed.name << " at " << cutAt;
}

// The values of a sample or a scan are those collected since its own "{": one whose "}" never
// came is dropped, never joined to the next, whatever state the instrument is in.
TEST(LaserdiffLineDialogueTest, AScanWithNoEndIsDropped) {
  std::vector<std::string> cut = Sample(500);
  cut.resize(12); // "{" and 11 values, then no "}"
  Feeder sampling;
  sampling.status = LASERDIFF_SAMPLING;
  // Were the 11 values joined to the next record, it would start at 500. The new "{" must drop
  // them.
  sampling(Sample(100))(cut)(Sample(300));
  std::size_t ended = 0;
  for (const Effects &e : sampling.effects)
    ended += e.sampleEnded;
  EXPECT_EQ(2u, ended);
  const std::vector<std::string> last = sampling.dialogue.GetLastSample();
  ASSERT_EQ(40u, last.size());
  EXPECT_EQ("300", last.front());
  EXPECT_EQ("339", last.back());

  Feeder background;
  // The unfinished scan uses up no slot: the one from 200 follows the one from 0 directly. Since
  // slots are sized beforehand, the first and last value decide.
  background({"Acquire Background function started"})(Sample(0))(cut)(Sample(200));
  background({"Power is now Off"});
  const auto scans = background.dialogue.GetBackgroundSamples();
  ASSERT_EQ(40u, scans[1].size());
  EXPECT_EQ("200", scans[1].front());
  EXPECT_EQ("239", scans[1].back());

  // A line cut inside a scan drops it: its tail up to "}" ends no scan.
  Feeder gone;
  gone.status = LASERDIFF_SAMPLING;
  gone(cut);
  gone.dialogue.LineCut();
  // "512" and "}" arrive with no open "{", so only the sample from 300 is counted as ended.
  gone({"512", "}"})(Sample(300));
  ended = 0;
  for (const Effects &e : gone.effects)
    ended += e.sampleEnded;
  EXPECT_EQ(1u, ended);
  EXPECT_EQ("300", gone.dialogue.GetLastSample().front());
}
