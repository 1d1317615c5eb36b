// The pure parts of the program: the settings files, the bench arguments, the message
// specification among the server's arguments, the recorded-line pieces and the decoder.
#include "InertialModes.h"
#include "InertialControllerPersistSettings.h"
#include "InertialProgramSettings.h"
#include "InertialSimFields.h"

#include "InertialLib/InertialPacketLine.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"

#include <boost/algorithm/string/predicate.hpp>

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Inertial;
using Brinewright::Inertial3DXGXXLib::IMPayloadField;
using Brinewright::TarvoFramework::ByteArray;
namespace Sim = Brinewright::InertialSim;

namespace {

using InertialSettingsTest = Brinewright::Testing::TempDirTest;

TEST_F(InertialSettingsTest, AnEmptySettingsFileIsFilledWithTheDefaults) {
  const std::string file = tmp.Write("Inertial-config.xml", "");
  InertialProgramSettings settings;
  // One load has two effects: the object gets the defaults, and the empty file on disk is filled
  // with them, which is why the file is read again below.
  settings.Load(file, false);
  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "AHRU");
  EXPECT_EQ(settings.GetControllerSettings().powerOnVerb, "");
  const std::string text = Brinewright::Testing::ReadFile(file);
  // The names are searched without the closing bracket, so that attributes in a start tag do not
  // matter.
  for (const char *element : {"<sensorProgramSettings", "<controllerSettings",
                              "<serialPortSettings", "<powerOnVerb", "<powerOffVerb"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
}

TEST_F(InertialSettingsTest, TheRunTimeStateRoundTripsOnlyWithItsChecksum) {
  const std::string file = tmp.File("Inertial-persist-config.xml");
  InertialControllerPersistSettings state;
  state.SetAutoStart(true);
  state.SetOutputFilename("/data/inertial.txt");
  state.Save(file);
  EXPECT_NE(Brinewright::Testing::ReadFile(file).find("<autoStart>true</autoStart>"),
            std::string::npos);

  InertialControllerPersistSettings read;
  ASSERT_TRUE(read.Load(file, false));
  EXPECT_TRUE(read.GetAutoStart());
  EXPECT_EQ(read.GetOutputFilename(), "/data/inertial.txt");

  // Edited behind the program's back: the defaults, or the check's failure when asked.
  std::string text = Brinewright::Testing::ReadFile(file);
  // The replacement is as long as the original, five characters, so the file's size stays the same
  // and only the checksum can reveal the edit.
  text.replace(text.find("/data"), 5, "/tmp2");
  Brinewright::Testing::WriteFile(file, text);
  // The object still holds true and a file name from the good load, so the checks that follow
  // prove that a refused file resets it to the defaults and does not leave the old values.
  EXPECT_FALSE(read.Load(file, false));
  EXPECT_FALSE(read.GetAutoStart());
  EXPECT_EQ(read.GetOutputFilename(), "");
  EXPECT_THROW(read.Load(file, true), std::runtime_error);
  // A missing file is no error: the load answers false, as on a program's first run.
  EXPECT_FALSE(read.Load(tmp.File("missing.xml"), false));
}

// The demo's first run-time state, as its process-list entry installs it.
TEST_F(InertialSettingsTest, TheDemoStateStartsTheSensorIntoAFileOfItsStartDirectory) {
  const std::string file = tmp.Write(
      "Inertial-persist-config.xml",
      Brinewright::Testing::ReadFile(Brinewright::Testing::BuiltFile("demo/Inertial.state")));
  // The state text comes without a checksum file in this directory, and the load below throws
  // without a matching one, so it is created first.
  TarvoFramework::CreateBoostXmlMD5(file, true);
  InertialControllerPersistSettings state;
  ASSERT_TRUE(state.Load(file, true));
  EXPECT_TRUE(state.GetAutoStart());
  EXPECT_EQ(state.GetOutputFilename(), "inertial.txt");
}

// Without a specification argument the server and both bench runs configure AHRS every 100 ms
// with six items, the orientation matrix last, and GPS at 4 Hz with three.
TEST(InertialArguments, TheDefaultSpecificationConfiguresTheSensorsStreams) {
  using Messages = Inertial3DXGXXLib::Inertial3DMGXXCustomMessages;
  // The expected bytes of the two commands that configure the streams, AHRS first and GPS second,
  // compared below with entries 2 and 4 of the six commands made.
  const std::vector<std::string> configuration = {
      "75 65 0C 16 16 08 01 06 0F 00 64 0C 00 64 04 00 64 05 00 64 06 00 64 09 00 64 AC 35",
      "75 65 0C 0D 0D 09 01 03 08 00 01 03 00 01 05 00 01 20 32"};
  ArgumentList server{"Inertial", "-ORBendPoint", "giop:tcp:127.0.0.1:"};
  // The three sources are a bench run without arguments, one with only a port, and a server whose
  // arguments hold no specification. All must yield the same commands.
  for (const std::string &specification :
       {BenchArguments({}).specification, BenchArguments({"/dev/ttyS3"}).specification,
        TakeMessageSpecification(server)}) {
    const Messages::CommandList commands = Messages::MakeCommands(specification);
    ASSERT_EQ(commands->size(), 6u);
    EXPECT_EQ((*commands)[2]->AsArray().ToString(), Sim::Hex(configuration[0]).ToString());
    EXPECT_EQ((*commands)[4]->AsArray().ToString(), Sim::Hex(configuration[1]).ToString());
  }
}

// The second argument may be a specification or a run length. "7" is taken as seconds and keeps
// the standard specification, while "gps:2hz,utcTime" is taken as the specification and keeps 10
// seconds. A third argument is then the run length, where -1 is passed on unchanged, and a fourth
// is ignored.
TEST(InertialArguments, BenchArguments) {
  const std::string standard = ProgramMessageSpecification;
  struct Case {
    ArgumentList arguments;
    std::string port, specification;
    int seconds;
  } cases[] = {
      {{}, "/dev/ttyUSB1", standard, 10},
      {{"/dev/ttyS3", "7"}, "/dev/ttyS3", standard, 7},
      {{"/dev/ttyS3", "gps:2hz,utcTime"}, "/dev/ttyS3", "gps:2hz,utcTime", 10},
      {{"/dev/ttyS3", "AHRS:10ms,eulerAngles", "-1", "extra"},
       "/dev/ttyS3",
       "AHRS:10ms,eulerAngles",
       -1},
  };
  for (const Case &c : cases) {
    const BenchArguments bench(c.arguments);
    EXPECT_EQ(bench.portName, c.port);
    EXPECT_EQ(bench.specification, c.specification);
    EXPECT_EQ(bench.runSeconds, c.seconds);
  }
  // "abc" is neither a specification nor a number, so it is refused and not replaced by the
  // default of 10 seconds.
  EXPECT_THROW(BenchArguments({"/dev/ttyS3", "abc"}), BenchArguments::RunLengthNotANumber);
}

TEST(InertialArguments, TheMessageSpecificationStaysOutOfTheOrbArguments) {
  ArgumentList arguments{"Inertial",
                         "-ORBInitRef",
                         "NameService=corbaname::127.0.0.1:1",
                         "ahrs:100ms,eulerAngles",
                         "-ORBendPoint",
                         "giop:tcp:127.0.0.1:"};
  // The argument is found between the ORB options, in lower case, and removed from the list. The
  // name service value also contains colons but must stay, so a colon alone does not make a
  // specification.
  EXPECT_EQ(TakeMessageSpecification(arguments), "ahrs:100ms,eulerAngles");
  EXPECT_EQ(arguments,
            (ArgumentList{"Inertial", "-ORBInitRef", "NameService=corbaname::127.0.0.1:1",
                          "-ORBendPoint", "giop:tcp:127.0.0.1:"}));
  ArgumentList none{"Inertial", "-ORBendPoint", "giop:tcp:127.0.0.1:"};
  EXPECT_EQ(TakeMessageSpecification(none), ProgramMessageSpecification);
  // Taking the default must leave the list as it was, with its three entries.
  EXPECT_EQ(none.size(), 3u);
}

TEST(InertialPacketLine, TimestampAndHexText) {
  // The timestamp itself contains two commas, between the date, the time and the six digits of
  // microseconds. A recorded line of kind, timestamp and bytes thus has five fields.
  EXPECT_TRUE(std::regex_match(Inertial3DXGXXLib::GetPacketTimestamp(),
                               std::regex(R"(\d{4}/\d\d/\d\d,\d\d:\d\d:\d\d,\d{6})")));
  const ByteArray bytes = Sim::Hex("75650AFF");
  EXPECT_EQ(Inertial3DXGXXLib::GetPacketHexString(bytes.begin(), bytes.end()), "75650AFF");
  ByteArray large, tooLarge;
  // 1000 bytes are the most that are converted, at two digits each. One byte more gives an empty
  // text, not a shortened one that could pass for a whole packet.
  large.resize(1000, 0xAB);
  tooLarge.resize(1001, 0xAB);
  EXPECT_EQ(Inertial3DXGXXLib::GetPacketHexString(large.begin(), large.end()).size(), 2000u);
  EXPECT_EQ(Inertial3DXGXXLib::GetPacketHexString(tooLarge.begin(), tooLarge.end()), "");
}

ByteArray AHRSPacket() {
  ByteArray payload;
  for (const IMPayloadField &field :
       {Sim::BeaconedTimestampField(1, 100, 5000),
        Sim::VectorField(Inertial3DXGXXLib::AHRS_EULER_ANGLES, 0.1f, 0.2f, 0.3f)})
    payload.insert(payload.end(), field.GetAllData().begin(), field.GetAllData().end());
  return Sim::Framed(Inertial3DXGXXLib::AHRS_DATA_SET, payload);
}

// Lines of other kinds pass through unchanged, and so do packets whose hex text is empty or has an
// odd length. Too few fields or a bad digit give an error text, which gets "ERROR," in front in
// CSV form. The offset counts characters: in "0102G3" the bad pair starts at 4.
TEST(InertialDecoder, ProcessLine) {
  const std::string hex = AHRSPacket().ToHexString();
  const std::string packet = "PACKET,2026/01/02,03:04:05,000006," + hex;
  const std::string invalid = "Caught exception std::invalid_argument '";
  struct Case {
    std::string line;
    bool csv;
    std::string output; // a prefix when prefix is set
    bool prefix;
  } cases[] = {
      {"ERROR,2026/01/02,03:04:05,000006,Discarded 3 bytes", false,
       "ERROR,2026/01/02,03:04:05,000006,Discarded 3 bytes", false},
      {"DISCARD,2026/01/02,03:04:05,000006,0A0B0C", true,
       "DISCARD,2026/01/02,03:04:05,000006,0A0B0C", false},
      {"PACKET,2026/01/02,03:04:05,000006,", false, "PACKET,2026/01/02,03:04:05,000006,", false},
      {"PACKET,2026/01/02,03:04:05,000006,ABC", false, "PACKET,2026/01/02,03:04:05,000006,ABC",
       false},
      {"PACKET,2026/01/02,ABCD", false, invalid + "Invalid number of arguments for PACKET line'",
       false},
      {"PACKET,2026/01/02,ABCD", true,
       "ERROR," + invalid + "Invalid number of arguments for PACKET line'", false},
      {"packet,a,b,c,ZZ0102", false, invalid + "Invalid hex sequence at offset 0'", false},
      {"PACKET,a,b,c,0102G3", false, invalid + "Invalid hex sequence at offset 4'", false},
      {packet, false, "2026/01/02 03:04:05.000006 ", true},
      {packet, true, "AHRS,", true},
      {"PACKET,a,b,c,0102", true, "ERROR,", true},
      {"", false, "", false},
  };
  for (const Case &c : cases) {
    const std::string output = Decoder::ProcessLine(c.line, c.csv);
    // The prefix cases check only how a decoded or refused packet begins; the others must match in
    // full.
    if (c.prefix)
      EXPECT_TRUE(boost::algorithm::starts_with(output, c.output)) << c.line << ": " << output;
    else
      EXPECT_EQ(output, c.output) << c.line;
  }
}

TEST(InertialDecoder, HexToBytes) {
  // Starts with old content to show that the bytes are replaced and not appended to.
  ByteArray bytes = Sim::Hex("0102");
  Decoder::HexToBytes("0aFf10", bytes);
  EXPECT_EQ(bytes, Sim::Hex("0AFF10"));
  // An odd number of digits empties the result without an exception, unlike a bad digit.
  Decoder::HexToBytes("0aF", bytes);
  EXPECT_TRUE(bytes.empty());
  // Signs, blanks and "0x" are accepted by the usual number parsers, such as std::strtoul, so each
  // pair has to be checked for two real hex digits.
  for (const char *bad : {"+1", " 1", "1 ", "0x"}) {
    bytes = Sim::Hex("01");
    EXPECT_THROW(Decoder::HexToBytes(bad, bytes), std::invalid_argument) << bad;
    // The result is empty after the exception, so a caller that catches it cannot take old bytes
    // for new ones.
    EXPECT_TRUE(bytes.empty()) << bad;
  }
}

TEST(InertialDecoder, ConvertKeepsTheFirst4097CharactersOfALine) {
  // Of the 5000 characters, 4097 are kept and the other 903 are dropped; they do not turn up as
  // another line. The carriage return of the first line is removed as well.
  std::istringstream in("first\r\n" + std::string(5000, 'x'));
  std::ostringstream out;
  Decoder::Convert(in, out, false);
  EXPECT_EQ(out.str(), "first\n" + std::string(4097, 'x') + "\n");
}

TEST(InertialDecoder, CsvStartsWithTheHeadings) {
  std::istringstream in("PACKET,2026/01/02,03:04:05,000006," + AHRSPacket().ToHexString() + "\n");
  std::ostringstream out;
  Decoder::Convert(in, out, true);
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line))
    all.push_back(line);
  // Three heading lines, for AHRS, ERROR and GPS, followed by the one packet.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(boost::algorithm::starts_with(all[0], "AHRS,"));
  EXPECT_EQ(all[1], "ERROR,ErrorMessage");
  EXPECT_TRUE(boost::algorithm::starts_with(all[2], "GPS,"));
  EXPECT_TRUE(boost::algorithm::starts_with(all[3], "AHRS,"));
  // An equal number of commas means that the packet fills as many columns as its heading names,
  // even though it carries only two of the fields.
  EXPECT_EQ(std::count(all[3].begin(), all[3].end(), ','),
            std::count(all[0].begin(), all[0].end(), ','));
}

} // namespace
