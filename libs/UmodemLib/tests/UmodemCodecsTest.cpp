#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemEncoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::UmodemLib;

namespace {

const std::string LexicalFailure =
    "bad lexical cast: source type value could not be interpreted as target";

// A received sentence of the payload, as the receive path would find it.
NMEASentence Received(const std::string &payload) {
  NMEASentence composed(NMEASentence::Parametric);
  composed.SetPayloadText(payload);
  NMEASentence sentence(composed.GetFullText());
  EXPECT_TRUE(sentence.IsValid()) << payload;
  return sentence;
}

std::string Fields(int count, const std::string &value = "1") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += "," + value;
  return text;
}

} // namespace

TEST(UmodemEncodersTest, WriteTheirFields) {
  NMEASentence sentence(NMEASentence::Parametric);
  sentence.SetAddress("XXXXX");
  sentence.SetFieldCount(9);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { EncodeCCCFG("SRC", "3", sentence); }, "CCCFG,SRC,3"},
      {[&] { EncodeCCCLK(2026, 12, 17, 20, 5, 9, sentence); }, "CCCLK,2026,12,17,20,5,9"},
      {[&] { EncodeCCCYC(0, 1, 2, 5, true, 3, sentence); }, "CCCYC,0,1,2,5,1,3"},
      {[&] { EncodeCCMPC(1, 2, sentence); }, "CCMPC,1,2"},
      {[&] { EncodeCCMSC(1, 2, -1, sentence); }, "CCMSC,1,2,-1"},
      {[&] { EncodeCCMUC(1, 2, 0x1a5, sentence); }, "CCMUC,1,2,01a5"},
      {[&] { EncodeCCMUC(1, 2, 0x1FFF, sentence); }, "CCMUC,1,2,1fff"},
      {[&] { EncodeCCRSP(Umodem::SWEEP_DOWN, sentence); }, "CCRSP,0,2,0"},
      {[&] { EncodeCCTXA(1, 2, false, "hi", sentence); }, "CCTXA,1,2,0,hi"},
      {[&] { EncodeCCTXD(1, 2, true, TarvoFramework::ByteArray("\x0D\xA1", 2), sentence); },
       "CCTXD,1,2,1,0DA1"},
      {[&] { EncodeCCTXX(1, 2, false, TarvoFramework::ByteArray("hello", 5), sentence); },
       "CCTXA,1,2,0,hello"},
      {[&] { EncodeCCTXX(1, 2, false, TarvoFramework::ByteArray("a\rb", 3), sentence); },
       "CCTXD,1,2,0,610D62"},
      {[&] { EncodeCCTXX(1, 2, false, TarvoFramework::ByteArray("a,b", 3), sentence); },
       "CCTXD,1,2,0,612C62"},
  };
  for (const auto &c : cases) {
    c.first();
    EXPECT_EQ(c.second, sentence.GetPayloadText());
    EXPECT_TRUE(NMEASentence(sentence.GetFullText()).IsValid()) << c.second;
  }
}

TEST(UmodemEncodersTest, CCMUCRefusesMoreThanThirteenBits) {
  for (unsigned data : {0x2000u, 0xE000u, 0x10000u}) {
    NMEASentence sentence(NMEASentence::Parametric);
    EncodeCCMPC(1, 2, sentence);
    try {
      EncodeCCMUC(1, 2, data, sentence);
      FAIL() << data;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ("EncodeCCMUC: data parameter ranges from 0-0x1FFF", e.what());
    }
    EXPECT_EQ("CCMPC,1,2", sentence.GetPayloadText());
  }
}

// An NVRAM name or value from a remote command must not add fields or a second sentence.
TEST(UmodemEncodersTest, CCCFGRefusesReservedCharacters) {
  for (const std::string bad : {"A,B", "A*", "$", "!", "^2C", "A\r", "A\n", "A~", "\\"}) {
    NMEASentence sentence(NMEASentence::Parametric);
    EncodeCCMPC(1, 2, sentence);
    EXPECT_THROW(EncodeCCCFG(bad, "1", sentence), std::invalid_argument) << bad;
    EXPECT_THROW(EncodeCCCFG("SRC", bad, sentence), std::invalid_argument) << bad;
    EXPECT_EQ("CCMPC,1,2", sentence.GetPayloadText());
  }
  try {
    CheckFieldText("1,2", "Umodem::GetNVMRAMParameter", "name");
    FAIL();
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("Umodem::GetNVMRAMParameter: name '1,2' holds a reserved sentence character",
                 e.what());
  }
}

