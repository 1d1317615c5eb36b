/*
 * Checks the two XML forms of an event property value: attributes and child elements on a pugixml
 * node, and Boost serialization through XML archives. The fixture has a save and a load helper for
 * each form, and the round-trip test sends the whole table of sample values through both pairs.
 * Other tests compare the exact saved text or load handwritten and altered text. Where a load is
 * expected to fail, the target already holds a known value, so a partial change would show.
 */
#include "Tidings/events/EventPropertyValue.h"

#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Tidings::Testing::TestBroker;
using Brinewright::Tidings::Testing::ThrownText;
namespace XmlDOM = Brinewright::TarvoFramework::XmlDOM;
typedef EventPropertyValue EPV;

namespace {

// The name serves only to label a failure; the type under test comes from the setter.
struct ValueCase {
  const char *name;
  std::function<void(EPV &)> set;
};

// One value of every storage type that carries one; the numbers survive the
// DOM form's six significant digits.
const std::vector<ValueCase> valueCases = {
    {"UINT8", [](EPV &v) { v.SetUInt8(65); }},
    {"INT8", [](EPV &v) { v.SetInt8(-5); }},
    {"UINT16", [](EPV &v) { v.SetUInt16(65535); }},
    {"INT16", [](EPV &v) { v.SetInt16(-32768); }},
    {"UINT32", [](EPV &v) { v.SetUInt32(4294967295u); }},
    {"INT32", [](EPV &v) { v.SetInt32(-2147483647 - 1); }},
    {"SINGLE_FLOAT", [](EPV &v) { v.SetSingleFloat(-1.5f); }},
    {"DOUBLE_FLOAT", [](EPV &v) { v.SetDoubleFloat(2.25e10); }},
    {"STRING", [](EPV &v) { v.SetString("a <b> & 'c' \"d\""); }},
    {"BOOLEAN", [](EPV &v) { v.SetBoolean(true); }},
    {"NULL", [](EPV &) {}},
    {"UINT8_VECTOR",
     [](EPV &v) {
       v.SetUInt8Vector(std::vector<unsigned char>{0x0A, 0xFF, 0});
     }},
    {"INT8_VECTOR",
     [](EPV &v) {
       // Holds both ends of the signed 8-bit range, so a form that passed the items through an
       // unsigned byte without converting back would show.
       v.SetInt8Vector(std::vector<signed char>{-128, 0, 127});
     }},
    {"UINT16_VECTOR",
     [](EPV &v) {
       v.SetUInt16Vector(std::vector<unsigned short>{1, 65535});
     }},
    {"INT16_VECTOR",
     [](EPV &v) {
       v.SetInt16Vector(std::vector<short>{-1, 2});
     }},
    {"UINT32_VECTOR",
     [](EPV &v) {
       v.SetUInt32Vector(std::vector<unsigned int>{7, 4294967295u});
     }},
    {"INT32_VECTOR",
     [](EPV &v) {
       v.SetInt32Vector(std::vector<int>{-7, 2147483647});
     }},
    {"SINGLE_FLOAT_VECTOR",
     [](EPV &v) {
       v.SetSingleFloatVector(std::vector<float>{0.5f, -3});
     }},
    {"DOUBLE_FLOAT_VECTOR",
     [](EPV &v) {
       v.SetDoubleFloatVector(std::vector<double>{1e-3, 8});
     }},
    {"STRING_VECTOR",
     [](EPV &v) {
       // The empty string in the middle has to come back as an item of its own; dropping it would
       // leave two items instead of three.
       v.SetStringVector(std::vector<std::string>{"x", "", "y z"});
     }},
    {"BOOLEAN_VECTOR",
     [](EPV &v) {
       v.SetBooleanVector(std::vector<bool>{true, false, true});
     }},
    {"empty UINT8_VECTOR", [](EPV &v) { v.SetUInt8Vector(std::vector<unsigned char>{}); }},
    {"empty INT16_VECTOR", [](EPV &v) { v.SetInt16Vector(std::vector<short>{}); }},
};

class TidingsValueXml : public ::testing::Test {
protected:
  // An empty setter leaves the value null, which is how the tables ask for that case.
  EPV Make(const std::function<void(EPV &)> &set) {
    EPV value(broker);
    set(value);
    return value;
  }

