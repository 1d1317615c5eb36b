// What the modem's serial line may carry: cut into sentences, each parsed, printed and given
// to every decoder; then rebuilt from its components, which must parse back to the same
// fields when no field holds a reserved character. The data of a received frame, and the
// input itself, are also taken as a packet protocol 1 frame from the remote unit: its header
// decoded, the frame filed and joined, the check word tried.
#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemProtocol1.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace Brinewright::UmodemLib;
using Brinewright::TarvoFramework::ByteArray;

namespace {

template <class D> void Decode(const NMEASentence &sentence) {
  const D lenient(sentence, false);
  lenient.ToString();
  try {
    const D strict(sentence, true);
    if (!lenient.valid)
      __builtin_trap();
  } catch (const std::invalid_argument &) {
    if (lenient.valid)
      __builtin_trap();
  }
}

void RoundTrip(const NMEASentence &received) {
  NMEASentence composed(NMEASentence::Parametric);
  composed.SetAddress(received.GetAddress());
  composed.SetFields(received.GetFields());
  const auto &fields = received.GetFields();
  const bool plain = std::none_of(fields.begin(), fields.end(), [](const std::string &f) {
    return std::any_of(f.begin(), f.end(), NMEASentence::ReservedChar);
  });
  if (!plain)
    return;
  const NMEASentence reparsed(composed.GetFullText());
  if (!reparsed.IsValid() || reparsed.GetFields() != fields)
    __builtin_trap();
}

void Protocol1Frame(const ByteArray &frame) {
  ByteArray data;
  unsigned id = 0, packet = 0, offset = 0;
  try {
    UmodemProtocol1::DecodeFrame(data, frame, id, packet, offset);
  } catch (const std::invalid_argument &) {
    if (frame.size() >= 2)
      __builtin_trap();
    return;
  }
  if (id > 127 || packet > 63 || offset > 7 || data.size() + 2 != frame.size())
    __builtin_trap();
  UmodemReceivedTransactionRecord record;
  record.AddFrameToRecord(packet, 1 + offset, data);
  record.AddFrameToRecord(packet, 1 + offset, data); // a repeat counts once
  if (record.receivedByteCount != data.size())
    __builtin_trap();
  ByteArray joined;
  record.AssembleMessageData(joined);
  UmodemProtocol1::ValidateChecksum(joined);
  UmodemProtocol1::ValidateChecksum(frame);
  // The first packet's frame of up to one frame's bytes encodes back to itself.
  if (packet == 1 && data.size() <= 254) {
    ByteArray encoded;
    UmodemProtocol1::EncodeMessage(encoded, data, id, 5, offset);
    if (!data.empty() && !(encoded == frame))
      __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string stream(reinterpret_cast<const char *>(data), size);
  auto it = stream.cbegin();
  while (auto sentence = NMEASentence::FindSentence(it, stream.cend())) {
    sentence->ToString();
    sentence->GetFieldAsHexString(0);
    Decode<DecodeCAACK>(*sentence);
    Decode<DecodeCACST>(*sentence);
    Decode<DecodeCACYC>(*sentence);
    Decode<DecodeCADBG>(*sentence);
    Decode<DecodeCADRQ>(*sentence);
    Decode<DecodeCAERR>(*sentence);
    Decode<DecodeCAMPR>(*sentence);
    Decode<DecodeCAMSG>(*sentence);
    Decode<DecodeCAMUA>(*sentence);
    Decode<DecodeCARXD>(*sentence);
    Decode<DecodeCARXP>(*sentence);
    Decode<DecodeCAXST>(*sentence);
    const DecodeCARXD received(*sentence, false);
    if (received.valid)
      Protocol1Frame(received.data);
    if (sentence->IsValid())
      RoundTrip(*sentence);
  }
  Protocol1Frame(ByteArray(data, data + size));
  return 0;
}
