#include "HydrolinkCodec.h"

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
// The largest data count taken: the whole block, marker and trailer included, fits what the
// splitter may hold back, so an unfinished block never outgrows the bound.
constexpr std::size_t kMaxBlockData = ModemOutputSplitter::kMaxHeldBytes - kMaxTrailerLength - 32;

// Whether the text from `at` on is hh:mm:ss.ffff CR LF or, where the text ends first, its
// start.
bool TimeStampStart(const std::string &text, std::size_t at) {
  static const char pattern[] = "dd:dd:dd.dddd\r\n";
  for (std::size_t i = 0; i < kTimeStampLength && at + i < text.size(); ++i) {
    const char have = text[at + i];
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(have)) : have != pattern[i])
      return false;
  }
  return true;
}

bool IsTimeStamp(const std::string &text, std::size_t at) {
  return text.size() >= at + kTimeStampLength && TimeStampStart(text, at);
}

enum class BlockParse { Complete, NeedMore, Malformed };

// Parses the block whose marker starts the text; on success `length` is the block's whole
// length through its end marker. `dataEnd` is where its count says its data end, once the count
// is read.
BlockParse ParseBlock(const std::string &text, ModemOutputPiece &block, std::size_t &length,
                      std::size_t &dataEnd) {
  const std::size_t countStart = kBlockMarker.size();
  const std::size_t countEnd = text.find(kCountEnd, countStart);
  if (countEnd == std::string::npos) {
    const std::string soFar = text.substr(countStart);
    const bool digitsSoFar = soFar.size() <= 10 &&
                             std::all_of(soFar.begin(), soFar.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == ')'; });
    return digitsSoFar ? BlockParse::NeedMore : BlockParse::Malformed;
  }
  uint32_t count = 0;
  if (!ParseUnsigned(text.substr(countStart, countEnd - countStart), count) ||
      count > kMaxBlockData)
    return BlockParse::Malformed;
  const std::size_t dataStart = countEnd + kCountEnd.size();
  dataEnd = dataStart + count;
  if (text.size() < dataEnd + 1)
    return BlockParse::NeedMore;
  // The trailer is judged by its own length alone, never by how much output has arrived, so
  // that a block is taken or refused alike however the reads cut it.
  const std::size_t endMarker = text.find(kBlockEnd, dataEnd);
  const std::size_t trailerEnd =
      endMarker == std::string::npos ? std::string::npos : endMarker + kBlockEnd.size();
  if (trailerEnd == std::string::npos || trailerEnd - dataEnd > kMaxTrailerLength)
    return trailerEnd == std::string::npos && text.size() - dataEnd < kMaxTrailerLength
               ? BlockParse::NeedMore
               : BlockParse::Malformed;
  const std::string trailer = text.substr(dataEnd, trailerEnd - dataEnd);
  // A block that begins before this one's end marker cut this one short: its trailer is not
  // this block's.
  if (trailer.find(kBlockMarker) != std::string::npos)
    return BlockParse::Malformed;
  std::string crc;
  if (!ParseTaggedNumber(trailer, "Source:", block.source) ||
      !ParseTaggedNumber(trailer, "Destination:", block.destination) ||
      !ParseTaggedString(trailer, "CRC:", crc))
    return BlockParse::Malformed;
  block.isBlock = true;
  block.crcPass = boost::algorithm::iequals(crc, "Pass");
  block.data.assign(text.data() + dataStart, count);
  length = trailerEnd;
  return BlockParse::Complete;
}

// Whether the block whose marker starts the text was abandoned by the modem: another block
// starts inside what its count claims and is whole, and reaches past the claimed data (or the
// first is not whole yet), so that taking the first would swallow it. A block whose data
// merely hold a whole block's text stays one block.
bool AbandonedForNext(const std::string &text, BlockParse parsed, std::size_t dataEnd) {
  const std::size_t claimedEnd = parsed == BlockParse::Complete ? dataEnd : text.size();
  for (std::size_t at = text.find(kBlockMarker, 1); at != std::string::npos && at < claimedEnd;
       at = text.find(kBlockMarker, at + 1)) {
    ModemOutputPiece next;
    std::size_t length = 0;
    std::size_t nextDataEnd = 0;
    if (ParseBlock(text.substr(at), next, length, nextDataEnd) == BlockParse::Complete &&
        (parsed != BlockParse::Complete || at + length > dataEnd))
      return true;
  }
  return false;
}

struct Marker {
  const std::string &text;
  bool timeStamp;
};

const std::string kTxTime = "TX time:";
const std::string kRxTime = "Rx Time:";
const std::string kDelayUp = "Forwarding Delay Up";
const Marker kMarkers[] = {
    {kBlockMarker, false}, {kTxTime, true}, {kRxTime, true}, {kDelayUp, false}};

// Where an entity begins that the end of the text cuts short (a marker's start, or a time
// marker whose stamp is unfinished), or the text's size when none does: the next chunk may
// finish it.
std::size_t UnfinishedEntityStart(const std::string &text) {
  std::size_t start = text.size();
  for (const Marker &marker : kMarkers) {
    const std::string &m = marker.text;
    for (std::size_t length = std::min(text.size(), m.size() - 1); length > 0; --length)
      if (text.compare(text.size() - length, length, m, 0, length) == 0) {
        start = std::min(start, text.size() - length);
        break;
      }
    if (!marker.timeStamp || text.size() < m.size())
      continue;
    const std::size_t from = text.size() < m.size() + kTimeStampLength
                                 ? 0
                                 : text.size() - m.size() - kTimeStampLength + 1;
    const std::size_t at = text.find(m, from);
    if (at != std::string::npos && TimeStampStart(text, at + m.size()))
      start = std::min(start, at);
  }
  return start;
}

