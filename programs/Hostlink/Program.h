#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <iostream>
#include <string>

// The board-link program: serves the serial board-link controller under the name from
// "Hostlink-config.xml"; started as "Hostlink decode FRAME" it decodes one captured frame.
class Program {
public:
  // "decode" and one argument: the decode tool; anything else: the program, every argument
  // going to the ORB.
  static int main(int argc, char **argv);
  static int main0(int argc, char **argv);

  // Hexadecimal byte tokens split at every blank or tab ("0x" optional); an empty token is a
  // zero byte. std::invalid_argument "Invalid byte conversion" for a token that is no number.
  static void ImportString(const std::string &text, Brinewright::TarvoFramework::ByteArray &bytes);
  // What the frame parser and the level-1 parser make of the bytes.
  static void DecodeMessage(const Brinewright::TarvoFramework::ByteArray &bytes,
                            std::ostream &out = std::cout);
};
