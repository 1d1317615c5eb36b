#pragma once

// One class per modem-to-host sentence: constructing it converts the sentence's fields into
// typed members. Built with throwOnError, the first bad field throws std::invalid_argument;
// without it, the decoder records the first failure in errorMessage and reports itself
// invalid. Members of fields that did not convert keep their initial values.

#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

class NMEASentence;
// One field of a sentence's table: how it is read from the sentence and shown in the text
// (defined where the tables are).
template <class Decoder> struct SentenceField;
template <class Decoder> using SentenceFields = std::vector<SentenceField<Decoder>>;

// Seconds with two decimals, as receive times are printed.
std::string RxTime(double seconds);
// The whole text as a hexadecimal number; false and 0 when it is not one.
bool ConvertHexStr(const std::string &text, unsigned &out);
bool ConvertHexStr(const std::string &text, int &out);
bool ConvertHexStr(const std::string &text, double &out);
// Pairs of hexadecimal digits, either case, into bytes; false (out empty) on an odd length or
// a pair that is not hexadecimal.
bool InterpretHexString(const std::string &text, TarvoFramework::ByteArray &out);

class DecodeCommon {
public:
  virtual ~DecodeCommon() = default;
  explicit virtual operator bool() const { return valid; }
  virtual std::string ToString() const = 0;

  // The decoder's class name, first word of every message.
  std::string name;
  bool valid = false;
  // The first conversion failure.
  std::string errorMessage;

protected:
  explicit DecodeCommon(const char *name) : name(name) {}

  // Converts field index into out; a failure throws or is recorded (see the class comment).
  template <class T>
  void DoCast(const NMEASentence &sentence, unsigned index, bool &ok, bool throwOnError,
              const char *label, T &out, bool hex = false) {
    std::string reason;
    if (!HasField(sentence, index))
      reason = name + ": not enough fields to get index" + std::to_string(index);
    else
      reason = DoCastInner(sentence, index, out, hex);
    if (!reason.empty())
      Fail(sentence, index, ok, throwOnError, label, reason);
  }

  // Each returns the reason of a failure, empty on success.
  std::string DoCastInner(const NMEASentence &sentence, unsigned index, unsigned &out,
                          bool hex) const;
  std::string DoCastInner(const NMEASentence &sentence, unsigned index, int &out, bool hex) const;
  std::string DoCastInner(const NMEASentence &sentence, unsigned index, double &out,
                          bool hex) const;
  std::string DoCastInner(const NMEASentence &sentence, unsigned index, std::string &out,
                          bool hex) const;
  std::string DoCastInner(const NMEASentence &sentence, unsigned index, bool &out, bool hex) const;
  std::string DoCastInner(const NMEASentence &sentence, unsigned index,
                          TarvoFramework::ByteArray &out, bool hex) const;

  // "(<name>)", the start of every text form.
  std::string Title() const { return "(" + name + ")"; }

  // Each field of the table present in the layout (0, or 1 for a second layout), in order,
  // with DoCast; and the text of those fields, after the title.
  template <class Decoder>
  void CastFields(const NMEASentence &sentence, bool &ok, bool throwOnError,
                  const SentenceFields<Decoder> &fields, unsigned layout = 0);
  template <class Decoder>
  std::string FieldsText(const SentenceFields<Decoder> &fields, unsigned layout = 0) const;

private:
  static bool HasField(const NMEASentence &sentence, unsigned index);
  void Fail(const NMEASentence &sentence, unsigned index, bool &ok, bool throwOnError,
            const char *label, const std::string &reason);
};

