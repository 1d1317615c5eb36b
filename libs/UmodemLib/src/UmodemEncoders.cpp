/*
 * Writes outgoing modem sentences into an NMEASentence that the caller supplies. Each encoder does
 * its work in the constructor, so constructing a temporary is the call and the sentence argument
 * is the result. The constructors set the address and field count through Start and then fill the
 * fields by index, except EncodeCCTXX, which picks one of two other encoders by content.
 */
#include "UmodemLib/UmodemEncoders.h"

#include "UmodemLib/NMEASentence.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace UmodemLib {

namespace {

// Clear comes first so that nothing of a reused sentence is left; the fields are then set at
// indexes 0 to fieldCount - 1.
void Start(NMEASentence &sentence, const char *address, unsigned fieldCount) {
  sentence.Clear();
  sentence.SetAddress(address);
  sentence.SetFieldCount(fieldCount);
}

// Fills from field 0 in order, so fields added afterwards start at the number of values given:
// after two IDs, the next is field 2.
void SetNumbers(NMEASentence &sentence, std::initializer_list<unsigned> values) {
  unsigned index = 0;
  for (unsigned value : values)
    sentence.SetField(index++, std::to_string(value));
}

const char *Flag(bool flag) {
  return flag ? "1" : "0";
}

} // namespace

void CheckFieldText(const std::string &text, const char *operation, const char *what) {
  if (std::any_of(text.begin(), text.end(), NMEASentence::ReservedChar))
    throw std::invalid_argument(std::string(operation) + ": " + what + " '" +
                                TarvoFramework::EscapeStr(text) +
                                "' holds a reserved sentence character");
}

EncodeCCCFG::EncodeCCCFG(const std::string &name, const std::string &value,
                         NMEASentence &sentence) {
  // Both texts are checked before Start, so a refused name or value leaves the caller's sentence
  // as it was.
  CheckFieldText(name, "EncodeCCCFG", "name");
  CheckFieldText(value, "EncodeCCCFG", "value");
  Start(sentence, "CCCFG", 2);
  sentence.SetField(0, name);
  sentence.SetField(1, value);
}

EncodeCCCLK::EncodeCCCLK(unsigned year, unsigned month, unsigned day, unsigned hour,
                         unsigned minute, unsigned second, NMEASentence &sentence) {
  Start(sentence, "CCCLK", 6);
  SetNumbers(sentence, {year, month, day, hour, minute, second});
}

EncodeCCCYC::EncodeCCCYC(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                         bool ackFlag, unsigned numFrames, NMEASentence &sentence) {
  Start(sentence, "CCCYC", 6);
  SetNumbers(sentence, {cmdID, srcID, destID, rateID});
  sentence.SetField(4, Flag(ackFlag));
  sentence.SetField(5, std::to_string(numFrames));
}

EncodeCCMPC::EncodeCCMPC(unsigned srcID, unsigned destID, NMEASentence &sentence) {
  Start(sentence, "CCMPC", 2);
  SetNumbers(sentence, {srcID, destID});
}

EncodeCCMSC::EncodeCCMSC(unsigned srcID, unsigned destID, int sleepArgument,
                         NMEASentence &sentence) {
  Start(sentence, "CCMSC", 3);
  SetNumbers(sentence, {srcID, destID});
  // SetNumbers takes unsigned values; the signed argument is written on its own so that -1 stays
  // "-1".
  sentence.SetField(2, std::to_string(sleepArgument));
}

EncodeCCMUC::EncodeCCMUC(unsigned srcID, unsigned destID, unsigned data, NMEASentence &sentence) {
  // The limit is 13 bits, or 8191, which fits the four hex digits used below: 0x1FFF becomes 1fff.
  if (data > 0x1FFF)
    throw std::invalid_argument("EncodeCCMUC: data parameter ranges from 0-0x1FFF");
  Start(sentence, "CCMUC", 3);
  SetNumbers(sentence, {srcID, destID});
  sentence.SetField(2, TarvoFramework::LowerHexText(data, 4));
}

EncodeCCRSP::EncodeCCRSP(Umodem::SWEEP_TYPE sweepType, NMEASentence &sentence) {
  Start(sentence, "CCRSP", 3);
  SetNumbers(sentence, {0, static_cast<unsigned>(sweepType), 0});
}

EncodeCCTXA::EncodeCCTXA(unsigned srcID, unsigned destID, bool ackFlag, const std::string &text,
                         NMEASentence &sentence) {
  Start(sentence, "CCTXA", 4);
  SetNumbers(sentence, {srcID, destID});
  sentence.SetField(2, Flag(ackFlag));
  sentence.SetField(3, text);
}

EncodeCCTXD::EncodeCCTXD(unsigned srcID, unsigned destID, bool ackFlag,
                         const TarvoFramework::ByteArray &data, NMEASentence &sentence) {
  Start(sentence, "CCTXD", 4);
  SetNumbers(sentence, {srcID, destID});
  sentence.SetField(2, Flag(ackFlag));
  sentence.SetField(3, data, true);
}

EncodeCCTXX::EncodeCCTXX(unsigned srcID, unsigned destID, bool ackFlag,
                         const TarvoFramework::ByteArray &data, NMEASentence &sentence) {
  // One reserved byte anywhere sends the whole payload as CCTXD. Empty data has none and becomes a
  // CCTXA with empty text.
  if (std::any_of(data.begin(), data.end(),
                  [](unsigned char byte) { return NMEASentence::ReservedChar(byte); }))
    EncodeCCTXD(srcID, destID, ackFlag, data, sentence);
  else
    EncodeCCTXA(srcID, destID, ackFlag, data.ToASCIIString(), sentence);
}

} // namespace UmodemLib
} // namespace Brinewright
