// Feeds arbitrary line bytes to the board link's frame decoder, in chunks whose size the
// input chooses, and parses every decoded frame as a level-1 message. Beyond crashes and
// sanitizer reports, a finding is: an exception other than the documented parse errors, a
// frame whose length field disagrees with its size, a frame that is not the wire form of the
// bytes since the last flag (every flag starts a new frame: a short or bad frame never takes
// the next one's), frames that differ with the way the stream is cut into reads, or a parsed
// message that does not serialize back to its frame.
#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/slave/PayloadProtocol.h"

#include "TarvoFramework/values/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::ByteStream;

namespace {

const uint32_t maxLength = 560;

template <class Record> void ReadRecord(const ByteArray &data) {
  try {
    PPSByteStream in(data);
    Record record;
    in >> record;
    in.VerifyExhausted("record");
  } catch (const ByteStream::StreamUnderflow &) {
  } catch (const ByteStream::CompleteWithBytesRemaining &) {
  }
}

void CheckFrame(const ByteArray &frame) {
  if (frame.size() < 2 || frame.size() > maxLength ||
      HDLCParser::LengthFromBlock(frame) != frame.size())
    std::abort();
  PayloadMessage message;
  try {
    message.FromArray(frame);
  } catch (const Brinewright::TarvoFramework::InvalidArgument &) {
    return;
  }
  ByteArray back;
  message.ToArray(back);
  if (back != frame || message.CalculateCRC() != message.GetCRC())
    std::abort();
  const ByteArray &data = message.GetData();
  ReadRecord<PayloadProtocol::_BWT_REQUEST_PIB_STATUS_>(data);
  ReadRecord<PayloadProtocol::_BWT_ID_PACKET_>(data);
  ReadRecord<PayloadProtocol::BWTAckCountWrapper>(data);
  ReadRecord<PayloadProtocol::BWTGenericNak>(data);
  ReadRecord<PayloadProtocol::_PYLD_POWER_NOTIFICATION_>(data);
  ReadRecord<PayloadProtocol::_SEND_FWD_ICD_MESSAGE_HEADER_>(data);
  (void)message.ToString();
}

// The frame stuffed again is exactly the stream from its last flag up to end.
void CheckWireForm(const ByteArray &frame, const uint8_t *stream, std::size_t end) {
  std::size_t flag = end;
  while (flag > 0 && stream[flag - 1] != HDLCParser::SOF)
    --flag;
  if (flag == 0)
    std::abort();
  ByteArray wire;
  StuffHDLCFrame(frame, wire);
  if (wire != ByteArray(stream + flag - 1, end - flag + 1))
    std::abort();
}

// Feeds the stream in reads of chunk bytes (0: one read) and checks each frame as it comes;
// returns the frames.
std::vector<ByteArray> Decode(const uint8_t *stream, std::size_t size, std::size_t chunk) {
  ByteArray frame;
  HDLCParser parser(frame, maxLength);
  std::vector<ByteArray> frames;
  const std::size_t step = chunk == 0 ? size : chunk;
  for (std::size_t start = 0; start < size; start += step) {
    const std::size_t end = start + step < size ? start + step : size;
    for (HDLCParser::Fed fed = parser.Feed(ByteArray(stream + start, end - start));;
         fed = parser.Feed(ByteArray())) {
      if (fed.complete) {
        CheckFrame(frame);
        CheckWireForm(frame, stream, end - parser.HeldBytes());
        frames.push_back(frame);
      } else if (!fed.tooLong) {
        // Without a frame or a cut run, the parser has looked at every byte.
        if (parser.HeldBytes() != 0)
          std::abort();
        break;
      }
    }
  }
  return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  // However the line cuts the stream into reads, the same frames come out.
  if (Decode(data + 1, size - 1, chunk) != Decode(data + 1, size - 1, 0))
    std::abort();
  // The raw input as a level-1 message too, without framing.
  try {
    PayloadMessage(ByteArray(data, size));
  } catch (const Brinewright::TarvoFramework::InvalidArgument &) {
  }
  return 0;
}
