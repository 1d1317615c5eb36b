/*
 * Pins down the XML form that persistent objects take in pugixml trees and on disk, in both
 * directions. Sample has its defaults written and compared with sampleDocument character for
 * character, then read back into a Scrambled object, so that a member the load skips shows up as a
 * difference. The file tests go through SaveToFile and LoadFromFile in a temporary directory,
 * while the number, value and node tests build small trees in memory, many of them through
 * LoadValue, LoadError and SaveValue. Element names, attribute names and order in Sample::Save and
 * sampleDocument have to change together, and Sample::Load has to use the same names.
 */
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include "TarvoTesting/Fixtures.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <sstream>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::TarvoFramework::XmlDOM;
using namespace Brinewright::Testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Used both as a direct member and behind shared pointers. Either way its two fields sit directly
// beneath the element of the member that holds it, with no wrapper element for the type.
struct Inner final : IXmlDOMPersistent {
  std::string label = "inner";
  int number = 0;

  Inner() = default;
  Inner(const std::string &label, int number) : label(label), number(number) {}
  // The pair is ignored because the node passed in is already the object's own element; only the
  // children have to be added.
  void Save(pugi::xml_node &node, const XmlNVPBase &) const override {
    node << XmlNVP("label", label) << XmlNVP("number", number);
  }
  // label is read before number, and MissingMemberIsNamed depends on that order: with number
  // absent, label has already been changed when the exception leaves.
  void Load(pugi::xml_node &node, const XmlNVPBase &) override {
    Operators::Insertion(node, XmlNVP("label", label));
    Operators::Insertion(node, XmlNVP("number", number));
  }
  bool operator==(const Inner &other) const {
    return label == other.label && number == other.number;
  }
};

// Compares the objects and not the addresses, since a load creates new ones. Two null pointers
// count as equal; a null and a non-null pointer do not.
bool SamePointee(const boost::shared_ptr<Inner> &a, const boost::shared_ptr<Inner> &b) {
  return a && b ? *a == *b : !a && !b;
}

// Every kind of member the DOM form knows.
struct Sample final : IXmlDOMPersistent {
  // Contains the characters that XML treats specially, so both the escaping on save and the
  // unescaping on load are exercised.
  std::string text = "a <b> & \"c\"";
  bool flag = true;
  char letter = 'q';
  // Above 127 on purpose: read as a signed byte, 200 would turn into -56.
  unsigned char u8 = 200;
  // The lowest value of the type. Its magnitude, 128, does not fit a signed char, which makes the
  // signed hexadecimal form -0x80 an edge case for writing and reading.
  signed char s8 = -128;
  unsigned short u16 = 10;
  short s16 = -32768;
  unsigned int u32 = 4294967295u;
  int s32 = -5;
  // Has more digits than are written, so a saved and reloaded ratio is 3.14159 and no longer
  // equals this default.
  double ratio = 3.14159265;
  // Exactly representable in binary, so it survives the trip through text and can be compared
  // without a tolerance.
  float gain = 0.5f;
  ByteArray bytes{"\x01\xAB", 2};
  std::vector<int> numbers{3, -1, 40};
  std::vector<bool> bits{true, false};
  std::map<std::string, int> table{{"one", 1}, {"two", 2}};
  Inner nested{"nested", 7};
  boost::shared_ptr<Inner> present = boost::make_shared<Inner>("present", 1);
  boost::shared_ptr<Inner> absent;
  // The null entry checks that an empty pointer keeps its place in the sequence as an Element
  // marked nil, instead of being dropped.
  std::vector<boost::shared_ptr<Inner>> items{boost::make_shared<Inner>("item", 2), nullptr};

