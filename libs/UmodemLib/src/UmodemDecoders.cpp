#include "UmodemLib/UmodemDecoders.h"

#include "UmodemLib/NMEASentence.h"

#include "TarvoFramework/values/PrintfBuffer.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

namespace {

const char *const HexNumberFailure = "Failed to convert hex number";
const char *const HexStringFailure = "Failed to convert hex string";

template <class T> std::string LexicalCast(const std::string &text, T &out) {
  try {
    out = boost::lexical_cast<T>(text);
  } catch (const boost::bad_lexical_cast &e) {
    return e.what();
  }
  return std::string();
}

// Boost reads "-5" as an unsigned number, wrapped: 4294967291.
std::string CastDecimal(const std::string &text, unsigned &out) {
  if (!text.empty() && text[0] == '-') {
    out = 0;
    return "negative value for an unsigned field";
  }
  return LexicalCast(text, out);
}
std::string CastDecimal(const std::string &text, int &out) {
  return LexicalCast(text, out);
}
std::string CastDecimal(const std::string &text, double &out) {
  const std::string reason = LexicalCast(text, out);
  if (!reason.empty() || std::isfinite(out))
    return reason;
  out = 0.0;
  return "not a finite number";
}

// Hexadecimal digits only (no sign, blank or "0x"), within the range of the field.
template <class T> bool ConvertHex(const std::string &text, T &out) {
  unsigned value = 0;
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  const bool converted = digits && NMEASentence::HexToUnsigned(text, value) &&
                         static_cast<unsigned long long>(value) <=
                             static_cast<unsigned long long>(std::numeric_limits<T>::max());
  out = converted ? static_cast<T>(value) : T();
  return converted;
}

std::string CACSTModeName(unsigned mode) {
  switch (mode) {
  case 0:
    return "good";
  case 1:
    return "bad CRC";
  case 2:
    return "packet timeout";
  default:
    return "?";
  }
}

std::string PSKErrorName(unsigned code) {
  static const char *const names[] = {"no error",
                                      "bad modulation header",
                                      "bad CRC: data header",
                                      "bad CRC: any frame",
                                      "error accessing co-processor",
                                      "equalization timeout",
                                      "missed start of PSK packet"};
  return code < sizeof names / sizeof names[0] ? names[code] : "?";
}

// The two statistics sentences spell the mini types differently.
std::string PacketTypeName(int type, bool capitalMini) {
  switch (type) {
  case 1:
    return "FSK";
  case 2:
    return capitalMini ? "FSK Mini" : "FSK mini";
  case 3:
    return "PSK";
  case 4:
    return capitalMini ? "PSK Mini" : "PSK mini";
  case -1:
    return capitalMini ? "Unknown" : "unknown";
  default:
    return "?";
  }
}

std::string CAXSTModeName(unsigned mode) {
  static const char *const names[] = {"Transmit successful", "FETS too hot", "Extsync timeout",
                                      "TX inhibited", "Data timeout"};
  return mode < sizeof names / sizeof names[0] ? names[mode] : "?";
}

} // namespace

std::string RxTime(double seconds) {
  return TarvoFramework::PrintfBuffer("%.2f", seconds).AsStr();
}

bool ConvertHexStr(const std::string &text, unsigned &out) {
  return ConvertHex(text, out);
}
bool ConvertHexStr(const std::string &text, int &out) {
  return ConvertHex(text, out);
}
bool ConvertHexStr(const std::string &text, double &out) {
  return ConvertHex(text, out);
}

bool InterpretHexString(const std::string &text, TarvoFramework::ByteArray &out) {
  try {
    out.FromHexString(text);
  } catch (const std::invalid_argument &) {
    return false;
  }
  return true;
}

bool DecodeCommon::HasField(const NMEASentence &sentence, unsigned index) {
  return index < sentence.GetFieldCount();
}

void DecodeCommon::Fail(const NMEASentence &sentence, unsigned index, bool &ok, bool throwOnError,
                        const char *label, const std::string &reason) {
  const std::string message = name + ": failed to convert sentence field " + std::to_string(index) +
                              " '" + sentence.GetField(index) + "' to " + label + " (" + reason +
                              ")";
  if (throwOnError)
    throw std::invalid_argument(message);
  if (ok) {
    ok = false;
    errorMessage = message;
  }
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index, unsigned &out,
                                      bool hex) const {
  if (hex)
    return ConvertHexStr(sentence.GetField(index), out) ? std::string() : HexNumberFailure;
  return CastDecimal(sentence.GetField(index), out);
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index, int &out,
                                      bool hex) const {
  if (hex)
    return ConvertHexStr(sentence.GetField(index), out) ? std::string() : HexNumberFailure;
  return CastDecimal(sentence.GetField(index), out);
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index, double &out,
                                      bool /*hex*/) const {
  return CastDecimal(sentence.GetField(index), out);
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index,
                                      std::string &out, bool /*hex*/) const {
  out = sentence.GetField(index);
  return std::string();
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index, bool &out,
                                      bool /*hex*/) const {
  unsigned value = 0;
  std::string reason = CastDecimal(sentence.GetField(index), value);
  if (!reason.empty())
    return reason;
  if (value > 1)
    return name + ": boolean value " + std::to_string(value) + " is out of expected range 0..1\n";
  out = value == 1;
  return std::string();
}

