/*
 * Turns NMEA sentences into decoder objects with typed members, and turns those objects back into
 * readable text. A table per sentence type drives both directions: a decoder's constructor passes
 * it to CastFields, which fills the members, and ToString passes it to FieldsText, which prints
 * them. Conversion helpers report success as an empty string and failure as a reason, and Fail
 * turns a reason into either an exception or a stored errorMessage with the ok flag cleared. Names
 * derived from codes are filled in after CastFields, because they depend on the converted members.
 * The CACST decoder must also read its version number before the table, since that number picks
 * the layout, and its ToString has to pick the same one.
 */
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
#include <type_traits>
#include <variant>

namespace Brinewright {
namespace UmodemLib {

namespace {

// Fixed reasons for the hex paths, whose converters answer just true or false and so have no text
// of their own to pass on.
const char *const HexNumberFailure = "Failed to convert hex number";
const char *const HexStringFailure = "Failed to convert hex string";

// An empty result means success, so callers test the returned text and not the value. Boost throws
// before the assignment takes place, which leaves out unchanged on failure. The whole text has to
// be a number: "12x", "12 " and an empty field are rejected for numeric types.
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
  // The sign is tested before Boost sees the text, since the wrapped result could not be told from
  // a genuine large number afterwards. Here out is set to 0, whereas a text that Boost itself
  // rejects leaves out as it was.
  if (!text.empty() && text[0] == '-') {
    out = 0;
    return "negative value for an unsigned field";
  }
  return LexicalCast(text, out);
}
std::string CastDecimal(const std::string &text, int &out) {
  return LexicalCast(text, out);
}
// Boost accepts "nan" and "inf" as doubles, so a successful cast is followed by a check that the
// number is finite. Without it such a value would reach the member and count as a valid field.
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
  // The digit test comes first and short-circuits the conversion below, so HexToUnsigned is not
  // called for an empty text or for one such as "0x1F" or "-1". The cast to unsigned char is
  // needed because isxdigit is undefined for negative char values.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  // The comparison is made in unsigned long long so that neither side is narrowed before the test.
  // For an int field "7FFFFFFF" (2147483647) fits, while "80000000" (2147483648) is refused
  // instead of turning negative.
  const bool converted = digits && NMEASentence::HexToUnsigned(text, value) &&
                         static_cast<unsigned long long>(value) <=
                             static_cast<unsigned long long>(std::numeric_limits<T>::max());
  // A failed conversion overwrites out with zero, so the caller's earlier value is not kept.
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

// The position in the array is the code, so a new name has to go at the position of its code.
// Seven names cover codes 0 to 6, and 7 or more gives "?". The parameter is unsigned, so no lower
// bound has to be tested.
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
  // The type is signed because -1 is a real code here, with a name of its own, while other
  // unlisted numbers give "?". This numbering starts at 1 for FSK and does not fit the CARXP
  // sentence, where 1 stands for PSK.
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

// Works like PSKErrorName: the array position is the mode, 0 to 4, and a mode from 5 on gives "?"
// instead of reading past the array.
std::string CAXSTModeName(unsigned mode) {
  static const char *const names[] = {"Transmit successful", "FETS too hot", "Extsync timeout",
                                      "TX inhibited", "Data timeout"};
  return mode < sizeof names / sizeof names[0] ? names[mode] : "?";
}

} // namespace

// Rounds to two decimals and keeps trailing zeros: 3.14159 gives "3.14" and 2 gives "2.00".
std::string RxTime(double seconds) {
  return TarvoFramework::PrintfBuffer("%.2f", seconds).AsStr();
}

// These overloads fix the type that ConvertHex checks the range against, so the same text can be
// accepted for an unsigned and refused for an int.
bool ConvertHexStr(const std::string &text, unsigned &out) {
  return ConvertHex(text, out);
}
bool ConvertHexStr(const std::string &text, int &out) {
  return ConvertHex(text, out);
}
bool ConvertHexStr(const std::string &text, double &out) {
  return ConvertHex(text, out);
}

// Only std::invalid_argument is turned into false; another kind of exception, such as a failed
// allocation, passes on to the caller.
bool InterpretHexString(const std::string &text, TarvoFramework::ByteArray &out) {
  try {
    out.FromHexString(text);
  } catch (const std::invalid_argument &) {
    return false;
  }
  return true;
}

// Indexes count from zero, so a sentence with four fields has the indexes 0 to 3, and an empty
// sentence has none.
bool DecodeCommon::HasField(const NMEASentence &sentence, unsigned index) {
  return index < sentence.GetFieldCount();
}

// Builds a message of the form "failed to convert sentence field 2 'x' to frame number (reason)",
// with the decoder's name in front and the index counted from zero.
void DecodeCommon::Fail(const NMEASentence &sentence, unsigned index, bool &ok, bool throwOnError,
                        const char *label, const std::string &reason) {
  const std::string message = name + ": failed to convert sentence field " + std::to_string(index) +
                              " '" + sentence.GetField(index) + "' to " + label + " (" + reason +
                              ")";
  // The throw comes before ok and errorMessage are touched. The decoders call this path from their
  // constructors, so with throwOnError set a failure means that no decoder object comes into
  // being.
  if (throwOnError)
    throw std::invalid_argument(message);
  // ok doubles as the mark that nothing has failed yet, so errorMessage keeps the first failure
  // and later ones do not replace it. A caller must therefore start with ok set to true, or no
  // message would be recorded.
  if (ok) {
    ok = false;
    errorMessage = message;
  }
}

// The DoCastInner overloads share one contract: an empty string for success, otherwise the reason.
// The type of the target picks the overload, and the hex flag has an effect only for unsigned and
// int.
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

// Text is taken as it stands, so this overload reports no failure, even for an empty field.
std::string DecodeCommon::DoCastInner(const NMEASentence &sentence, unsigned index,
                                      std::string &out, bool /*hex*/) const {
  out = sentence.GetField(index);
  return std::string();
}

// Goes through an unsigned so that "0" and "1" are the accepted values: "true" fails as a number
// and "2" fails the range test. In both cases out keeps its earlier value.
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

// The field tables -----------------------------------------------------------------------
// One table per sentence gives each field once: where it stands in the sentence, what a failed
// conversion calls it and how the text shows it. The texts are read by people and by tests of
// the logs, so each table keeps its text exactly as it is.

constexpr int NotInLayout = -1;
// Both markers are negative, so they cannot be mistaken for a field index. SameIndex is the
// default for index2, which lets tables with a single layout leave it out.
constexpr int SameIndex = -2;

// The tables fill this aggregate by position, so the order of its members is part of every row:
// label, key, member, index, quoted, hex, span, name, index2. A member inserted in the middle
// would shift the values of the longer rows; a new one belongs at the end, with a default.
template <class Decoder> struct SentenceField {
  using Member =
      std::variant<unsigned Decoder::*, int Decoder::*, double Decoder::*, std::string Decoder::*,
                   bool Decoder::*, TarvoFramework::ByteArray Decoder::*>;
  // Which fields of the sentence the member takes.
  enum Span {
    One,      // the field at its index
    UpToLast, // the field at its index and each after it but the last, joined by ","
    Last,     // the last field of the sentence, when that lies beyond its index
  };

  const char *label; // names it in a conversion failure
  const char *key;   // " key=value" in the text; null: not shown
  Member member;
  int index;           // in the sentence's first layout; NotInLayout: absent from it
  bool quoted = false; // shown as 'value'
  bool hex = false;    // read as a hexadecimal number, shown as 0x and four digits
  Span span = One;
  std::string Decoder::*name = nullptr; // shown as " (name)" after the value
  int index2 = SameIndex;               // in the second layout
};

// Walks the rows in table order and goes on to the next row after a recorded failure. The downcast
// holds only if Decoder is the real type of this object, and the call belongs in that decoder's
// constructor body, where its members already exist.
template <class Decoder>
void DecodeCommon::CastFields(const NMEASentence &sentence, bool &ok, bool throwOnError,
                              const SentenceFields<Decoder> &fields, unsigned layout) {
  Decoder &self = static_cast<Decoder &>(*this);
  for (const SentenceField<Decoder> &field : fields) {
    // Layout 1 uses index2 unless it is SameIndex; otherwise index applies. The CACST mode is thus
    // read from field 0 in layout 0 and from field 3 in layout 1. A row absent from the chosen
    // layout is skipped, and its member keeps the value it had.
    const int at = layout == 1 && field.index2 != SameIndex ? field.index2 : field.index;
    if (at == NotInLayout)
      continue;
    unsigned index = static_cast<unsigned>(at);
    // With the CAMSG fields a, b, c, 7 the count is 4, so the number's index moves from 1 to 3.
    // With two fields it stays at 1, and with one field it also stays at 1, so the message is not
    // taken for the number.
    if (field.span == SentenceField<Decoder>::Last && sentence.GetFieldCount() > index + 1)
      index = sentence.GetFieldCount() - 1;
    // The visit compiles the lambda once for each member type in the variant, and the type of
    // value then selects the matching conversion.
    std::visit(
        [&](auto Decoder::*member) {
          auto &value = self.*member;
          DoCast(sentence, index, ok, throwOnError, field.label, value, field.hex);
          // The test has to be made at compile time, because appending text compiles only for
          // strings. For the fields a, b, c, 7 the loop adds fields 1 and 2 to give "a,b,c",
          // putting back the commas that split the message. Writing next + 1 < count, not next <
          // count - 1, avoids an unsigned wrap when the count is 0.
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
            if (field.span == SentenceField<Decoder>::UpToLast)
              for (unsigned next = index + 1; next + 1 < sentence.GetFieldCount(); ++next)
                value += "," + sentence.GetField(next);
        },
        field.member);
  }
}

// The text follows the order of the rows, not that of the sentence. The layout must be the one
// given to CastFields, or members that were never read would be shown and others left out.
template <class Decoder>
std::string DecodeCommon::FieldsText(const SentenceFields<Decoder> &fields, unsigned layout) const {
  const Decoder &self = static_cast<const Decoder &>(*this);
  std::ostringstream out;
  out << Title();
  for (const SentenceField<Decoder> &field : fields) {
    const int at = layout == 1 && field.index2 != SameIndex ? field.index2 : field.index;
    if (at == NotInLayout || field.key == nullptr)
      continue;
    std::visit(
        [&](auto Decoder::*member) {
          const auto &value = self.*member;
          using Value = std::decay_t<decltype(value)>;
          // Binary data is shown by its size alone, as in " 32 bytes", without the key. The key
          // must still be non-null, since a null key drops the row above.
          if constexpr (std::is_same_v<Value, TarvoFramework::ByteArray>) {
            out << " " << value.size() << " bytes";
          } else {
            out << " " << field.key << "=";
            // Quoting is tested first, so a row marked both quoted and hex would be shown in
            // quotes, not as 0x. The hex form is applied to unsigned members only. The stream
            // keeps its default format: doubles get six significant digits, so 1.23456789 shows as
            // 1.23457, and a bool shows as 1 or 0.
            if (field.quoted)
              out << "'" << value << "'";
            else if constexpr (std::is_same_v<Value, unsigned>)
              out << (field.hex ? "0x" + TarvoFramework::HexText(value, 4) : std::to_string(value));
            else
              out << value;
          }
        },
        field.member);
    // The name is read from a member that the decoder's constructor sets after CastFields; an
    // unknown code shows as " (?)".
    if (field.name)
      out << " (" << self.*field.name << ")";
  }
  return out.str();
}

namespace {

using CAACK = DecodeCAACK;
const SentenceFields<CAACK> caackFields{
    {"source unit ID", "srcID", &CAACK::srcID, 0},
    {"destination unit ID", "destID", &CAACK::destID, 1},
    {"frame number", "frameNumber", &CAACK::frameNumber, 2},
    {"ack flag", "ackFlag", &CAACK::ackFlag, 3},
};

using CACYC = DecodeCACYC;
const SentenceFields<CACYC> cacycFields{
    {"command ID", "cmdID", &CACYC::cmdID, 0},
    {"source unit ID", "srcID", &CACYC::srcID, 1},
    {"destination unit ID", "destID", &CACYC::destID, 2},
    {"rate ID", "rateID", &CACYC::rateID, 3},
    {"ack flag", "ackFlag", &CACYC::ackFlag, 4},
    {"number of frames", "numFrames", &CACYC::numFrames, 5},
};

using CADRQ = DecodeCADRQ;
const SentenceFields<CADRQ> cadrqFields{
    {"time stamp", "timestamp", &CADRQ::timestamp, 0},
    {"source unit ID", "srcID", &CADRQ::srcID, 1},
    {"destination unit ID", "destID", &CADRQ::destID, 2},
    {"ack flag", "ackFlag", &CADRQ::ackFlag, 3},
    {"max bytes", "maxBytes", &CADRQ::maxBytes, 4},
    {"frame number", "frameNumber", &CADRQ::frameNumber, 5},
};

using CARXD = DecodeCARXD;
const SentenceFields<CARXD> carxdFields{
    {"source unit ID", "srcID", &CARXD::srcID, 0},
    {"destination unit ID", "destID", &CARXD::destID, 1},
    {"ack flag", "ackFlag", &CARXD::ackFlag, 2},
    {"frame number", "frameNumber", &CARXD::frameNumber, 3},
    {"data field", "data", &CARXD::data, 4},
};

using CAMUA = DecodeCAMUA;
// The two trailing values are quoted and hex, in that order, so the data field is read in base 16:
// "10" gives 16, not ten.
const SentenceFields<CAMUA> camuaFields{
    {"source unit ID", "srcID", &CAMUA::srcID, 0},
    {"destination unit ID", "destID", &CAMUA::destID, 1},
    {"data field", "data", &CAMUA::data, 2, false, true},
};

using CAMPR = DecodeCAMPR;
const SentenceFields<CAMPR> camprFields{
    {"srcID", "srcID", &CAMPR::srcID, 0},
    {"destID", "destID", &CAMPR::destID, 1},
    {"travelTime", "travelTime", &CAMPR::travelTime, 2},
};

using CAERR = DecodeCAERR;
// The message is free text, so it is quoted; an empty one then shows as message='' and its end
// stays visible.
const SentenceFields<CAERR> caerrFields{
    {"time stamp", "timestamp", &CAERR::timestamp, 0},
    {"module", "module", &CAERR::module, 1},
    {"error number", "errorNumber", &CAERR::errorNumber, 2},
    {"message", "message", &CAERR::message, 3, true},
};

// The message itself may hold commas: all but the last field belong to it.
using CAMSG = DecodeCAMSG;
// The two spans work as a pair: UpToLast stops just before the field that Last takes, so a change
// to one needs the matching change to the other.
const SentenceFields<CAMSG> camsgFields{
    {"message", "message", &CAMSG::message, 0, true, false, SentenceField<CAMSG>::UpToLast},
    {"messageNumber", "messageNumber", &CAMSG::messageNumber, 1, false, false,
     SentenceField<CAMSG>::Last},
};

using CARXP = DecodeCARXP;
const SentenceFields<CARXP> carxpFields{
    {"packetType", "packetType", &CARXP::packetType, 0, false, false, SentenceField<CARXP>::One,
     &CARXP::packetTypeName},
};

using CADBG = DecodeCADBG;
const SentenceFields<CADBG> cadbgFields{
    {"information", "info", &CADBG::info, 0, true},
};

// The number of frames sent is read but not shown.
using CAXST = DecodeCAXST;
// A null key affects only the text. The number of frames sent is still converted, so a bad value
// there fails the sentence like a bad value in a row that is shown.
const SentenceFields<CAXST> caxstFields{
    {"date", "date", &CAXST::date, 0},
    {"time", "time", &CAXST::time, 1},
    {"timingMode", "timingMode", &CAXST::timingMode, 2},
    {"mode", "mode", &CAXST::mode, 3, false, false, SentenceField<CAXST>::One, &CAXST::modeName},
    {"probe length", "probeLength", &CAXST::probeLength, 4},
    {"bandwidth", "bandwidth", &CAXST::bandwidth, 5},
    {"carrier", "carrierHz", &CAXST::carrierHz, 6},
    {"packet rate", "packetRate", &CAXST::packetRate, 7},
    {"source unit ID", "srcID", &CAXST::srcID, 8},
    {"destination unit ID", "destID", &CAXST::destID, 9},
    {"acks expected", "acksExpected", &CAXST::acksExpected, 10},
    {"# of frames expected", "numFramesExpected", &CAXST::numFramesExpected, 11},
    {"# of frames sent", nullptr, &CAXST::numFramesSent, 12},
    {"packet type", "packetType", &CAXST::packetType, 13, false, false, SentenceField<CAXST>::One,
     &CAXST::packetTypeName},
    {"# of bytes sent", "numBytesSent", &CAXST::numBytesSent, 14},
};

// The first layout, and the version-6 one: the version and a date in front, the TOA before the
// mode, everything from the TOA mode on two fields further on, and the PCM at the end. The
// version number, which picks the layout, is read and shown before the table.
using CACST = DecodeCACST;
constexpr SentenceField<CACST>::Span One = SentenceField<CACST>::One;
// The last number in each row is the place in the second layout. The first layout takes fields 0
// to 28, which is 29 fields, and the second runs up to 31, with field 0 left to the version
// number. The mode is printed before the TOA in both layouts, although the second sends them the
// other way round.
const SentenceFields<CACST> cacstFields{
    {"date", "date", &CACST::date, NotInLayout, false, false, One, nullptr, 1},
    {"mode", "mode", &CACST::mode, 0, false, false, One, &CACST::modeName, 3},
    {"TOA", "toa", &CACST::toa, 1, false, false, One, nullptr, 2},
    {"TOA mode", "toaMode", &CACST::toaMode, 2, false, false, One, nullptr, 4},
    {"MFD peak", "mfdPeak", &CACST::mfdPeak, 3, false, false, One, nullptr, 5},
    {"MFD power", "mfdPower", &CACST::mfdPower, 4, false, false, One, nullptr, 6},
    {"MFD ratio", "mfdRatio", &CACST::mfdRatio, 5, false, false, One, nullptr, 7},
    {"Sound pressure", "soundPressure", &CACST::soundPressure, 6, false, false, One, nullptr, 8},
    {"Analog gain", "analogGain", &CACST::analogGain, 7, false, false, One, nullptr, 9},
    {"Shift previous", "shiftPrevious", &CACST::shiftPrevious, 8, false, false, One, nullptr, 10},
    {"Shift current", "shiftCurrent", &CACST::shiftCurrent, 9, false, false, One, nullptr, 11},
    {"MFD shift", "mfdShift", &CACST::mfdShift, 10, false, false, One, nullptr, 12},
    {"P2B shift", "p2bShift", &CACST::p2bShift, 11, false, false, One, nullptr, 13},
    {"Packet rate", "packetRate", &CACST::packetRate, 12, false, false, One, nullptr, 14},
    {"Source unit ID", "srcID", &CACST::srcID, 13, false, false, One, nullptr, 15},
    {"Destination unit ID", "destID", &CACST::destID, 14, false, false, One, nullptr, 16},
    {"PSK error code", "pskErrorCode", &CACST::pskErrorCode, 15, false, false, One,
     &CACST::pskErrorName, 17},
    {"Packet type", "packetType", &CACST::packetType, 16, false, false, One, &CACST::packetTypeName,
     18},
    {"Number of frames expected", "numFramesExpected", &CACST::numFramesExpected, 17, false, false,
     One, nullptr, 19},
    {"Number of frames with bad CRC", "numFramesBadCRC", &CACST::numFramesBadCRC, 18, false, false,
     One, nullptr, 20},
    {"RSS", "rss", &CACST::rss, 19, false, false, One, nullptr, 21},
    {"Signal to noise ratio input", "snrIn", &CACST::snrIn, 20, false, false, One, nullptr, 22},
    {"Signal to noise ratio output", "snrOut", &CACST::snrOut, 21, false, false, One, nullptr, 23},
    {"Number of symbols", "numSymbols", &CACST::numSymbols, 22, false, false, One, nullptr, 24},
    {"Mean squared error", "meanSquaredError", &CACST::meanSquaredError, 23, false, false, One,
     nullptr, 25},
    {"Data quality factor", "dataQualityFactor", &CACST::dataQualityFactor, 24, false, false, One,
     nullptr, 26},
    {"Doppler", "dop", &CACST::dop, 25, false, false, One, nullptr, 27},
    {"Standard deviation of noise", "stddevNoise", &CACST::stddevNoise, 26, false, false, One,
     nullptr, 28},
    {"Carrier frequency", "carrierHz", &CACST::carrierHz, 27, false, false, One, nullptr, 29},
    {"Bandwidth", "bandwidth", &CACST::bandwidth, 28, false, false, One, nullptr, 30},
    {"PCM", "pcm", &CACST::pcm, NotInLayout, false, false, One, nullptr, 31},
};

} // namespace

// The decoders ------------------------------------------------------------------------------

DecodeCAACK::DecodeCAACK(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAACK") {
  // ok has to start as true, because Fail can only clear it. The other constructors follow the
  // same pattern: convert first, then copy the outcome to valid.
  bool ok = true;
  CastFields(s, ok, t, caackFields);
  valid = ok;
}

// valid is not consulted, so a decoder whose conversion failed still gives a text, made from
// whatever its members hold.
std::string DecodeCAACK::ToString() const {
  return FieldsText(caackFields);
}

DecodeCACYC::DecodeCACYC(const NMEASentence &s, bool t) : DecodeCommon("DecodeCACYC") {
  bool ok = true;
  CastFields(s, ok, t, cacycFields);
  valid = ok;
}

std::string DecodeCACYC::ToString() const {
  return FieldsText(cacycFields);
}

DecodeCADRQ::DecodeCADRQ(const NMEASentence &s, bool t) : DecodeCommon("DecodeCADRQ") {
  bool ok = true;
  CastFields(s, ok, t, cadrqFields);
  valid = ok;
}

std::string DecodeCADRQ::ToString() const {
  return FieldsText(cadrqFields);
}

DecodeCARXD::DecodeCARXD(const NMEASentence &s, bool t) : DecodeCommon("DecodeCARXD") {
  bool ok = true;
  CastFields(s, ok, t, carxdFields);
  valid = ok;
}

std::string DecodeCARXD::ToString() const {
  return FieldsText(carxdFields);
}

DecodeCAMUA::DecodeCAMUA(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMUA") {
  bool ok = true;
  CastFields(s, ok, t, camuaFields);
  valid = ok;
}

std::string DecodeCAMUA::ToString() const {
  return FieldsText(camuaFields);
}

DecodeCAMPR::DecodeCAMPR(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMPR") {
  bool ok = true;
  CastFields(s, ok, t, camprFields);
  valid = ok;
}

std::string DecodeCAMPR::ToString() const {
  return FieldsText(camprFields);
}

DecodeCAERR::DecodeCAERR(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAERR") {
  bool ok = true;
  CastFields(s, ok, t, caerrFields);
  valid = ok;
}

std::string DecodeCAERR::ToString() const {
  return FieldsText(caerrFields);
}

DecodeCAMSG::DecodeCAMSG(const NMEASentence &s, bool t) : DecodeCommon("DecodeCAMSG") {
  bool ok = true;
  CastFields(s, ok, t, camsgFields);
  valid = ok;
}

std::string DecodeCAMSG::ToString() const {
  return FieldsText(camsgFields);
}

DecodeCARXP::DecodeCARXP(const NMEASentence &s, bool t) : DecodeCommon("DecodeCARXP") {
  bool ok = true;
  CastFields(s, ok, t, carxpFields);
  // CARXP counts its types from 0, so it cannot use PacketTypeName, which would call type 1 "FSK".
  packetTypeName = packetType == 0 ? "FSK" : packetType == 1 ? "PSK" : "?";
  valid = ok;
}

std::string DecodeCARXP::ToString() const {
  return FieldsText(carxpFields);
}

DecodeCADBG::DecodeCADBG(const NMEASentence &s, bool t) : DecodeCommon("DecodeCADBG") {
  bool ok = true;
  CastFields(s, ok, t, cadbgFields);
  valid = ok;
}

std::string DecodeCADBG::ToString() const {
  return FieldsText(cadbgFields);
}

DecodeCAXST::DecodeCAXST(const NMEASentence &s, bool t)
    : DecodeCommon("DecodeCAXST"), fields(s.GetFields()) {
  bool ok = true;
  CastFields(s, ok, t, caxstFields);
  // The names are looked up once mode and packetType have been converted. This happens after a
  // recorded failure too, so the text has a name to show in either case.
  modeName = CAXSTModeName(mode);
  // true selects the spelling "FSK Mini" for type 2, where the CACST decoder passes false and gets
  // "FSK mini". Tests compare these texts, so the two spellings must stay apart.
  packetTypeName = PacketTypeName(packetType, true);
  valid = ok;
}

std::string DecodeCAXST::ToString() const {
  return FieldsText(caxstFields);
}

DecodeCACST::DecodeCACST(const NMEASentence &s, bool t)
    : DecodeCommon("DecodeCACST"), fields(s.GetFields()) {
  bool ok = true;
  // A sentence in the first layout has 29 fields and starts with the mode, which must not be taken
  // for a version. Only from 30 fields on is field 0 read as the version number.
  if (s.GetFieldCount() >= 30)
    DoCast(s, 0, ok, t, "version number", versionNumber);
  // Version 6 selects the second layout and every other value the first, so the version must be
  // settled before this call.
  CastFields(s, ok, t, cacstFields, versionNumber == 6 ? 1 : 0);
  modeName = CACSTModeName(mode);
  pskErrorName = PSKErrorName(pskErrorCode);
  packetTypeName = PacketTypeName(packetType, false);
  valid = ok;
}

std::string DecodeCACST::ToString() const {
  // The layout is chosen by the same test as in the constructor. FieldsText puts the title in
  // front, so its length is cut off again below to make room for the version number between the
  // title and the first field.
  const std::string text = FieldsText(cacstFields, versionNumber == 6 ? 1 : 0);
  // The version number stands first, after the title.
  return Title() + " versionNumber=" + std::to_string(versionNumber) + text.substr(Title().size());
}

} // namespace UmodemLib
} // namespace Brinewright
