#include "Vx9RemotingJson/PayloadRegistration.h"
#include "Vx9RemotingJson/RegistrationFile.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace Brinewright::Vx9RemotingLib {
namespace {

using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;

Json::Value Parse(const std::string &text) {
  return StringToJson(text);
}

PayloadRegistration Sample() {
  PayloadRegistration registration;
  registration.tag = "Magnetometer";
  registration.description = "three-axis magnetometer";
  registration.boardAddress = 0;
  registration.reportingAddress = 0x0A01;
  registration.corbaName = "Magnetometer";
  registration.hostID = "payload-1";
  return registration;
}

class RegistrationDocumentTest : public TempDirTest {};

TEST_F(RegistrationDocumentTest, ToJSONOfAMissingFileStartsAnEmptyDocument) {
  const std::string missing = tmp.File("missing.json");
  ::testing::internal::CaptureStdout();
  const std::string text = Sample().ToJSON(missing);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out.rfind("ToJSON: ", 0), 0u) << out;
  const Json::Value document = Parse(text);
  EXPECT_EQ(document.getMemberNames(),
            (std::vector<std::string>{"boardAddress", "corbaName", "description", "hostID",
                                      "reportingAddress", "tag"}));
  EXPECT_EQ(document["reportingAddress"], Json::Value(2561));
  EXPECT_TRUE(document["boardAddress"].isIntegral());
  EXPECT_EQ(document["tag"], "Magnetometer");
  EXPECT_EQ(text, document.toStyledString());
}

TEST_F(RegistrationDocumentTest, ToJSONKeepsOtherMembersAndReplacesTheSix) {
  const std::string file =
      tmp.Write("desc.json", R"({"tag": "old", "hardware": [{"model": "M1"}], "enabled": 1})");
  const Json::Value document = Parse(Sample().ToJSON(file));
  EXPECT_EQ(document["tag"], "Magnetometer");
  EXPECT_EQ(document["hardware"][0]["model"], "M1");
  EXPECT_EQ(document["enabled"], 1);
  EXPECT_EQ(document["hostID"], "payload-1");
}

TEST_F(RegistrationDocumentTest, SizeLimitIs32768Bytes) {
  const std::string exact = tmp.Write("exact.json", "{" + std::string(32766, ' ') + "}");
  EXPECT_EQ(FileToString(exact).size(), 32768u);
  EXPECT_EQ(FileToJson(exact), Json::Value(Json::objectValue));

  const std::string over = tmp.Write("over.json", "{" + std::string(32767, ' ') + "}");
  try {
    FileToString(over);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "File cannot be larger than 32K (" + over + ")");
  }
  ::testing::internal::CaptureStdout();
  Sample().ToJSON(over);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ToJSON: File cannot be larger than 32K (" + over + ")\n");
}

TEST_F(RegistrationDocumentTest, FileToStringKeepsEveryByte) {
  const std::string content("{\"a\":\"\xC2\xB0\"}\0\r\n", 13);
  EXPECT_EQ(FileToString(tmp.Write("bytes.json", content)), content);
  EXPECT_THROW(FileToString(tmp.File("missing.json")), std::exception);
}

TEST_F(RegistrationDocumentTest, FileToJsonNamesTheFileOfABadDocument) {
  const std::string file = tmp.Write("bad.json", "{\"tag\": }");
  try {
    FileToJson(file);
    FAIL() << "no exception";
  } catch (const JSONParsingError &e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Failed to parse payload registration in file '" + file + "'\n", 0), 0u);
    EXPECT_EQ(what.back(), '\n');
  }
}

TEST_F(RegistrationDocumentTest, FileConstructorReadsTheSixMembers) {
  const std::string file = tmp.Write("reg.json", R"({"tag": "T", "description": "D",
      "boardAddress": 70000, "reportingAddress": 2561, "corbaName": "C", "hostID": "H",
      "hardware": []})");
  const PayloadRegistration registration(file);
  EXPECT_EQ(registration.tag, "T");
  EXPECT_EQ(registration.description, "D");
  EXPECT_EQ(registration.boardAddress, 4464);
  EXPECT_EQ(registration.reportingAddress, 2561);
  EXPECT_EQ(registration.corbaName, "C");
  EXPECT_EQ(registration.hostID, "H");

  const PayloadRegistration partial(tmp.Write("partial.json", R"({"tag": "only"})"));
  EXPECT_EQ(partial.tag, "only");
  EXPECT_EQ(partial.hostID, "");
  EXPECT_EQ(partial.boardAddress, 0);

  // Text beyond ASCII, up to four bytes a character, reads and saves unchanged.
  const std::string wide = "Kr\xC3\xA4"
                           "ftig \xE2\x80\x93 \xF0\x9F\x8C\x8A";
  const std::string wideFile = tmp.Write("wide.json", "{\"tag\": \"" + wide + "\"}");
  EXPECT_EQ(PayloadRegistration(wideFile).tag, wide);
  const std::string saved = tmp.Write("saved.json", PayloadRegistration(wideFile).ToJSON(wideFile));
  EXPECT_EQ(PayloadRegistration(saved).tag, wide);
}