ModemOutputPiece Plain(const ByteArray &bytes, std::size_t from, std::size_t count) {
  ModemOutputPiece piece;
  piece.data.assign(bytes.data() + from, count);
  return piece;
}

} // namespace

DetermineParseEntity::DetermineParseEntity(const std::string &text) {
  DetermineFirst(text, kBlockMarker, DATA_PACKET, false);
  DetermineFirst(text, kTxTime, TX_TIME, true);
  DetermineFirst(text, kRxTime, RX_TIME, true);
  DetermineFirst(text, kDelayUp, TX_DELAY_EXPIRED, false);
}

void DetermineParseEntity::DetermineFirst(const std::string &text, const std::string &marker,
                                          EntityType entity, bool timeStamp) {
  // The first occurrence that is whole: a marker without its time stamp is plain text.
  std::size_t at = text.find(marker);
  while (at != std::string::npos && timeStamp && !IsTimeStamp(text, at + marker.size()))
    at = text.find(marker, at + 1);
  if (at == std::string::npos)
    return;
  if (itemIdx >= 0 && static_cast<std::size_t>(itemIdx) <= at)
    return;
  type = entity;
  itemIdx = static_cast<int32_t>(at);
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

std::string DetermineParseEntity::ToString() const {
  return std::string("item=") + TypeToString(type) + " itemLength=" + std::to_string(itemLength) +
         " itemIdx=" + std::to_string(itemIdx);
}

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
    // The line has gone quiet: what waited for the rest of a block must not hold back the
    // output that follows (a prompt after a block cut off), so it goes on as plain bytes. A
    // block whose marker has come, or begun to come, stays in view all the same: the modem
    // may have paused inside it (a USB adapter hands over a line at a time), and its rest
    // still makes it a block.
    if (held.size() > heldPassed)
      pieces.push_back(Plain(held, heldPassed, held.size() - heldPassed));
    const std::size_t markerPart = std::min(held.size(), kBlockMarker.size());
    const bool blockStarted =
        !held.empty() &&
        kBlockMarker.compare(0, markerPart, reinterpret_cast<const char *>(held.data()),
                             markerPart) == 0;
    if (blockStarted) {
      heldPassed = held.size();
    } else {
      held.clear();
      heldPassed = 0;
    }
    pieces.push_back(ModemOutputPiece());
    return;
  }
  ByteArray work;
  work.swap(held);
  work.insert(work.end(), chunk.begin(), chunk.end());
  std::size_t at = heldPassed; // bytes before this are handed on
  std::size_t scan = 0;        // the next entity is looked for from here
  heldPassed = 0;
  auto plainUpTo = [&](std::size_t end) {
    if (end > at) {
      pieces.push_back(Plain(work, at, end - at));
      at = end;
    }
  };
  auto holdFrom = [&](std::size_t start) {
    held.assign(work.data() + start, work.size() - start);
    heldPassed = at > start ? at - start : 0;
  };
  for (;;) {
    const std::string text(reinterpret_cast<const char *>(work.data()) + scan, work.size() - scan);
    const DetermineParseEntity entity(text);
    passLog.push_back(entity.ToString());
    if (entity.type == DetermineParseEntity::NO_ENTITY)
      break;
    const std::size_t index = scan + static_cast<std::size_t>(entity.itemIdx);
    if (entity.type != DetermineParseEntity::DATA_PACKET) {
      plainUpTo(index);
      at = scan = index + static_cast<std::size_t>(entity.itemLength);
      continue;
    }
    ModemOutputPiece block;
    std::size_t length = 0;
    std::size_t dataEnd = 0;
    const std::string fromMarker = text.substr(entity.itemIdx);
    BlockParse parsed = ParseBlock(fromMarker, block, length, dataEnd);
    // The content, not a pause, ends a block the modem gave up: the next whole block shows it.
    if (parsed != BlockParse::Malformed && AbandonedForNext(fromMarker, parsed, dataEnd))
      parsed = BlockParse::Malformed;
    if (parsed == BlockParse::Complete) {
      plainUpTo(index);
      pieces.push_back(std::move(block));
      at = scan = index + length;
      continue;
    }
    if (parsed == BlockParse::NeedMore && work.size() - index <= kMaxHeldBytes) {
      plainUpTo(index);
      holdFrom(index);
      return;
    }
    // No block starts here after all (line noise, one beyond the bound, or one the modem
    // abandoned): its bytes are plain, and a real block may still follow.
    scan = index + 1;
  }
  const std::size_t from = std::min(at, scan);
  const std::string tail(reinterpret_cast<const char *>(work.data()) + from, work.size() - from);
  const std::size_t start = from + UnfinishedEntityStart(tail);
  // A bare line end ("\r" or "\r\n") is far more often the end of a line, which the prompt
  // parser needs at once: it is handed on now, yet kept in view in case a block's marker
  // goes on in the next chunk. Any other start waits for the next chunk or the quiet.
  const std::size_t startLength = work.size() - start;
  const bool bareLineEnd =
      startLength <= 2 &&
      kBlockMarker.compare(0, startLength, reinterpret_cast<const char *>(work.data()) + start,
                           startLength) == 0;
  plainUpTo(bareLineEnd ? work.size() : start);
  holdFrom(start);
}

} // namespace Hydrolink
} // namespace Brinewright
