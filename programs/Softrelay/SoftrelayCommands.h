#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <string>

namespace Brinewright {
namespace Softrelay {

// The two commands the relay program sends the board, each 0x01 0x00 and a 25-byte
// level-2 command (type 10, structure 0x10, its CRC over all bytes before it).
TarvoFramework::ByteArray ReadVehicleUniqueIDCommand();
TarvoFramework::ByteArray SetDefaultCommsToIridiumCommand();

// One text command: a command word, an address and a value, upper-cased; blanks are space
// and tab, and anything after the value is ignored.
struct SoftrelayCommandText {
  // False when a blank does not follow the word or the address: the reply is "ERROR".
  bool complete = false;
  std::string word;
  std::string addressToken;
  std::string valueToken;
};
SoftrelayCommandText SplitCommandText(const std::string &text);

// A token read as a decimal integer when the whole token is one, else as hexadecimal from
// its start (optional "0X"; reading stops at the first other character; nothing readable
// gives 0). std::out_of_range when the hexadecimal number does not fit 32 bits.
long ReadCommandNumber(const std::string &token);

} // namespace Softrelay
} // namespace Brinewright
