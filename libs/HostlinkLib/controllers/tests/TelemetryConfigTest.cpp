#include "TelemetryTestSupport.h"

#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using Brinewright::Testing::RegistryProcess;
using Brinewright::Testing::ThrownText;
using Hostlink::Testing::TelemetryTest;
using Tidings::Testing::ControllerTestWorld;
using Config = TelemetryBuffer::Config;

namespace {

// The default configuration as the file holds it.
const char *const defaultFile = R"(<?xml version="1.0"?>
<root>
   <publishers>
      <Element>
         <first boardID="0x20" taskID="0x99" />
         <second>
            <key boardID="0x20" taskID="0x99" />
            <payloadType value="0x0000007B" />
            <eventNameToFormatCode>
               <Element>
                  <first value="MySampleEvent" />
                  <second value="1" />
               </Element>
            </eventNameToFormatCode>
            <reportParams>
               <Element>
                  <first value="1" />
                  <second maxSamples="8" targetAddress="0x0002">
                     <reportHeaderFormat>
                        <fields>
                           <Element libField="FieldName1" eventField="Data1" />
                        </fields>
                     </reportHeaderFormat>
                     <sampleHeaderFormat>
                        <fields>
                           <Element libField="FieldName2" eventField="Data2" />
                           <Element libField="FieldName3" nil="true" />
                        </fields>
                     </sampleHeaderFormat>
                  </second>
               </Element>
            </reportParams>
         </second>
      </Element>
   </publishers>
   <fieldLibrary>
      <lib>
         <Element>
            <key value="FieldName1" />
            <value content="CA_RAW" />
         </Element>
         <Element>
            <key value="FieldName2" />
            <value content="CA_RAW" padding="20" truncate="25" />
         </Element>
         <Element>
            <key value="FieldName3" />
            <value content="CA_LITERAL">
               <literal type="STRING" value="MyLiteral" />
            </value>
         </Element>
      </lib>
   </fieldLibrary>
</root>
)";

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::logic_error("fixture text not found: " + from);
  return text.replace(at, from.size(), to);
}

// The default file with its one publishers entry replaced by these entries.
std::string WithPublishers(const std::string &entries) {
  const std::string file = defaultFile;
  const std::size_t begin = file.find("<publishers>") + std::string("<publishers>").size();
  const std::size_t end = file.find("</publishers>");
  return file.substr(0, begin) + entries + file.substr(end);
}

// One publishers entry: the default publisher's body under the given key texts.
std::string PublisherEntry(const std::string &board, const std::string &task,
                           const std::string &payloadType = "0x0000007B",
                           const std::string &tag = "Element") {
  const std::string file = defaultFile;
  const std::size_t begin = file.find("<second>");
  const std::size_t end = file.find("</publishers>");
  std::string body = file.substr(begin, file.rfind("</Element>", end) - begin);
  body = Replace(body, R"(<key boardID="0x20" taskID="0x99" />)",
                 "<key boardID=\"" + board + "\" taskID=\"" + task + "\" />");
  body = Replace(body, "0x0000007B", payloadType);
  return "<" + tag + "><first boardID=\"" + board + "\" taskID=\"" + task + "\" />" + body + "</" +
         tag + ">";
}

std::string Saved(const Config &config) {
  pugi::xml_document document;
  TarvoFramework::XmlDOM::SaveToDocument(config, document);
  std::ostringstream text;
  document.save(text, "   ");
  return text.str();
}

bool SamePublishers(const Config &a, const Config &b) {
  const Config::Publishers &x = a.GetPublishers();
  const Config::Publishers &y = b.GetPublishers();
  if (x.size() != y.size())
    return false;
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
    if (!(i->first == j->first) || !i->second != !j->second ||
        (i->second && !(*i->second == *j->second)))
      return false;
  return true;
}

class TelemetryConfigTest : public TelemetryTest {
protected:
  void StartRegistry(unsigned defaultBoard) {
    registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                 tmp.File("registry"), defaultBoard);
  }
  std::string Write(const std::string &content) {
    const std::string path = tmp.File("Hostlink-telemetry-config.xml");
    std::ofstream(path) << content;
    return path;
  }
  // The configuration loaded from a file with this content.
  Config Loaded(const std::string &content) {
    Config config(broker, client);
    config.Load(Write(content));
    return config;
  }
  const TelemetryPublisher &Publisher(const Config &config, std::uint8_t board, std::uint8_t task) {
    const Config::PublisherPtr found = config.FindPublisher(TelemetryPublisherKey(board, task));
    if (!found)
      throw std::logic_error("no publisher");
    return *found;
  }

  std::unique_ptr<RegistryProcess> registry;
};

