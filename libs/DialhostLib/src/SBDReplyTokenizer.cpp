#include "DialhostLib/SBDReplyTokenizer.h"

#include <algorithm>
#include <cctype>

namespace Brinewright {
namespace DialhostLib {

namespace {

// Skipped bytes are kept for one log line; a flood of noise keeps its tail.
const std::size_t MaxIgnored = 4096;

bool IsLineCharacter(unsigned char byte) {
  return byte < 128 && (std::isprint(byte) || std::isblank(byte));
}

} // namespace

unsigned SBDReplyTokenizer::Checksum(const std::string &data) {
  unsigned sum = 0;
  for (const char byte : data)
    sum += static_cast<unsigned char>(byte);
  return sum & 0xFFFF;
}

std::vector<SBDReplyTokenizer::Item> SBDReplyTokenizer::Feed(const unsigned char *bytes,
                                                             std::size_t count) {
  std::size_t from = 0;
  if (skipLF && count > 0) {
    skipLF = false;
    if (bytes[0] == '\n')
      from = 1;
  }
  // The tail of a cut reply ends at its line end and is published as nothing.
  for (; skipping && from < count; ++from) {
    const unsigned char b = bytes[from];
    if (b == '\n' || b == '\r' || ++skipped >= MaxLineLength) {
      skipping = false;
      if (b == '\r' && from + 1 == count)
        skipLF = true;
      else if (b == '\r' && bytes[from + 1] == '\n')
        ++from;
    }
  }
  kept.append(reinterpret_cast<const char *>(bytes) + from, count - from);
  return Run(false);
}

std::vector<SBDReplyTokenizer::Item> SBDReplyTokenizer::Cut(bool midRecord) {
  std::vector<Item> items = Flush();
  kept.clear();
  skipping = midRecord;
  skipped = 0;
  skipLF = false;
  return items;
}

std::vector<SBDReplyTokenizer::Item> SBDReplyTokenizer::Flush() {
  std::vector<Item> items = Run(true);
  ignored.clear(); // noise that no token followed goes without a word
  return items;
}

void SBDReplyTokenizer::Reset() {
  kept.clear();
  ignored.clear();
  skipping = false;
  skipLF = false;
}

std::vector<SBDReplyTokenizer::Item> SBDReplyTokenizer::Run(bool endOfBurst) {
  std::vector<Item> items;
  std::size_t position = 0;
  while (position < kept.size()) {
    std::size_t end = position + 1;
    Step step = TryBinary(position, endOfBurst, items, end);
    if (step == Step::NoToken)
      step = TryLine(position, endOfBurst, items, end);
    if (step == Step::NeedMore)
      break;
    if (step == Step::NoToken) {
      ignored.append(kept, position, end - position);
      if (ignored.size() > MaxIgnored)
        ignored.erase(0, ignored.size() - MaxIgnored);
      position = end;
      continue;
    }
    // The token is the last item; the bytes skipped before it go in front.
    if (!ignored.empty()) {
      Item skipped;
      skipped.kind = Kind::Ignored;
      skipped.text.swap(ignored);
      items.insert(items.end() - 1, skipped);
    }
    position = end;
  }
  kept.erase(0, position);
  return items;
}

SBDReplyTokenizer::Step SBDReplyTokenizer::TryBinary(std::size_t position, bool endOfBurst,
                                                     std::vector<Item> &items,
                                                     std::size_t &end) const {
  const std::size_t available = kept.size() - position;
  const unsigned high = static_cast<unsigned char>(kept[position]);
  if ((high << 8) > MaxBinaryLength)
    return Step::NoToken;
  if (available < 2)
    return endOfBurst ? Step::NoToken : Step::NeedMore;
  const unsigned length = (high << 8) | static_cast<unsigned char>(kept[position + 1]);
  if (length > MaxBinaryLength)
    return Step::NoToken;
  if (available < length + 4)
    return endOfBurst ? Step::NoToken : Step::NeedMore;

  unsigned sum = 0;
  for (std::size_t i = position + 2; i < position + 2 + length; ++i)
    sum += static_cast<unsigned char>(kept[i]);
  sum &= 0xFFFF;
  const unsigned checksum =
      (static_cast<unsigned>(static_cast<unsigned char>(kept[position + 2 + length])) << 8) |
      static_cast<unsigned char>(kept[position + 3 + length]);
  Item item;
  if (sum != checksum) {
    item.kind = Kind::BadSum;
    item.length = length;
    item.index = position;
    item.sum = sum;
    item.checksum = checksum;
    items.push_back(item);
    return Step::NoToken;
  }
  item.binary = true;
  item.text = kept.substr(position + 2, length);
  items.push_back(item);
  end = position + length + 4;
  return Step::Token;
}

SBDReplyTokenizer::Step SBDReplyTokenizer::TryLine(std::size_t position, bool endOfBurst,
                                                   std::vector<Item> &items,
                                                   std::size_t &end) const {
  const std::size_t limit = std::min(kept.size(), position + MaxLineLength + 1);
  std::size_t i = position;
  while (i < limit && IsLineCharacter(static_cast<unsigned char>(kept[i])))
    ++i;
  if (i - position > MaxLineLength) {
    end = i; // the whole run is noise
    return Step::NoToken;
  }
  if (i == kept.size())
    return Step::NeedMore; // the line's end may still come, also after a pause

  Item item;
  item.text = kept.substr(position, i - position);
  if (kept[i] == '\n') {
    item.terminator = '\n';
    end = i + 1;
  } else if (kept[i] == '\r') {
    if (i + 1 == kept.size() && !endOfBurst)
      return Step::NeedMore; // its LF may be in the next block
    const bool crlf = i + 1 < kept.size() && kept[i + 1] == '\n';
    item.terminator = crlf ? '\n' : '\r';
    end = crlf ? i + 2 : i + 1;
  } else {
    return Step::NoToken;
  }
  items.push_back(item);
  return Step::Token;
}

} // namespace DialhostLib
} // namespace Brinewright
