#pragma once

#include "UmodemLib/NMEASentence.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

// Cuts what the modem sends into sentences by their content, never by where the reads end: a
// sentence starts at "$" or "!" and ends at a line end; one that a read leaves unfinished
// waits for the next read. Pure: bytes in, sentences out, no I/O and no logging.
class SentenceFramer {
public:
  // The longest unterminated text kept while waiting for the rest of a sentence.
  static constexpr std::size_t MaxPendingText = 4096;

  struct Result {
    std::vector<boost::shared_ptr<NMEASentence>> sentences;
    // The length of an unfinished sentence dropped for being longer than MaxPendingText.
    std::size_t droppedBytes = 0;
  };

  // The sentences that the kept text and these bytes complete.
  Result Feed(const std::string &bytes);
  // Forgets the kept text (the port was closed, or the line cut the sentence short).
  void Reset() { pendingText.clear(); }

private:
  std::string pendingText; // the start of a sentence whose end has not arrived yet
};

} // namespace UmodemLib
} // namespace Brinewright