TEST_F(RegistrationDocumentTest, FileConstructorReportsAndRaises) {
  const std::string missing = tmp.File("missing.json");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(PayloadRegistration{missing}, std::exception);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("PayloadRegistration(): ", 0), 0u);

  // A member of the wrong type raises a run-time error naming it.
  const std::pair<std::string, std::string> wrongTypes[] = {
      {R"({"boardAddress": -1})", "'boardAddress' in '<file>' must be a non-negative integer"},
      {R"({"reportingAddress": "0A01"})",
       "'reportingAddress' in '<file>' must be a non-negative integer"},
      {R"({"tag": ["T"]})", "'tag' in '<file>' must be a string"},
      {R"({"hostID": {"name": "H"}})", "'hostID' in '<file>' must be a string"},
      // Bytes that are not UTF-8 would come back altered from a save.
      {"{\"tag\": \"Magnetom\x8er\"}", "'tag' in '<file>' must be a UTF-8 string"},
      {"{\"description\": \"ends in a lead \xC3\"}",
       "'description' in '<file>' must be a UTF-8 string"},
      {"{\"corbaName\": \"\xC0\xAF\"}", "'corbaName' in '<file>' must be a UTF-8 string"},
      {"{\"hostID\": \"\xED\xA0\x80\"}", "'hostID' in '<file>' must be a UTF-8 string"},
      {"{\"tag\": \"\xF4\x90\x80\x80\"}", "'tag' in '<file>' must be a UTF-8 string"},
  };
  for (const auto &[document, message] : wrongTypes) {
    SCOPED_TRACE(document);
    const std::string file = tmp.Write("wrong.json", document);
    try {
      PayloadRegistration{file};
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      std::string expected = "Payload registration member " + message;
      expected.replace(expected.find("<file>"), 6, file);
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(PRHardwareTest, UpdateJSONWritesOnlySetMembers) {
  const std::string document = R"({"tag": "T", "defaults": {"x": 1}, "hardware": [1]})";
  PRHardware full;
  full.manufacturer = "Acme";
  full.model = "M1";
  full.pn = "PN-1";
  full.serial = "S-9";
  full.swver = "1.0.3";
  full.tty = "/dev/ttyS1";
  full.hasPower = true;
  full.power = 12;
  full.connector = "J3";
  PRHardware powerOnly;
  powerOnly.hasPower = true;
  PRHardware serialOnly;
  serialOnly.serial = "S-1";

  const Json::Value updated =
      Parse(PRHardware::UpdateJSON(document, {full, PRHardware(), powerOnly, serialOnly}));
  EXPECT_EQ(updated["tag"], "T");
  EXPECT_EQ(updated["defaults"]["x"], 1);
  ASSERT_EQ(updated["hardware"].size(), 3u);
  EXPECT_EQ(updated["hardware"][0],
            Parse(R"({"manufacturer": "Acme", "model": "M1", "pn": "PN-1", "serial": "S-9",
                      "swver": "1.0.3", "tty": "/dev/ttyS1", "power": 12, "connector": "J3"})"));
  EXPECT_EQ(updated["hardware"][1], Parse(R"({"power": 0})"));
  EXPECT_EQ(updated["hardware"][2], Parse(R"({"serial": "S-1"})"));

  EXPECT_TRUE(Parse(PRHardware::UpdateJSON(document, {PRHardware()}))["hardware"].isNull());
  EXPECT_TRUE(Parse(PRHardware::UpdateJSON(document, {})).isMember("tag"));
  EXPECT_FALSE(Parse(PRHardware::UpdateJSON(document, {})).isMember("hardware"));

  std::vector<PRHardware> read;
  PRHardware::InitFromRegJSON(PRHardware::UpdateJSON("{}", {full, powerOnly}), read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].manufacturer, "Acme");
  EXPECT_EQ(read[0].tty, "/dev/ttyS1");
  EXPECT_EQ(read[0].connector, "J3");
  EXPECT_TRUE(read[0].hasPower);
  EXPECT_EQ(read[0].power, 12);
  EXPECT_TRUE(read[1].hasPower);
  EXPECT_EQ(read[1].power, 0);
  EXPECT_EQ(read[1].model, "");
}

TEST(PRHardwareTest, InitFromJSONIgnoresWrongTypes) {
  PRHardware record;
  record.InitFromJSON(R"({"model": 5, "serial": "S", "power": 2.5})");
  EXPECT_EQ(record.model, "");
  EXPECT_EQ(record.serial, "S");
  EXPECT_FALSE(record.hasPower);

  record.InitFromJSON(R"({"power": 3000000000})");
  EXPECT_FALSE(record.hasPower);
  EXPECT_EQ(record.serial, "");

  record.serial = "kept?";
  record.hasPower = true;
  EXPECT_THROW(record.InitFromJSON("{\"serial\": }"), JSONParsingError);
  EXPECT_EQ(record.serial, "");
  EXPECT_FALSE(record.hasPower);
}

TEST(PRHardwareTest, InitFromRegJSONStopsAtANonObject) {
  std::vector<PRHardware> read{PRHardware()};
  PRHardware::InitFromRegJSON(R"({"hardware": "none"})", read);
  EXPECT_TRUE(read.empty());

  EXPECT_THROW(
      PRHardware::InitFromRegJSON(R"({"hardware": [{"model": "A"}, 7, {"model": "B"}]})", read),
      JSONParsingError);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].model, "A");
}