  void Save(pugi::xml_node &node, const XmlNVPBase &) const override {
    // The options follow the attribute name in the argument list, so the default name has to be
    // spelled out wherever hexadecimal is requested.
    const std::string &value = XmlNVPBase::defaultAttributeName;
    const unsigned hex = XmlNVPBase::hexOption;
    // The order of this chain is the order of the elements in sampleDocument. Each integer is
    // written twice, in decimal and in hexadecimal, and gain uses the attribute "level" to cover a
    // name other than the default.
    node << XmlNVP("text", text) << XmlNVP("flag", XmlBoolean(flag)) << XmlNVP("letter", letter)
         << XmlNVP("u8", u8) << XmlNVP("u8hex", u8, value, hex) << XmlNVP("s8", s8)
         << XmlNVP("s8hex", s8, value, hex) << XmlNVP("u16", u16)
         << XmlNVP("u16hex", u16, value, hex) << XmlNVP("s16", s16)
         << XmlNVP("s16hex", s16, value, hex) << XmlNVP("u32", u32)
         << XmlNVP("u32hex", u32, value, hex) << XmlNVP("s32", s32)
         << XmlNVP("s32hex", s32, value, hex) << XmlNVP("ratio", ratio)
         << XmlNVP("gain", gain, "level") << XmlNVP("bytes", bytes) << XmlNVP("numbers", numbers)
         << XmlNVP("bits", XmlBooleanVector(bits)) << XmlNVP("table", table)
         << XmlNVP("nested", nested) << XmlNVP("present", present) << XmlNVP("absent", absent)
         << XmlNVP("items", items);
  }
  // Members are looked up by name, so this order need not match the document. Each integer is read
  // from two elements into the same member, and the value that remains is that of the hex element.
  // No hexadecimal option is passed, because the reader recognises the 0x prefix by itself.
  void Load(pugi::xml_node &node, const XmlNVPBase &) override {
    using Operators::Insertion;
    // The wrappers write through to flag and bits, which is why nothing is copied back after the
    // load. They must be built from non-const members: a wrapper around a constant throws when it
    // is loaded.
    XmlBoolean flagValue(flag);
    XmlBooleanVector bitsValue(bits);
    Insertion(node, XmlNVP("text", text));
    Insertion(node, XmlNVP("flag", flagValue));
    Insertion(node, XmlNVP("letter", letter));
    Insertion(node, XmlNVP("u8", u8));
    Insertion(node, XmlNVP("u8hex", u8));
    Insertion(node, XmlNVP("s8", s8));
    Insertion(node, XmlNVP("s8hex", s8));
    Insertion(node, XmlNVP("u16", u16));
    Insertion(node, XmlNVP("u16hex", u16));
    Insertion(node, XmlNVP("s16", s16));
    Insertion(node, XmlNVP("s16hex", s16));
    Insertion(node, XmlNVP("u32", u32));
    Insertion(node, XmlNVP("u32hex", u32));
    Insertion(node, XmlNVP("s32", s32));
    Insertion(node, XmlNVP("s32hex", s32));
    Insertion(node, XmlNVP("ratio", ratio));
    // The attribute name has to be the one given in Save; with the default name the lookup would
    // not find "level".
    Insertion(node, XmlNVP("gain", gain, "level"));
    Insertion(node, XmlNVP("bytes", bytes));
    Insertion(node, XmlNVP("numbers", numbers));
    Insertion(node, XmlNVP("bits", bitsValue));
    Insertion(node, XmlNVP("table", table));
    Insertion(node, XmlNVP("nested", nested));
    Insertion(node, XmlNVP("present", present));
    Insertion(node, XmlNVP("absent", absent));
    Insertion(node, XmlNVP("items", items));
  }
};

// Compared as a whole, so the three-space indentation and the final line break count too.
// Hexadecimal numbers are padded to two digits per byte of their type: 10 as an unsigned short
// gives 0x000A. Negative ones are a sign and a magnitude, so -5 as an int gives -0x00000005. In
// text, < is escaped while > stays as it is. A null pointer becomes an element with nil="true",
// and a map entry an Element with first and second.
const char *const sampleDocument = R"(<?xml version="1.0"?>
<root>
   <text value="a &lt;b> &amp; &quot;c&quot;" />
   <flag value="true" />
   <letter value="q" />
   <u8 value="200" />
   <u8hex value="0xC8" />
   <s8 value="-128" />
   <s8hex value="-0x80" />
   <u16 value="10" />
   <u16hex value="0x000A" />
   <s16 value="-32768" />
   <s16hex value="-0x8000" />
   <u32 value="4294967295" />
   <u32hex value="0xFFFFFFFF" />
   <s32 value="-5" />
   <s32hex value="-0x00000005" />
   <ratio value="3.14159" />
   <gain level="0.5" />
   <bytes value="01AB" />
   <numbers>
      <Element value="3" />
      <Element value="-1" />
      <Element value="40" />
   </numbers>
   <bits>
      <Element value="true" />
      <Element value="false" />
   </bits>
   <table>
      <Element>
         <first value="one" />
         <second value="1" />
      </Element>
      <Element>
         <first value="two" />
         <second value="2" />
      </Element>
   </table>
   <nested>
      <label value="nested" />
      <number value="7" />
   </nested>
   <present>
      <label value="present" />
      <number value="1" />
   </present>
   <absent nil="true" />
   <items>
      <Element>
         <label value="item" />
         <number value="2" />
      </Element>
      <Element nil="true" />
   </items>
