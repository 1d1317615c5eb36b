#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <list>
#include <string>
#include <vector>

namespace Brinewright {
namespace FixwatchLib {

// Cuts a byte stream from a GPS receiver into NMEA 0183 sentences: a frame runs from "$"
// through "*" and two hexadecimal checksum digits to CR or LF. Good sentences and every
// framing or checksum fault are announced through signals, synchronously from Feed; the
// parser throws nothing of its own. One thread feeds a parser.
class NMEAParser {
public:
  typedef std::vector<std::string> Fields;
  // (parser, sentence text after "$" including "*" and the checksum, fields before "*")
  typedef boost::signals2::signal<void(NMEAParser &, const std::string &, const Fields &)>
      SentenceSignal;
  typedef boost::signals2::signal<void(NMEAParser &, const std::string &)> ErrorSignal;
  typedef boost::shared_ptr<boost::signals2::scoped_connection> Connection;

  struct BulkParsedItem {
    std::string sentence;
    Fields fields;
  };

  // The good sentences and error texts of one byte array, each in order of occurrence. A
  // sentence still incomplete at the end of the array is dropped without an error.
  class BulkParsed {
  public:
    BulkParsed(const TarvoFramework::ByteArray &data, unsigned maxLength);

    std::list<boost::shared_ptr<BulkParsedItem>> sentences;
    std::list<boost::shared_ptr<std::string>> errors;
  };

  // maxLength counts the characters after "$" up to and including the checksum digits.
  explicit NMEAParser(unsigned maxLength);
  virtual ~NMEAParser() = default;
  NMEAParser(const NMEAParser &) = delete;
  NMEAParser &operator=(const NMEAParser &) = delete;

  // Abandons any partial sentence.
  void Reset();
  Connection SubscribeSentenceEvents(const SentenceSignal::slot_type &slot);
  Connection SubscribeErrorEvents(const ErrorSignal::slot_type &slot);

  void Feed(unsigned char byte);
  void Feed(const TarvoFramework::ByteArray &data);

private:
  void ProcessSentence();
  void Error(const std::string &text);

  unsigned maxLength;
  char startCharacter;
  char checksumDelimiter;
  bool inSentence;
  bool lineEnded;
  std::string buffer;
  SentenceSignal sentenceSignal;
  ErrorSignal errorSignal;
};

} // namespace FixwatchLib
} // namespace Brinewright
