#include "TarvoFramework/cmdtext/ConfigItem.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <cctype>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {
namespace Detail {

namespace {

typedef ConfigStream::Token Token;

[[noreturn]] void ThrowTypeError(const Token &token, const ConfigStream &stream,
                                 std::initializer_list<ConfigStream::TokenType> expected) {
  std::string expectedText;
  if (expected.size() == 1) {
    expectedText = ConfigStream::TokenType_ToString(*expected.begin());
  } else {
    for (ConfigStream::TokenType type : expected) {
      expectedText += expectedText.empty() ? "(" : ",";
      expectedText += ConfigStream::TokenType_ToString(type);
    }
    expectedText += ")";
  }
  DoThrow(token, stream,
          "expected token type " + expectedText + " but received type " +
              ConfigStream::TokenType_ToString(token.type));
}

// The next token, where the description must not end.
Token Next(ConfigStream &stream) {
  Token token;
  if (!stream.Read(token))
    throw UnexpectedEndOfStream(stream.GetPathName() + "(" +
                                std::to_string(stream.GetLineNumber()) +
                                "): unexpected end of stream");
  return token;
}

Token Expect(ConfigStream &stream, ConfigStream::TokenType type) {
  Token token = Next(stream);
  if (token.type != type)
    ThrowTypeError(token, stream, {type});
  return token;
}

void WriteEscaped(std::ostream &os, const std::string &text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E)
      os << c;
    else
      os << "\\x" << HexText(byte, 2);
  }
}

} // namespace

void DoThrow(const ConfigStream::Token &token, const ConfigStream &stream,
             const std::string &message) {
  throw ConfigFileParserError(stream.GetPathName() + "(" + std::to_string(token.line) +
                              "): " + message);
}

bool ConfigItem::Initialize(ConfigStream &stream, bool member) {
  Token categoryToken;
  if (!stream.Read(categoryToken))
    return false;
  if (categoryToken.type != ConfigStream::TT_SYMBOL)
    ThrowTypeError(categoryToken, stream, {ConfigStream::TT_SYMBOL});
  category = categoryToken.data;

  Token ending;
  for (;;) {
    Token name = Next(stream);
    if (name.type == ConfigStream::TT_SEMICO || (!member && name.type == ConfigStream::TT_LCURL)) {
      ending = name;
      break;
    }
    if (name.type != ConfigStream::TT_SYMBOL) {
      if (member)
        ThrowTypeError(name, stream, {ConfigStream::TT_SYMBOL, ConfigStream::TT_SEMICO});
      ThrowTypeError(name, stream,
                     {ConfigStream::TT_SYMBOL, ConfigStream::TT_LCURL, ConfigStream::TT_SEMICO});
    }
    Expect(stream, ConfigStream::TT_EQUALS);
    const Token value = Expect(stream, ConfigStream::TT_QUOTED);
    std::string key;
    for (char c : name.data)
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (attributes.count(key))
      DoThrow(name, stream, "Duplicate definition of attribute name '" + name.data + "'");
    attributes[key] = std::make_pair(name.data, value.data);
  }

  if (!attributes.count("NAME"))
    DoThrow(categoryToken, stream, "no 'name' attribute was defined");

  if (ending.type == ConfigStream::TT_LCURL) {
    members = boost::make_shared<ItemList>();
    for (;;) {
      const Token token = Next(stream);
      if (token.type == ConfigStream::TT_SYMBOL) {
        stream.Push(token);
        auto item = boost::make_shared<ConfigItem>();
        item->Initialize(stream, true);
        members->push_back(item);
      } else if (token.type == ConfigStream::TT_RCURL) {
        Expect(stream, ConfigStream::TT_SEMICO);
        break;
      } else {
        ThrowTypeError(token, stream, {ConfigStream::TT_SYMBOL, ConfigStream::TT_RCURL});
      }
    }
  }
  return true;
}

std::ostream &operator<<(std::ostream &os, const ConfigItem &item) {
  os << "Category " << item.GetCategory();
  for (const auto &attribute : item.GetAttributes()) {
    os << ' ';
    WriteEscaped(os, attribute.second.first);
    os << "=\"";
    WriteEscaped(os, attribute.second.second);
    os << '"';
  }
  if (item.GetMembers()) {
    os << " {";
    for (const auto &member : *item.GetMembers())
      os << "\n\t" << *member;
    os << "\n}";
  }
  return os << ';';
}

} // namespace Detail
} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
