#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

// Cuts what the CTD instrument sends into the blocks its dialogue reads, by their content and
// never by read boundaries. Outside an exchange each line goes out as it completes, so sample
// lines streamed without a pause are delivered one by one; during an exchange a block runs up
// to and including the prompt that ends the reply, so a reply stays whole with whatever came
// before it. What is left unfinished waits for more bytes, for the line to go quiet (Flush) or
// for the cap, at which it goes out as it is.
class CtdprobeReceiveFramer {
public:
  explicit CtdprobeReceiveFramer(std::size_t maxBytes);

  // Appends every block the bytes complete to out, in order.
  void Feed(const std::string &bytes, bool inExchange, std::vector<std::string> &out);
  // The line went quiet: whatever is held is a block of its own.
  void Flush(std::vector<std::string> &out);
  std::size_t Held() const { return held.size(); }

private:
  void Cut(const std::string &end, std::vector<std::string> &out);

  const std::size_t maxBytes;
  std::string held;
  std::size_t scanFrom = 0; // held before this has no end of the current kind
  bool exchangeScanned = false;
};

} // namespace Ctdprobe
} // namespace Brinewright
