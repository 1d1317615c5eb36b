// Feeds arbitrary modem output to the SBD reply tokenizer, whole and cut in two where the
// input chooses, and parses every line as each reply record would. Beyond crashes and
// sanitizer reports, a finding is: the cut stream giving other tokens than the whole one,
// a binary token longer than the largest message, or an exception other than the
// records' std::invalid_argument.
#include "DialhostLib/SBDModem.h"
#include "DialhostLib/SBDReplyTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using Brinewright::DialhostLib::SBDModem;
using Brinewright::DialhostLib::SBDReplyTokenizer;

namespace {

struct Seen {
  bool binary;
  std::string text;
  char terminator;
  bool operator==(const Seen &other) const {
    return binary == other.binary && text == other.text && terminator == other.terminator;
  }
};

std::vector<Seen> Tokens(const std::vector<std::string> &pieces) {
  SBDReplyTokenizer tokenizer;
  std::vector<SBDReplyTokenizer::Item> items;
  for (const std::string &piece : pieces)
    for (const auto &item : tokenizer.Feed(piece))
      items.push_back(item);
  for (const auto &item : tokenizer.Flush())
    items.push_back(item);
  std::vector<Seen> tokens;
  for (const auto &item : items)
    if (item.kind == SBDReplyTokenizer::Kind::Token)
      tokens.push_back({item.binary, item.text, item.terminator});
  return tokens;
}

template <class Record> void Parse(const std::string &text) {
  try {
    Record record(text);
    (void)record;
  } catch (const std::invalid_argument &) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);
  const std::vector<Seen> whole = Tokens({stream});
  if (!(Tokens({stream.substr(0, cut), stream.substr(cut)}) == whole))
    std::abort();
  for (const Seen &token : whole) {
    if (token.binary) {
      if (token.text.size() > SBDReplyTokenizer::MaxBinaryLength)
        std::abort();
      continue;
    }
    Parse<SBDModem::SessionStatusExtended>(token.text);
    Parse<SBDModem::DTERate>(token.text);
    Parse<SBDModem::IndicatorEventReport>(token.text);
    Parse<SBDModem::IndicatorEventReporting>(token.text);
    Parse<SBDModem::NetworkRegistration>(token.text);
  }
  return 0;
}
