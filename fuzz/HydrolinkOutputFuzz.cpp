// What the acoustic modem's serial line may carry, cut into chunks at sizes the input itself
// chooses: the splitter must hand on every byte exactly once (plain bytes and the bytes of
// each block with its frame), whatever the chunking, and the same pieces come out for every
// chunking once the line goes quiet; the prompt parser takes every plain piece in both
// expectation modes.
#include "HydrolinkCodec.h"
#include "HydrolinkDataParser.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Brinewright::Hydrolink;
using Brinewright::TarvoFramework::ByteArray;

namespace {

struct Output {
  std::string plain;
  std::size_t blockBytes = 0;
  std::size_t held = 0;
  // Every piece once the line has gone quiet, adjacent plain pieces joined: "p" + bytes or
  // "b" + source, destination, CRC flag and bytes.
  std::vector<std::string> joined;
};

// A line end handed on as plain text just before a block may be the start of the block's
// marker, handed on early when a read ended there: line ends just before a block are left out.
void Join(const ModemOutputPiece &piece, std::vector<std::string> &joined) {
  const std::string data(piece.data.begin(), piece.data.end());
  if (piece.isBlock) {
    while (!joined.empty() && joined.back()[0] == 'p' && joined.back().size() >= 2 &&
           (joined.back().back() == '\r' || joined.back().back() == '\n'))
      joined.back().pop_back();
    if (!joined.empty() && joined.back() == "p")
      joined.pop_back();
    joined.push_back("b" + std::to_string(piece.source) + "," + std::to_string(piece.destination) +
                     (piece.crcPass ? "+" : "-") + data);
  } else if (!data.empty()) {
    if (!joined.empty() && joined.back()[0] == 'p')
      joined.back() += data;
    else
      joined.push_back("p" + data);
  }
}

// Splits the stream into chunks of the given size, feeding the plain pieces to the parser.
Output SplitInChunks(const uint8_t *data, size_t size, size_t chunkSize,
                     HydrolinkDataParser &parser) {
  ModemOutputSplitter splitter;
  Output out;
  for (size_t at = 0; at < size; at += chunkSize) {
    const size_t count = std::min(chunkSize, size - at);
    std::vector<ModemOutputPiece> pieces;
    std::vector<std::string> passLog;
    splitter.Split(ByteArray(data + at, count), pieces, passLog);
    for (const ModemOutputPiece &piece : pieces) {
      if (piece.isBlock) {
        out.blockBytes += piece.data.size();
        continue;
      }
      out.plain.append(piece.data.begin(), piece.data.end());
      parser.Feed(piece.data, false);
    }
    for (const ModemOutputPiece &piece : pieces)
      Join(piece, out.joined);
    if (splitter.HeldBytes() > ModemOutputSplitter::kMaxHeldBytes)
      __builtin_trap();
  }
  out.held = splitter.HeldBytes();
  // The quiet hands on whatever was held back.
  std::vector<ModemOutputPiece> pieces;
  std::vector<std::string> passLog;
  splitter.Split(ByteArray(), pieces, passLog);
  for (const ModemOutputPiece &piece : pieces)
    Join(piece, out.joined);
  if (splitter.HeldBytes() != 0)
    __builtin_trap();
  return out;
}

bool HasMarker(const std::string &text) {
  for (const char *marker : {"DATA(", "TX time:", "Rx Time:", "Forwarding Delay Up"})
    if (text.find(marker) != std::string::npos)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const size_t oddChunk = 1 + data[0] % 13;
  ++data;
  --size;
  const std::string input(reinterpret_cast<const char *>(data), size);
  Brinewright::TarvoFramework::DummyLogger logger;
  HydrolinkDataParser::Timers timers(0);
  HydrolinkDataParser parser(logger, timers, 20, 0);
  auto connection = parser.SubscribeResultSignal(
      [&](HydrolinkDataParser &, HydrolinkDataParser::EventType, LinesPtr lines, BytesPtr) {
        if (!lines || lines->size() > 20)
          __builtin_trap();
      });
  std::vector<std::string> whole;
  for (const size_t chunk : {size ? size : size_t(1), oddChunk, size_t(1)}) {
    parser.SetParsingMode(true, true);
    const Output out = SplitInChunks(data, size, chunk, parser);
    // However the reads cut the stream, the same plain text and blocks come out.
    if (chunk == (size ? size : size_t(1)))
      whole = out.joined;
    else if (out.joined != whole)
      __builtin_trap();
    parser.Feed(ByteArray(), true);
    // No byte is handed on twice; without any marker every byte comes out as plain text, in
    // order, except a held-back marker start at the very end.
    if (out.plain.size() + out.blockBytes + out.held > size)
      __builtin_trap();
    if (!HasMarker(input) && out.plain + input.substr(size - out.held) != input)
      __builtin_trap();
  }
  return 0;
}