  // The value saved onto a fresh element "literal", as the document shows it.
  std::string DomText(const EPV &value, unsigned options = 0) {
    // The document owns the element and the node is only a handle to it, so the document has to
    // live until the text has been written.
    pugi::xml_document document;
    pugi::xml_node node = document.append_child("literal");
    // The third argument selects the number format: the tests use 0 for decimal and 1 for
    // hexadecimal.
    value.Save(node, XmlDOM::XmlNVPBase("literal", "", options));
    std::ostringstream text;
    // Raw format without a declaration puts everything on one line with no header, so a test can
    // compare the whole text.
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return text.str();
  }

  // Loads the first element of the text into value.
  void LoadDom(const std::string &text, EPV &value) {
    pugi::xml_document document;
    // A fatal assertion returns from this helper only, not from the calling test, which goes on
    // with the value unchanged. It also requires the helper to return void.
    ASSERT_TRUE(document.load_string(text.c_str())) << text;
    pugi::xml_node node = document.first_child();
    // The handwritten texts name their element "e" while the name passed here is "literal", so
    // those tests also depend on Load working from the node it is given without matching the name.
    value.Load(node, XmlDOM::XmlNVPBase("literal"));
  }

  std::string BoostText(const EPV &value) {
    std::ostringstream text;
    {
      // The inner scope matters: the archive writes its closing tag in its destructor, so reading
      // the stream while it is still alive would give incomplete XML.
      boost::archive::xml_oarchive archive(text);
      archive << boost::serialization::make_nvp("literal", value);
    }
    return text.str();
  }