TEST(UmodemDecodersTest, GoodAndBadFields) {
  using Make = std::function<std::unique_ptr<DecodeCommon>(const NMEASentence &, bool)>;
  auto make = [](auto *tag) -> Make {
    using D = std::remove_pointer_t<decltype(tag)>;
    return [](const NMEASentence &s, bool t) { return std::make_unique<D>(s, t); };
  };
  struct Case {
    const char *payload;
    Make decode;
    std::string error; // empty: valid
  } cases[] = {
      {"CAACK,1,2,3,1", make((DecodeCAACK *)nullptr), ""},
      {"CAACK,1,2,3", make((DecodeCAACK *)nullptr),
       "DecodeCAACK: failed to convert sentence field 3 '' to ack flag "
       "(DecodeCAACK: not enough fields to get index3)"},
      {"CAACK,1,2,3,2", make((DecodeCAACK *)nullptr),
       "DecodeCAACK: failed to convert sentence field 3 '2' to ack flag "
       "(DecodeCAACK: boolean value 2 is out of expected range 0..1\n)"},
      {"CAACK,x,2,3,1", make((DecodeCAACK *)nullptr),
       "DecodeCAACK: failed to convert sentence field 0 'x' to source unit ID (" + LexicalFailure +
           ")"},
      {"CACYC,0,1,2,5,1", make((DecodeCACYC *)nullptr),
       "DecodeCACYC: failed to convert sentence field 5 '' to number of frames "
       "(DecodeCACYC: not enough fields to get index5)"},
      {"CADRQ,12:00:01,1,2,1,64,1", make((DecodeCADRQ *)nullptr), ""},
      {"CARXD,1,2,0,1,4142", make((DecodeCARXD *)nullptr), ""},
      {"CARXD,1,2,0,1,414", make((DecodeCARXD *)nullptr),
       "DecodeCARXD: failed to convert sentence field 4 '414' to data field "
       "(Failed to convert hex string)"},
      {"CARXD,2,1,1,-5,4142", make((DecodeCARXD *)nullptr),
       "DecodeCARXD: failed to convert sentence field 3 '-5' to frame number "
       "(negative value for an unsigned field)"},
      {"CARXD,-2,1,1,1,4142", make((DecodeCARXD *)nullptr),
       "DecodeCARXD: failed to convert sentence field 0 '-2' to source unit ID "
       "(negative value for an unsigned field)"},
      {"CARXD,2,1,-1,1,4142", make((DecodeCARXD *)nullptr),
       "DecodeCARXD: failed to convert sentence field 2 '-1' to ack flag "
       "(negative value for an unsigned field)"},
      {"CACYC,0,1,2,5,1,4294967296", make((DecodeCACYC *)nullptr),
       "DecodeCACYC: failed to convert sentence field 5 '4294967296' to number of frames (" +
           LexicalFailure + ")"},
      {"CADRQ,12:00:01,1,2,1,-64,1", make((DecodeCADRQ *)nullptr),
       "DecodeCADRQ: failed to convert sentence field 4 '-64' to max bytes "
       "(negative value for an unsigned field)"},
      {"CAMUA,1,2,-1A5", make((DecodeCAMUA *)nullptr),
       "DecodeCAMUA: failed to convert sentence field 2 '-1A5' to data field "
       "(Failed to convert hex number)"},
      {"CAMUA,1,2, 1A5", make((DecodeCAMUA *)nullptr),
       "DecodeCAMUA: failed to convert sentence field 2 ' 1A5' to data field "
       "(Failed to convert hex number)"},
      {"CAMPR,1,2,nan", make((DecodeCAMPR *)nullptr),
       "DecodeCAMPR: failed to convert sentence field 2 'nan' to travelTime "
       "(not a finite number)"},
      {"CAMUA,1,2,1A5", make((DecodeCAMUA *)nullptr), ""},
      {"CAMUA,1,2,1G", make((DecodeCAMUA *)nullptr),
       "DecodeCAMUA: failed to convert sentence field 2 '1G' to data field "
       "(Failed to convert hex number)"},
      {"CAMPR,1,2,0.5", make((DecodeCAMPR *)nullptr), ""},
      {"CAMPR,1,2,fast", make((DecodeCAMPR *)nullptr),
       "DecodeCAMPR: failed to convert sentence field 2 'fast' to travelTime (" + LexicalFailure +
           ")"},
      {"CAERR,12:00:01,CCL,4,late", make((DecodeCAERR *)nullptr), ""},
      {"CAMSG,a,b,7", make((DecodeCAMSG *)nullptr), ""},
      {"CAMSG,a", make((DecodeCAMSG *)nullptr),
       "DecodeCAMSG: failed to convert sentence field 1 '' to messageNumber "
       "(DecodeCAMSG: not enough fields to get index1)"},
      {"CARXP,1", make((DecodeCARXP *)nullptr), ""},
      {"CADBG,hello", make((DecodeCADBG *)nullptr), ""},
      {"CADBG", make((DecodeCADBG *)nullptr),
       "DecodeCADBG: failed to convert sentence field 0 '' to information "
       "(DecodeCADBG: not enough fields to get index0)"},
      {"CAXST,d,t,0,0,1.5,4000,25000,1,1,2,0,1,1,-1,32", make((DecodeCAXST *)nullptr), ""},
      {"CAXST,d,t,0,0,1.5,4000,25000,1,1,2,0,1,1,-1", make((DecodeCAXST *)nullptr),
       "DecodeCAXST: failed to convert sentence field 14 '' to # of bytes sent "
       "(DecodeCAXST: not enough fields to get index14)"},
  };
  for (const Case &c : cases) {
    const NMEASentence sentence = Received(c.payload);
    const auto lenient = c.decode(sentence, false);
    EXPECT_EQ(c.error.empty(), lenient->valid) << c.payload;
    EXPECT_EQ(c.error.empty(), static_cast<bool>(*lenient)) << c.payload;
    EXPECT_EQ(c.error, lenient->errorMessage) << c.payload;
    if (c.error.empty()) {
      EXPECT_NO_THROW(c.decode(sentence, true)) << c.payload;
      continue;
    }
    try {
      c.decode(sentence, true);
      ADD_FAILURE() << "no exception for " << c.payload;
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(c.error, e.what()) << c.payload;
    }
  }
}

