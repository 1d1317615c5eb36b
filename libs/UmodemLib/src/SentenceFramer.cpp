/*
 * Cuts a stream of bytes into NMEA sentences and carries an unfinished tail from one Feed call to
 * the next.
 */
#include "UmodemLib/SentenceFramer.h"

namespace Brinewright {
namespace UmodemLib {

SentenceFramer::Result SentenceFramer::Feed(const std::string &bytes) {
  Result result;
  if (bytes.empty())
    return result;
  const std::string text = pendingText + bytes;
  pendingText.clear();
  auto it = text.cbegin();
  while (auto sentence = NMEASentence::FindSentence(it, text.cend())) {
    // A sentence that ends the buffer without CR or LF may still be growing, so it waits as
    // pending text.
    const bool unterminated = it == text.cend() && text.back() != '\r' && text.back() != '\n';
    if (unterminated) {
      const std::string &fullText = sentence->GetFullText();
      if (fullText.size() <= MaxPendingText)
        pendingText = fullText;
      else
        result.droppedBytes = fullText.size();
      break;
    }
    result.sentences.push_back(sentence);
  }
  return result;
}

} // namespace UmodemLib
} // namespace Brinewright
