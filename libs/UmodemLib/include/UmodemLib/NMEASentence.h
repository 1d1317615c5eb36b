#pragma once

#include "TarvoFramework/TarvoFrameworkFwd.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

// One micro-modem sentence: "$", an address of talker and formatter ("CCCFG"), fields after
// commas, "*", two hexadecimal checksum digits, CR LF. It is held as wire text and as parsed
// components at once; whichever was written last holds, and the other side is rebuilt only
// when read. Because the getters complete that pending work, a sentence that is not settled
// must not be read from two threads at once.
class NMEASentence {
public:
  // The code of the start character; only parametric ("$") sentences are supported.
  enum SentenceType { Parametric = '$' };

  // What GetField returns past the last field.
  static const std::string nilField;

  explicit NMEASentence(SentenceType type);
  // Components pending: the text is parsed when a component is first read.
  explicit NMEASentence(const std::string &fullText);
  NMEASentence(const NMEASentence &) = default;
  NMEASentence &operator=(const NMEASentence &) = default;
  virtual ~NMEASentence() = default;

  void Clear();

  // Text side.
  const std::string &GetFullText() const;
  const std::string &GetPayloadText() const;
  void SetFullText(const std::string &text);
  // Builds the full text from the payload, with its checksum and CR LF.
  void SetPayloadText(const std::string &payload);

  // Component side. The builder writes fields exactly as stored: it never escapes.
  const std::string &GetAddress() const;
  const std::string &GetTalker() const;
  const std::string &GetFormatter() const;
  void SetAddress(const std::string &address);
  void SetTalker(const std::string &talker);
  void SetFormatter(const std::string &formatter);
  unsigned GetFieldCount() const;
  void SetFieldCount(unsigned count);
  const std::vector<std::string> &GetFields() const;
  void SetFields(const std::vector<std::string> &fields);
  // nilField past the end; never throws.
  const std::string &GetField(unsigned index) const;
  // Grows the fields when needed. With hex set the text's bytes are stored as two upper-case
  // hexadecimal digits each.
  void SetField(unsigned index, const std::string &text, bool hex = false);
  void SetField(unsigned index, const TarvoFramework::ByteArray &bytes, bool hex = false);
  // The bytes a field of hexadecimal pairs stands for; empty when it is not such a field.
  std::string GetFieldAsHexString(unsigned index) const;

  bool IsValid() const;
  bool IsChecksumValid() const;
  bool IsDataValid() const;
  // Without completing a pending parse.
  bool IsSentenceTypeValid() const;
  SentenceType GetSentenceType() const { return Parametric; }
  // std::invalid_argument for anything but Parametric.
  void SetSentenceType(SentenceType type);

  // One diagnostic line.
  std::string ToString() const;

  // The next sentence in [it, end), or an empty pointer when no start character is left. Text
  // before a start character is skipped; a new start character abandons a partial sentence;
  // CR, LF or CR LF ends one; an unterminated tail is returned as it is (valid only if it
  // happens to be whole). it is advanced past what was consumed.
  static boost::shared_ptr<NMEASentence> FindSentence(std::string::const_iterator &it,
                                                      std::string::const_iterator end);
  static unsigned char CalculateChecksum(std::string::const_iterator first,
                                         std::string::const_iterator last);
  // Bytes below 0x20, 0x7F and ! $ * , \ ^ ~.
  static bool ReservedChar(char c);
  // True when the whole text is a hexadecimal number that fits (an empty text gives 0).
  static bool HexToUnsigned(const std::string &text, unsigned &value);
  // Field check. With an output, "^" and two hexadecimal digits are unescaped into it;
  // without one, "^" counts as reserved.
  static bool IsDataValid(const std::string &text, std::string *output);
  // Where the payload and the checksum digits of a full text lie; checksumBegin is the end of
  // the text when it has no checksum.
  static void FindFullTextIterators(const std::string &fullText,
                                    std::string::const_iterator &payloadBegin,
                                    std::string::const_iterator &payloadEnd,
                                    std::string::const_iterator &checksumBegin);

private:
  void UpdateFullText() const;
  void UpdateComponentData() const;
  void UpdateAddress() const;
  void UpdateAddressComponents() const;
  void SetFullTextInner(const std::string &text) const;
  void SetPayloadTextInner(const std::string &payload) const;
  void SetFullTextPending() const;
  void SetComponentsPending() const;
  bool CheckAddressValid() const;

  mutable std::vector<std::string> fields_;
  mutable std::string fullText_;
  mutable std::string payloadText_;
  mutable std::string talker_;
  mutable std::string formatter_;
  mutable std::string address_;
  mutable bool fullTextPending_ = false;
  mutable bool componentsPending_ = false;
  mutable bool checksumValid_ = false;
  mutable bool dataValid_ = false;
  mutable bool sentenceTypeValid_ = true;
};

} // namespace UmodemLib
} // namespace Brinewright