</root>
)";

// The expected values are the defaults of a fresh Sample, so a changed default needs no edit here,
// except for ratio, whose shortened value is spelled out.
void ExpectSameAsSample(const Sample &loaded) {
  const Sample expected;
  EXPECT_EQ(loaded.text, expected.text);
  EXPECT_EQ(loaded.flag, expected.flag);
  EXPECT_EQ(loaded.letter, expected.letter);
  EXPECT_EQ(loaded.u8, expected.u8);
  EXPECT_EQ(loaded.s8, expected.s8);
  EXPECT_EQ(loaded.u16, expected.u16);
  EXPECT_EQ(loaded.s16, expected.s16);
  EXPECT_EQ(loaded.u32, expected.u32);
  EXPECT_EQ(loaded.s32, expected.s32);
  EXPECT_DOUBLE_EQ(loaded.ratio, 3.14159); // six significant digits are written
  EXPECT_EQ(loaded.gain, expected.gain);
  EXPECT_EQ(loaded.bytes, expected.bytes);
  EXPECT_EQ(loaded.numbers, expected.numbers);
  EXPECT_EQ(loaded.bits, expected.bits);
  EXPECT_EQ(loaded.table, expected.table);
  EXPECT_EQ(loaded.nested, expected.nested);
  EXPECT_TRUE(SamePointee(loaded.present, expected.present));
  EXPECT_FALSE(loaded.absent);
  // Has to be an ASSERT: it leaves this function on a wrong size, before items[0] and items[1]
  // would be read out of range.
  ASSERT_EQ(loaded.items.size(), 2u);
  EXPECT_TRUE(SamePointee(loaded.items[0], expected.items[0]));
  EXPECT_FALSE(loaded.items[1]);
}

// A sample whose every member differs from the defaults, so that a load shows.
Sample Scrambled() {
  Sample s;
  s.text = "x";
  s.flag = false;
  s.letter = 'z';
  s.u8 = s.u16 = s.u32 = 1;
  s.s8 = s.s16 = s.s32 = 1;
  s.ratio = s.gain = 9;
  s.bytes.clear();
  // The containers start with entries the document lacks, so a load that appended would give 9, 3,
  // -1, 40 and fail the comparison.
  s.numbers = {9};
  s.bits = {};
  s.table = {{"z", 26}};
  s.nested = Inner("other", 0);
  // The two pointers are swapped against the defaults: loading has to create an object for present
  // and drop the one held by absent.
  s.present.reset();
  s.absent = boost::make_shared<Inner>();
  s.items.clear();
  return s;
}

// Produces the text without touching the disk. The three-space indentation has to match what
// SaveToFile uses, since SaveReplacesTheWholeFileOrFails compares the two.
std::string DocumentText(const IXmlDOMPersistent &object) {
  pugi::xml_document document;
  SaveToDocument(object, document);
  std::ostringstream text;
  document.save(text, "   ");
  return text.str();
}

// Gives the tests that need files a suite of their own; tmp comes from the base fixture.
class XmlDOMFileTest : public TempDirTest {};

TEST_F(XmlDOMFileTest, SampleSavesToTheExactDocumentAndLoadsBack) {
  const std::string file = tmp.File("sample.xml");
  SaveToFile(file, Sample());
  EXPECT_EQ(ReadFile(file), sampleDocument);

  Sample loaded = Scrambled();
  // False means that an empty file would be an error here and would not be filled from the object.
  LoadFromFile(file, loaded, false);
  ExpectSameAsSample(loaded);
}