TEST_F(TelemetryConfigTest, AnEmptyFileGetsTheDefaultWrittenAndReloadsEqual) {
  StartRegistry(255);
  const std::string path = Write("");
  Config config(broker, client);
  config.Load(path);
  EXPECT_EQ(Brinewright::Testing::ReadFile(path), defaultFile);

  Config reloaded(broker, client);
  reloaded.GetPublishers().clear();
  reloaded.Load(path);
  EXPECT_TRUE(SamePublishers(reloaded, Config(broker, client)));
  EXPECT_TRUE(reloaded.GetFieldLibrary() == Config(broker, client).GetFieldLibrary());
  EXPECT_EQ(Saved(reloaded), Saved(config));
}

TEST_F(TelemetryConfigTest, AMissingFileFailsAndIsNotCreated) {
  Config config(broker, client);
  const std::string path = tmp.File("absent.xml");
  EXPECT_EQ(ThrownText([&] { config.Load(path); }).rfind("LoadFromFile could not stat '", 0), 0u);
  EXPECT_FALSE(std::ifstream(path).good());
}

// What a file loads to, or the error it fails with.
struct LoadCase {
  const char *name;
  std::string content;
  std::string error; // empty: the load succeeds
  std::function<void(const Config &)> check;
};

TEST_F(TelemetryConfigTest, LoadTable) {
  StartRegistry(255);
  auto params = [](const Config &c) {
    return c.FindPublisher(TelemetryPublisherKey(0x20, 0x99))->GetReportParameters(1);
  };
  const std::vector<LoadCase> cases = {
      {"maxRetainTime absent is -1 and is not written back", defaultFile, "",
       [&](const Config &c) {
         EXPECT_EQ(params(c).GetMaxRetainTime(), -1);
         EXPECT_EQ(Saved(c).find("maxRetainTime"), std::string::npos);
       }},
      {"maxRetainTime -1 is accepted",
       Replace(defaultFile, "maxSamples=\"8\"", "maxSamples=\"8\" maxRetainTime=\"-1\""), "",
       [&](const Config &c) { EXPECT_EQ(params(c).GetMaxRetainTime(), -1); }},
      {"maxRetainTime 30 is kept and written",
       Replace(defaultFile, "maxSamples=\"8\"", "maxSamples=\"8\" maxRetainTime=\"30\""), "",
       [&](const Config &c) {
         EXPECT_EQ(params(c).GetMaxRetainTime(), 30);
         EXPECT_NE(Saved(c).find("maxSamples=\"8\" maxRetainTime=\"30\" targetAddress"),
                   std::string::npos);
       }},
      {"maxRetainTime -2 is refused",
       Replace(defaultFile, "maxSamples=\"8\"", "maxSamples=\"8\" maxRetainTime=\"-2\""),
       "TelemetryReportParameters maxRetainTime cannot be less than -1", nullptr},
      {"decimal key and target address read as the hexadecimal ones",
       WithPublishers(Replace(PublisherEntry("32", "153"), "0x0002", "2")), "",
       [&](const Config &c) {
         EXPECT_EQ(params(c).GetTargetAddress(), 2);
         EXPECT_EQ(Saved(c), defaultFile);
       }},
      {"targetAddress absent is 0", Replace(defaultFile, " targetAddress=\"0x0002\"", ""), "",
       [&](const Config &c) { EXPECT_EQ(params(c).GetTargetAddress(), 0); }},
      {"a lower-case element is an Element",
       WithPublishers(PublisherEntry("0x20", "0x99", "0x0000007B", "element")), "",
       [&](const Config &c) { EXPECT_EQ(c.GetPublishers().size(), 1u); }},
      {"an Item is refused", WithPublishers(PublisherEntry("0x20", "0x99", "0x0000007B", "Item")),
       "Unexpected child node found in enumerable", nullptr},
      {"a field list child other than Element is refused",
       Replace(defaultFile, R"(<Element libField="FieldName1")", R"(<Item libField="FieldName1")"),
       "Unexpected child node found in enumerable", nullptr},
      {"a library child other than Element is refused",
       Replace(Replace(defaultFile, "<Element>\n            <key value=\"FieldName1\" />",
                       "<Entry>\n            <key value=\"FieldName1\" />"),
               "<value content=\"CA_RAW\" />\n         </Element>",
               "<value content=\"CA_RAW\" />\n         </Entry>"),
       "Unexpected tag found in TelemetryFieldLibrary map", nullptr},
      {"of two publishers with one key the later wins",
       WithPublishers(PublisherEntry("0x20", "0x99", "0x00000001") +
                      PublisherEntry("32", "0x99", "0x00000002")),
       "",
       [&](const Config &c) {
         ASSERT_EQ(c.GetPublishers().size(), 1u);
         EXPECT_EQ(c.GetPublishers().begin()->second->GetPayloadType(), 2u);
       }},
      {"of two event names the later code wins",
       Replace(defaultFile, "<second value=\"1\" />\n               </Element>",
               "<second value=\"1\" />\n               </Element><Element><first "
               "value=\"MySampleEvent\" /><second value=\"16\" /></Element>"),
       "",
       [&](const Config &c) {
         EXPECT_EQ(Publisher(c, 0x20, 0x99).GetFormatCodeForEvent("MySampleEvent"), 16);
       }},
      {"a nil publisher is absent but kept",
       WithPublishers(
           PublisherEntry("0x20", "0x99") +
           R"(<Element><first boardID="0x21" taskID="0x01" /><second nil="true" /></Element>)"),
       "",
       [&](const Config &c) {
         EXPECT_EQ(c.GetPublishers().size(), 2u);
         EXPECT_FALSE(c.FindPublisher(TelemetryPublisherKey(0x21, 0x01)));
         EXPECT_NE(Saved(c).find(R"(<first boardID="0x21" taskID="0x01" />)"), std::string::npos);
         EXPECT_NE(Saved(c).find(R"(<second nil="true" />)"), std::string::npos);
       }},
      {"a nil report parameters entry is absent",
       Replace(defaultFile, "<first value=\"1\" />\n                  <second maxSamples",
               "<first value=\"2\" /><second nil=\"true\" /></Element><Element>"
               "<first value=\"1\" />\n                  <second maxSamples"),
       "",
       [&](const Config &c) {
         const TelemetryPublisher &p = Publisher(c, 0x20, 0x99);
         EXPECT_FALSE(p.HaveReportParameters(2));
         EXPECT_EQ(ThrownText([&] { p.GetReportParameters(2); }),
                   "(TelemetryPublisher::GetReportParameters) Format code 2 was not found");
         std::list<std::uint8_t> codes;
         p.GetFormatCodes(codes);
         EXPECT_EQ(codes, std::list<std::uint8_t>{1});
       }},
      {"a nil library entry is absent but kept",
       Replace(defaultFile, R"(<value content="CA_RAW" />)", R"(<value nil="true" />)"), "",
       [&](const Config &c) {
         EXPECT_FALSE(c.GetFieldLibrary().ContainsKey("FieldName1"));
         EXPECT_EQ(c.GetFieldLibrary().GetEntries().size(), 3u);
         EXPECT_NE(Saved(c).find(R"(<value nil="true" />)"), std::string::npos);
       }},
      {"a missing payloadType is named",
       Replace(defaultFile, R"(<payloadType value="0x0000007B" />)", ""),
       "Expected child node 'payloadType' not found", nullptr},
      {"a missing maxSamples is named", Replace(defaultFile, "maxSamples=\"8\" ", ""),
       "Expected attribute 'maxSamples' not found", nullptr},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error.empty()) {
      EXPECT_EQ(ThrownText([&] { Loaded(c.content); }), c.error);
      continue;
    }
    const Config config = Loaded(c.content);
    c.check(config);
  }
}

