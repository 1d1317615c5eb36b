// The fluorometer's pure parts: settings files, frames and their check bytes,
// sample decoding, the reply texts and the packed event data.
#include "TricolorCodec.h"
#include "TricolorCommands.h"
#include "TricolorEvent.h"
#include "TricolorProgramSettings.h"
#include "TricolorSimulator.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/TempDir.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Brinewright;
using namespace Brinewright::Tricolor;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
using TarvoFramework::ByteArray;
using Tricolor::TricolorFrame::Bytes;

namespace {

// Shared by the tests of an empty file and of an older file, which must end with the same event
// settings.
void ExpectDefaultEvents(const TricolorProgramSettings &settings) {
  EXPECT_EQ(settings.GetHeaderEventSettings().GetName(), "TricolorSampleHeader");
  EXPECT_EQ(settings.GetDataEventSettings().GetName(), "TricolorSampleData");
  for (const Tidings::EventSettings *events :
       {&settings.GetHeaderEventSettings(), &settings.GetDataEventSettings()}) {
    EXPECT_EQ(events->GetTypeName(), "TricolorEvent");
    EXPECT_EQ(events->GetDomainName(), "Brinewright-Pelm");
  }
}

// Load does two things with an empty file: it leaves the defaults in the object and writes them
// back, so that the user finds every setting in the file to edit.
TEST(TricolorSettingsTest, AnEmptyFileIsFilledWithTheDefaults) {
  TempDir tmp;
  const std::string file = tmp.Write("Tricolor-config.xml", "");
  TricolorProgramSettings settings;
  settings.Load(file, false);
  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "Tricolor");
  ExpectDefaultEvents(settings);
  const std::string text = ReadFile(file);
  // The opening brackets are searched without their closing ones, because attributes may follow
  // the element name.
  for (const char *element : {"<HeaderEventSettings", "<DataEventSettings", "<defaultTarExportFile",
                              "<outfileSize", "<autoStart"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
}

TEST(TricolorSettingsTest, AVersionOneFileKeepsTheDefaultEvents) {
  TempDir tmp;
  TricolorProgramSettings written;
  written.GetControllerSettings().SetDefaultOutfile("raw.csv");
  // Values that differ from the defaults. If they were still in the file after the cut below, or
  // were read from it, ExpectDefaultEvents would notice.
  written.SetHeaderEventSettings(Tidings::EventSettings("Changed", "Other", "Domain"));
  written.Save(tmp.File("Tricolor-config.xml"), false);
  std::string text = ReadFile(tmp.File("Tricolor-config.xml"));
  // The older form: no event settings, and class version 1.
  const std::size_t start = text.find("<HeaderEventSettings");
  // Cuts from the start of the header event element to the end of the data event element, which
  // relies on the two being written next to each other in that order.
  const std::size_t end =
      text.find("</DataEventSettings>") + std::string("</DataEventSettings>").size();
  ASSERT_NE(start, std::string::npos);
  text.erase(start, end - start);
  const std::size_t root = text.find("<rootlevel");
  const std::size_t version = text.find("version=\"2\"", root);
  // The version found must lie inside the root element's own tag, not in some element further
  // down. A search that found nothing fails here too, as its result is the largest possible
  // position.
  ASSERT_LT(version, text.find('>', root));
  // The text version="2" has 11 characters and its replacement as many, so the rest of the file
  // does not move.
  text.replace(version, 11, "version=\"1\"");
  tmp.Write("Tricolor-config.xml", text);

  TricolorProgramSettings read;
  read.Load(tmp.File("Tricolor-config.xml"), false);
  // Shows that the older file was really read and not simply replaced by defaults.
  EXPECT_EQ(read.GetControllerSettings().GetDefaultOutfile(), "raw.csv");
  ExpectDefaultEvents(read);
}

TEST(TricolorSettingsTest, AFailedDigestCheckKeepsEveryValue) {
  TempDir tmp;
  TricolorProgramSettings written;
  written.GetControllerSettings().SetDefaultOutfile("raw.csv");
  written.Save(tmp.File("Tricolor-config.xml"), true);
  // Overwrites the digest that Save has just put beside the file, so the settings text is intact
  // and only the comparison fails.
  tmp.Write("Tricolor-config.xml.md5", "00000000000000000000000000000000\n");
  TricolorProgramSettings read;
  // The digest has to be checked before any value is taken over: a load that throws must leave the
  // object as it was.
  EXPECT_THROW(read.Load(tmp.File("Tricolor-config.xml"), true), std::runtime_error);
  EXPECT_EQ(read.GetControllerSettings().GetDefaultOutfile(), "");
}

TEST(TricolorFrameTest, CheckBytesBringTheSumToZeroAndAppendBehindTheTarget) {
  // The longest and heaviest case: 255 bytes of 255 add up to 65025, which still has to be brought
  // to a multiple of 256.
  const std::string longest(255, '\xFF');
  const std::vector<ByteArray> frames = {Bytes({0, 0}),
                                         Bytes({3, 0}),
                                         Bytes({4, 1, 1}),
                                         Bytes({4, 1, 0}),
                                         Bytes({2, 4, 0x26, 0x8A, 0x47}),
                                         ByteArray(longest.begin(), longest.end())};
  for (const ByteArray &frame : frames) {
    // The target already holds a byte, which must stay in front and must not enter the sum; the
    // check bytes are computed from the frame alone.
    ByteArray target = Bytes({0xAA});
    TricolorFrame::Checksum(frame, target);
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target[0], 0xAA);
    const unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u) + target[1] + target[2];
    EXPECT_EQ(sum % 256, 0u) << frame.ToString();
  }
  ByteArray start;
  // Worked through: 4 + 1 + 1 is 6, and 0xFA is 250, together 256. The leading check byte is 0.
  TricolorFrame::Checksum(Bytes({4, 1, 1}), start);
  EXPECT_EQ(start, (Bytes({0x00, 0xFA})));
}