TEST(PRInterfaceTest, UpdateAndRead) {
  const std::string document = R"({"tag": "T", "interface": [{"pn": "old"}]})";
  PRInterface none;
  const Json::Value removed = Parse(none.UpdateJSON(document));
  EXPECT_FALSE(removed.isMember("interface"));
  EXPECT_EQ(removed["tag"], "T");

  PRInterface version;
  version.swver = "1.0.3";
  EXPECT_EQ(Parse(version.UpdateJSON(document))["interface"],
            Parse(R"({"a": [{"swver": "1.0.3"}]})")["a"]);

  PRInterface both;
  both.pn = "PN";
  both.swver = "2";
  PRInterface read;
  read.InitFromRegJSON(both.UpdateJSON("{}"));
  EXPECT_EQ(read.pn, "PN");
  EXPECT_EQ(read.swver, "2");

  for (const std::string unchanged :
       {R"({"interface": []})", R"({"tag": "T"})", R"({"interface": {"pn": "x"}})"}) {
    read.InitFromRegJSON(unchanged);
    EXPECT_EQ(read.pn, "PN") << unchanged;
  }
  read.InitFromJSON(R"({"swver": 3})");
  EXPECT_EQ(read.pn, "");
  EXPECT_EQ(read.swver, "");

  read.pn = "kept";
  EXPECT_THROW(read.InitFromJSON("{\"pn\": }"), JSONParsingError);
  EXPECT_EQ(read.pn, "kept");
}

// The registration document is looked for in the working directory.
class RegistrationFileTest : public TempDirTest {
protected:
  const Brinewright::Testing::ScopedWorkingDirectory here{tmp.Path()};
};

TEST_F(RegistrationFileTest, ChoosesOwnThenSharedThenEmpty) {
  EXPECT_EQ(RegistrationFileName("Mag"), "Mag.json");
  EXPECT_EQ(ReadRegistrationFile("Mag"), "{}");

  tmp.Write("reg.json", R"({"tag": "shared"})");
  EXPECT_EQ(RegistrationFileName("Mag"), "reg.json");
  EXPECT_EQ(ReadRegistrationFile("Mag"), R"({"tag": "shared"})");

  tmp.Write("Mag.json", "");
  EXPECT_EQ(RegistrationFileName("Mag"), "Mag.json");
  EXPECT_EQ(ReadRegistrationFile("Mag"), "");
}

TEST_F(RegistrationFileTest, WriteReplacesTheChosenFileWhole) {
  WriteRegistrationFile("Mag", "{\n   \"tag\" : \"new\"\n}\n");
  EXPECT_EQ(ReadFile(tmp.File("Mag.json")), "{\n   \"tag\" : \"new\"\n}\n");

  std::filesystem::remove(tmp.File("Mag.json"));
  tmp.Write("reg.json", R"({"tag": "shared"})", 0640);
  WriteRegistrationFile("Mag", "{}");
  EXPECT_EQ(ReadFile(tmp.File("reg.json")), "{}");
  EXPECT_FALSE(std::filesystem::exists(tmp.File("Mag.json")));
  EXPECT_EQ(std::filesystem::status(tmp.File("reg.json")).permissions(),
            std::filesystem::perms(0640));
  // Nothing but the document is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

} // namespace
} // namespace Brinewright::Vx9RemotingLib
