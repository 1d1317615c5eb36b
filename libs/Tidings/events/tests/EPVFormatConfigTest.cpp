#include "Tidings/events/EPVFormatConfig.h"

#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/TempDir.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright::Tidings;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
using Brinewright::Tidings::Testing::TestBroker;
using Brinewright::Tidings::Testing::ThrownText;
namespace XmlDOM = Brinewright::TarvoFramework::XmlDOM;
typedef EventPropertyValue EPV;
typedef EPVFormatConfig Format;

namespace {

const Format::ContentAlgorithm unknownAlgorithm = static_cast<Format::ContentAlgorithm>(2);

std::string Text(const Format &format) {
  std::ostringstream text;
  text << format;
  return text.str();
}

class TidingsFormat : public ::testing::Test {
protected:
  EPV UInt16(unsigned short item) {
    EPV value(broker);
    value.SetUInt16(item);
    return value;
  }

  // A format that uses every field.
  Format Full() {
    Format format(broker, UInt16(513));
    format.SetContentAlgorithm(Format::CA_LITERAL, Format::CA_LENGTH1);
    format.SetLiteral(UInt16(513));
    format.SetEndianness(Format::ENDIAN_BIG);
    format.SetFieldPadding(8, 0x20);
    format.SetFieldTruncation(6);
    return format;
  }

  std::string DomText(const Format &format) {
    pugi::xml_document document;
    pugi::xml_node node = document.append_child("format");
    format.Save(node, XmlDOM::XmlNVPBase("format"));
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return text.str();
  }

  void LoadDom(const std::string &text, Format &format) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str())) << text;
    pugi::xml_node node = document.first_child();
    format.Load(node, XmlDOM::XmlNVPBase("format"));
  }

  std::string BoostText(const Format &format) {
    std::ostringstream text;
    {
      boost::archive::xml_oarchive archive(text);
      archive << boost::serialization::make_nvp("format", format);
    }
    return text.str();
  }

  void LoadBoost(const std::string &text, Format &format) {
    std::istringstream stream(text);
    boost::archive::xml_iarchive archive(stream);
    archive >> boost::serialization::make_nvp("format", format);
  }

  IObjectBroker &broker = TestBroker();
};

} // namespace

TEST_F(TidingsFormat, ConstructionAndTextForm) {
  EXPECT_EQ(Text(Format(broker, Format::CA_RAW)),
            "contentAlgorithm=CA_RAW endianness=ENDIAN_DFLT paddingEnabled=0 fieldPadding=0 "
            "fieldPaddingValue=0x00 truncationEnabled=0 fieldTruncation=0");
  // Sizes that read as 0 or negative leave the feature off but are kept.
  EXPECT_EQ(Text(Format(broker, Format::CA_LENGTH2, 0x80000000u, 0)),
            "contentAlgorithm=CA_LENGTH2 endianness=ENDIAN_DFLT paddingEnabled=0 "
            "fieldPadding=2147483648 fieldPaddingValue=0x00 truncationEnabled=0 fieldTruncation=0");
  const Format padded(broker, Format::CA_RAW, 4, 3);
  EXPECT_EQ(padded.GetFieldPadding(), 4u);
  EXPECT_EQ(padded.GetFieldPaddingValue(), 0);
  EXPECT_EQ(padded.GetFieldTruncation(), 3u);
  EXPECT_EQ(Text(Full()),
            "contentAlgorithm=CA_LITERAL endianness=ENDIAN_BIG literal={ UINT16/513 } "
            "literalContent=CA_LENGTH1 paddingEnabled=1 fieldPadding=8 "
            "fieldPaddingValue=0x20 truncationEnabled=1 fieldTruncation=6");
}

TEST_F(TidingsFormat, AccessorFailures) {
  Format format(broker, Format::CA_RAW);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { format.GetFieldPadding(); },
       "(GetFieldPadding) This EPVFormatConfig is not configured for field padding"},
      {[&] { format.GetFieldPaddingValue(); },
       "(GetFieldPaddingValue) This EPVFormatConfig is not configured for field padding"},
      {[&] { format.SetFieldPaddingValue(1); },
       "(SetFieldPaddingValue) This EPVFormatConfig is not configured for field padding"},
      {[&] { format.GetFieldTruncation(); },
       "(GetFieldTruncation) This EPVFormatConfig is not configured for field truncation"},
      {[&] { format.GetLiteral(); }, "This EPVFormatConfig has no literal"},
      {[&] { format.SetLiteral(UInt16(1)); },
       "This EPVFormatConfig is not configured for literals"},
      {[&] { format.SetContentAlgorithm(Format::CA_RAW, Format::CA_LENGTH1); },
       "Cannot set a non-default literal content value for non-literals"},
      {[&] { format.SetContentAlgorithm(Format::CA_LITERAL, Format::CA_LITERAL); },
       "Cannot set the literal content type to 'literal'"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText<std::runtime_error>(c.first), c.second);
  EXPECT_EQ(format, Format(broker, Format::CA_RAW));
}