TEST_F(TelemetryConfigTest, BoardTwoFiftyFiveMovesToTheRegistryDefault) {
  StartRegistry(7);
  const Config moved = Loaded(WithPublishers(PublisherEntry("0xFF", "0x05")));
  ASSERT_EQ(moved.GetPublishers().size(), 1u);
  EXPECT_EQ(moved.GetPublishers().begin()->first, TelemetryPublisherKey(7, 5));
  EXPECT_EQ(Publisher(moved, 7, 5).GetPublisherKey(), TelemetryPublisherKey(7, 5));

  // The moved publisher replaces the one filed under its new key.
  const Config collided = Loaded(WithPublishers(PublisherEntry("0x07", "0x05", "0x00000001") +
                                                PublisherEntry("0xFF", "0x05", "0x00000002")));
  ASSERT_EQ(collided.GetPublishers().size(), 1u);
  EXPECT_EQ(Publisher(collided, 7, 5).GetPayloadType(), 2u);
}

TEST_F(TelemetryConfigTest, WithoutARegistryDefaultNothingMoves) {
  StartRegistry(255);
  const Config config = Loaded(WithPublishers(PublisherEntry("0xFF", "0x05")));
  EXPECT_TRUE(config.FindPublisher(TelemetryPublisherKey(255, 5)));
}