TEST(UmodemDecodersTest, KeepTheFirstFailureAndGoOn) {
  const DecodeCACYC cyc(Received("CACYC,x,1,y,5,1,3"), false);
  EXPECT_FALSE(cyc.valid);
  EXPECT_NE(std::string::npos, cyc.errorMessage.find("field 0 'x' to command ID"));
  EXPECT_EQ(1u, cyc.srcID);
  EXPECT_EQ(0u, cyc.destID);
  EXPECT_EQ(3u, cyc.numFrames);

  const DecodeCACYC few(Received("CACYC,1"), false);
  EXPECT_NE(std::string::npos, few.errorMessage.find("not enough fields to get index1)"));
  EXPECT_EQ(1u, few.cmdID);
  EXPECT_EQ(0u, few.numFrames);
}

TEST(UmodemDecodersTest, Values) {
  const DecodeCAMSG msg(Received("CAMSG,a,b,7"), true);
  EXPECT_EQ("a,b", msg.message);
  EXPECT_EQ(7u, msg.messageNumber);
  EXPECT_EQ("(DecodeCAMSG) message='a,b' messageNumber=7", msg.ToString());
  const DecodeCAMSG single(Received("CAMSG,a"), false);
  EXPECT_EQ("a", single.message);

  const DecodeCAMUA mua(Received("CAMUA,1,2,1A5"), true);
  EXPECT_EQ(421u, mua.data);
  EXPECT_EQ("(DecodeCAMUA) srcID=1 destID=2 data=0x01A5", mua.ToString());

  const DecodeCARXD odd(Received("CARXD,1,2,0,1,414"), false);
  EXPECT_TRUE(odd.data.empty());
  const DecodeCARXD rxd(Received("CARXD,1,2,0,3,41a2"), true);
  EXPECT_EQ(TarvoFramework::ByteArray("\x41\xA2", 2), rxd.data);
  EXPECT_EQ("(DecodeCARXD) srcID=1 destID=2 ackFlag=0 frameNumber=3 2 bytes", rxd.ToString());

  const DecodeCAACK ack(Received("CAACK,1,2,3,1"), true);
  EXPECT_EQ("(DecodeCAACK) srcID=1 destID=2 frameNumber=3 ackFlag=1", ack.ToString());
  EXPECT_EQ("(DecodeCARXP) packetType=1 (PSK)", DecodeCARXP(Received("CARXP,1"), true).ToString());
  EXPECT_EQ("(DecodeCARXP) packetType=4 (?)", DecodeCARXP(Received("CARXP,4"), true).ToString());
  EXPECT_EQ("(DecodeCAMPR) srcID=1 destID=2 travelTime=0.25",
            DecodeCAMPR(Received("CAMPR,1,2,0.25"), true).ToString());
  EXPECT_EQ("(DecodeCAERR) timestamp=t module=CCL errorNumber=4 message='late'",
            DecodeCAERR(Received("CAERR,t,CCL,4,late"), true).ToString());

  EXPECT_EQ("3.14", RxTime(3.14159));
  EXPECT_EQ("12.50", RxTime(12.5));
  unsigned u = 7;
  EXPECT_FALSE(ConvertHexStr("1x", u));
  EXPECT_EQ(0u, u);
  int i = 0;
  EXPECT_TRUE(ConvertHexStr("ff", i));
  EXPECT_EQ(255, i);
  TarvoFramework::ByteArray bytes;
  EXPECT_TRUE(InterpretHexString("", bytes));
  EXPECT_TRUE(bytes.empty());
}

