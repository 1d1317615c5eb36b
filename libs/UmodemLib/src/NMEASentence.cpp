/*
 * Holds one NMEA 0183 style sentence in two forms, its text and its parsed address and fields, and
 * derives either from the other on demand. A change to one form marks the other pending, and the
 * next getter that needs it runs UpdateFullText or UpdateComponentData. Parsing undoes the "^hh"
 * escapes and sets the validity flags, while FindSentence cuts sentences out of a running
 * character stream. Const getters may write this cached state, so threads sharing a sentence need
 * a common lock even to read it.
 */
#include "UmodemLib/NMEASentence.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

namespace {

bool IsStartChar(char c) {
  return c == '$' || c == '!';
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

std::string HexOf(const std::string &bytes) {
  return TarvoFramework::ByteArray(bytes.data(), bytes.size()).ToHexString();
}

} // namespace

// GetField returns this by reference for an index past the end, so it must outlive the call.
const std::string NMEASentence::nilField;

NMEASentence::NMEASentence(SentenceType type) : sentenceTypeValid_(type == Parametric) {}

// Parsing waits for the first component getter, so malformed text does not throw here: it shows up
// later in the validity flags.
NMEASentence::NMEASentence(const std::string &fullText) {
  SetFullTextInner(fullText);
  componentsPending_ = true;
}

void NMEASentence::Clear() {
  fields_.clear();
  fullText_.clear();
  payloadText_.clear();
  talker_.clear();
  formatter_.clear();
  address_.clear();
  fullTextPending_ = false;
  componentsPending_ = false;
  checksumValid_ = false;
  dataValid_ = false;
  sentenceTypeValid_ = true;
}

const std::string &NMEASentence::GetFullText() const {
  UpdateFullText();
  return fullText_;
}

const std::string &NMEASentence::GetPayloadText() const {
  UpdateFullText();
  return payloadText_;
}

// Text equal to the current one is ignored only if it was not just rebuilt from the fields. After
// a rebuild it is taken anyway, so that the next read parses it and sets the validity flags from
// it.
void NMEASentence::SetFullText(const std::string &text) {
  const bool wasPending = fullTextPending_;
  UpdateFullText();
  if (!wasPending && fullText_ == text)
    return;
  SetComponentsPending();
  SetFullTextInner(text);
}

void NMEASentence::SetPayloadText(const std::string &payload) {
  const bool wasPending = fullTextPending_;
  UpdateFullText();
  if (!wasPending && payloadText_ == payload)
    return;
  SetComponentsPending();
  SetPayloadTextInner(payload);
}

const std::string &NMEASentence::GetAddress() const {
  UpdateComponentData();
  return address_;
}

const std::string &NMEASentence::GetTalker() const {
  UpdateComponentData();
  return talker_;
}

const std::string &NMEASentence::GetFormatter() const {
  UpdateComponentData();
  return formatter_;
}

// Like the other component setters, parses pending text first. SetFullTextPending drops the
// pending parse, so without this step the rebuilt text would carry the old fields instead of those
// in the new text.
void NMEASentence::SetAddress(const std::string &address) {
  UpdateComponentData();
  if (address_ == address)
    return;
  SetFullTextPending();
  address_ = address;
  UpdateAddressComponents();
}

void NMEASentence::SetTalker(const std::string &talker) {
  UpdateComponentData();
  if (talker_ == talker)
    return;
  SetFullTextPending();
  talker_ = talker;
  UpdateAddress();
}

void NMEASentence::SetFormatter(const std::string &formatter) {
  UpdateComponentData();
  if (formatter_ == formatter)
    return;
  SetFullTextPending();
  formatter_ = formatter;
  UpdateAddress();
}

unsigned NMEASentence::GetFieldCount() const {
  UpdateComponentData();
  return static_cast<unsigned>(fields_.size());
}

void NMEASentence::SetFieldCount(unsigned count) {
  UpdateComponentData();
  if (fields_.size() == count)
    return;
  SetFullTextPending();
  fields_.resize(count);
}

const std::vector<std::string> &NMEASentence::GetFields() const {
  UpdateComponentData();
  return fields_;
}

void NMEASentence::SetFields(const std::vector<std::string> &fields) {
  UpdateComponentData();
  if (fields_ == fields)
    return;
  SetFullTextPending();
  fields_ = fields;
}

const std::string &NMEASentence::GetField(unsigned index) const {
  UpdateComponentData();
  return index < fields_.size() ? fields_[index] : nilField;
}

// An index past the end grows the list with empty fields: setting index 4 of a two-field sentence
// leaves five fields, with 2 and 3 empty.
void NMEASentence::SetField(unsigned index, const std::string &text, bool hex) {
  UpdateComponentData();
  if (index < fields_.size() && fields_[index] == text)
    return;
  SetFullTextPending();
  if (fields_.size() <= index)
    fields_.resize(index + 1);
  fields_[index] = hex ? HexOf(text) : text;
}

void NMEASentence::SetField(unsigned index, const TarvoFramework::ByteArray &bytes, bool hex) {
  SetField(index, bytes.ToASCIIString(), hex);
}

// Reads the field as hex digits and returns the bytes they stand for. Text that is not hex gives
// an empty string, and so cannot be told from an empty field.
std::string NMEASentence::GetFieldAsHexString(unsigned index) const {
  TarvoFramework::ByteArray bytes;
  try {
    bytes.FromHexString(GetField(index));
  } catch (const std::invalid_argument &) {
    return std::string();
  }
  return bytes.ToASCIIString();
}

// Text without a checksum is never valid, since checksumValid_ turns true only on a match.
bool NMEASentence::IsValid() const {
  UpdateComponentData();
  return checksumValid_ && dataValid_ && sentenceTypeValid_;
}

bool NMEASentence::IsChecksumValid() const {
  UpdateComponentData();
  return checksumValid_;
}

bool NMEASentence::IsDataValid() const {
  UpdateComponentData();
  return dataValid_;
}

bool NMEASentence::IsSentenceTypeValid() const {
  return sentenceTypeValid_;
}

// Stores nothing: it only refuses every type but Parametric.
void NMEASentence::SetSentenceType(SentenceType type) {
  if (type != Parametric)
    throw std::invalid_argument("Only parametric sentences are supported");
}

std::string NMEASentence::ToString() const {
  std::ostringstream out;
  // Called first because it parses pending text, which the direct member reads below rely on.
  const bool valid = IsValid();
  out << "(NMEASentence) isValid=" << valid;
  if (!valid)
    out << " (checksum:" << checksumValid_ << " data:" << dataValid_
        << " s-type:" << sentenceTypeValid_ << ")";
  out << " address=" << address_ << " talker=" << talker_ << " formatter=" << formatter_
      << " fieldCount=" << fields_.size();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const std::string &field = fields_[i];
    out << " [" << i << "]";
    // Unescaped fields may hold control bytes or separators, so those are shown in hex.
    if (std::any_of(field.begin(), field.end(), ReservedChar))
      out << "(hex) " << HexOf(field);
    else
      out << "'" << TarvoFramework::EscapeStr(field) << "'";
  }
  // Brings payloadText_ up to date as well, so it must come before the output below.
  const std::string &fullText = GetFullText();
  out << " payloadText='" << TarvoFramework::EscapeStr(payloadText_) << "' fullText='"
      << TarvoFramework::EscapeStr(fullText) << "'";
  return out.str();
}