// Covers what a load tolerates. Only the first character of letter="quiet" is used, "T" and "yes"
// count as true, and nil="1" works like nil="true". The elements named hex accept decimal numbers
// and the plain ones hexadecimal. The table lists "two" twice, with 2 and then 3; the first entry
// wins, as the sample expects 2.
TEST_F(XmlDOMFileTest, HandEditedDocumentLoads) {
  // Another order, other blanks, a comment, hexadecimal numbers and lower-case items.
  const std::string file = tmp.Write("edited.xml", R"(<?xml version="1.0"?>
<!-- edited by hand -->
<root>
  <items><element><number value="2"/><label value="item"/></element><Element nil="1"/></items>
  <absent nil="true"/>
  <present><label value="present"/><number value="0x1"/></present>
  <nested><label value="nested"/><number value="7"/></nested>
  <table><Element><first value="one"/><second value="1"/></Element>
         <Element><first value="two"/><second value="2"/></Element>
         <Element><first value="two"/><second value="3"/></Element></table>
  <bits><ELEMENT value="yes"/><Element value="no"/></bits>
  <numbers><Element value="0x3"/><Element value="-1"/><Element value="40"/></numbers>
  <bytes value="01ab"/>
  <gain level="0.5"/><ratio value="3.14159"/>
  <s32hex value="-5"/><s32 value="-0x5"/><u32hex value="4294967295"/><u32 value="0XFFFFFFFF"/>
  <s16hex value="-32768"/><s16 value="-0x8000"/><u16hex value="10"/><u16 value="0xa"/>
  <s8hex value="-128"/><s8 value="-0x80"/><u8hex value="200"/><u8 value="0xc8"/>
  <letter value="quiet"/><flag value="T"/><text value="a &lt;b&gt; &amp; &quot;c&quot;"/>
</root>)");
  Sample loaded = Scrambled();
  LoadFromFile(file, loaded, true);
  ExpectSameAsSample(loaded);
}

TEST_F(XmlDOMFileTest, MissingFileCannotBeStated) {
  Sample sample;
  try {
    LoadFromFile(tmp.File("missing.xml"), sample, true);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    // Only the beginning is compared, because the system's own description of the error follows
    // it. Error number 2 is the one for a file that does not exist.
    EXPECT_THAT(e.what(), StartsWith("LoadFromFile could not stat '" + tmp.File("missing.xml") +
                                     "' (errno=2 '"));
  }
  // Passing true covers a file that exists but is empty; a missing one is not created.
  EXPECT_FALSE(std::filesystem::exists(tmp.File("missing.xml")));
}

TEST_F(XmlDOMFileTest, EmptyFileReceivesTheObjectWhenAsked) {
  const std::string file = tmp.Write("empty.xml", "");
  Sample sample;
  LoadFromFile(file, sample, true);
  EXPECT_EQ(ReadFile(file), sampleDocument);
  EXPECT_EQ(sample.ratio, 3.14159265); // left as it was, not read back
  // Comparing the document forms covers all the saved members at once, so this shows that the
  // object as a whole was left alone.
  EXPECT_EQ(DocumentText(sample), DocumentText(Sample()));

  const std::string other = tmp.Write("empty2.xml", "");
  // With false the same empty content is an error, and the file must stay empty.
  EXPECT_THROW(LoadFromFile(other, sample, false), std::runtime_error);
  EXPECT_EQ(ReadFile(other), "");
}

TEST_F(XmlDOMFileTest, MalformedAndForeignDocumentsFail) {
  Sample sample;
  // The text element is never closed, so parsing itself fails.
  const std::string malformed = tmp.Write("malformed.xml", "<root><text value=\"x\"></root>");
  EXPECT_THROW(LoadFromFile(malformed, sample, true), std::runtime_error);

  // Well-formed, but the top element is not named root. That is reported in the same way as a
  // missing member, with the name that was expected.
  const std::string foreign = tmp.Write("foreign.xml", "<config><text value=\"x\"/></config>");
  try {
    LoadFromFile(foreign, sample, true);
    FAIL() << "no exception";
  } catch (const XmlChildNodeNotFound &e) {
    EXPECT_STREQ(e.what(), "Expected child node 'root' not found");
  }
}

TEST_F(XmlDOMFileTest, MissingMemberIsNamed) {
  const std::string file = tmp.Write("partial.xml", "<root><label value=\"x\"/></root>");
  Inner inner;
  try {
    LoadFromFile(file, inner, false);
    FAIL() << "no exception";
  } catch (const XmlChildNodeNotFound &e) {
    EXPECT_STREQ(e.what(), "Expected child node 'number' not found");
  }
  EXPECT_EQ(inner.label, "x"); // members read before the failure stay read
}

