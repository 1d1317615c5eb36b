/*
 * Cuts the modem's raw output into pieces: data blocks with their addresses and CRC verdict, and
 * the plain text between them, while time-stamp and delay notices are dropped. Split joins what it
 * held from the last call with the new chunk, then asks DetermineParseEntity for the earliest item
 * and skips it or lets ParseBlock decode it, until none is left. A chunk can end anywhere, so an
 * unfinished block, or the start of a block marker, waits in held. Chunks must therefore be given
 * in the order they arrived.
 */
#include "HydrolinkOutputRecognition.h"

#include "HydrolinkText.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <cctype>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::ByteArray;

namespace {

const std::string kBlockMarker = "\r\nDATA(";
const std::string kCountEnd = "):";
const std::string kBlockEnd = "<EOP>\r\n";
constexpr std::size_t kTimeStampLength = 15;
// A trailer ("Source:... Destination:... CRC:...") is a short line; one longer than this
// without its end marker is not a trailer.
constexpr std::size_t kMaxTrailerLength = 256;
// A held-back marker start shorter than this ("\r" or "\r\n") is far more often a plain
// line end, which the prompt parser needs at once.
constexpr std::size_t kMinHeldMarkerPrefix = 3;

// hh:mm:ss.ffff followed by a carriage return and a line feed.
bool IsTimeStamp(const std::string &text, std::size_t at) {
  // No bound check here: the caller must have made sure that 15 characters lie from the position
  // on, as DetermineFirst does.
  static const char pattern[] = "dd:dd:dd.dddd\r\n";
  for (std::size_t i = 0; i < kTimeStampLength; ++i) {
    const char want = pattern[i];
    const char have = text[at + i];
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(have)) : have != want)
      return false;
  }
  return true;
}

enum class BlockParse { Complete, NeedMore, Malformed };

// Parses the block whose marker starts the text; on success `length` is the block's whole
// length through its end marker.
BlockParse ParseBlock(const std::string &text, ModemOutputPiece &block, std::size_t &length) {
  const std::size_t countStart = kBlockMarker.size();
  const std::size_t countEnd = text.find(kCountEnd, countStart);
  if (countEnd == std::string::npos) {
    // The closing parenthesis is accepted as well as digits, since a chunk may end between it and
    // the colon; ten characters bound the wait.
    const std::string soFar = text.substr(countStart);
    const bool digitsSoFar = soFar.size() <= 10 &&
                             std::all_of(soFar.begin(), soFar.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == ')'; });
    return digitsSoFar ? BlockParse::NeedMore : BlockParse::Malformed;
  }
  uint32_t count = 0;
  if (!ParseUnsigned(text.substr(countStart, countEnd - countStart), count) ||
      count > ModemOutputSplitter::kMaxHeldBytes)
    return BlockParse::Malformed;
  // With a count of 0003 the marker takes 7 characters, the digits end at 11, the data starts at
  // 13 and ends at 16.
  const std::size_t dataStart = countEnd + kCountEnd.size();
  const std::size_t dataEnd = dataStart + count;
  if (text.size() < dataEnd + 1)
    return BlockParse::NeedMore;
  // Searched from the end of the counted data, so that payload bytes which happen to spell the end
  // marker do not cut the block short.
  const std::size_t endMarker = text.find(kBlockEnd, dataEnd);
  if (endMarker == std::string::npos)
    return text.size() - dataEnd < kMaxTrailerLength ? BlockParse::NeedMore : BlockParse::Malformed;
  const std::size_t trailerEnd = endMarker + kBlockEnd.size();
  const std::string trailer = text.substr(dataEnd, trailerEnd - dataEnd);
  std::string crc;
  if (!ParseTaggedNumber(trailer, "Source:", block.source) ||
      !ParseTaggedNumber(trailer, "Destination:", block.destination) ||
      !ParseTaggedString(trailer, "CRC:", crc))
    return BlockParse::Malformed;
  block.isBlock = true;
  // A block whose CRC did not pass is still complete; this flag alone tells the difference.
  block.crcPass = boost::algorithm::iequals(crc, "Pass");
  block.data.assign(text.data() + dataStart, count);
  length = trailerEnd;
  return BlockParse::Complete;
}

// The length of the longest proper start of the block marker that ends the text.
std::size_t TrailingMarkerStart(const std::string &text) {
  // Tries the longest start first: a text ending in a carriage return, a line feed and "DA" gives
  // 4.
  for (std::size_t length = std::min(text.size(), kBlockMarker.size() - 1); length > 0; --length)
    if (text.compare(text.size() - length, length, kBlockMarker, 0, length) == 0)
      return length;
  return 0;
}

ModemOutputPiece Plain(const ByteArray &bytes, std::size_t from, std::size_t count) {
  ModemOutputPiece piece;
  piece.data.assign(bytes.data() + from, count);
  return piece;
}

} // namespace

