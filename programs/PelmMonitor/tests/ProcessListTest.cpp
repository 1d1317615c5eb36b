/*
 * Pins down how a process list is read from XML and written back, both as a literal document and
 * as a settings file. Most tests build a short document, pass it through LoadText into a
 * MonitorConfig2 and check the getters, or compare the exact text that SaveText returns. Others
 * set entries directly, to fix what is copied and what is shared, or how start directories expand.
 * The last test uses a second, file-based form whose element names differ from the attribute names
 * of the list.
 */
#include "MonitorConfig2.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace Brinewright {
namespace PelmMonitor {
namespace {

namespace XmlDOM = TarvoFramework::XmlDOM;
using Testing::TempDirTest;

// Loads the text as a process-list document.
void LoadText(const std::string &text, MonitorConfig2 &list) {
  // An ASSERT failure here returns from this helper only, so the calling test goes on with an
  // unloaded list. Exceptions from the load pass through, which the tests for malformed lists rely
  // on.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(text.c_str()));
  // The list must be non-const here: a DOMObject made from a const one throws on Load.
  DOMObject object(list);
  XmlDOM::LoadFromDocument(object, document);
}

std::string SaveText(const MonitorConfig2 &list) {
  pugi::xml_document document;
  XmlDOM::SaveToDocument(DOMObject(list), document);
  std::ostringstream text;
  // Raw format without a declaration leaves no indentation, line breaks or XML header, so expected
  // results can be plain one-line literals.
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  return text.str();
}

// Both arguments are pasted in unescaped, so they must already be valid XML with quoted values.
// The default gives the process exactly one command, "run".
std::string OneProcess(const std::string &attributes,
                       const std::string &commands = "<Element command=\"run\"/>") {
  return "<root><processes><Element " + attributes + "><commands>" + commands +
         "</commands></Element></processes></root>";
}

// The optional attributes are set away from their defaults (true, false and 0), so a reader that
// skipped one would be noticed.
TEST(ProcessList, ReadsEveryAttributeOfAProcessAndItsCommands) {
  MonitorConfig2 list;
  LoadText("<root><processes>"
           "<Element name=\"mag\" dir=\"~/roots/300_mag\" tier=\"300\" autoStart=\"false\""
           " optional=\"true\" startupTime=\"5\"><commands>"
           "<Element command=\"prepare --now\"/><Element command=\"run &amp;&amp; x\" "
           "useShell=\"true\"/></commands></Element>"
           "</processes><shutdownVerb command=\"halt\" useShell=\"yes\"/></root>",
           list);
  ASSERT_EQ(list.GetProcesses().size(), 1u);
  const ProcConfig &process = *list.GetProcesses()[0];
  EXPECT_EQ(process.GetConfigName(), "mag");
  // With false the getter returns the text as written, tilde included; true would expand it.
  EXPECT_EQ(process.GetStartDirectory(false), "~/roots/300_mag");
  EXPECT_EQ(process.GetTierNumber(), 300);
  EXPECT_FALSE(process.GetAutoStart());
  EXPECT_TRUE(process.GetOptionalIfDisabled());
  EXPECT_EQ(process.GetStartupTime(), 5);
  ASSERT_EQ(process.GetCommands().size(), 2u);
  EXPECT_EQ(process.GetCommands()[0]->GetCommandLine(), "prepare --now");
  EXPECT_FALSE(process.GetCommands()[0]->GetUseShell());
  // The XML parser has already turned each &amp; into &, so the command line arrives unescaped.
  EXPECT_EQ(process.GetCommands()[1]->GetCommandLine(), "run && x");
  EXPECT_TRUE(process.GetCommands()[1]->GetUseShell());
  ASSERT_TRUE(list.GetShutdownVerb());
  EXPECT_EQ(list.GetShutdownVerb()->GetCommandLine(), "halt");
  EXPECT_TRUE(list.GetShutdownVerb()->GetUseShell());
}

TEST(ProcessList, MissingOptionalAttributesTakeTheirDefaults) {
  MonitorConfig2 list;
  LoadText(OneProcess("name=\"a\" dir=\"/x\" tier=\"1\""), list);
  const ProcConfig &process = *list.GetProcesses().at(0);
  EXPECT_TRUE(process.GetAutoStart());
  EXPECT_FALSE(process.GetOptionalIfDisabled());
  EXPECT_EQ(process.GetStartupTime(), 0);
  // The default command of a new process never survives its load.
  ASSERT_EQ(process.GetCommands().size(), 1u);
  // A new ProcConfig starts with the command "testcommandline". One entry reading "run" shows that
  // loading replaces that list instead of appending to it.
  EXPECT_EQ(process.GetCommands()[0]->GetCommandLine(), "run");
  EXPECT_FALSE(list.GetShutdownVerb());
}

TEST(ProcessList, ElementNamesMayBeInAnyCase) {
  MonitorConfig2 list;
  LoadText("<root><processes>"
           "<element name=\"a\" dir=\"/a\" tier=\"1\"><commands><ELEMENT command=\"x\"/>"
           "</commands></element>"
           "<eLeMeNt name=\"b\" dir=\"/b\" tier=\"2\"><commands/></eLeMeNt>"
           "</processes></root>",
           list);
  ASSERT_EQ(list.GetProcesses().size(), 2u);
  EXPECT_EQ(list.GetProcesses()[0]->GetCommands().size(), 1u);
  // An empty commands node means no commands at all; the built-in default does not come back.
  EXPECT_TRUE(list.GetProcesses()[1]->GetCommands().empty());
}

// Each row gives one process its attributes as text, with the values they must turn into.
// Hexadecimal works with either case of the prefix: 0X1f is 1 * 16 + 15 = 31. Booleans take words
// as well as digits, so "no" and "0" are false while "Yes" and "1" are true.
TEST(ProcessList, NumbersAndBooleansReadAsTheFrameworkReadsThem) {
  struct Case {
    std::string attributes;
    int tier;
    bool autoStart;
  };
  const Case cases[] = {
      {"tier=\"0x10\"", 16, true},
      {"tier=\"0X1f\"", 31, true},
      {"tier=\"-3\"", -3, true},
      {"tier=\"7\" autoStart=\"no\"", 7, false},
      {"tier=\"7\" autoStart=\"0\"", 7, false},
      {"tier=\"7\" autoStart=\"\"", 7, false},
      {"tier=\"7\" autoStart=\"Yes\"", 7, true},
      {"tier=\"7\" autoStart=\"1\"", 7, true},
  };
  for (const Case &c : cases) {
    // All rows share the same checks, so the trace is what tells which row failed.
    SCOPED_TRACE(c.attributes);
    MonitorConfig2 list;
    LoadText(OneProcess("name=\"a\" dir=\"/a\" " + c.attributes), list);
    EXPECT_EQ(list.GetProcesses().at(0)->GetTierNumber(), c.tier);
    EXPECT_EQ(list.GetProcesses().at(0)->GetAutoStart(), c.autoStart);
  }
}

// Messages are compared in full, so rewording one in the loader breaks this test. Missing or
// unexpected nodes and attributes give a bare message, while a bad value is prefixed with its
// entry and attribute. A number must be valid as a whole: "12abc" is refused, not read as 12, and
// 9999999999 is refused because it exceeds the int maximum of 2147483647.
TEST(ProcessList, MalformedListsFailWithTheCause) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"<root/>", "Expected child node 'processes' not found"},
      {"<root><processes><Process name=\"a\" dir=\"/a\" tier=\"1\"><commands/></Process>"
       "</processes></root>",
       "Unexpected child node found in enumerable"},
      {OneProcess("dir=\"/a\" tier=\"1\""), "Expected attribute 'name' not found"},
      {OneProcess("name=\"a\" tier=\"1\""), "Expected attribute 'dir' not found"},
      {OneProcess("name=\"a\" dir=\"/a\""), "Expected attribute 'tier' not found"},
      {OneProcess("name=\"a\" dir=\"/a\" tier=\"1\"", "<Element useShell=\"true\"/>"),
       "Expected attribute 'command' not found"},
      {OneProcess("name=\"a\" dir=\"/a\" tier=\"1\"", "<Command command=\"x\"/>"),
       "Unexpected child node found in enumerable"},
      {"<root><processes><Element name=\"a\" dir=\"/a\" tier=\"1\"/></processes></root>",
       "Expected child node 'commands' not found"},
      {OneProcess("name=\"a\" dir=\"/a\" tier=\"12abc\""),
       "entry \"a\": attribute tier: Invalid data in conversion from '12abc' to int"},
      {OneProcess("name=\"a\" dir=\"/a\" tier=\"1\" startupTime=\"9999999999\""),
       "entry \"a\": attribute startupTime: Overflow in numeric conversion of '9999999999' to "
       "int"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    MonitorConfig2 list;
    try {
      LoadText(c.text, list);
      // Records a failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "loaded";
    } catch (const std::exception &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(ProcessList, MissingRequiredItemsAreNotTakenAsOptional) {
  // An optional kind would make the loader keep an empty entry instead of failing.
  MonitorConfig2 list;
  // A missing attribute and a missing child node have separate exception types, so callers can
  // tell them apart without parsing the message.
  EXPECT_THROW(LoadText(OneProcess("dir=\"/a\" tier=\"1\""), list), XmlDOM::XmlAttributeNotFound);
  EXPECT_THROW(LoadText("<root><processes><Element name=\"a\" dir=\"/a\" tier=\"1\"/>"
                        "</processes></root>",
                        list),
               XmlDOM::XmlChildNodeNotFound);
}

// A nil entry becomes a null pointer that keeps its place in the list, so code walking the
// processes or commands must test each pointer. Nil also wins over everything else in the element:
// the first entry lacks dir and tier, yet loads without an error.
TEST(ProcessList, NilEntriesAreKeptEmptyAndWrittenBackAsNil) {
  MonitorConfig2 list;
  LoadText("<root><processes>"
           "<Element nil=\"true\" name=\"ignored\"/>"
           "<Element name=\"a\" dir=\"/a\" tier=\"1\"><commands><Element nil=\"1\"/>"
           "<Element command=\"x\"/></commands></Element>"
           "</processes><shutdownVerb nil=\"true\" command=\"x\"/></root>",
           list);
  ASSERT_EQ(list.GetProcesses().size(), 2u);
  EXPECT_FALSE(list.GetProcesses()[0]);
  ASSERT_EQ(list.GetProcesses()[1]->GetCommands().size(), 2u);
  EXPECT_FALSE(list.GetProcesses()[1]->GetCommands()[0]);
  EXPECT_FALSE(list.GetShutdownVerb());
  // Nil is written in one spelling: the command read as nil="1" comes back as nil="true".
  EXPECT_EQ(SaveText(list), "<root><processes><Element nil=\"true\"/>"
                            "<Element name=\"a\" dir=\"/a\" tier=\"1\"><commands>"
                            "<Element nil=\"true\"/><Element command=\"x\"/></commands>"
                            "</Element></processes><shutdownVerb nil=\"true\"/></root>");
}

TEST(ProcessList, SavesOnlyAttributesThatDifferFromTheirDefaults) {
  MonitorConfig2 list;
  // Its commands are left alone, so the built-in "testcommandline" appears in the expected text.
  auto plain = boost::make_shared<ProcConfig>();
  plain->SetConfigName("plain");
  plain->SetStartDirectory("roots/plain");
  plain->SetTierNumber(-2);
  // The copy brings along the directory and tier of the first process, which is why both entries
  // show "roots/plain" and -2.
  auto special = boost::make_shared<ProcConfig>(*plain);
  special->SetConfigName("special");
  special->SetAutoStart(false);
  special->SetOptionalIfDisabled(true);
  special->SetStartupTime(4);
  auto shell = boost::make_shared<ProcCmdConfig>();
  shell->SetCommandLine("a | b");
  shell->SetUseShell(true);
  special->SetCommands({shell});
  list.SetProcesses({plain, special});
  // One command object serves as both a process command and the shutdown verb, and is written out
  // in both places.
  list.SetShutdownVerb(shell);

  const std::string text = SaveText(list);
  EXPECT_EQ(text, "<root><processes>"
                  "<Element name=\"plain\" dir=\"roots/plain\" tier=\"-2\"><commands>"
                  "<Element command=\"testcommandline\"/></commands></Element>"
                  "<Element name=\"special\" dir=\"roots/plain\" tier=\"-2\" autoStart=\"false\""
                  " optional=\"true\" startupTime=\"4\"><commands>"
                  "<Element command=\"a | b\" useShell=\"true\"/></commands></Element>"
                  "</processes><shutdownVerb command=\"a | b\" useShell=\"true\"/></root>");

  // Loading the text and saving it again must give the same text, which shows that attributes left
  // out on saving return as the same defaults.
  MonitorConfig2 back;
  LoadText(text, back);
  EXPECT_EQ(SaveText(back), text);
}

// Constness is checked at run time: wrapping a const list compiles, and only Load throws. The root
// has no processes node, so the exact message proves that the refusal came from constness and not
// from the content.
TEST(ProcessList, ConstDocumentRefusesToLoad) {
  const MonitorConfig2 list;
  DOMObject object(list);
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  try {
    object.Load(root, XmlDOM::XmlNVPBase("root"));
    FAIL() << "loaded";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "DOMObject is const: cannot Load new value");
  }
}

TEST(ProcessList, SetProcessesCopiesEntriesAndSharesTheirCommands) {
  auto source = boost::make_shared<ProcConfig>();
  MonitorConfig2 list;
  list.SetProcesses({source});
  ASSERT_EQ(list.GetProcesses().size(), 1u);
  // The list holds its own copy of the entry, so later changes to the source's own fields do not
  // reach it.
  EXPECT_NE(list.GetProcesses()[0], source);
  // That copy is shallow: both entries point to the same command object, and a change made through
  // one is seen through the other.
  EXPECT_EQ(list.GetProcesses()[0]->GetCommands()[0], source->GetCommands()[0]);

  ProcConfig process;
  const ProcConfig::Commands two = {boost::make_shared<ProcCmdConfig>(),
                                    boost::make_shared<ProcCmdConfig>()};
  two[1]->SetCommandLine("second");
  process.SetCommands(two);
  ASSERT_EQ(process.GetCommands().size(), 2u);
  // SetCommands, in contrast, copies each command, so the caller's objects stay separate.
  EXPECT_NE(process.GetCommands()[1], two[1]);
  EXPECT_EQ(process.GetCommands()[1]->GetCommandLine(), "second");
  // Hands the process its own commands. A setter that cleared its list before reading the argument
  // could end up with none.
  process.SetCommands(process.GetCommands());
  EXPECT_EQ(process.GetCommands().size(), 2u);
}

// Relative paths and paths with a leading tilde are both placed below HOME, joined by a single
// slash even if HOME ends in one. Unlike in a shell, "~pelm/x" names no other user's home: only
// the tilde is dropped, giving /home/pelm/pelm/x. Absolute paths stay as they are, and without
// HOME the text is returned unexpanded.
TEST(ProcessList, StartDirectoriesAreTakenBelowHome) {
  struct Case {
    std::optional<std::string> home;
    std::string written;
    std::string expanded;
  };
  const Case cases[] = {
      {"/home/pelm", "~/roots/200_something", "/home/pelm/roots/200_something"},
      {"/home/pelm", "roots/x", "/home/pelm/roots/x"},
      {"/home/pelm", "~", "/home/pelm"},
      {"/home/pelm", "~pelm/x", "/home/pelm/pelm/x"},
      {"/home/pelm/", "roots/x", "/home/pelm/roots/x"},
      {"/home/pelm", "/opt/x", "/opt/x"},
      {"/home/pelm", "", ""},
      {std::nullopt, "~/x", "~/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    Testing::ScopedEnv home("HOME", c.home);
    ProcConfig process;
    process.SetStartDirectory(c.written);
    EXPECT_EQ(process.GetStartDirectory(true), c.expanded);
    // Expansion leaves the stored text alone, so the written form can still be read afterwards.
    EXPECT_EQ(process.GetStartDirectory(false), c.written);
  }
}

// A separate suite name is needed because GoogleTest does not allow TEST and TEST_F in the same
// suite.
class ProcessListFile : public TempDirTest {};

TEST_F(ProcessListFile, StandaloneSettingsFormRoundTrips) {
  ProcConfig process;
  process.SetConfigName("standalone");
  process.SetTierNumber(7);
  process.SetStartupTime(3);
  auto command = boost::make_shared<ProcCmdConfig>();
  command->SetCommandLine("run");
  command->SetUseShell(true);
  process.SetCommands({command, boost::make_shared<ProcCmdConfig>()});
  const std::string file = tmp.File("process.xml");
  process.Save(file);
  const std::string text = Testing::ReadFile(file);
  // Looks at the file itself, since a renaming made in both Save and Load would still pass the
  // round trip below.
  EXPECT_NE(text.find("<startupTimeSec>3</startupTimeSec>"), std::string::npos);
  EXPECT_NE(text.find("<commandLine>run</commandLine>"), std::string::npos);

  ProcConfig back;
  back.Load(file);
  EXPECT_EQ(back.GetConfigName(), "standalone");
  EXPECT_EQ(back.GetTierNumber(), 7);
  EXPECT_EQ(back.GetStartupTime(), 3);
  // Two commands, not three: the default command of the fresh object is replaced here too.
  ASSERT_EQ(back.GetCommands().size(), 2u);
  EXPECT_TRUE(back.GetCommands()[0]->GetUseShell());
  EXPECT_EQ(back.GetCommands()[1]->GetCommandLine(), "testcommandline");
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