// Returns the next sentence and moves the iterator past it, or returns null with the iterator at
// the end when no start character is left. In "xx$CACYC,1\r\n$CA" the first call skips "xx",
// returns "$CACYC,1" and stops at the second '$'. Text that runs to the end without a line end is
// returned as a sentence too, so a caller reading in pieces must wait for the line end itself.
boost::shared_ptr<NMEASentence> NMEASentence::FindSentence(std::string::const_iterator &it,
                                                           std::string::const_iterator end) {
  it = std::find_if(it, end, IsStartChar);
  while (it != end) {
    auto stop = std::find_if(it + 1, end, [](char c) { return IsStartChar(c) || IsLineEnd(c); });
    // A start character before any line end means the earlier sentence was cut short: it is
    // dropped and the search restarts here.
    if (stop != end && IsStartChar(*stop)) {
      it = stop;
      continue;
    }
    auto sentence = boost::make_shared<NMEASentence>(std::string(it, stop));
    if (stop != end) {
      // Takes "\r\n" as one line end, but a lone '\r' or '\n' also ends a sentence.
      const bool cr = *stop == '\r';
      ++stop;
      if (cr && stop != end && *stop == '\n')
        ++stop;
    }
    it = stop;
    return sentence;
  }
  return {};
}

unsigned char NMEASentence::CalculateChecksum(std::string::const_iterator first,
                                              std::string::const_iterator last) {
  return TarvoFramework::NMEAChecksum(first, last);
}

bool NMEASentence::ReservedChar(char c) {
  // Plain char may be signed: without the cast, bytes from 0x80 up would compare below 0x20 and
  // count as reserved.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F)
    return true;
  switch (c) {
  case '!':
  case '$':
  case '*':
  case ',':
  case '\\':
  case '^':
  case '~':
    return true;
  default:
    return false;
  }
}

bool NMEASentence::HexToUnsigned(const std::string &text, unsigned &value) {
  const char *begin = text.c_str();
  char *stop = nullptr;
  // strtoul sets errno only on failure, so an old ERANGE would otherwise refuse a good value.
  errno = 0;
  const unsigned long read = std::strtoul(begin, &stop, 16);
  // A value that does not fit is refused rather than wrapped.
  if (stop != begin + text.size() || errno == ERANGE || read > UINT_MAX)
    return false;
  value = static_cast<unsigned>(read);
  return true;
}