TEST_F(XmlDOMFileTest, SaveReplacesTheWholeFileOrFails) {
  // Far longer than the document that replaces it, so anything left over from the old content
  // would show behind the new end.
  const std::string file = tmp.Write("inner.xml", std::string(10000, 'x'));
  SaveToFile(file, Inner("short", 1));
  EXPECT_EQ(ReadFile(file), DocumentText(Inner("short", 1)));
  // A single directory entry means that saving left no additional file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
  try {
    SaveToFile(tmp.File("no/such/dir.xml"), Inner());
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "SaveToFile failed");
  }
}

// Reads text stored as value="..." into T through a member pair.
template <class T> T LoadValue(const std::string &text) {
  // Builds the smallest tree a member can be read from. The value starts out as T{}, so zero for
  // numbers, and a failed conversion leaves as an exception, which LoadError turns into text.
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  root.append_child("v").append_attribute("value").set_value(text.c_str());
  T value{};
  Operators::Insertion(root, XmlNVP("v", value));
  return value;
}

// Returns the message so that many failures can be compared in a table. A load that succeeds gives
// "no exception", which matches none of the expected messages; exceptions of types other than
// std::runtime_error pass through and fail the test.
template <class T> std::string LoadError(const std::string &text) {
  try {
    LoadValue<T>(text);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "no exception";
}

// The counterpart of LoadValue. The attribute is fetched as "value", the default name it was
// stored under; had it not been written, pugixml would give an empty string and the comparison
// would fail.
template <class T> std::string SaveValue(const T &value, unsigned options = 0) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("root");
  root << XmlNVP("v", value, XmlNVPBase::defaultAttributeName, options);
  return root.child("v").attribute("value").value();
}