// The whole text of each sentence, as the logs have always shown it.
TEST(UmodemDecodersTest, EveryTextWhole) {
  // The old layout with a half in some of its numbers with decimals.
  const std::set<int> halves{4, 5, 7, 8, 10, 11, 19, 20, 23, 25, 26, 28};
  std::string cst = "CACST,2,toa";
  for (int i = 2; i < 29; ++i)
    cst += "," + std::to_string(i) + (halves.count(i) ? ".5" : "");
  std::string cst6 = "CACST,6,20261217,toa6,0";
  for (int i = 4; i < 31; ++i)
    cst6 += "," + std::to_string(i);
  cst6 += ",99";
  const struct {
    std::string payload;
    std::function<std::string(const NMEASentence &)> text;
    std::string expected;
  } cases[] = {
      {"CAACK,1,2,3,0", [](auto &s) { return DecodeCAACK(s, true).ToString(); },
       "(DecodeCAACK) srcID=1 destID=2 frameNumber=3 ackFlag=0"},
      {"CACYC,0,1,2,5,1,3", [](auto &s) { return DecodeCACYC(s, true).ToString(); },
       "(DecodeCACYC) cmdID=0 srcID=1 destID=2 rateID=5 ackFlag=1 numFrames=3"},
      {"CADRQ,12:00:01,1,2,1,64,4", [](auto &s) { return DecodeCADRQ(s, true).ToString(); },
       "(DecodeCADRQ) timestamp=12:00:01 srcID=1 destID=2 ackFlag=1 maxBytes=64 frameNumber=4"},
      {"CARXD,1,2,1,3,", [](auto &s) { return DecodeCARXD(s, true).ToString(); },
       "(DecodeCARXD) srcID=1 destID=2 ackFlag=1 frameNumber=3 0 bytes"},
      {"CAMUA,1,2,1FFF", [](auto &s) { return DecodeCAMUA(s, true).ToString(); },
       "(DecodeCAMUA) srcID=1 destID=2 data=0x1FFF"},
      {"CAMUA,1,2,0", [](auto &s) { return DecodeCAMUA(s, true).ToString(); },
       "(DecodeCAMUA) srcID=1 destID=2 data=0x0000"},
      {"CAMPR,1,2,1234567.25", [](auto &s) { return DecodeCAMPR(s, true).ToString(); },
       "(DecodeCAMPR) srcID=1 destID=2 travelTime=1.23457e+06"},
      {"CAERR,t,CCL,4,", [](auto &s) { return DecodeCAERR(s, true).ToString(); },
       "(DecodeCAERR) timestamp=t module=CCL errorNumber=4 message=''"},
      {"CAMSG,a,,b c,12", [](auto &s) { return DecodeCAMSG(s, true).ToString(); },
       "(DecodeCAMSG) message='a,,b c' messageNumber=12"},
      {"CAMSG,a", [](auto &s) { return DecodeCAMSG(s, false).ToString(); },
       "(DecodeCAMSG) message='a' messageNumber=0"},
      {"CARXP,0", [](auto &s) { return DecodeCARXP(s, true).ToString(); },
       "(DecodeCARXP) packetType=0 (FSK)"},
      {"CADBG,to be, or not", [](auto &s) { return DecodeCADBG(s, true).ToString(); },
       "(DecodeCADBG) info='to be'"},
      {"CAXST,d,t,1,0,0.125,4000,25000,2,3,4,1,5,6,4,77",
       [](auto &s) { return DecodeCAXST(s, true).ToString(); },
       "(DecodeCAXST) date=d time=t timingMode=1 mode=0 (Transmit successful) probeLength=0.125 "
       "bandwidth=4000 carrierHz=25000 packetRate=2 srcID=3 destID=4 acksExpected=1 "
       "numFramesExpected=5 packetType=4 (PSK Mini) numBytesSent=77"},
      {cst, [](auto &s) { return DecodeCACST(s, true).ToString(); },
       "(DecodeCACST) versionNumber=0 mode=2 (packet timeout) toa=toa toaMode=2 mfdPeak=3 "
       "mfdPower=4.5 mfdRatio=5.5 soundPressure=6 analogGain=7.5 shiftPrevious=8.5 "
       "shiftCurrent=9 mfdShift=10.5 p2bShift=11.5 packetRate=12 srcID=13 destID=14 "
       "pskErrorCode=15 (?) packetType=16 (?) numFramesExpected=17 numFramesBadCRC=18 rss=19.5 "
       "snrIn=20.5 snrOut=21 numSymbols=22 meanSquaredError=23.5 dataQualityFactor=24 dop=25.5 "
       "stddevNoise=26.5 carrierHz=27 bandwidth=28.5"},
      {cst6, [](auto &s) { return DecodeCACST(s, true).ToString(); },
       "(DecodeCACST) versionNumber=6 date=20261217 mode=0 (good) toa=toa6 toaMode=4 mfdPeak=5 "
       "mfdPower=6 mfdRatio=7 soundPressure=8 analogGain=9 shiftPrevious=10 shiftCurrent=11 "
       "mfdShift=12 p2bShift=13 packetRate=14 srcID=15 destID=16 pskErrorCode=17 (?) "
       "packetType=18 (?) numFramesExpected=19 numFramesBadCRC=20 rss=21 snrIn=22 snrOut=23 "
       "numSymbols=24 meanSquaredError=25 dataQualityFactor=26 dop=27 stddevNoise=28 "
       "carrierHz=29 bandwidth=30 pcm=99"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, c.text(Received(c.payload))) << c.payload;
}

TEST(UmodemDecodersTest, CAXSTTexts) {
  const DecodeCAXST xst(Received("CAXST,d,t,0,3,1.5,4000,25000,1,1,2,0,1,1,-1,32"), true);
  EXPECT_EQ(15u, xst.fields.size());
  EXPECT_EQ("TX inhibited", xst.modeName);
  EXPECT_EQ("Unknown", xst.packetTypeName);
  EXPECT_EQ("(DecodeCAXST) date=d time=t timingMode=0 mode=3 (TX inhibited) probeLength=1.5 "
            "bandwidth=4000 carrierHz=25000 packetRate=1 srcID=1 destID=2 acksExpected=0 "
            "numFramesExpected=1 packetType=-1 (Unknown) numBytesSent=32",
            xst.ToString());
  EXPECT_EQ("FSK Mini",
            DecodeCAXST(Received("CAXST,d,t,0,9,0,0,0,0,0,0,0,0,0,2,0"), true).packetTypeName);
  EXPECT_EQ("?", DecodeCAXST(Received("CAXST,d,t,0,9,0,0,0,0,0,0,0,0,0,2,0"), true).modeName);
}

TEST(UmodemDecodersTest, CACSTLayouts) {
  // Old layout, 29 fields: mode in field 0, bandwidth in field 28.
  std::string old = "CACST,2,toa";
  for (int i = 2; i < 28; ++i)
    old += "," + std::to_string(i);
  old += ",4000";
  const DecodeCACST oldLayout(Received(old), true);
  EXPECT_EQ(29u, oldLayout.fields.size());
  EXPECT_EQ(0u, oldLayout.versionNumber);
  EXPECT_EQ(2u, oldLayout.mode);
  EXPECT_EQ("packet timeout", oldLayout.modeName);
  EXPECT_EQ("toa", oldLayout.toa);
  EXPECT_EQ(2u, oldLayout.toaMode);
  EXPECT_EQ(15u, oldLayout.pskErrorCode);
  EXPECT_EQ("?", oldLayout.pskErrorName);
  EXPECT_EQ(4000, oldLayout.bandwidth);
  EXPECT_EQ(0u, oldLayout.pcm);

  // Version 6, 32 fields: date in 1, toa in 2, mode in 3, pcm in 31.
  std::string v6 = "CACST,6,20261217,toa6,1";
  for (int i = 4; i < 31; ++i)
    v6 += "," + std::to_string(i == 18 ? -1 : i == 17 ? 3 : i);
  v6 += ",99";
  const DecodeCACST v6Layout(Received(v6), true);
  EXPECT_EQ(6u, v6Layout.versionNumber);
  EXPECT_EQ("20261217", v6Layout.date);
  EXPECT_EQ("toa6", v6Layout.toa);
  EXPECT_EQ(1u, v6Layout.mode);
  EXPECT_EQ("bad CRC", v6Layout.modeName);
  EXPECT_EQ(4u, v6Layout.toaMode);
  EXPECT_EQ(3u, v6Layout.pskErrorCode);
  EXPECT_EQ("bad CRC: any frame", v6Layout.pskErrorName);
  EXPECT_EQ(-1, v6Layout.packetType);
  EXPECT_EQ("unknown", v6Layout.packetTypeName);
  EXPECT_EQ(30, v6Layout.bandwidth);
  EXPECT_EQ(99u, v6Layout.pcm);
  const std::string text = v6Layout.ToString();
  EXPECT_EQ(0u, text.find("(DecodeCACST) versionNumber=6 date=20261217 mode=1 (bad CRC) toa=toa6 "
                          "toaMode=4 mfdPeak=5"))
      << text;
  EXPECT_NE(std::string::npos, text.find(" pskErrorCode=3 (bad CRC: any frame) packetType=-1 "
                                         "(unknown) numFramesExpected=19"))
      << text;
  EXPECT_EQ(text.size() - 7, text.find(" pcm=99")) << text;

  // Thirty fields with version 5: the old layout, field 0 read as version and as mode.
  const DecodeCACST v5(Received("CACST,5" + Fields(29)), true);
  EXPECT_EQ(5u, v5.versionNumber);
  EXPECT_EQ(5u, v5.mode);
  EXPECT_EQ("?", v5.modeName);
  EXPECT_EQ(std::string::npos, v5.ToString().find(" date=")) << v5.ToString();

  // A version-6 sentence without its PCM field.
  const DecodeCACST shortV6(Received("CACST,6,d,toa" + Fields(28)), false);
  EXPECT_EQ("DecodeCACST: failed to convert sentence field 31 '' to PCM "
            "(DecodeCACST: not enough fields to get index31)",
            shortV6.errorMessage);
}