TEST(TricolorFrameTest, TheWorkedExampleGivesItsSampleLine) {
  // The 22 bytes before the check bytes add up to 1733; the check bytes 0x06 and 0x35 add 59,
  // which gives 1792, or 7 times 256. The second byte, 0x14, is the length of the 20 bytes that
  // follow it.
  const ByteArray block =
      Bytes({0x04, 0x14, 0x04, 0xD2, 0x44, 0xD2, 0x84, 0xD2, 0xC0, 0x00, 0x00, 0x00,
             0xC1, 0x23, 0x01, 0x23, 0x7F, 0x80, 0x30, 0x56, 0x0E, 0x10, 0x06, 0x35});
  EXPECT_EQ(TricolorFrame::ParseData(block), "12/09/2016,01:00:00,4936,493.6,49.36,291,10.03");
  // The simulator's frame of the same readings and time is this block.
  const std::vector<std::uint8_t> simulated =
      TricolorSim::TricolorSimulator::SampleFrame({}, 1481245200);
  EXPECT_EQ(ByteArray(simulated.begin(), simulated.end()), block);
  ByteArray wrongCheck(block);
  // Bytes 22 and 23 are the check bytes. ParseData decodes the block without looking at them;
  // sorting out bad frames is the work of FrameCutter.
  wrongCheck[22] = 0;
  wrongCheck[23] = 0;
  EXPECT_EQ(TricolorFrame::ParseData(wrongCheck), TricolorFrame::ParseData(block));
  // With 21 bytes the last byte of the payload is missing, and the answer is an empty text instead
  // of a partial line. The short frame below has the same code 4 but is no sample.
  EXPECT_EQ(TricolorFrame::ParseData(ByteArray(block.begin(), block.begin() + 21)), "");
  EXPECT_EQ(TricolorFrame::ParseData(Bytes({4, 1, 1, 0, 0xFA})), "");
  EXPECT_EQ(TricolorFrame::ParseData(Bytes({})), "");
}

