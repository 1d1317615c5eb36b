// The playback tool: its sentence rewriting, and the program on a file in a temporary
// directory read through the link it publishes.
#include "PlaybackContext.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Fixreplay::PlaybackContext;

namespace {

std::string Sentence(const std::string &body) {
  return TarvoFramework::NMEASentence(body);
}

PlaybackContext::Fields Split(const std::string &body) {
  PlaybackContext::Fields fields;
  boost::split(fields, body, boost::is_any_of(","));
  return fields;
}

const std::string zda1 = "GPZDA,123519.00,20,06,2024,00,00";
const std::string zda2 = "GPZDA,123521.00,20,06,2024,00,00";
const std::string gga = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string rmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,200624,003.1,W";
const std::string vtg = "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K";

TEST(FixreplayTextTest, ATimeSentenceCarriesTheTimeInUTCWithEmptyZoneFields) {
  std::string text;
  PlaybackContext::ComposeTimeSentence(1772352005, text); // 2026-03-01 08:00:05 UTC
  const std::string body = "GPZDA,080005.00,01,03,2026,,";
  EXPECT_EQ(text, Sentence(body).substr(1, body.size() + 3));
}

TEST(FixreplayTextTest, APositionSentenceGetsTheTimeAndANewChecksumAndKeepsTheRest) {
  std::string text;
  PlaybackContext::UpdatePositionTimeField(1772352005, Split(gga), text);
  const std::string body = "GPGGA,080005.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
  EXPECT_EQ("$" + text + "\r\n", Sentence(body));
}

TEST(FixreplayTextTest, ATimeSentenceWithFieldsThatDoNotConvertFails) {
  time_t time = 0;
  EXPECT_ANY_THROW(
      PlaybackContext::DecomposeTimeSentence(Split("GPZDA,12x519.00,20,06,2024"), time));
  EXPECT_ANY_THROW(PlaybackContext::DecomposeTimeSentence(Split("GPZDA,123519.00,20"), time));
  PlaybackContext::DecomposeTimeSentence(Split(zda2), time);
  time_t earlier = 0;
  PlaybackContext::DecomposeTimeSentence(Split(zda1), earlier);
  EXPECT_EQ(time - earlier, 2);
}

class FixreplayProgramTest : public TempDirTest {
protected:
  std::unique_ptr<ChildProcess> Start(const std::string &content,
                                      const std::vector<std::string> &extra = {}) {
    const std::string file = tmp.Write("track.nmea", content);
    std::vector<std::string> argv{BuiltProgram("Fixreplay"), file, Link()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, tmp.File("fixreplay.log"));
  }
  std::string Link() { return tmp.File("ttyGPS"); }
  std::unique_ptr<PtyInstrument> Receiver() {
    if (!WaitUntil([&] { return std::filesystem::is_symlink(Link()); }))
      return nullptr;
    return std::make_unique<PtyInstrument>(Link());
  }
  std::string Log() { return ReadFile(tmp.File("fixreplay.log")); }
};

// The lines received up to and including the count-th one.
std::vector<std::string> Lines(PtyInstrument &receiver, std::size_t count) {
  std::vector<std::string> lines;
  WaitUntil(
      [&] {
        lines.clear();
        const std::string text = receiver.Received();
        std::size_t start = 0, end;
        while ((end = text.find("\r\n", start)) != std::string::npos) {
          lines.push_back(text.substr(start, end + 2 - start));
          start = end + 2;
        }
        return lines.size() >= count;
      },
      std::chrono::seconds(10));
  return lines;
}

TEST_F(FixreplayProgramTest, TimeAndPositionGoOutWithTheCurrentTimeAndOthersAreDropped) {
  // A regular file in the link's place is replaced by the link.
  WriteFile(Link(), "stale");
  auto program = Start(Sentence(gga) + Sentence(zda1) + Sentence(rmc) + Sentence(gga) +
                       Sentence(vtg) + Sentence(zda2));
  auto receiver = Receiver();
  ASSERT_TRUE(receiver) << Log();
  const std::vector<std::string> lines = Lines(*receiver, 3);
  ASSERT_GE(lines.size(), 3u) << receiver->Received() << Log();

  // The first time sentence: the current time, not the recorded one.
  const PlaybackContext::Fields zda = Split(lines[0].substr(1, lines[0].size() - 6));
  ASSERT_EQ(zda.size(), 7u) << lines[0];
  time_t sent = 0;
  PlaybackContext::DecomposeTimeSentence(zda, sent);
  std::string expected;
  PlaybackContext::ComposeTimeSentence(sent, expected);
  bool current = false;
  for (time_t t = time(nullptr) - 5; t <= time(nullptr) && !current; ++t) {
    PlaybackContext::ComposeTimeSentence(t, expected);
    current = lines[0] == "$" + expected + "\r\n";
  }
  EXPECT_TRUE(current) << lines[0];

  // The position takes that time; the RMC before it never appears, VTG passes as it was.
  const std::string stamp = zda[1];
  std::string position;
  PlaybackContext::Fields ggaFields = Split(gga);
  ggaFields[1] = stamp;
  std::string body;
  for (std::size_t i = 0; i < ggaFields.size(); ++i)
    body += (i ? "," : "") + ggaFields[i];
  EXPECT_EQ(lines[1], Sentence(body));
  EXPECT_EQ(lines[2], Sentence(vtg));
}

time_t SentTime(const std::string &line) {
  time_t time = 0;
  PlaybackContext::DecomposeTimeSentence(Split(line.substr(1, line.size() - 6)), time);
  return time;
}

// Time sentences five seconds apart in the file: the file's spacing, or the interval given.
TEST_F(FixreplayProgramTest, TimeSentencesFollowAtTheFileSpacingOrTheInterval) {
  const std::string later = "GPZDA,123524.00,20,06,2024,00,00";
  for (const char *interval : {"", "1"}) {
    SCOPED_TRACE(interval);
    std::filesystem::remove(Link()); // the last run's link names a slave that is gone
    auto program =
        Start(Sentence(zda1) + Sentence(later),
              *interval ? std::vector<std::string>{interval} : std::vector<std::string>{});
    auto receiver = Receiver();
    ASSERT_TRUE(receiver) << Log();
    const std::vector<std::string> lines = Lines(*receiver, 2);
    ASSERT_GE(lines.size(), 2u) << receiver->Received() << Log();
    const time_t gap = SentTime(lines[1]) - SentTime(lines[0]);
    if (*interval)
      EXPECT_LT(gap, 4) << lines[0] << lines[1];
    else
      EXPECT_GE(gap, 5) << lines[0] << lines[1];
    receiver.reset();
    program.reset();
  }
}

struct FailureCase {
  const char *name;
  std::string content;
  std::vector<std::string> extra;
  const char *message;
};

void PrintTo(const FailureCase &failure, std::ostream *stream) {
  *stream << failure.name;
}

class FixreplayFailureTest : public FixreplayProgramTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FixreplayFailureTest, EndsWithStatusOneAndTheReason) {
  auto program = Start(GetParam().content, GetParam().extra);
  EXPECT_EQ(program->WaitExitCode(10000), 1);
  EXPECT_NE(Log().find(GetParam().message), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixreplayFailureTest,
    ::testing::Values(
        FailureCase{
            "EmptyFile", "", {}, "Caught exception std::runtime_error 'Input file is empty'"},
        FailureCase{"NoTimeSentence",
                    Sentence(gga) + Sentence(vtg),
                    {},
                    "'Input file contains no parsable sentence sets'"},
        FailureCase{"BadInterval", Sentence(zda1), {"2s"}, "Caught exception "},
        FailureCase{"NegativeInterval", Sentence(zda1), {"-1"}, "must not be negative"},
        FailureCase{
            "TooManyArguments", Sentence(zda1), {"1", "2"}, "Unexpected argument count:  "}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

} // namespace