TEST_F(TelemetryConfigTest, PublisherOperations) {
  TelemetryPublisher publisher(TelemetryPublisherKey(1, 2), 9);
  EXPECT_EQ(ThrownText([&] { publisher.SetFormatCodeAndEvent(16, "E"); }),
            "Format code must range from 0..15");
  EXPECT_EQ(ThrownText([&] { publisher.GetFormatCodeForEvent("E"); }),
            "(TelemetryPublisher::GetFormatCodeForEvent) Publisher 0x0102 does not publish events "
            "from name 'E'");
  publisher.SetReportParameters(5, TelemetryReportParameters());
  publisher.SetReportParameters(1, TelemetryReportParameters());
  std::list<std::uint8_t> codes{9};
  publisher.GetFormatCodes(codes);
  EXPECT_EQ(codes, (std::list<std::uint8_t>{1, 5}));
  EXPECT_EQ(ThrownText([&] { publisher.GetReportParameters(3); }),
            "(TelemetryPublisher::GetReportParameters) Format code 3 was not found");

  std::ostringstream key;
  key << TelemetryReportKey(0x12, 0x03, 5);
  EXPECT_EQ(key.str(), "publisherKey={ 0x1203 } formatCode=0x05");
}

// The archive forms: the library's entries in name order, the list's sequence, and back.
TEST_F(TelemetryConfigTest, ArchiveFormsWriteTheirElementsAndReadBack) {
  const Config config(broker, client);
  const TelemetryFieldLibrary &library = config.GetFieldLibrary();
  TelemetryFieldList list;
  list.Add("FieldName1", "Data1", TelemetryFieldList::appendIndex);
  list.Add("FieldName3", TelemetryFieldList::appendIndex);
  std::ostringstream text;
  {
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("library", library)
            << boost::serialization::make_nvp("list", list);
  }
  std::size_t at = 0;
  for (const char *piece :
       {"<library", "<count>3</count>", "<item", "<first>FieldName1</first>", "<second",
        "<first>FieldName2</first>", "<first>FieldName3</first>", "</library>", "<list", "<fields",
        "<count>2</count>", "<item_version>0</item_version>", "<libField>FieldName1</libField>",
        "<literal>0</literal>", "<eventField>Data1</eventField>", "<libField>FieldName3</libField>",
        "<literal>1</literal>", "</item>", "</fields>"}) {
    const std::size_t found = text.str().find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " after " << at << " in\n" << text.str();
    at = found;
  }
  EXPECT_EQ(text.str().find("<eventField>", text.str().find("FieldName3</libField>")),
            std::string::npos);

  TelemetryFieldLibrary readLibrary(broker);
  TelemetryFieldList readList;
  std::istringstream in(text.str());
  boost::archive::xml_iarchive archive(in);
  archive >> boost::serialization::make_nvp("library", readLibrary) >>
      boost::serialization::make_nvp("list", readList);
  EXPECT_TRUE(readLibrary == library);
  EXPECT_TRUE(readList == list);
  EXPECT_EQ(readList.GetEventFieldName(1), "");
}

TEST_F(TelemetryConfigTest, TheConfigurationsTextIsAPlaceholder) {
  std::ostringstream text;
  text << Config(broker, client);
  EXPECT_EQ(text.str(), "not implemented");
}

TEST_F(TelemetryConfigTest, FieldListIndexes) {
  TelemetryFieldList list;
  list.Add("A", TelemetryFieldList::appendIndex);
  list.Add("B", 0);
  EXPECT_EQ(list.GetLibFieldName(0), "B");
  EXPECT_EQ(list.GetEventFieldName(1), "");
  EXPECT_EQ(ThrownText([&] { list.Add("C", 2); }), "TelemetryFieldList::Add index out of range");
  EXPECT_EQ(ThrownText([&] { list.GetEventFieldName(5); }),
            "(TelemetryFieldList::GetEventFieldName) Index out of range");
  TelemetryFieldList shorter;
  shorter.Add("B", TelemetryFieldList::appendIndex);
  EXPECT_FALSE(list == shorter);
  EXPECT_TRUE(shorter < list);
}

} // namespace
