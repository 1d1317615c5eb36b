// The micro-modem driver's framer: what the serial line carries, fed whole and in reads whose
// sizes the input chooses, must give the same sentences (unless a sentence outgrew the kept
// text and was dropped), none holding a line end and each starting a sentence.
#include "UmodemLib/SentenceFramer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Brinewright::UmodemLib;

namespace {

struct Framed {
  std::vector<std::string> sentences;
  bool dropped = false;
};

Framed Frame(const std::string &text, std::size_t read) {
  SentenceFramer framer;
  Framed framed;
  for (std::size_t at = 0; at < text.size(); at += read) {
    const SentenceFramer::Result result = framer.Feed(text.substr(at, read));
    framed.dropped = framed.dropped || result.droppedBytes != 0;
    for (const auto &sentence : result.sentences)
      framed.sentences.push_back(sentence->GetFullText());
  }
  return framed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::size_t read = data[0] % 16 + 1;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  const Framed whole = Frame(text, text.size() + 1);
  const Framed pieces = Frame(text, read);
  for (const std::string &sentence : pieces.sentences)
    if (sentence.empty() || (sentence[0] != '$' && sentence[0] != '!') ||
        sentence.find_first_of("\r\n") != std::string::npos)
      __builtin_trap();
  if (!whole.dropped && !pieces.dropped && whole.sentences != pieces.sentences)
    __builtin_trap();
  return 0;
}