// Without an output, any reserved character fails, '^' included. With one, "^hh" becomes its byte,
// so "A^2CB" gives "A,B". A '^' with fewer than two characters after it fails, and the output then
// keeps what was decoded so far.
bool NMEASentence::IsDataValid(const std::string &text, std::string *output) {
  if (output == nullptr)
    return std::none_of(text.begin(), text.end(), ReservedChar);
  output->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && text.size() - i > 2) {
      unsigned byte = 0;
      if (!HexToUnsigned(text.substr(i + 1, 2), byte))
        return false;
      output->push_back(static_cast<char>(byte));
      i += 2;
    } else if (ReservedChar(c)) {
      return false;
    } else {
      output->push_back(c);
    }
  }
  return true;
}

// The iterators point into the given string, which must outlive them. For "$CACYC,1*5A\r\n" the
// payload is "CACYC,1" and the checksum starts at '5'. Without a '*' three places before the line
// end, checksumBegin stays at the string's end, which callers test for.
void NMEASentence::FindFullTextIterators(const std::string &fullText,
                                         std::string::const_iterator &payloadBegin,
                                         std::string::const_iterator &payloadEnd,
                                         std::string::const_iterator &checksumBegin) {
  payloadBegin = fullText.begin();
  payloadEnd = checksumBegin = fullText.end();
  if (!fullText.empty() && IsStartChar(fullText.front()))
    ++payloadBegin;
  while (payloadEnd != payloadBegin && IsLineEnd(*(payloadEnd - 1)))
    --payloadEnd;
  if (payloadEnd - payloadBegin > 2 && *(payloadEnd - 3) == '*') {
    checksumBegin = payloadEnd - 2;
    payloadEnd -= 3;
  }
}

void NMEASentence::UpdateFullText() const {
  if (!fullTextPending_)
    return;
  std::string payload = address_;
  for (const std::string &field : fields_)
    payload += "," + field;
  SetPayloadTextInner(payload);
  fullTextPending_ = false;
}

void NMEASentence::UpdateComponentData() const {
  if (!componentsPending_)
    return;
  componentsPending_ = false;
  // A '!' sentence is still parsed into fields, but its type counts as invalid.
  sentenceTypeValid_ = !fullText_.empty() && fullText_.front() == '$';

  std::string::const_iterator payloadBegin, payloadEnd, checksumBegin;
  FindFullTextIterators(fullText_, payloadBegin, payloadEnd, checksumBegin);
  checksumValid_ = false;
  unsigned checksum = 0;
  if (checksumBegin != fullText_.end() &&
      HexToUnsigned(std::string(checksumBegin, checksumBegin + 2), checksum))
    checksumValid_ = CalculateChecksum(payloadBegin, payloadEnd) == checksum;

  // Splits before unescaping, so an escaped comma stays inside its field. "CACYC,1,,3" gives the
  // address and three fields, the second empty. Even an empty payload yields one token, so front()
  // has an element.
  std::vector<std::string> tokens;
  std::string::const_iterator from = payloadBegin;
  for (;;) {
    const auto comma = std::find(from, payloadEnd, ',');
    tokens.emplace_back(from, comma);
    if (comma == payloadEnd)
      break;
    from = comma + 1;
  }
  fields_.clear();
  address_ = tokens.front();
  dataValid_ = CheckAddressValid();
  if (!dataValid_)
    return;
  UpdateAddressComponents();
  fields_.resize(tokens.size() - 1);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!IsDataValid(tokens[i], &fields_[i - 1])) {
      // One bad field discards them all, so no half-decoded list is seen.
      fields_.clear();
      dataValid_ = false;
      return;
    }
  }
}

void NMEASentence::UpdateAddress() const {
  address_ = talker_ + formatter_;
}

// "CACYC" splits into "CA" and "CYC". The length check matters because substr(2) throws on an
// address of fewer than two characters.
void NMEASentence::UpdateAddressComponents() const {
  talker_ = address_.substr(0, 2);
  formatter_ = address_.size() > 2 ? address_.substr(2) : std::string();
}

void NMEASentence::SetFullTextInner(const std::string &text) const {
  fullText_ = text;
  std::string::const_iterator payloadBegin, payloadEnd, checksumBegin;
  FindFullTextIterators(fullText_, payloadBegin, payloadEnd, checksumBegin);
  payloadText_.assign(payloadBegin, payloadEnd);
}

// Two checksum digits are needed, since FindFullTextIterators looks for the '*' exactly three
// places from the end.
void NMEASentence::SetPayloadTextInner(const std::string &payload) const {
  payloadText_ = payload;
  fullText_ = "$" + payload + "*" +
              TarvoFramework::HexText(CalculateChecksum(payload.begin(), payload.end()), 2) +
              "\r\n";
}

// Setting either flag clears the other: the form just changed is the one to derive from, and a
// leftover flag would let the stale form overwrite it.
void NMEASentence::SetFullTextPending() const {
  fullTextPending_ = true;
  componentsPending_ = false;
}

void NMEASentence::SetComponentsPending() const {
  componentsPending_ = true;
  fullTextPending_ = false;
}

bool NMEASentence::CheckAddressValid() const {
  return address_.size() == 5 && IsDataValid(address_, nullptr);
}

} // namespace UmodemLib
} // namespace Brinewright
