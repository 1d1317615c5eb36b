// What the modem's serial line may carry: cut into sentences, each parsed, printed and given
// to every decoder; then rebuilt from its components, which must parse back to the same
// fields when no field holds a reserved character.
#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/UmodemDecoders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace Brinewright::UmodemLib;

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
    if (sentence->IsValid())
      RoundTrip(*sentence);
  }
  return 0;
}
