// The level-1 records of the board link: their bytes in wire order, read back.
#include "HostlinkLib/slave/PayloadProtocol.h"

#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/codec/ReportedFileNames.h"

#include "ByteTestSupport.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <string>

namespace Brinewright::Hostlink::PayloadProtocol {
namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using TarvoFramework::ByteArray;
using TestSupport::Array;
using TestSupport::Bytes;
using TestSupport::Vector;

template <class Record> Bytes Write(const Record &record) {
  PPSByteStream out;
  out << record;
  return Vector(out.AsBytes());
}

TEST(HostlinkPayloadProtocol, RecordBytes) {
  EXPECT_EQ(Write(BWTAckCountWrapper(16, 1, 1)), (Bytes{0x10, 0x00, 0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Write(BWTGenericAck(0x8022)), (Bytes{0x22, 0x80}));
  EXPECT_EQ(Write(BWTGenericAckWithFormat(1, 0x0302)), (Bytes{0x01, 0x00, 0x02, 0x03}));

  _ACK_PYLD_POWER_NOTIFICATION_RECORD_ power;
  power.mainTaskAddress = 0x0102;
  power.boardID = 0x01;
  power.powerOffDelay = 5;
  EXPECT_EQ(Write(power), (Bytes{0x02, 0x01, 0x01, 0x01, 0x05, 0x00}));

  _BWT_PIB_STATUS_ status;
  status.field0 = 1;
  EXPECT_EQ(Write(status), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  _SEND_FWD_ICD_MESSAGE_HEADER_ forward;
  forward.level2Form = 1;
  EXPECT_EQ(Write(forward), (Bytes{0x00, 0x01, 0x00}));

  EXPECT_EQ(Write(_BWT_REQUEST_ID_()).size(), 4u);
  EXPECT_EQ(Write(_PYLD_POWER_NOTIFICATION_()).size(), 3u);
  EXPECT_EQ(Write(_BWT_FLOAT_COMMAND_ACK_WRAPPER_()).size(), 4u);
}

TEST(HostlinkPayloadProtocol, IdPacket) {
  _BWT_ID_PACKET_ id;
  id.firstWord = 1;
  id.deviceType = 0x0203;
  id.boardAddress = 0x0500;
  id.SetSerialNumber("SN1");
  id.pollingRate = 0x01020304;
  id.flags = _BWT_ID_PACKET_::wantTelemetry | _BWT_ID_PACKET_::wantEchoedAcks;
  id.firmwareMajor = 2;
  id.firmwareMinor = 3;
  id.firmwareRevision = 0x0405;
  id.SetDescription("a description longer than twenty");
  const Bytes bytes = Write(id);
  ASSERT_EQ(bytes.size(), 42u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 13),
            (Bytes{1, 0, 3, 2, 0, 5, 'S', 'N', '1', ' ', ' ', ' ', 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 13, bytes.begin() + 22), (Bytes{4, 3, 2, 1, 0x09, 2, 3, 5, 4}));
  EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 41), "a description longe");
  EXPECT_EQ(bytes[41], 0);

  const ByteArray wire = Array(bytes);
  PPSByteStream in(wire);
  _BWT_ID_PACKET_ back;
  in >> back;
  in.VerifyExhausted("BWT_ID_PACKET");
  EXPECT_EQ(Write(back), bytes);
}

TEST(HostlinkPayloadProtocol, StatusRequestCarriesTimeAndPosition) {
  // 12:34:56 on 2024-12-31, 47 33.3 N, 122 20.0 W, fix.
  const int32_t latitude = 28533000;
  const int32_t longitude = -73400000;
  Bytes bytes = {56, 34, 12, 31, 12, 24};
  for (int32_t v : {latitude, longitude})
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  bytes.push_back('Y');
  const ByteArray wire = Array(bytes);
  PPSByteStream in(wire);
  _BWT_REQUEST_PIB_STATUS_ request;
  in >> request;
  in.VerifyExhausted("BWT_REQUEST_PIB_STATUS");
  EXPECT_EQ(request.time.second, 56);
  EXPECT_EQ(request.time.hour, 12);
  EXPECT_EQ(request.time.year, 24);
  EXPECT_EQ(request.latitude, latitude);
  EXPECT_EQ(request.longitude, longitude);
  EXPECT_TRUE(request.HasFix());
  EXPECT_EQ(Write(request), bytes);
}

TEST(HostlinkPayloadProtocol, NakTakesAllRemainingBytes) {
  const ByteArray wire = Array({0x24, 0x00, 0x05, 0xAA, 0xBB});
  PPSByteStream in(wire);
  BWTGenericNak nak;
  in >> nak;
  EXPECT_EQ(nak.ack.messageType, 0x24);
  EXPECT_EQ(nak.reason, 5);
  EXPECT_EQ(Vector(nak.trailing), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(Write(nak), Vector(wire));
}

TEST(HostlinkPayloadProtocol, LevelOneAndLevelTwoFieldOrders) {
  // 13:30:05 on 2024-12-31 in the level-1 TIMESTAMP (s, m, h, day, month, year) and the
  // level-2 date-time (h, m, s, month, day, year).
  TIMESTAMP stamp;
  stamp.second = 5;
  stamp.minute = 30;
  stamp.hour = 13;
  stamp.day = 31;
  stamp.month = 12;
  stamp.year = 24;
  FCCMessage::_DATE_TIME_ dateTime;
  FCCMessage::Convert(
      ptime(date(2024, 12, 31), hours(13) + minutes(30) + boost::posix_time::seconds(5)), dateTime);
  PPSByteStream levelOne;
  levelOne << stamp;
  PPSByteStream levelTwo;
  levelTwo << dateTime;
  const Bytes one(levelOne.AsBytes().begin(), levelOne.AsBytes().end());
  const Bytes two(levelTwo.AsBytes().begin(), levelTwo.AsBytes().end());
  EXPECT_EQ(one, (Bytes{5, 30, 13, 31, 12, 24}));
  EXPECT_EQ(two, (Bytes{13, 30, 5, 12, 31, 24}));
}

} // namespace
} // namespace Brinewright::Hostlink::PayloadProtocol
