#include "FixwatchLib/NMEAParser.h"

#include "FixwatchLib/NMEAChecksum.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <cctype>

namespace Brinewright {
namespace FixwatchLib {

namespace {

int HexValue(char c) {
  if (!std::isxdigit(static_cast<unsigned char>(c)))
    return -1;
  return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
}

// Fills a BulkParsed from the signals of its own parser.
class Context {
public:
  explicit Context(NMEAParser::BulkParsed &result) : result(result) {}

  void ReceivedSentence(NMEAParser &, const std::string &text, const NMEAParser::Fields &fields) {
    result.sentences.push_back(
        boost::make_shared<NMEAParser::BulkParsedItem>(NMEAParser::BulkParsedItem{text, fields}));
  }
  void NoteParsingError(NMEAParser &, const std::string &text) {
    result.errors.push_back(boost::make_shared<std::string>(text));
  }

private:
  NMEAParser::BulkParsed &result;
};

} // namespace

NMEAParser::BulkParsed::BulkParsed(const TarvoFramework::ByteArray &data, unsigned maxLength) {
  using namespace boost::placeholders;
  Context context(*this);
  NMEAParser parser(maxLength);
  Connection sentences =
      parser.SubscribeSentenceEvents(boost::bind(&Context::ReceivedSentence, &context, _1, _2, _3));
  Connection errors =
      parser.SubscribeErrorEvents(boost::bind(&Context::NoteParsingError, &context, _1, _2));
  parser.Feed(data);
}

NMEAParser::NMEAParser(unsigned maxLength)
    : maxLength(maxLength), startCharacter('$'), checksumDelimiter('*') {
  Reset();
}

void NMEAParser::Reset() {
  inSentence = false;
  lineEnded = false;
  buffer.clear();
}

NMEAParser::Connection NMEAParser::SubscribeSentenceEvents(const SentenceSignal::slot_type &slot) {
  return Connection(new boost::signals2::scoped_connection(sentenceSignal.connect(slot)));
}

NMEAParser::Connection NMEAParser::SubscribeErrorEvents(const ErrorSignal::slot_type &slot) {
  return Connection(new boost::signals2::scoped_connection(errorSignal.connect(slot)));
}

void NMEAParser::Feed(const TarvoFramework::ByteArray &data) {
  for (unsigned char byte : data)
    Feed(byte);
}

void NMEAParser::Feed(unsigned char byte) {
  if (byte == static_cast<unsigned char>(startCharacter)) {
    if (inSentence)
      Error("Received sentence start in the middle of a sentence");
    Reset();
    inSentence = true;
    return;
  }
  if (!inSentence)
    return;
  if (byte == '\r' || byte == '\n') {
    lineEnded = true;
    ProcessSentence();
    return;
  }
  if (byte < 0x20 || byte > 0x7D) {
    Error("Invalid data in sentence");
    Reset();
    return;
  }
  buffer.push_back(static_cast<char>(byte));
  if (buffer.size() > maxLength) {
    Error("Sentence is too long");
    Reset();
  }
}

void NMEAParser::ProcessSentence() {
  const std::string::size_type length = buffer.size();
  const std::string::size_type star = buffer.find(checksumDelimiter);
  if (length <= 3 || star != length - 3 ||
      buffer.find(checksumDelimiter, star + 1) != std::string::npos) {
    Error("Checksum delimiter not found or invalid length");
  } else {
    const int high = HexValue(buffer[star + 1]);
    const int low = HexValue(buffer[star + 2]);
    if (high < 0 || low < 0) {
      Error("Conversion error in checksum field");
    } else {
      const unsigned char body = NMEAChecksum(buffer.begin(), buffer.begin() + star);
      if (body != static_cast<unsigned char>(high * 16 + low)) {
        Error("Checksum is not matching for " + buffer);
      } else {
        Fields fields;
        std::string::size_type start = 0;
        for (;;) {
          const std::string::size_type comma = buffer.find(',', start);
          if (comma == std::string::npos || comma > star) {
            fields.push_back(buffer.substr(start, star - start));
            break;
          }
          fields.push_back(buffer.substr(start, comma - start));
          start = comma + 1;
        }
        if (fields.empty())
          Error("Empty array of tokens");
        else if (fields[0].size() != 5)
          Error("The first parameter (" + fields[0] + ") is not 5 characters in length");
        else
          sentenceSignal(*this, buffer, fields);
      }
    }
  }
  Reset();
}

void NMEAParser::Error(const std::string &text) {
  errorSignal(*this, text);
}

} // namespace FixwatchLib
} // namespace Brinewright
