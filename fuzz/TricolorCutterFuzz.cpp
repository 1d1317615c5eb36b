// The fluorometer's frame cutter on any byte stream: the same frames however
// the reads split it, every frame well formed, the buffer bounded, and every
// byte out once the frame it starts is completed or refuted. A quiet line
// ends no frame: the start of a frame the instrument sends stays held through
// it, never longer than one frame.
#include "FuzzRequire.h"
#include "TricolorCodec.h"

#include <cstdint>
#include <vector>

using namespace Brinewright::Tricolor;
using Brinewright::Fuzzing::Require;
using Brinewright::TarvoFramework::ByteArray;

namespace {

// The longest frame: code, length, 255 payload bytes and two check bytes.
const std::size_t maxFrame = 259;

typedef std::vector<TricolorFrame::FrameCutter::Piece> Pieces;

std::vector<ByteArray> Frames(const Pieces &pieces) {
  std::vector<ByteArray> frames;
  for (const auto &piece : pieces)
    if (piece.frame)
      frames.push_back(piece.bytes);
  return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  // The first byte chooses the read size of the second feed.
  const std::size_t chunk = data[0] % 32 + 1;
  const ByteArray stream(data + 1, data + size);

  TricolorFrame::FrameCutter whole;
  Pieces wholePieces;
  whole.Feed(stream, wholePieces);

  TricolorFrame::FrameCutter chunked;
  Pieces chunkedPieces;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t end = at + chunk < stream.size() ? at + chunk : stream.size();
    chunked.Feed(ByteArray(stream.begin() + at, stream.begin() + end), chunkedPieces);
  }
  Require(Frames(wholePieces) == Frames(chunkedPieces));

  std::size_t out = 0;
  for (const auto &piece : wholePieces) {
    out += piece.bytes.size();
    Require(!piece.bytes.empty() && piece.bytes.size() <= maxFrame);
    if (!piece.frame)
      continue;
    Require(piece.bytes[0] <= 5 && piece.bytes.size() == piece.bytes[1] + 4u);
    unsigned sum = 0;
    for (unsigned char byte : piece.bytes)
      sum += byte;
    Require(sum % 256 == 0);
  }
  // What is not out yet is at most one unfinished frame and one block of noise.
  Require(out <= stream.size() && stream.size() - out <= maxFrame + 255);
  Pieces quiet;
  whole.Quiet(quiet);
  for (const auto &piece : quiet)
    out += piece.bytes.size();
  // A quiet leaves held at most the start of one frame.
  Require(out + maxFrame >= stream.size());
  // Bytes that start no frame (no code the instrument sends) complete or refute the frame
  // held, and every frame a held byte may start after it; then every byte has come out,
  // in a frame or unframed.
  const std::vector<unsigned char> fill(2 * maxFrame, 0xFF);
  const ByteArray filler(fill.begin(), fill.end());
  Pieces after;
  whole.Feed(filler, after);
  whole.Quiet(after);
  for (const auto &piece : after)
    out += piece.bytes.size();
  Require(out >= stream.size() + filler.size());
  return 0;
}