std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index,
                                      TarvoFramework::ByteArray &out, bool /*hex*/) const {
  return InterpretHexString(sentence.GetField(index), out) ? std::string() : HexStringFailure;
}

DecodeCAACK::DecodeCAACK(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAACK") {
  bool ok = true;
  DoCast(s, 0, ok, t, "source unit ID", srcID);
  DoCast(s, 1, ok, t, "destination unit ID", destID);
  DoCast(s, 2, ok, t, "frame number", frameNumber);
  DoCast(s, 3, ok, t, "ack flag", ackFlag);
  valid = ok;
}

std::string DecodeCAACK::ToString() const {
  std::ostringstream out;
  out << Title() << " srcID=" << srcID << " destID=" << destID << " frameNumber=" << frameNumber
      << " ackFlag=" << ackFlag;
  return out.str();
}

DecodeCACYC::DecodeCACYC(const NMEASentence &s, bool t) : DecodeCommon("DecodeCACYC") {
  bool ok = true;
  DoCast(s, 0, ok, t, "command ID", cmdID);
  DoCast(s, 1, ok, t, "source unit ID", srcID);
  DoCast(s, 2, ok, t, "destination unit ID", destID);
  DoCast(s, 3, ok, t, "rate ID", rateID);
  DoCast(s, 4, ok, t, "ack flag", ackFlag);
  DoCast(s, 5, ok, t, "number of frames", numFrames);
  valid = ok;
}

std::string DecodeCACYC::ToString() const {
  std::ostringstream out;
  out << Title() << " cmdID=" << cmdID << " srcID=" << srcID << " destID=" << destID
      << " rateID=" << rateID << " ackFlag=" << ackFlag << " numFrames=" << numFrames;
  return out.str();
}

DecodeCADRQ::DecodeCADRQ(const NMEASentence &s, bool t) : DecodeCommon("DecodeCADRQ") {
  bool ok = true;
  DoCast(s, 0, ok, t, "time stamp", timestamp);
  DoCast(s, 1, ok, t, "source unit ID", srcID);
  DoCast(s, 2, ok, t, "destination unit ID", destID);
  DoCast(s, 3, ok, t, "ack flag", ackFlag);
  DoCast(s, 4, ok, t, "max bytes", maxBytes);
  DoCast(s, 5, ok, t, "frame number", frameNumber);
  valid = ok;
}

std::string DecodeCADRQ::ToString() const {
  std::ostringstream out;
  out << Title() << " timestamp=" << timestamp << " srcID=" << srcID << " destID=" << destID
      << " ackFlag=" << ackFlag << " maxBytes=" << maxBytes << " frameNumber=" << frameNumber;
  return out.str();
}

DecodeCARXD::DecodeCARXD(const NMEASentence &s, bool t) : DecodeCommon("DecodeCARXD") {
  bool ok = true;
  DoCast(s, 0, ok, t, "source unit ID", srcID);
  DoCast(s, 1, ok, t, "destination unit ID", destID);
  DoCast(s, 2, ok, t, "ack flag", ackFlag);
  DoCast(s, 3, ok, t, "frame number", frameNumber);
  DoCast(s, 4, ok, t, "data field", data);
  valid = ok;
}

std::string DecodeCARXD::ToString() const {
  std::ostringstream out;
  out << Title() << " srcID=" << srcID << " destID=" << destID << " ackFlag=" << ackFlag
      << " frameNumber=" << frameNumber << " " << data.size() << " bytes";
  return out.str();
}

DecodeCAMUA::DecodeCAMUA(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMUA") {
  bool ok = true;
  DoCast(s, 0, ok, t, "source unit ID", srcID);
  DoCast(s, 1, ok, t, "destination unit ID", destID);
  DoCast(s, 2, ok, t, "data field", data, true);
  valid = ok;
}

std::string DecodeCAMUA::ToString() const {
  std::ostringstream out;
  out << Title() << " srcID=" << srcID << " destID=" << destID << " data=0x"
      << TarvoFramework::HexText(data, 4);
  return out.str();
}