// Acknowledgement of a frame ($CAACK).
class DecodeCAACK : public DecodeCommon {
public:
  DecodeCAACK(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned srcID = 0;
  unsigned destID = 0;
  unsigned frameNumber = 0;
  bool ackFlag = false;
};

// Start of a communication cycle ($CACYC).
class DecodeCACYC : public DecodeCommon {
public:
  DecodeCACYC(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned cmdID = 0;
  unsigned srcID = 0;
  unsigned destID = 0;
  unsigned rateID = 0;
  bool ackFlag = false;
  unsigned numFrames = 0;
};

// The modem asks for a frame of data ($CADRQ).
class DecodeCADRQ : public DecodeCommon {
public:
  DecodeCADRQ(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::string timestamp;
  unsigned srcID = 0;
  unsigned destID = 0;
  bool ackFlag = false;
  unsigned maxBytes = 0;
  unsigned frameNumber = 0;
};

// A received frame ($CARXD).
class DecodeCARXD : public DecodeCommon {
public:
  DecodeCARXD(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned srcID = 0;
  unsigned destID = 0;
  bool ackFlag = false;
  unsigned frameNumber = 0;
  TarvoFramework::ByteArray data;
};

// A received 13-bit mini-packet ($CAMUA).
class DecodeCAMUA : public DecodeCommon {
public:
  DecodeCAMUA(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned srcID = 0;
  unsigned destID = 0;
  unsigned data = 0;
};

// A ping reply ($CAMPR).
class DecodeCAMPR : public DecodeCommon {
public:
  DecodeCAMPR(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned srcID = 0;
  unsigned destID = 0;
  double travelTime = 0;
};

// An error report ($CAERR).
class DecodeCAERR : public DecodeCommon {
public:
  DecodeCAERR(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::string timestamp;
  std::string module;
  unsigned errorNumber = 0;
  std::string message;
};

// A message ($CAMSG): every field but the last, joined with ",", then the message number.
class DecodeCAMSG : public DecodeCommon {
public:
  DecodeCAMSG(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::string message;
  unsigned messageNumber = 0;
};

// A packet is being received ($CARXP).
class DecodeCARXP : public DecodeCommon {
public:
  DecodeCARXP(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  unsigned packetType = 0;
  std::string packetTypeName;
};

// Debugging information ($CADBG).
class DecodeCADBG : public DecodeCommon {
public:
  DecodeCADBG(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::string info;
};

// Transmit statistics ($CAXST).
class DecodeCAXST : public DecodeCommon {
public:
  DecodeCAXST(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::vector<std::string> fields;
  std::string date;
  std::string time;
  unsigned timingMode = 0;
  unsigned mode = 0;
  std::string modeName;
  double probeLength = 0;
  double bandwidth = 0;
  double carrierHz = 0;
  unsigned packetRate = 0;
  unsigned srcID = 0;
  unsigned destID = 0;
  unsigned acksExpected = 0;
  unsigned numFramesExpected = 0;
  unsigned numFramesSent = 0;
  int packetType = -1;
  std::string packetTypeName;
  unsigned numBytesSent = 0;
};

// Receive statistics ($CACST), in the old layout (fewer than 30 fields, or a version other
// than 6 in field 0) or the version-6 layout.
class DecodeCACST : public DecodeCommon {
public:
  DecodeCACST(const NMEASentence &sentence, bool throwOnError);
  std::string ToString() const override;

  std::vector<std::string> fields;
  unsigned versionNumber = 0;
  std::string date;
  unsigned mode = 0;
  std::string modeName;
  std::string toa;
  unsigned toaMode = 0;
  double mfdPeak = 0;
  double mfdPower = 0;
  double mfdRatio = 0;
  double soundPressure = 0;
  double analogGain = 0;
  double shiftPrevious = 0;
  double shiftCurrent = 0;
  double mfdShift = 0;
  double p2bShift = 0;
  unsigned packetRate = 0;
  unsigned srcID = 0;
  unsigned destID = 0;
  unsigned pskErrorCode = 0;
  std::string pskErrorName;
  int packetType = 0;
  std::string packetTypeName;
  unsigned numFramesExpected = 0;
  unsigned numFramesBadCRC = 0;
  double rss = 0;
  double snrIn = 0;
  double snrOut = 0;
  int numSymbols = 0;
  double meanSquaredError = 0;
  double dataQualityFactor = 0;
  double dop = 0;
  double stddevNoise = 0;
  double carrierHz = 0;
  double bandwidth = 0;
  unsigned pcm = 0;
};

} // namespace UmodemLib
} // namespace Brinewright