TEST(XmlDOMNumberTest, ReadsDecimalAndHexadecimal) {
  EXPECT_EQ(LoadValue<int>("0x1F"), 31);
  EXPECT_EQ(LoadValue<int>("0X1f"), 31);
  EXPECT_EQ(LoadValue<int>("-0x10"), -16);
  EXPECT_EQ(LoadValue<unsigned char>("255"), 255);
  EXPECT_EQ(LoadValue<signed char>("-128"), -128);
  EXPECT_EQ(LoadValue<signed char>("127"), 127);
  EXPECT_EQ(LoadValue<short>("-32768"), -32768);
  EXPECT_EQ(LoadValue<unsigned short>("0xFFFF"), 65535);
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // a plain negated int literal.
  EXPECT_EQ(LoadValue<int>("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(LoadValue<int>("2147483647"), 2147483647);
  EXPECT_EQ(LoadValue<unsigned int>("4294967295"), 4294967295u);
  // These three are accepted on purpose: empty text and a bare "0x" count as zero, and a blank and
  // a plus sign may precede the digits. A blank after the digits is rejected, as the "1 " case in
  // the next test shows.
  EXPECT_EQ(LoadValue<int>(""), 0);
  EXPECT_EQ(LoadValue<int>(" +7"), 7);
  EXPECT_EQ(LoadValue<unsigned>("0x"), 0u);
}

TEST(XmlDOMNumberTest, RejectsWhatDoesNotFitOrIsNoNumber) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // The message ends in " (2)" when the number fits a 32-bit integer but not the narrower target:
  // 40000 to short has the suffix, 3000000000 to short does not. int and unsigned int never show
  // it. A minus sign for an unsigned type has its own message, even after a blank or after the 0x
  // prefix.
  const std::string overflow = "Overflow in numeric conversion of '";
  const Case cases[] = {
      {LoadError<int>("12a"), "Invalid data in conversion from '12a' to int"},
      {LoadError<unsigned short>("1 "), "Invalid data in conversion from '1 ' to unsigned short"},
      {LoadError<int>("0xG"), "Invalid data in conversion from '0xG' to int"},
      {LoadError<int>("--5"), "Invalid data in conversion from '--5' to int"},
      {LoadError<unsigned char>("300"), overflow + "300' to unsigned char (2)"},
      {LoadError<unsigned char>("256"), overflow + "256' to unsigned char (2)"},
      {LoadError<signed char>("128"), overflow + "128' to signed char (2)"},
      {LoadError<signed char>("-129"), overflow + "-129' to signed char (2)"},
      {LoadError<signed char>("200"), overflow + "200' to signed char (2)"},
      {LoadError<short>("40000"), overflow + "40000' to short (2)"},
      {LoadError<short>("-32769"), overflow + "-32769' to short (2)"},
      {LoadError<unsigned short>("0x10000"), overflow + "0x10000' to unsigned short (2)"},
      {LoadError<short>("3000000000"), overflow + "3000000000' to short"},
      {LoadError<int>("2147483648"), overflow + "2147483648' to int"},
      {LoadError<int>("-2147483649"), overflow + "-2147483649' to int"},
      {LoadError<unsigned int>("4294967296"), overflow + "4294967296' to unsigned int"},
      {LoadError<unsigned int>("5000000000"), overflow + "5000000000' to unsigned int"},
      {LoadError<unsigned int>("99999999999999999999999"),
       overflow + "99999999999999999999999' to unsigned int"},
      {LoadError<unsigned int>("-1"), "Unexpected negative sign in unsigned value"},
      {LoadError<unsigned char>(" -1"), "Unexpected negative sign in unsigned value"},
      {LoadError<unsigned short>("0x-1"), "Unexpected negative sign in unsigned value"},
  };
  // Each message quotes its input or names the problem, so a failing comparison can be traced to
  // its row without an index.
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(XmlDOMNumberTest, WritesDecimalAndPaddedHexadecimal) {
  const unsigned hex = XmlNVPBase::hexOption;
  EXPECT_EQ(SaveValue(-5), "-5");
  // Sign and magnitude, not the two's complement pattern FFFFFFFB. The padding follows the size of
  // the type, hence eight digits for an int.
  EXPECT_EQ(SaveValue(-5, hex), "-0x00000005");
  EXPECT_EQ(LoadValue<int>(SaveValue(-5, hex)), -5);
  EXPECT_EQ(SaveValue(static_cast<unsigned short>(10), hex), "0x000A");
  EXPECT_EQ(SaveValue(static_cast<unsigned char>(10), hex), "0x0A");
  EXPECT_EQ(SaveValue(-2147483647 - 1), "-2147483648");
  // Floating-point values get six significant digits and switch to an exponent when they are
  // large, as 1e20 shows.
  EXPECT_EQ(SaveValue(3.14159265), "3.14159");
  EXPECT_EQ(SaveValue(1e20), "1e+20");
  EXPECT_EQ(SaveValue(std::string("plain")), "plain");
}

TEST(XmlDOMValueTest, ByteArraysAreHexadecimalPairs) {
  ByteArray bytes;
  bytes.push_back(0x01);
  bytes.push_back(0xAB);
  EXPECT_EQ(SaveValue(bytes), "01AB");
  // Lower-case digits are accepted on reading although upper case is written.
  EXPECT_EQ(LoadValue<ByteArray>("01ab"), bytes);
  EXPECT_TRUE(LoadValue<ByteArray>("").empty());
  EXPECT_EQ(LoadError<ByteArray>("ABC"), "ByteArray length cannot be an odd number");
  // These all have an even length, so they pass the length check and fail on a character. Blanks,
  // signs and the 0x prefix, which numbers may have, are not allowed in a byte array. The message
  // is compared up to the quoted text only.
  for (const std::string bad : {"0G", " A", "+A", "-1", "0x"})
    EXPECT_THAT(LoadError<ByteArray>(bad), StartsWith("Invalid data in conversion from '" + bad))
        << bad;
}

// Unlike integers, these kinds do not reject unreadable text: "junk" becomes 0.0 without an
// exception, an empty bool is false and an empty char is '\0'.
TEST(XmlDOMValueTest, PlainValuesReadAsTheLibraryReadsThem) {
  EXPECT_TRUE(LoadValue<bool>("yes"));
  EXPECT_TRUE(LoadValue<bool>("1"));
  EXPECT_FALSE(LoadValue<bool>("false"));
  EXPECT_FALSE(LoadValue<bool>(""));
  EXPECT_EQ(LoadValue<char>(""), '\0');
  EXPECT_EQ(LoadValue<double>("2.5e3"), 2500.0);
  EXPECT_EQ(LoadValue<double>("junk"), 0.0);
  EXPECT_EQ(LoadValue<float>("0.25"), 0.25f);
}

TEST(XmlDOMNodeTest, ContainersAcceptOnlyElementChildren) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<root><v><element value='1'/><Item value='2'/></v></root>"));
  pugi::xml_node root = document.child("root");
  std::vector<int> numbers{5};
  try {
    Operators::Insertion(root, XmlNVP("v", numbers));
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Unexpected child node found in enumerable");
  }
  // The old 5 is gone and the 1 read before the bad child stays: the vector is cleared first and
  // filled as the children are visited, so a failed load leaves a partial result.
  EXPECT_EQ(numbers, std::vector<int>{1});
}

TEST(XmlDOMNodeTest, SharedPointersAndMissingItems) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<root><nil nil='true'/><noValue/><number value='4'/><plainNil "
                                   "nil='true' value='3'/></root>"));
  pugi::xml_node root = document.child("root");
  // Starts non-null so that the reset by nil='true' is visible. The same is done again further
  // down before noValue is read.
  auto pointer = boost::make_shared<int>(1);
  Operators::Insertion(root, XmlNVP("nil", pointer));
  EXPECT_FALSE(pointer);
  // The pointer is null at this point, so the load has to allocate the int itself.
  Operators::Insertion(root, XmlNVP("number", pointer));
  ASSERT_TRUE(pointer);
  EXPECT_EQ(*pointer, 4);
  Operators::Insertion(root, XmlNVP("missing", pointer));
  EXPECT_FALSE(pointer);
  pointer = boost::make_shared<int>(1);
  Operators::Insertion(root, XmlNVP("noValue", pointer)); // optional attribute missing
  EXPECT_FALSE(pointer);
  // nil takes precedence over a value in the same element.
  Operators::Insertion(root, XmlNVP("plainNil", pointer));
  EXPECT_FALSE(pointer);

  // A plain member cannot express absence, so the same two elements that gave a null pointer above
  // now throw.
  int plain = 0;
  EXPECT_THROW(Operators::Insertion(root, XmlNVP("missing", plain)), XmlChildNodeNotFound);
  EXPECT_THROW(Operators::Insertion(root, XmlNVP("noValue", plain)), XmlAttributeNotFound);
  // The third argument decides between throwing and returning an empty handle; with the fourth set
  // as well, the exception is of the optional kind.
  EXPECT_THROW(GetAttribute("x", root, true, true), XmlOptionalAttributeNotFound);
  EXPECT_THROW(GetChildNode("x", root, true, true), XmlOptionalChildNodeNotFound);
  EXPECT_FALSE(GetChildNode("x", root, false, false));
  EXPECT_FALSE(GetAttribute("x", root, false, true));
}

