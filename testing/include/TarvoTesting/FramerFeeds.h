#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Testing {

// One way a byte stream may arrive: the bytes of each read in turn.
struct FramerFeed {
  std::string name;
  std::vector<std::string> reads;
};

// The four ways a listener's framer must not tell apart, from whole messages as they travel:
// one byte per read; all messages in one read; a stream with no pause, cut into reads of
// streamRead bytes that ignore message bounds; and the garbage (line noise, a stray start of
// a message) before each message and after the last, each message in its own read.
inline std::vector<FramerFeed> FramerFeeds(const std::vector<std::string> &messages,
                                           const std::string &garbage, std::size_t streamRead = 7) {
  std::string whole;
  for (const std::string &message : messages)
    whole += message;
  FramerFeed bytes{"OneBytePerRead", {}};
  for (char c : whole)
    bytes.reads.push_back(std::string(1, c));
  FramerFeed stream{"StreamWithoutPause", {}};
  for (std::size_t at = 0; at < whole.size(); at += streamRead)
    stream.reads.push_back(whole.substr(at, streamRead));
  FramerFeed noisy{"GarbageBetween", {}};
  for (const std::string &message : messages)
    noisy.reads.push_back(garbage + message);
  noisy.reads.push_back(garbage);
  return {bytes, {"ManyMessagesPerRead", {whole}}, stream, noisy};
}

} // namespace Testing
} // namespace Brinewright