DecodeCAMPR::DecodeCAMPR(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMPR") {
  bool ok = true;
  DoCast(s, 0, ok, t, "srcID", srcID);
  DoCast(s, 1, ok, t, "destID", destID);
  DoCast(s, 2, ok, t, "travelTime", travelTime);
  valid = ok;
}

std::string DecodeCAMPR::ToString() const {
  std::ostringstream out;
  out << Title() << " srcID=" << srcID << " destID=" << destID << " travelTime=" << travelTime;
  return out.str();
}

DecodeCAERR::DecodeCAERR(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAERR") {
  bool ok = true;
  DoCast(s, 0, ok, t, "time stamp", timestamp);
  DoCast(s, 1, ok, t, "module", module);
  DoCast(s, 2, ok, t, "error number", errorNumber);
  DoCast(s, 3, ok, t, "message", message);
  valid = ok;
}

std::string DecodeCAERR::ToString() const {
  std::ostringstream out;
  out << Title() << " timestamp=" << timestamp << " module=" << module
      << " errorNumber=" << errorNumber << " message='" << message << "'";
  return out.str();
}

DecodeCAMSG::DecodeCAMSG(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMSG") {
  bool ok = true;
  DoCast(s, 0, ok, t, "message", message);
  // The message itself may hold commas: all but the last field belong to it.
  unsigned index = 1;
  for (; index + 1 < s.GetFieldCount(); ++index)
    message += "," + s.GetField(index);
  DoCast(s, index, ok, t, "messageNumber", messageNumber);
  valid = ok;
}

std::string DecodeCAMSG::ToString() const {
  std::ostringstream out;
  out << Title() << " message='" << message << "' messageNumber=" << messageNumber;
  return out.str();
}

DecodeCARXP::DecodeCARXP(const NMEASentence &s, bool t) : DecodeCommon("DecodeCARXP") {
  bool ok = true;
  DoCast(s, 0, ok, t, "packetType", packetType);
  packetTypeName = packetType == 0 ? "FSK" : packetType == 1 ? "PSK" : "?";
  valid = ok;
}

std::string DecodeCARXP::ToString() const {
  std::ostringstream out;
  out << Title() << " packetType=" << packetType << " (" << packetTypeName << ")";
  return out.str();
}

DecodeCADBG::DecodeCADBG(const NMEASentence &s, bool t) : DecodeCommon("DecodeCADBG") {
  bool ok = true;
  DoCast(s, 0, ok, t, "information", info);
  valid = ok;
}

std::string DecodeCADBG::ToString() const {
  return Title() + " info='" + info + "'";
}

DecodeCAXST::DecodeCAXST(const NMEASentence &s, bool t)
    : DecodeCommon("DecodeCAXST"), fields(s.GetFields()) {
  bool ok = true;
  DoCast(s, 0, ok, t, "date", date);
  DoCast(s, 1, ok, t, "time", time);
  DoCast(s, 2, ok, t, "timingMode", timingMode);
  DoCast(s, 3, ok, t, "mode", mode);
  modeName = CAXSTModeName(mode);
  DoCast(s, 4, ok, t, "probe length", probeLength);
  DoCast(s, 5, ok, t, "bandwidth", bandwidth);
  DoCast(s, 6, ok, t, "carrier", carrierHz);
  DoCast(s, 7, ok, t, "packet rate", packetRate);
  DoCast(s, 8, ok, t, "source unit ID", srcID);
  DoCast(s, 9, ok, t, "destination unit ID", destID);
  DoCast(s, 10, ok, t, "acks expected", acksExpected);
  DoCast(s, 11, ok, t, "# of frames expected", numFramesExpected);
  DoCast(s, 12, ok, t, "# of frames sent", numFramesSent);
  DoCast(s, 13, ok, t, "packet type", packetType);
  packetTypeName = PacketTypeName(packetType, true);
  DoCast(s, 14, ok, t, "# of bytes sent", numBytesSent);
  valid = ok;
}

std::string DecodeCAXST::ToString() const {
  std::ostringstream out;
  out << Title() << " date=" << date << " time=" << time << " timingMode=" << timingMode
      << " mode=" << mode << " (" << modeName << ")"
      << " probeLength=" << probeLength << " bandwidth=" << bandwidth << " carrierHz=" << carrierHz
      << " packetRate=" << packetRate << " srcID=" << srcID << " destID=" << destID
      << " acksExpected=" << acksExpected << " numFramesExpected=" << numFramesExpected
      << " packetType=" << packetType << " (" << packetTypeName
      << ") numBytesSent=" << numBytesSent;
  return out.str();
}

