#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <cstddef>
#include <string>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// What a queue that input fills drops to keep its bound, told once per episode: an episode
// starts with the first item dropped and ends when its owner finds the queue empty again (or
// gives it up), so a flood costs two log lines, the second with the exact count, whatever its
// length. Not thread-safe: kept under the lock of the queue it counts.
class DropEpisode {
public:
  // what: the queue, as the start of a sentence ("MessageForwarder's pending queue"); items:
  // what it holds, plural ("messages").
  DropEpisode(std::string what, std::size_t bound, std::string items)
      : what(std::move(what)), bound(bound), items(std::move(items)) {}

  std::size_t Bound() const { return bound; }
  // Whether a queue of this size must drop its oldest before it takes one more.
  bool Full(std::size_t size) const { return size >= bound; }

  // One item dropped; the first of an episode says so.
  void Dropped(Logger &logger) {
    if (episodeDrops++ == 0)
      logger.Write(Logger::LT_ERROR, (what + " is full (" + std::to_string(bound) + " " + items +
                                      "): dropping its oldest " + items)
                                         .c_str());
  }

  // The queue is empty again: an episode under way ends with its count. The count, 0 when
  // nothing was dropped.
  std::size_t End(Logger &logger) {
    const std::size_t dropped = episodeDrops;
    episodeDrops = 0;
    if (dropped > 0)
      logger.Write(Logger::LT_ERROR,
                   (what + " dropped " + std::to_string(dropped) + " " + items).c_str());
    return dropped;
  }

  // The drops of the episode under way.
  std::size_t Count() const { return episodeDrops; }

private:
  const std::string what;
  const std::size_t bound;
  const std::string items;
  std::size_t episodeDrops = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
