#pragma once

#include "Tidings/transport/OutgoingQueue.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The file that keeps what a stop could not hand to the event manager until the next start
// publishes it: each event whole (its marshalled form, so that its once-mark stays), in
// publish order, with a count and a checksum, written as a settings file is (beside the
// file, renamed over it once on disk), so that it is either whole or absent.
class EventSpool {
public:
  // A file that does not parse: torn, or not one of ours.
  class Torn : public std::runtime_error {
  public:
    explicit Torn(const std::string &text) : std::runtime_error(text) {}
  };

  explicit EventSpool(std::string path);

  const std::string &Path() const { return path; }

  // Replaces the file with the events, or removes it when there are none; std::runtime_error
  // naming the file when a step fails.
  void Write(const std::vector<QueuedEvent> &events) const;
  // The file's events in order, at most limit of them (the newest: the rest are counted in
  // dropped); none when there is no file. Torn when it does not parse.
  std::vector<QueuedEvent> Read(std::size_t limit, std::size_t &dropped) const;
  // Renames the file aside (to its name and ".torn") and returns the new name; empty when
  // that fails too.
  std::string SetAside() const;
  void Remove() const;

  // The program's spool in its start directory: "<program>-unsent-events.spool", set once by
  // the program's start-up. Empty when none was set (a tool or a test, which keeps nothing).
  static void SetProgramSpool(const std::string &program);
  // The program's spool for the one transceiver that asks first; empty for the rest.
  static std::string ClaimProgramSpool();

private:
  std::string path;
};

} // namespace Tidings
} // namespace Brinewright