// The order of these calls does not matter, since DetermineFirst keeps whichever item lies
// earliest in the text.
DetermineParseEntity::DetermineParseEntity(const std::string &text) {
  DetermineFirst(text, kBlockMarker, DATA_PACKET, false);
  DetermineFirst(text, "TX time:", TX_TIME, true);
  DetermineFirst(text, "Rx Time:", RX_TIME, true);
  DetermineFirst(text, "Forwarding Delay Up", TX_DELAY_EXPIRED, false);
}

void DetermineParseEntity::DetermineFirst(const std::string &text, const std::string &marker,
                                          EntityType entity, bool timeStamp) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos)
    return;
  if (timeStamp) {
    const std::size_t stampAt = at + marker.size();
    if (text.size() < stampAt + kTimeStampLength || !IsTimeStamp(text, stampAt))
      return;
  }
  if (itemIdx >= 0 && static_cast<std::size_t>(itemIdx) <= at)
    return;
  type = entity;
  itemIdx = static_cast<int32_t>(at);
  // For a data packet this covers the marker alone; Split takes the block's whole length from
  // ParseBlock.
  itemLength = static_cast<int32_t>(marker.size() + (timeStamp ? kTimeStampLength : 0));
}

const char *DetermineParseEntity::TypeToString(int value) {
  switch (value) {
  case NO_ENTITY:
    return "NO_ENTITY";
  case DATA_PACKET:
    return "DATA_PACKET";
  case TX_TIME:
    return "TX_TIME";
  case RX_TIME:
    return "RX_TIME";
  case TX_DELAY_EXPIRED:
    return "TX_DELAY_EXPIRED";
  default:
    return "??";
  }
}

// Gives a pass log entry such as "item=TX_TIME itemLength=23 itemIdx=5", where 23 is the
// 8-character marker plus the 15 of the stamp.
std::string DetermineParseEntity::ToString() const {
  return std::string("item=") + TypeToString(type) + " itemLength=" + std::to_string(itemLength) +
         " itemIdx=" + std::to_string(itemIdx);
}

// The value ends before the next blank, tab or line end, or with the text, and may be empty; it
// stays untouched when the tag is missing.
bool ParseTaggedString(const std::string &text, const std::string &tag, std::string &value) {
  const std::size_t at = text.find(tag);
  if (at == std::string::npos)
    return false;
  const std::size_t start = at + tag.size();
  const std::size_t end = text.find_first_of(" \t\r\n", start);
  value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

bool ParseTaggedNumber(const std::string &text, const std::string &tag, uint32_t &value) {
  std::string word;
  return ParseTaggedString(text, tag, word) && ParseUnsigned(word, value);
}

void ModemOutputSplitter::Split(const ByteArray &chunk, std::vector<ModemOutputPiece> &pieces,
                                std::vector<std::string> &passLog) {
  if (chunk.empty()) {
    // An empty chunk is passed on as one empty piece, and held bytes stay held.
    pieces.push_back(ModemOutputPiece());
    return;
  }
  ByteArray work;
  work.swap(held);
  work.insert(work.end(), chunk.begin(), chunk.end());
  std::size_t at = 0; // the work buffer is what lies from here on
  for (;;) {
    const std::string text(reinterpret_cast<const char *>(work.data()) + at, work.size() - at);
    const DetermineParseEntity entity(text);
    passLog.push_back(entity.ToString());
    if (entity.type == DetermineParseEntity::NO_ENTITY)
      break;
    const std::size_t index = static_cast<std::size_t>(entity.itemIdx);
    if (index > 0)
      pieces.push_back(Plain(work, at, index));
    if (entity.type != DetermineParseEntity::DATA_PACKET) {
      // The text before the notice has gone out above; the notice itself reaches no piece.
      at += index + static_cast<std::size_t>(entity.itemLength);
      continue;
    }
    at += index;
    ModemOutputPiece block;
    std::size_t length = 0;
    const BlockParse parsed = ParseBlock(text.substr(index), block, length);
    if (parsed == BlockParse::Complete) {
      pieces.push_back(std::move(block));
      at += length;
      continue;
    }
    // An unfinished block is held from its marker on, so the next call parses it again from the
    // start. Past kMaxHeldBytes it goes to the break below instead, which bounds what held can
    // grow to.
    if (parsed == BlockParse::NeedMore && work.size() - at <= kMaxHeldBytes) {
      held.assign(work.data() + at, work.size() - at);
      return;
    }
    break; // a malformed block ends the scan: the rest passes on as plain data
  }
  std::size_t rest = work.size() - at;
  if (rest == 0)
    return;
  const std::string tail(reinterpret_cast<const char *>(work.data()) + at, rest);
  const std::size_t markerStart = TrailingMarkerStart(tail);
  if (markerStart >= kMinHeldMarkerPrefix) {
    // The end of this output may be the start of a block marker, so it is kept back and put before
    // the next chunk; only what precedes it goes out now.
    held.assign(work.data() + work.size() - markerStart, markerStart);
    rest -= markerStart;
  }
  if (rest > 0)
    pieces.push_back(Plain(work, at, rest));
}

} // namespace Hydrolink
} // namespace Brinewright