TEST(XmlDOMNodeTest, ConstantPairsCannotBeLoaded) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<root><v value='1'/></root>"));
  pugi::xml_node root = document.child("root");
  // The constness is recorded in the pair and checked when it is used, so the mistake shows at run
  // time and not at compile time.
  const int constant = 0;
  try {
    Operators::Insertion(root, XmlNVP("v", constant));
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Initialized as constant, but used as non-constant");
  }
  bool flag = false;
  // flag itself is mutable; std::as_const makes the wrapper a read-only one, which must refuse the
  // load just as the pair does.
  EXPECT_THROW(LoadFromNode(root.child("v"), XmlNVPBase("v"), XmlBoolean(std::as_const(flag))),
               std::runtime_error);
}

TEST(XmlDOMNodeTest, AppendingNodesAndAttributes) {
  pugi::xml_document document;
  pugi::xml_node root = AppendChildNode("root", document);
  // Text nodes have no name in pugixml, so "ignored" does not appear in the output.
  AppendChildNode("ignored", root, pugi::node_pcdata).set_value("text");
  AppendAttribute("a", root).set_value("1");
  // Appending does not look for an existing attribute, so a second call with the same name adds a
  // duplicate.
  AppendAttribute("a", root).set_value("2");
  std::ostringstream text;
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
  EXPECT_EQ(text.str(), "<root a=\"1\" a=\"2\">text</root>");

  const auto nodeAndAttribute = GetSaveNodeAndAttribute(root, XmlNVPBase("member", "size"));
  EXPECT_STREQ(nodeAndAttribute.first.name(), "member");
  EXPECT_STREQ(nodeAndAttribute.second.name(), "size");
  // A second request finds the existing child and attribute. The handles compare equal only if
  // they refer to the same node, so a newly appended member would fail here.
  EXPECT_EQ(GetSaveNodeAndAttribute(root, XmlNVPBase("member", "size")), nodeAndAttribute);

  // An empty handle accepts no children or attributes; pugixml answers with another empty handle,
  // which the helpers turn into an exception naming what could not be added.
  pugi::xml_node none;
  try {
    AppendChildNode("child", none);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Failed to append child node 'child'");
  }
  try {
    AppendAttribute("attr", none);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Failed to append attribute 'attr'");
  }
}

} // namespace
