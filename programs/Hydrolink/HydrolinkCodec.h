#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Hydrolink {

// Finds the first item in the modem's output that is not plain text: a received data
// block, or a transmit-time, receive-time or forwarding-delay line.
class DetermineParseEntity {
public:
  enum EntityType {
    NO_ENTITY = -1,
    DATA_PACKET = 0,
    TX_TIME = 1,
    RX_TIME = 2,
    TX_DELAY_EXPIRED = 3
  };

  explicit DetermineParseEntity(const std::string &text);

  // Records the marker when it occurs (with a well-formed time stamp after it, where one is
  // wanted) before the entity found so far.
  void DetermineFirst(const std::string &text, const std::string &marker, EntityType entity,
                      bool timeStamp);
  static const char *TypeToString(int type);
  std::string ToString() const;

  int32_t type = NO_ENTITY;
  int32_t itemLength = -1;
  int32_t itemIdx = -1;
};

// The value after the first occurrence of the tag, up to the first blank, tab, carriage
// return or line feed; false when the tag does not occur.
bool ParseTaggedString(const std::string &text, const std::string &tag, std::string &value);
// The same value as a decimal number; false when the tag is missing or the value is no number.
bool ParseTaggedNumber(const std::string &text, const std::string &tag, uint32_t &value);

// One piece of a chunk of modem output: plain bytes for the prompt and connect parser, or a
// data block that a remote modem sent.
struct ModemOutputPiece {
  bool isBlock = false;
  TarvoFramework::ByteArray data;
  uint32_t source = 0;
  uint32_t destination = 0;
  bool crcPass = false;
};

// Cuts the modem's output into plain bytes and data blocks. A block that a serial read
// cuts short is kept, from its marker on, until the rest arrives, so that it is not lost
// to the plain text; what is kept is bounded, is handed on as plain bytes when the line goes
// quiet (the empty chunk) before the block is whole, yet stays in view (from the first byte
// of its marker on), so that a block the modem pauses in, even inside its marker, still
// comes out whole when its rest arrives; no byte is handed on twice as plain bytes. A block
// the modem abandons ends by the content that follows: a whole block that starts inside what
// the first one's count claims (and reaches past it, or the first is not whole yet) is the
// block, and the abandoned one's bytes are plain.
class ModemOutputSplitter {
public:
  // The most bytes held back for an unfinished block; beyond it they pass on as plain data.
  static constexpr std::size_t kMaxHeldBytes = 16384;

  // Appends the chunk's pieces in the order found; each pass over the work buffer adds the
  // description of the entity it found to passLog. An empty chunk gives one empty plain piece.
  void Split(const TarvoFramework::ByteArray &chunk, std::vector<ModemOutputPiece> &pieces,
             std::vector<std::string> &passLog);
  void Clear() {
    held.clear();
    heldPassed = 0;
  }
  // The bytes held back and not yet handed on.
  std::size_t HeldBytes() const { return held.size() - heldPassed; }

private:
  TarvoFramework::ByteArray held;
  // How many of the held bytes were handed on already (a line end that may begin a marker).
  std::size_t heldPassed = 0;
};

} // namespace Hydrolink
} // namespace Brinewright
