#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace DialhostLib {

// Cuts what an Iridium SBD modem sends into tokens: text lines (ended by LF,
// CR LF or a lone CR, the last being the echo of a command) and binary frames
// (16-bit big-endian length, the bytes, their 16-bit big-endian sum). Pure:
// bytes in, tokens out, no I/O and no logging.
//
// Bytes that may still become a token are kept for the next call, so a reply
// cut by the serial listener is read whole: a frame or a line end that has not
// arrived yet, and a CR whose LF may follow. Flush marks the end of a burst:
// a CR kept at the end then ends its line, and a frame start that did not
// complete is taken for noise; a line still without its end is kept, as its
// tail may come after a pause.
class SBDReplyTokenizer {
public:
  // The quiet that ends a burst. The modem writes a reply at once, so a pause
  // inside one is only the link's: a USB adapter hands the bytes over a transfer
  // at a time, every 16 ms and at most every 255 ms, which the listener's gap of
  // a few tens of milliseconds takes for quiet. A line quiet for this long before
  // new bytes is past any such pause.
  static constexpr std::chrono::milliseconds EndOfBurstQuiet{500};

  // Frames longer than the largest SBD message are not tried. The bound also
  // keeps frames and lines apart: a frame's first byte is then a control byte
  // below 8, which never begins a line.
  static constexpr std::size_t MaxBinaryLength = 1960;
  // A run of text this long without a line end is noise, not a reply.
  static constexpr std::size_t MaxLineLength = 1000;

  enum class Kind {
    Token,   // binary, text, terminator
    Ignored, // text holds the bytes skipped before the token that follows
    BadSum   // a frame whose sum did not match: length, index, sum, checksum
  };

  struct Item {
    Kind kind = Kind::Token;
    bool binary = false;
    std::string text;      // line without its end, frame bytes, or ignored bytes
    char terminator = 0;   // 10 for LF or CR LF, 13 for a lone CR, 0 for a frame
    unsigned length = 0;   // BadSum: the frame's length field
    std::size_t index = 0; // BadSum: where the frame began among the kept bytes
    unsigned sum = 0;      // BadSum: the sum of the data
    unsigned checksum = 0; // BadSum: the sum the frame carried
  };

  // The items of the bytes kept so far followed by these.
  std::vector<Item> Feed(const unsigned char *bytes, std::size_t count);
  std::vector<Item> Feed(const std::string &bytes) {
    return Feed(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  }
  // The end of a burst.
  std::vector<Item> Flush();
  // Forgets what is kept.
  void Reset();
  // The line was cut (it hung up, or was opened while the modem talked): the burst ends, giving
  // the tokens already whole, and what no token holds yet is dropped, never joined to the next
  // bytes; with midRecord so is everything up to the next line end, as what follows is the
  // tail of a reply.
  std::vector<Item> Cut(bool midRecord);

  // The 16-bit sum of a frame's data.
  static unsigned Checksum(const std::string &data);

private:
  enum class Step { Token, NoToken, NeedMore };

  std::vector<Item> Run(bool endOfBurst);
  Step TryBinary(std::size_t position, bool endOfBurst, std::vector<Item> &items,
                 std::size_t &end) const;
  Step TryLine(std::size_t position, bool endOfBurst, std::vector<Item> &items,
               std::size_t &end) const;

  std::string kept;        // bytes not yet turned into tokens
  std::string ignored;     // skipped bytes waiting for the token they precede
  bool skipping = false;   // up to the next line end, after a cut inside a reply
  std::size_t skipped = 0; // bytes skipped so far, bounded as a line is
  bool skipLF = false;     // the skip ended at a CR, whose LF may come next
};

} // namespace DialhostLib
} // namespace Brinewright