TEST_F(TidingsFormat, DisabledFeaturesKeepTheirSizes) {
  Format format(broker, Format::CA_RAW);
  format.SetFieldPadding(8, 0x1FF);
  format.SetFieldTruncation(5);
  format.ClearPadding();
  format.ClearTruncation();
  format.SetFieldPadding(9);
  EXPECT_EQ(format.GetFieldPaddingValue(), 0xFF);
  format.SetFieldTruncation(5);
  EXPECT_EQ(format.GetFieldTruncation(), 5u);

  // Only a disabled size tells these two apart.
  Format a(broker, Format::CA_RAW, 4, 0);
  Format b(broker, Format::CA_RAW, 6, 0);
  a.ClearPadding();
  b.ClearPadding();
  EXPECT_NE(a, b);
}

TEST_F(TidingsFormat, LiteralsAreCopiedNeverShared) {
  const Format original = Full();
  Format copy(original);
  EXPECT_EQ(copy, original);
  copy.GetLiteral().SetUInt16(1);
  EXPECT_EQ(original.GetLiteral().GetUInt16(), 513);
  Format assigned(broker, Format::CA_RAW);
  assigned = original;
  EXPECT_EQ(assigned, original);
  assigned.GetLiteral().SetUInt16(2);
  EXPECT_EQ(original.GetLiteral().GetUInt16(), 513);
  assigned = Format(broker, Format::CA_RAW);
  EXPECT_THROW(assigned.GetLiteral(), std::runtime_error);

  Format literal = Full();
  literal.SetContentAlgorithm(Format::CA_LITERAL, Format::CA_RAW);
  EXPECT_EQ(literal.GetLiteral().GetStorageType(), EPV::NULL_TYPE);
}

TEST_F(TidingsFormat, CheckLiteralType) {
  Format format = Full();
  EXPECT_NO_THROW(format.CheckLiteralType());
  format.SetLiteral(EPV(broker));
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { format.CheckLiteralType(); }),
            "EPVFormatConfig does not support literal type NULL");
  EXPECT_EQ(ThrownText<std::runtime_error>(
                [&] { Format(broker, Format::CA_LITERAL).CheckLiteralType(); }),
            "No literal present for literal type");
  EXPECT_NO_THROW(Format(broker, Format::CA_RAW).CheckLiteralType());
}

TEST_F(TidingsFormat, NamesAreExact) {
  Format::ContentAlgorithm algorithm = Format::CA_RAW;
  Format::FromString("CA_LENGTH2", algorithm);
  EXPECT_EQ(algorithm, Format::CA_LENGTH2);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Format::FromString("ca_raw", algorithm); }),
            "No ContentAlgorithm matching 'ca_raw'");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Format::ToString(unknownAlgorithm); }),
            "No ContentAlgorithm matching 2");
  Format::Endianness endianness = Format::ENDIAN_DFLT;
  Format::FromString("ENDIAN_LITTLE", endianness);
  EXPECT_EQ(endianness, Format::ENDIAN_LITTLE);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Format::FromString("BIG", endianness); }),
            "No Endianness matching 'BIG'");
  EXPECT_EQ(ThrownText<std::invalid_argument>(
                [&] { Format::ToString(static_cast<Format::Endianness>(3)); }),
            "No Endianness matching 3");
  EXPECT_EQ(Format::DetectEndianness(), Format::ENDIAN_LITTLE);
}

// The four-byte length algorithm packs but has no name to be shown or saved under.
TEST_F(TidingsFormat, FourByteLengthPacksButCannotBeWritten) {
  const Format format(broker, unknownAlgorithm);
  ByteArray out;
  EPV value = UInt16(1);
  value.ToBinary(out, format, false);
  EXPECT_EQ(out.ToHexString(), "01000000");
  const std::string message = "No ContentAlgorithm matching 2";
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { Text(format); }), message);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { DomText(format); }), message);
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { BoostText(format); }), message);
  Format target(broker, unknownAlgorithm);
  EXPECT_EQ(ThrownText<std::invalid_argument>(
                [&] { LoadBoost(BoostText(Format(broker, Format::CA_RAW)), target); }),
            message);
}

TEST_F(TidingsFormat, DomForm) {
  EXPECT_EQ(DomText(Format(broker, Format::CA_RAW)), R"(<format content="CA_RAW"/>)");
  EXPECT_EQ(DomText(Full()),
            R"(<format content="CA_LITERAL" literalContent="CA_LENGTH1" endian="ENDIAN_BIG" )"
            R"(padding="8" truncate="6"><literal type="UINT16" value="513"/></format>)");
  // The DOM form carries no fill byte.
  Format loaded(broker, Format::CA_RAW);
  LoadDom(DomText(Full()), loaded);
  Format expected = Full();
  expected.SetFieldPaddingValue(0);
  EXPECT_EQ(loaded, expected);
}