// The table runs from count 26488 to 52885, both included. One count outside either end gives 0.0,
// so a result of 0.0 does not tell a count off the table from a true zero.
TEST(TricolorFrameTest, TemperatureEdgesOfTheTable) {
  const struct {
    std::uint16_t count;
    double celsius;
  } cases[] = {{26487, 0.0},  {26488, -2.0}, {26692, -1.6}, {32640, 10.03},
               {52885, 50.0}, {52886, 0.0},  {0, 0.0},      {65535, 0.0}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(TricolorFrame::CalTemperature(c.count), c.celsius) << c.count;
}

TEST(TricolorFrameTest, RangeCodesScaleTheCount) {
  // The lower 14 bits are 0x04D2, or 1234, in the first three cases, and only the top two bits
  // differ. Code 0 gives 1234 times 4, or 4936; codes 1 and 2 give a tenth and a hundredth of
  // that; code 3 gives 0 whatever the count.
  EXPECT_FLOAT_EQ(TricolorFrame::CalCyclops(0x04D2), 4936.0f);
  EXPECT_FLOAT_EQ(TricolorFrame::CalCyclops(0x44D2), 493.6f);
  EXPECT_FLOAT_EQ(TricolorFrame::CalCyclops(0x84D2), 49.36f);
  EXPECT_FLOAT_EQ(TricolorFrame::CalCyclops(0xC000), 0.0f);
  EXPECT_FLOAT_EQ(TricolorFrame::CalCyclops(0xFFFF), 0.0f);
  // Four bytes are needed, and three throw rather than being read past their end. Four zeros give
  // 946684800, the start of the year 2000 in UTC, from which the instrument's time counts.
  EXPECT_THROW(TricolorFrame::CovertToTick(Bytes({0, 0, 0})), std::out_of_range);
  EXPECT_EQ(TricolorFrame::CovertToTick(Bytes({0, 0, 0, 0})), 946684800);
}

// An identity reply with the serial number's zero at the offset, the fields
// after it counting 1, 2, ...
ByteArray IdentityBlock(std::size_t zeroAt, std::size_t size = 23) {
  // The default of 23 bytes is code and length, the 19 bytes announced, and 2 more. The serial
  // number starts at offset 2, so a zero at 9 leaves seven letters.
  ByteArray block = Bytes({1, 19});
  block.resize(size, 'A');
  // An offset equal to the size is allowed and gives a block without any zero.
  if (zeroAt < size)
    block[zeroAt] = 0;
  for (std::size_t i = zeroAt + 1; i < size; ++i)
    block[i] = static_cast<unsigned char>(i - zeroAt);
  return block;
}

// What the cutter makes of a stream fed in the given reads, the line going
// quiet at its end: the frames, and the unframed bytes run together.
struct Cut {
  // Each list keeps its own order, but where the unframed bytes stood between the frames is not
  // recorded.
  std::vector<ByteArray> frames;
  ByteArray unframed;
};

// One cutter takes the whole stream, and its calls add to the same list of pieces. Without
// quietAfterEach the reads follow each other with no pause.
Cut CutStream(const std::vector<ByteArray> &reads, bool quietAfterEach) {
  TricolorFrame::FrameCutter cutter;
  std::vector<TricolorFrame::FrameCutter::Piece> pieces;
  for (const ByteArray &read : reads) {
    cutter.Feed(read, pieces);
    if (quietAfterEach)
      cutter.Quiet(pieces);
  }
  // The closing quiet brings out bytes still held that can start no frame; without it they would
  // be missing from unframed.
  cutter.Quiet(pieces);
  Cut cut;
  for (const auto &piece : pieces) {
    if (piece.frame)
      cut.frames.push_back(piece.bytes);
    else
      cut.unframed.insert(cut.unframed.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return cut;
}

ByteArray Joined(const std::vector<ByteArray> &parts) {
  ByteArray all;
  for (const ByteArray &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The last chunk may be shorter: 10 bytes by 7 give 7 and 3. The size must be at least 1, or the
// loop would not move on.
std::vector<ByteArray> Chunks(const ByteArray &bytes, std::size_t size) {
  std::vector<ByteArray> chunks;
  for (std::size_t at = 0; at < bytes.size(); at += size)
    chunks.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + size));
  return chunks;
}

// Each frame in reads of three bytes, the line going quiet after each: quiet inside a frame.
std::vector<ByteArray> PausedInside(const std::vector<ByteArray> &frames) {
  std::vector<std::string> messages;
  for (const ByteArray &frame : frames)
    messages.emplace_back(reinterpret_cast<const char *>(frame.data()), frame.size());
  std::vector<ByteArray> reads;
  // An empty read in the feed stands for a quiet line. It is dropped here because CutStream,
  // called with quietAfterEach, makes the pause itself.
  for (const std::string &read : Testing::PauseInsideFeed(messages).reads)
    if (!read.empty())
      reads.emplace_back(read.data(), read.size());
  return reads;
}

// The simulator completes the frame, so the tests do not work out check bytes by hand.
ByteArray SimulatorFrame(std::uint8_t code, const std::vector<std::uint8_t> &payload) {
  const auto bytes = TricolorSim::TricolorSimulator::Frame(code, payload);
  return ByteArray(bytes.begin(), bytes.end());
}

TEST(TricolorFrameCutterTest, EveryFeedGivesTheSameFrames) {
  TricolorSim::TricolorSimulator::Readings readings;
  std::vector<ByteArray> frames;
  for (std::uint16_t pressure = 1; pressure <= 4; ++pressure) {
    readings.pressure = pressure;
    const auto sample = TricolorSim::TricolorSimulator::SampleFrame(readings, 1481245200);
    frames.emplace_back(sample.begin(), sample.end());
  }
  // Channels left out read 0: a run of zeros inside a frame looks like a ping frame.
  readings.channels = {{0x04D2, 0x0000, 0x0000, 0x0000, 0x0000, 0xC123}};
  const auto quietChannels = TricolorSim::TricolorSimulator::SampleFrame(readings, 1481245200);
  frames.emplace_back(quietChannels.begin(), quietChannels.end());
  // The other kinds go between the samples, so the cutter has to follow changing codes and
  // lengths. With the ping at the end the list holds eight frames: three samples apart from their
  // neighbours, two together, the one with quiet channels, and so on.
  frames.insert(frames.begin() + 1, SimulatorFrame(3, std::vector<std::uint8_t>(22, 7)));
  frames.insert(frames.begin() + 3, SimulatorFrame(4, {0}));
  frames.push_back(SimulatorFrame(0, {}));
  const ByteArray stream = Joined(frames);
  // Line noise: codes the instrument never sends, a frame start with bad
  // check bytes, and a stray length.
  const ByteArray noise = Bytes({0xFF, 0x41, 0x04, 0x01, 0x01, 0x00, 0x00, 0x0D, 0x0A, 0x03});
  std::vector<ByteArray> noisy;
  for (const ByteArray &frame : frames) {
    noisy.push_back(noise);
    noisy.push_back(frame);
  }
  // The same frames are expected from every case; only the cuts between reads, the pauses and the
  // noise differ.
  const struct {
    const char *name;
    std::vector<ByteArray> reads;
    bool quiet;
  } cases[] = {
      {"one byte per read", Chunks(stream, 1), true},
      {"all frames in one read", {stream}, true},
      {"odd chunks, no pause at all", Chunks(stream, 7), false},
      {"noise between frames, no pause", Chunks(Joined(noisy), 5), false},
      {"noise between frames, quiet after each read", noisy, true},
      {"a pause inside every frame", PausedInside(frames), true},
  };
  for (const auto &c : cases) {
    const Cut cut = CutStream(c.reads, c.quiet);
    EXPECT_EQ(cut.frames, frames) << c.name;
    // Without noise nothing comes out unframed, pauses or not: a pause shows
    // nothing of an unfinished frame. Without pauses every noise byte comes
    // out once.
    const bool noisyCase = std::string(c.name).find("noise") != std::string::npos;
    if (!noisyCase) {
      EXPECT_TRUE(cut.unframed.empty()) << c.name;
    } else if (!c.quiet) {
      // Ten noise bytes before each of eight frames make 80. The noisy case with pauses is checked
      // for its frames only.
      EXPECT_EQ(cut.unframed.size(), noise.size() * frames.size()) << c.name;
    }
  }
  // A sender that hands over a frame per transfer, or 15 bytes per transfer, with the line
  // quiet after each (an empty read).
  std::vector<std::string> messages;
  for (const ByteArray &frame : frames)
    messages.emplace_back(reinterpret_cast<const char *>(frame.data()), frame.size());
  // Frames have no end mark: one longer than any frame keeps each frame whole.
  const std::string noEndMark(300, '\xEE');
  for (const Testing::FramerFeed &feed : {Testing::RecordPerTransferFeed(messages, noEndMark),
                                          Testing::AdapterTransferFeed(messages)}) {
    SCOPED_TRACE(feed.name);
    TricolorFrame::FrameCutter cutter;
    std::vector<TricolorFrame::FrameCutter::Piece> pieces;
    // In these feeds an empty read is the quiet line itself, so it becomes a call of Quiet and not
    // a feed of nothing.
    for (const std::string &read : feed.reads) {
      if (read.empty())
        cutter.Quiet(pieces);
      else
        cutter.Feed(ByteArray(read.data(), read.size()), pieces);
    }
    std::vector<ByteArray> got;
    for (const auto &piece : pieces) {
      // The feeds carry no noise, so any unframed piece would mean that a frame had been broken up
      // at a pause.
      EXPECT_TRUE(piece.frame) << "an unframed piece of " << piece.bytes.size() << " bytes";
      got.push_back(piece.bytes);
    }
    EXPECT_EQ(got, frames);
  }
}

// A frame the line cuts short (gone and back, opened inside it, or followed at once by the next
// frame) gives no frame, and every other frame is whole, however the reads fall. At a cut of the
// line the controller starts a fresh cutter.
TEST(TricolorFrameCutterTest, ACutFrameIsDroppedNeverJoined) {
  TricolorSim::TricolorSimulator::Readings readings;
  std::vector<std::string> messages;
  for (std::uint16_t pressure = 1; pressure <= 3; ++pressure) {
    readings.pressure = pressure;
    const auto sample = TricolorSim::TricolorSimulator::SampleFrame(readings, 1481245200);
    messages.emplace_back(sample.begin(), sample.end());
  }
  const auto ping = TricolorSim::TricolorSimulator::Frame(0, {});
  // The ping is the shortest frame and all zeros. Placed last, it shows that the frames after the
  // cut are found whatever their kind.
  messages.emplace_back(ping.begin(), ping.end());
  std::vector<ByteArray> frames;
  for (const std::string &message : messages)
    frames.emplace_back(message.data(), message.size());
  // Three places to cut the second sample: behind its first byte, inside its payload, and one byte
  // before its end.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(20), messages[1].size() - 1}) {
    for (const Testing::FramerFeed &feed : Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      TricolorFrame::FrameCutter cutter;
      std::vector<TricolorFrame::FrameCutter::Piece> pieces;
      Testing::PlayFeed(
          feed,
          [&](const std::string &read) {
            cutter.Feed(ByteArray(read.data(), read.size()), pieces);
          },
          [&](bool) { cutter = TricolorFrame::FrameCutter(); });
      cutter.Quiet(pieces);
      std::vector<ByteArray> got;
      for (const auto &piece : pieces)
        if (piece.frame)
          got.push_back(piece.bytes);
      // The remains of the cut frame may come out unframed and are not looked at. What counts is
      // that samples 1 and 3 and the ping are there, in order, and nothing else.
      EXPECT_EQ(got, Testing::AllBut(frames, 1));
    }
  }
}

TEST(TricolorFrameCutterTest, BadCheckBytesAndUnfinishedFramesComeOutUnframed) {
  const ByteArray sample = SimulatorFrame(4, std::vector<std::uint8_t>(20, 1));
  ByteArray corrupted(sample);
  // Flipping one bit of the last check byte moves the sum by one, so the block has a correct code
  // and length and fails on the sum alone. Its bytes must come out unchanged and in order.
  corrupted.back() ^= 0x01;
  Cut cut = CutStream({corrupted}, false);
  EXPECT_TRUE(cut.frames.empty());
  EXPECT_EQ(cut.unframed, corrupted);

  // A quiet does not end an unfinished frame: nothing of it is shown, and it
  // counts when its rest comes.
  TricolorFrame::FrameCutter cutter;
  std::vector<TricolorFrame::FrameCutter::Piece> pieces;
  // Ten of the 24 bytes: code and length are known, so the cutter knows that more must come and
  // keeps them through the quiet.
  cutter.Feed(ByteArray(sample.begin(), sample.begin() + 10), pieces);
  cutter.Quiet(pieces);
  EXPECT_TRUE(pieces.empty());
  cutter.Feed(ByteArray(sample.begin() + 10, sample.end()), pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].frame);
  EXPECT_EQ(pieces[0].bytes, sample);

  // Bytes that start no frame the instrument sends are shown at the quiet,
  // once, so that a waiting command still learns what the instrument said.
  pieces.clear();
  const ByteArray stray = Bytes({0x02, 0x30, 0x41, 0x42});
  cutter.Feed(stray, pieces);
  cutter.Quiet(pieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_FALSE(pieces[0].frame);
  EXPECT_EQ(pieces[0].bytes, stray);
  // The bytes were handed out by the first quiet, so a second one finds nothing to show and the
  // count stays at 1.
  cutter.Quiet(pieces);
  EXPECT_EQ(pieces.size(), 1u);
}

TEST(TricolorFrameCutterTest, EndlessNoiseKeepsTheBufferBounded) {
  TricolorFrame::FrameCutter cutter;
  std::vector<TricolorFrame::FrameCutter::Piece> pieces;
  // The temporary string lives until the end of the statement, long enough for its bytes to be
  // copied. The byte 0xFF starts no frame, so all 100000 count as noise at once.
  cutter.Feed(ByteArray(std::string(100000, '\xFF').data(), 100000), pieces);
  EXPECT_EQ(cutter.NoiseBytes(), 100000u);
  for (const auto &piece : pieces)
    EXPECT_LE(piece.bytes.size(), 255u);
  std::size_t total = 0;
  for (const auto &piece : pieces)
    total += piece.bytes.size();
  // Up to 255 bytes may still be held back for the next call, so at least 99745 must have come
  // out.
  EXPECT_GE(total, 100000u - 255u);
}

TEST(TricolorReplyTest, IdentityFieldsFollowTheSerialNumbersZero) {
  std::string text;
  // The bytes after the zero count 1, 2, 3 and so on, so the text shows which byte went where: 772
  // is 3 times 256 plus 4, 1543 is 6 times 256 plus 7, and 2057 is 8 times 256 plus 9.
  ASSERT_TRUE(IdentityText(IdentityBlock(9), text));
  EXPECT_EQ(text, "serial=AAAAAAA fwmajor=1 fwminor=2 sensorbitmask=772 datalog=5 "
                  "datalogsize=1543 datalogFree=2057 commMajor=10 commMinor=11");
  // The latest zero that can be read: the fields need 11 bytes after it, and 11 plus 11 is 22, the
  // last index of a 23-byte block.
  ASSERT_TRUE(IdentityText(IdentityBlock(11), text));
  EXPECT_EQ(text.substr(0, 25), "serial=AAAAAAAAA fwmajor=");
  // The earliest zero: it stands where the serial number would start, which leaves the serial
  // number empty and the fields in order.
  ASSERT_TRUE(IdentityText(IdentityBlock(2), text));
  EXPECT_EQ(text.substr(0, 16), "serial= fwmajor=");
}

TEST(TricolorReplyTest, AnIdentityWhoseZeroComesLateIsNotRead) {
  // Too few bytes after the zero, or no zero at all: nothing is read past the end.
  for (std::size_t zeroAt : {12u, 20u, 22u, 23u}) {
    // Filled beforehand to show that a refused block leaves the caller's text alone.
    std::string text = "unchanged";
    EXPECT_FALSE(IdentityText(IdentityBlock(zeroAt), text)) << zeroAt;
    EXPECT_EQ(text, "unchanged");
  }
  std::string text;
  // A zero at 9 is fine in a full block, but its last field lies at index 20, and a block of 20
  // bytes ends at 19.
  EXPECT_FALSE(IdentityText(IdentityBlock(9, 20), text));
}

TEST(TricolorReplyTest, CalibrationTextSkipsZeroBytesInNames) {
  ByteArray block = Bytes({5, 59, 3});
  // Code and length, the 59 bytes announced, and 2 more. Everything not set below stays 0 and
  // shows up as 0 in the text.
  block.resize(63, 0);
  block[6] = 1; // blank time set, calibration time not
  // High byte first: 1 times 256 plus 2 is the 258 expected for blankgain1.
  block[7] = 0x01;
  block[8] = 0x02;
  // The lengths are given because the literals contain zeros. The second literal is split since
  // "\0" followed directly by "42" would be read as one octal character.
  const std::string name("C\0HL", 4), serial("SN\0\0\0"
                                             "42",
                                             7);
  std::copy(name.begin(), name.end(), block.begin() + 21);
  std::copy(serial.begin(), serial.end(), block.begin() + 36);
  // Lies just before the serial number at 36, so an X in the text would mean that a field had been
  // read one byte too far.
  block[35] = 'X'; // not read
  block[54] = 7;
  block[56] = 9;
  EXPECT_EQ(CalibrationText(block),
            "chan 3 name CHL serial SN42 blanktime 1 blankgain1 258 blankgain10 0 "
            "blankgain100 0 caltime 0 stdvalue 0 stdreading 0 tempcoef 7 temp 9");
}

TEST(TricolorEventTest, PackingTable) {
  const struct {
    const char *name;
    double c1, c2, c3, pressure, temperature;
    ByteArray bytes;
  } cases[] = {
      {"example", 12.5, 0.25, 300.75, 1013, 21.5,
       Bytes({0x0C, 0x00, 0x32, 0x00, 0x00, 0x19, 0x2C, 0x01, 0x4B, 0xF5, 0x03, 0x00, 0x66, 0x08})},
      // The fraction is multiplied and floored in double precision.
      {"hundredths", 12.34, 0, 0, 0, 0, Bytes({0x0C, 0x00, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"negative", -1.25, 0, 0, 0, -1.5,
       Bytes({0xFE, 0xFF, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0xFF})},
      {"low 16 bits", 65537.5, -32769, 0, 0, 0,
       Bytes({0x01, 0x00, 0x32, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  // In the cases, 12.34 packs 33 hundredths, since its fraction is slightly below 0.34 in a double
  // and is floored. Whole parts are floored too: -1.25 becomes -2 and 75 hundredths. Larger values
  // keep their low 16 bits, so 65537 becomes 1.
  for (const auto &c : cases)
    EXPECT_EQ(TricolorEvent::Pack(c.c1, c.c2, c.c3, c.pressure, c.temperature), c.bytes) << c.name;
}

TEST(TricolorEventTest, PropertiesDescriptionAndCopy) {
  Brinewright::Testing::NamedBroker named; // the values travel in CORBA Anys
  TarvoFramework::ObjectBroker &broker = named.Get();
  TricolorEvent header(broker);
  header.SetHeader("nsamples 0");
  EXPECT_TRUE(header.HasHeader());
  EXPECT_FALSE(header.HasCompressedData());
  std::ostringstream headerText;
  header.Describe(headerText);
  EXPECT_NE(headerText.str().find(" Header= nsamples 0"), std::string::npos) << headerText.str();
  EXPECT_EQ(headerText.str().find("Date="), std::string::npos) << headerText.str();
  // A value that was never set throws instead of giving an empty text, so readers of an event ask
  // HasHeader or HasCompressedData first.
  EXPECT_THROW(header.GetDate(), std::exception);

  TricolorEvent data(broker);
  data.SetDate("12/09/2016");
  data.SetDataC1(4936);
  data.SetCompressedData(4936, 493.6, 49.36, 291, 10.03);
  EXPECT_FALSE(data.HasHeader());
  EXPECT_EQ(data.GetCompressedData()->size(), 14u);
  std::ostringstream dataText;
  data.Describe(dataText);
  // Describe names only the values that were set, one after the other, and gives the packed data
  // with its length.
  EXPECT_NE(dataText.str().find(" Date= 12/09/2016 DataC1=4936 CompressedData= 14 bytes {"),
            std::string::npos)
      << dataText.str();
  // Equal descriptions stand for equal contents here: the copy has to carry every value that was
  // set on the first event.
  EXPECT_EQ(data.Duplicate()->Describe(), data.Describe());
}

} // namespace
