#pragma once

// One class per host-to-modem sentence: constructing it fills the given sentence, which is
// first cleared.

#include "UmodemLib/Umodem.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"

#include <string>

namespace Brinewright {
namespace UmodemLib {

class NMEASentence;

// Refuses a text bound for a sentence field that holds a reserved sentence character, so that
// a text from outside cannot forge fields or a second sentence: std::invalid_argument
// "<operation>: <what> '<text>' holds a reserved sentence character".
void CheckFieldText(const std::string &text, const char *operation, const char *what);

// NVRAM parameter name and value; both checked with CheckFieldText.
class EncodeCCCFG {
public:
  EncodeCCCFG(const std::string &name, const std::string &value, NMEASentence &sentence);
};

// The modem's clock; no range test.
class EncodeCCCLK {
public:
  EncodeCCCLK(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
              unsigned second, NMEASentence &sentence);
};

// Opens a communication cycle.
class EncodeCCCYC {
public:
  EncodeCCCYC(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID, bool ackFlag,
              unsigned numFrames, NMEASentence &sentence);
};

// Ping.
class EncodeCCMPC {
public:
  EncodeCCMPC(unsigned srcID, unsigned destID, NMEASentence &sentence);
};

// Sleep.
class EncodeCCMSC {
public:
  EncodeCCMSC(unsigned srcID, unsigned destID, int sleepArgument, NMEASentence &sentence);
};

// A 13-bit mini-packet: data above 0x1FFF throws std::invalid_argument before the sentence
// is touched.
class EncodeCCMUC {
public:
  EncodeCCMUC(unsigned srcID, unsigned destID, unsigned data, NMEASentence &sentence);
};

// Frequency-sweep ping.
class EncodeCCRSP {
public:
  EncodeCCRSP(Umodem::SWEEP_TYPE sweepType, NMEASentence &sentence);
};

// Data as text, put in unchanged: a reserved character in it breaks the sentence, which is
// why EncodeCCTXX chooses between this and EncodeCCTXD.
class EncodeCCTXA {
public:
  EncodeCCTXA(unsigned srcID, unsigned destID, bool ackFlag, const std::string &text,
              NMEASentence &sentence);
};

// Data as hexadecimal bytes.
class EncodeCCTXD {
public:
  EncodeCCTXD(unsigned srcID, unsigned destID, bool ackFlag, const TarvoFramework::ByteArray &data,
              NMEASentence &sentence);
};

// CCTXA when no byte of the data is reserved, CCTXD otherwise.
class EncodeCCTXX {
public:
  EncodeCCTXX(unsigned srcID, unsigned destID, bool ackFlag, const TarvoFramework::ByteArray &data,
              NMEASentence &sentence);
};

} // namespace UmodemLib
} // namespace Brinewright