TEST_F(TidingsFormat, DomLoads) {
  struct Case {
    const char *name;
    const char *text;
    std::function<Format()> expected;
  } cases[] = {
      {"content only", R"(<f content="CA_RAW"/>)",
       [this] {
         Format f(broker, Format::CA_RAW, 8, 0);
         f.SetFieldPaddingValue(0x20); // the fill byte stays as it was
         f.ClearPadding();
         f.SetFieldTruncation(6);
         f.ClearTruncation();
         return f;
       }},
      {"length format",
       R"(<f content="CA_LENGTH2" endian="ENDIAN_LITTLE" padding="4" truncate="2"/>)",
       [this] {
         Format f(broker, Format::CA_LENGTH2, 4, 2);
         f.SetFieldPaddingValue(0x20);
         f.SetEndianness(Format::ENDIAN_LITTLE);
         return f;
       }},
      {"elements in any case",
       R"(<f content="CA_LITERAL"><literal type="UINT16_VECTOR"><element value="1"/><ELEMENT value="2"/></literal></f>)",
       [this] {
         EPV literal(broker);
         literal.SetUInt16Vector(std::vector<unsigned short>{1, 2});
         Format f(broker, literal);
         f.SetFieldPadding(8, 0x20);
         f.ClearPadding();
         f.SetFieldTruncation(6);
         f.ClearTruncation();
         return f;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Format format = Full();
    LoadDom(c.text, format);
    EXPECT_EQ(format, c.expected()) << Text(format);
  }
}

TEST_F(TidingsFormat, DomLoadFailuresChangeNothing) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {R"(<f/>)", "Expected attribute 'content' not found"},
      {R"(<f content="ca_raw"/>)", "No ContentAlgorithm matching 'ca_raw'"},
      {R"(<f content="CA_RAW" endian="big"/>)", "No Endianness matching 'big'"},
      {R"(<f content="CA_LITERAL"/>)", "Expected child node 'literal' not found"},
      {R"(<f content="CA_LITERAL"><literal type="NULL"/></f>)",
       "EPVFormatConfig does not support literal type NULL"},
      {R"(<f content="CA_LITERAL" literalContent="CA_LITERAL"><literal type="UINT8" value="1"/></f>)",
       "Contained literal type cannot also be literal"},
      {R"(<f content="CA_LITERAL"><literal type="UINT8_VECTOR" value="ABC"/></f>)",
       "ByteArray length cannot be an odd number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh literal-less format: a NULL literal would otherwise not replace the old one.
    Format format(broker, Format::CA_RAW, 4, 2);
    format.SetEndianness(Format::ENDIAN_BIG);
    const Format before(format);
    EXPECT_EQ(ThrownText<std::exception>([&] { LoadDom(c.text, format); }), c.message);
    EXPECT_EQ(format, before);
  }
}

TEST_F(TidingsFormat, BoostForm) {
  for (const Format &format :
       {Full(), Format(broker, Format::CA_LENGTH1), Format(broker, Format::CA_RAW, 3, 0)}) {
    Format loaded(broker, Format::CA_RAW);
    LoadBoost(BoostText(format), loaded);
    EXPECT_EQ(loaded, format) << Text(format); // the fill byte included
  }
  const std::string plain = BoostText(Format(broker, Format::CA_RAW));
  EXPECT_NE(plain.find("<defaultFormat>1</defaultFormat>\n</format>"), std::string::npos) << plain;

  // A default format read in leaves byte order, padding and truncation alone.
  Format kept(broker, Format::CA_LENGTH1, 5, 7);
  LoadBoost(plain, kept);
  Format expected(broker, Format::CA_RAW, 5, 7);
  EXPECT_EQ(kept, expected);

  Format nullLiteral(broker, Format::CA_RAW);
  nullLiteral.SetContentAlgorithm(Format::CA_LITERAL, Format::CA_RAW);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { BoostText(nullLiteral); }),
            "EPVFormatConfig does not support literal type NULL");
}

TEST_F(TidingsFormat, FileForm) {
  TempDir dir;
  const std::string path = dir.File("format.xml");
  Full().Save(path);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<rootLevel "), std::string::npos) << text;
  Format loaded(broker, Format::CA_RAW);
  loaded.Load(path);
  EXPECT_EQ(loaded, Full());

  // An empty file gets the default format, whose CA_RAW the object takes.
  const std::string empty = dir.Write("empty.xml", "");
  Format kept = Full();
  kept.Load(empty);
  EXPECT_NE(ReadFile(empty).find("<defaultFormat>1</defaultFormat>"), std::string::npos);
  Format expected = Full();
  expected.SetContentAlgorithm(Format::CA_RAW, Format::CA_RAW);
  EXPECT_EQ(kept, expected);

  const std::string typeName = Brinewright::TarvoFramework::RunTimeTypeName(typeid(Format));
  const std::string missing = dir.File("missing.xml");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { loaded.Load(missing); }),
            "Loading " + typeName + ": could not stat '" + missing +
                "' (errno=2 'No such file or directory')");
  const std::string unwritable = dir.File("no/such/dir.xml");
  EXPECT_EQ(ThrownText<std::invalid_argument>([&] { loaded.Save(unwritable); }),
            "Saving " + typeName + ": could not open '" + unwritable + "' for write");
  EXPECT_EQ(loaded, Full());
}