DecodeCACST::DecodeCACST(const NMEASentence &s, bool t)
    : DecodeCommon("DecodeCACST"), fields(s.GetFields()) {
  bool ok = true;
  if (s.GetFieldCount() >= 30)
    DoCast(s, 0, ok, t, "version number", versionNumber);
  const bool version6 = versionNumber == 6;
  // The version-6 layout puts the version and a date in front: everything from the TOA mode
  // on sits two fields further on.
  const unsigned shift = version6 ? 2 : 0;
  if (version6)
    DoCast(s, 1, ok, t, "date", date);
  DoCast(s, version6 ? 3 : 0, ok, t, "mode", mode);
  modeName = CACSTModeName(mode);
  DoCast(s, version6 ? 2 : 1, ok, t, "TOA", toa);
  DoCast(s, 2 + shift, ok, t, "TOA mode", toaMode);
  DoCast(s, 3 + shift, ok, t, "MFD peak", mfdPeak);
  DoCast(s, 4 + shift, ok, t, "MFD power", mfdPower);
  DoCast(s, 5 + shift, ok, t, "MFD ratio", mfdRatio);
  DoCast(s, 6 + shift, ok, t, "Sound pressure", soundPressure);
  DoCast(s, 7 + shift, ok, t, "Analog gain", analogGain);
  DoCast(s, 8 + shift, ok, t, "Shift previous", shiftPrevious);
  DoCast(s, 9 + shift, ok, t, "Shift current", shiftCurrent);
  DoCast(s, 10 + shift, ok, t, "MFD shift", mfdShift);
  DoCast(s, 11 + shift, ok, t, "P2B shift", p2bShift);
  DoCast(s, 12 + shift, ok, t, "Packet rate", packetRate);
  DoCast(s, 13 + shift, ok, t, "Source unit ID", srcID);
  DoCast(s, 14 + shift, ok, t, "Destination unit ID", destID);
  DoCast(s, 15 + shift, ok, t, "PSK error code", pskErrorCode);
  pskErrorName = PSKErrorName(pskErrorCode);
  DoCast(s, 16 + shift, ok, t, "Packet type", packetType);
  packetTypeName = PacketTypeName(packetType, false);
  DoCast(s, 17 + shift, ok, t, "Number of frames expected", numFramesExpected);
  DoCast(s, 18 + shift, ok, t, "Number of frames with bad CRC", numFramesBadCRC);
  DoCast(s, 19 + shift, ok, t, "RSS", rss);
  DoCast(s, 20 + shift, ok, t, "Signal to noise ratio input", snrIn);
  DoCast(s, 21 + shift, ok, t, "Signal to noise ratio output", snrOut);
  DoCast(s, 22 + shift, ok, t, "Number of symbols", numSymbols);
  DoCast(s, 23 + shift, ok, t, "Mean squared error", meanSquaredError);
  DoCast(s, 24 + shift, ok, t, "Data quality factor", dataQualityFactor);
  DoCast(s, 25 + shift, ok, t, "Doppler", dop);
  DoCast(s, 26 + shift, ok, t, "Standard deviation of noise", stddevNoise);
  DoCast(s, 27 + shift, ok, t, "Carrier frequency", carrierHz);
  DoCast(s, 28 + shift, ok, t, "Bandwidth", bandwidth);
  if (version6)
    DoCast(s, 31, ok, t, "PCM", pcm);
  valid = ok;
}

std::string DecodeCACST::ToString() const {
  std::ostringstream out;
  out << Title() << " versionNumber=" << versionNumber;
  if (versionNumber == 6)
    out << " date=" << date;
  out << " mode=" << mode << " (" << modeName << ")"
      << " toa=" << toa << " toaMode=" << toaMode << " mfdPeak=" << mfdPeak
      << " mfdPower=" << mfdPower << " mfdRatio=" << mfdRatio << " soundPressure=" << soundPressure
      << " analogGain=" << analogGain << " shiftPrevious=" << shiftPrevious
      << " shiftCurrent=" << shiftCurrent << " mfdShift=" << mfdShift << " p2bShift=" << p2bShift
      << " packetRate=" << packetRate << " srcID=" << srcID << " destID=" << destID
      << " pskErrorCode=" << pskErrorCode << " (" << pskErrorName << ")"
      << " packetType=" << packetType << " (" << packetTypeName << ")"
      << " numFramesExpected=" << numFramesExpected << " numFramesBadCRC=" << numFramesBadCRC
      << " rss=" << rss << " snrIn=" << snrIn << " snrOut=" << snrOut
      << " numSymbols=" << numSymbols << " meanSquaredError=" << meanSquaredError
      << " dataQualityFactor=" << dataQualityFactor << " dop=" << dop
      << " stddevNoise=" << stddevNoise << " carrierHz=" << carrierHz << " bandwidth=" << bandwidth;
  if (versionNumber == 6)
    out << " pcm=" << pcm;
  return out.str();
}

} // namespace UmodemLib
} // namespace Brinewright
