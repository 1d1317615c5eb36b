#pragma once

#include "Tidings/transport/OutgoingQueue.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The file that keeps what a stop could not hand to the event manager until the next start
// has delivered it: the server's name, then each event whole (its marshalled form, so that
// its once-mark stays) with the time it was queued, in publish order, with a count and a
// checksum, written as a settings file is (beside the file, renamed over it once on disk),
// so that it is either whole or absent. A file of the last version (no name, no times) is
// read too: its events are taken as queued at the reading.
class EventSpool {
public:
  // A file that does not parse: torn, another server's, or not one of ours.
  class Torn : public std::runtime_error {
  public:
    explicit Torn(const std::string &text) : std::runtime_error(text) {}
  };

  // What a file holds.
  struct Contents {
    std::vector<QueuedEvent> events;
    // The oldest that did not fit the limit, counted.
    std::size_t dropped = 0;
    // Written by the last version: the kinds were never judged and the events carry no time.
    bool lastVersion = false;
  };

  // server is the name the program serves under, written into the file and checked on
  // reading; empty for a file of no server's (a test's, a tool's).
  explicit EventSpool(std::string path, std::string server = std::string());

  const std::string &Path() const { return path; }

  // Replaces the file with the events, or removes it when there are none; std::runtime_error
  // naming the file when a step fails.
  void Write(const std::vector<QueuedEvent> &events) const;
  // The file's events in order, at most limit of them (the newest); none when there is no
  // file. Every event read is marked as come from the spool. Torn when it does not parse.
  Contents Read(std::size_t limit) const;
  // Moves the file aside under a name of its own ("<file>.torn", else "<file>.torn.2" and on:
  // an earlier one is never replaced) and returns that name; empty when that fails too.
  std::string SetAside() const;
  void Remove() const;

  // Moves the last version's file at lastPath (named after the program) to path, when that
  // is free and lastPath holds a file of the last version; true when it did.
  static bool AdoptLastVersion(const std::string &lastPath, const std::string &path);

  // The spool of a server named name in the start directory: "<name>-unsent-events.spool",
  // the name's characters other than letters, digits, '.', '_' and '-' written as %XX, so
  // that two names never share a file and none leaves the directory.
  static std::string FileFor(const std::string &name);

  // Set once by a program's start-up: its transceiver keeps its spool in the start directory,
  // named after the name its servant serves under, else after fallbackName (a program that
  // only publishes). Nothing set: a tool or a test, which keeps nothing.
  static void SetProgramSpool(const std::string &fallbackName);
  // The program's spool name for the one transceiver that asks first (false for the rest).
  static bool ClaimProgramSpool(std::string &fallbackName);

private:
  std::string path;
  std::string server;
};

} // namespace Tidings
} // namespace Brinewright