  void LoadBoost(const std::string &text, EPV &value) {
    // The archive reads from this stream for its whole life, so the stream is declared first and
    // destroyed last.
    std::istringstream stream(text);
    boost::archive::xml_iarchive archive(stream);
    archive >> boost::serialization::make_nvp("literal", value);
  }

  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsValueXml, EveryTypeRoundTripsThroughBothForms) {
  for (const ValueCase &c : valueCases) {
    SCOPED_TRACE(c.name);
    const EPV value = Make(c.set);
    // Each form gets its own new target. A shared one would keep the first result, and the null
    // case would prove nothing because loading null does not clear a value.
    EPV fromDom(broker);
    LoadDom(DomText(value), fromDom);
    EXPECT_EQ(fromDom, value);
    EPV fromBoost(broker);
    LoadBoost(BoostText(value), fromBoost);
    EXPECT_EQ(fromBoost, value);
  }
}

TEST_F(TidingsValueXml, DomShapes) {
  // Numbers of 8 bits are saved as digits here, not as characters. Hexadecimal is padded to the
  // width of the type, so 0x1A in 16 bits gives 0x001A, and a negative number keeps its sign in
  // front of the magnitude: -2 in 32 bits gives -0x00000002. Doubles are cut to six significant
  // digits, and null has a type but no value attribute.
  struct Case {
    std::function<void(EPV &)> set;
    unsigned options;
    const char *text;
  } cases[] = {
      {[](EPV &v) { v.SetUInt8(65); }, 0, R"(<literal type="UINT8" value="65"/>)"},
      {[](EPV &v) { v.SetInt8(-5); }, 0, R"(<literal type="INT8" value="-5"/>)"},
      {[](EPV &v) { v.SetUInt16(0x1A); }, 1, R"(<literal type="UINT16" value="0x001A"/>)"},
      {[](EPV &v) { v.SetInt32(-2); }, 1, R"(<literal type="INT32" value="-0x00000002"/>)"},
      {[](EPV &v) { v.SetDoubleFloat(3.14159265); }, 0,
       R"(<literal type="DOUBLE_FLOAT" value="3.14159"/>)"},
      {[](EPV &v) { v.SetBoolean(true); }, 0, R"(<literal type="BOOLEAN" value="true"/>)"},
      {[](EPV &) {}, 0, R"(<literal type="NULL"/>)"},
      {[](EPV &v) {
         // Unsigned bytes are packed into one value attribute, two hex digits per item, and an
         // empty vector still writes that attribute. The other vectors shown use one Element child
         // per item, so an empty one has neither attribute nor children.
         v.SetUInt8Vector(std::vector<unsigned char>{0x0A, 0xFF});
       },
       0, R"(<literal type="UINT8_VECTOR" value="0AFF"/>)"},
      {[](EPV &v) { v.SetUInt8Vector(std::vector<unsigned char>{}); }, 0,
       R"(<literal type="UINT8_VECTOR" value=""/>)"},
      {[](EPV &v) { v.SetInt16Vector(std::vector<short>{}); }, 0,
       R"(<literal type="INT16_VECTOR"/>)"},
      {[](EPV &v) {
         // Signed bytes do not share the packed form; they are written as decimal children like
         // the wider types.
         v.SetInt8Vector(std::vector<signed char>{65, -1});
       },
       0, R"(<literal type="INT8_VECTOR"><Element value="65"/><Element value="-1"/></literal>)"},
      {[](EPV &v) {
         v.SetBooleanVector(std::vector<bool>{true, false});
       },
       0,
       R"(<literal type="BOOLEAN_VECTOR"><Element value="true"/><Element value="false"/></literal>)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DomText(Make(c.set), c.options), c.text);
  }
}

TEST_F(TidingsValueXml, DomLoads) {
  // Loading accepts more than saving writes: a 0x prefix needs no option, hex digits may be lower
  // case, and booleans may be words or 0 and 1. Text that is no number loads as 0 for a double,
  // while the integer types reject such text.
  struct Case {
    const char *text;
    std::function<void(EPV &)> expected;
  } cases[] = {
      {R"(<e type="UINT16" value="0x1234" />)", [](EPV &v) { v.SetUInt16(0x1234); }},
      {R"(<e type="UINT8_VECTOR" value="0aff" />)",
       [](EPV &v) {
         v.SetUInt8Vector(std::vector<unsigned char>{0x0A, 0xFF});
       }},
      {R"(<e type="BOOLEAN" value="1" />)", [](EPV &v) { v.SetBoolean(true); }},
      {R"(<e type="BOOLEAN" value="yes" />)", [](EPV &v) { v.SetBoolean(true); }},
      {R"(<e type="BOOLEAN" value="True" />)", [](EPV &v) { v.SetBoolean(true); }},
      {R"(<e type="BOOLEAN" value="false" />)", [](EPV &v) { v.SetBoolean(false); }},
      {R"(<e type="BOOLEAN" value="0" />)", [](EPV &v) { v.SetBoolean(false); }},
      {R"(<e type="BOOLEAN" value="no" />)", [](EPV &v) { v.SetBoolean(false); }},
      {R"(<e type="DOUBLE_FLOAT" value="not a number" />)", [](EPV &v) { v.SetDoubleFloat(0); }},
      {R"(<e type="INT16_VECTOR"><element value="1"/><ELEMENT value="-2"/></e>)",
       [](EPV &v) {
         // The children are named "element" and "ELEMENT", so the case of the name must not
         // matter, and their order gives the order of the items.
         v.SetInt16Vector(std::vector<short>{1, -2});
       }},
      {R"(<e type="STRING_VECTOR"><Element value="a"/><Element value=""/></e>)",
       [](EPV &v) {
         v.SetStringVector(std::vector<std::string>{"a", ""});
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EPV loaded(broker);
    LoadDom(c.text, loaded);
    EXPECT_EQ(loaded, Make(c.expected));
  }
}

// A value that fails to load keeps what it held.
TEST_F(TidingsValueXml, DomLoadFailuresChangeNothing) {
  // The rows fail at different stages: a missing attribute, an unknown type name (matched with
  // case, so "uint16" is refused), a number out of range or malformed, and a bad child. In the
  // last two rows the first item is good and the second is not, so items already read must not
  // reach the value.
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {R"(<e value="1" />)", "Expected attribute 'type' not found"},
      {R"(<e type="UINT16" />)", "Expected attribute 'value' not found"},
      {R"(<e type="uint16" value="1" />)", "No EventPropertValue::StorageType match for uint16"},
      {R"(<e type="UINT8" value="256" />)", "Overflow in numeric conversion of '256'"},
      {R"(<e type="UINT16" value="-1" />)", "Unexpected negative sign in unsigned value"},
      {R"(<e type="INT32" value="12abc" />)", "Invalid data in conversion from '12abc'"},
      {R"(<e type="UINT8_VECTOR" value="0AF" />)", "ByteArray length cannot be an odd number"},
      {R"(<e type="INT16_VECTOR"><Element value="1"/><Item value="2"/></e>)",
       "Unexpected child node found in enumerable"},
      {R"(<e type="UINT32_VECTOR"><Element value="1"/><Element value="x"/></e>)",
       "Invalid data in conversion from 'x'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EPV value(broker);
    value.SetUInt16(7);
    // Catching by the common base class lets one table cover failures that throw different
    // exception types.
    const std::string thrown = ThrownText<std::exception>([&] { LoadDom(c.text, value); });
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and allows further detail after the message.
    EXPECT_EQ(thrown.rfind(c.message, 0), 0u) << thrown;
    // Stops the test if the type has changed, so the next line never asks for a 16-bit number from
    // a value of another type.
    ASSERT_EQ(value.GetStorageType(), EPV::UINT16);
    EXPECT_EQ(value.GetUInt16(), 7);
  }
}

TEST_F(TidingsValueXml, NullLoadsAsNullOnlyIntoANewValue) {
  EPV fresh(broker);
  // The new value is null before the load as well, so this shows only that the load is accepted
  // and leaves it null.
  LoadDom(R"(<e type="NULL" />)", fresh);
  EXPECT_EQ(fresh.GetStorageType(), EPV::NULL_TYPE);
  EPV holding(broker);
  holding.SetInt32(3);
  // The value attribute is ignored for the null type: neither 9 nor null replaces the 3. The Boost
  // form below behaves the same way, so loading cannot be used to clear a value.
  LoadDom(R"(<e type="NULL" value="9" />)", holding);
  EXPECT_EQ(holding.GetInt32(), 3);
  LoadBoost(BoostText(fresh), holding);
  EXPECT_EQ(holding.GetInt32(), 3);
}

TEST_F(TidingsValueXml, SavingAVectorTwiceAppendsItsItemsTwice) {
  const EPV value = Make([](EPV &v) { v.SetUInt16Vector(std::vector<unsigned short>{1, 2}); });
  pugi::xml_document document;
  pugi::xml_node node = document.append_child("literal");
  // Save adds children without removing those already on the node, so the second call turns 1 2
  // into 1 2 1 2. A caller who wants a clean copy has to pass a new element.
  value.Save(node, XmlDOM::XmlNVPBase("literal"));
  value.Save(node, XmlDOM::XmlNVPBase("literal"));
  EPV loaded(broker);
  loaded.Load(node, XmlDOM::XmlNVPBase("literal"));
  EXPECT_EQ(*loaded.GetUInt16Vector(), (std::vector<unsigned short>{1, 2, 1, 2}));
}

TEST_F(TidingsValueXml, BoostShapes) {
  const std::string uint8 = BoostText(Make([](EPV &v) { v.SetUInt8(65); }));
  // Searches for a fragment because the archive text also has a header and surrounding elements.
  // The digits 65 show that the number is stored, not the character A.
  EXPECT_NE(uint8.find("<storageType>UINT8</storageType>\n\t<value>65</value>"), std::string::npos)
      << uint8;
  const std::string int8 = BoostText(Make([](EPV &v) { v.SetInt8(-5); }));
  EXPECT_NE(int8.find("<value>-5</value>"), std::string::npos) << int8;
  const std::string null = BoostText(EPV(broker));
  // The closing tag directly after the type proves that null writes no value element at all.
  EXPECT_NE(null.find("<storageType>NULL</storageType>\n</literal>"), std::string::npos) << null;
  const std::string bytes = BoostText(Make([](EPV &v) {
    v.SetUInt8Vector(std::vector<unsigned char>{0x0A, 0xFF});
  }));
  // The byte vector is one string made of the item count, a colon and the hex digits, so two bytes
  // give 2:0AFF.
  EXPECT_NE(bytes.find("<bytesString>2:0AFF</bytesString>"), std::string::npos) << bytes;

  EPV precise(broker);
  LoadBoost(BoostText(Make([](EPV &v) { v.SetDoubleFloat(3.14159265); })), precise);
  // The exact comparison holds because this form keeps all digits of the double, where the DOM
  // form would return 3.14159.
  EXPECT_EQ(precise.GetDoubleFloat(), 3.14159265);
}

TEST_F(TidingsValueXml, BoostLoadFailuresChangeNothing) {
  // Takes the text by value, so the saved original can be altered more than once. If the searched
  // part is absent, replace throws std::out_of_range, so an alteration that no longer applies
  // cannot pass as a load of unchanged text.
  const auto replaced = [](std::string text, const std::string &from, const std::string &to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string one = BoostText(Make([](EPV &v) { v.SetUInt32(1); }));
  EPV value(broker);
  value.SetUInt16(7);
  EXPECT_EQ(ThrownText<std::invalid_argument>(
                [&] { LoadBoost(replaced(one, ">UINT32<", ">uint32<"), value); }),
            "No EventPropertValue::StorageType match for uint32");
  // Here the type name is valid, so the load gets as far as reading the number and fails there, in
  // the archive itself.
  EXPECT_THROW(LoadBoost(replaced(one, "<value>1<", "<value>many<"), value),
               boost::archive::archive_exception);
  // One check covers both failed loads, since they used the same value and neither may alter it.
  EXPECT_EQ(value.GetUInt16(), 7);
}
