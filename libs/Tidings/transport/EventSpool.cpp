/*
 * Saves queued events to a text file and reads them back. Write produces a header, a server line,
 * one line with time and hex-coded event for each entry, and an end line with count and CRC-32.
 * Read checks that layout as a whole before it turns a line into an event, and throws Torn when
 * the file fails. A missing file stands for no events, so writing an empty list removes it. Other
 * functions move or name such files, and a process-wide setting lets one caller claim the
 * program's spool; its mutex does not cover the files themselves.
 */
#include "Tidings/transport/EventSpool.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <omniORB4/codeSets.h>

#include <boost/crc.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace Brinewright {
namespace Tidings {

namespace {

const char *const header = "Tarvo unsent events 2";
// The last version's: no server line, no times.
const char *const lastHeader = "Tarvo unsent events 1";

std::mutex programMutex;
bool programSpool = false;
std::string programFallback;
bool programSpoolClaimed = false;

// An encapsulation, since it carries its byte order (another board reads it too), with code
// sets of its own: the file reads the same whatever the ORB is set to, and needs no ORB.
class SpoolStream : public cdrEncapsulationStream {
public:
  SpoolStream() { SetCodeSets(); }
  SpoolStream(const CORBA::Octet *bytes, CORBA::ULong size)
      : cdrEncapsulationStream(bytes, size, 1) {
    SetCodeSets();
  }

private:
  // Narrow text is UTF-8 and wide text UTF-16, both in memory and in the stream. The writing and
  // the reading constructor share this, because a file is only readable with the code sets it was
  // written with.
  void SetCodeSets() {
    const GIOP::Version version = {1, 2};
    pd_ncs_c = omni::omniCodeSet::getNCS_C(omni::omniCodeSet::ID_UTF_8);
    pd_tcs_c = omni::omniCodeSet::getTCS_C(omni::omniCodeSet::ID_UTF_8, version);
    pd_ncs_w = omni::omniCodeSet::getNCS_W(omni::omniCodeSet::ID_UTF_16);
    pd_tcs_w = omni::omniCodeSet::getTCS_W(omni::omniCodeSet::ID_UTF_16, version);
  }
};

std::string Marshalled(const CosNotification::StructuredEvent &event) {
  SpoolStream stream;
  event >>= stream;
  TarvoFramework::ByteArray bytes(static_cast<const unsigned char *>(stream.bufPtr()),
                                  stream.bufSize());
  return bytes.ToHexString();
}

// Throws on an empty event; one that is cut short makes the extraction raise a CORBA exception.
// Read turns both into Torn.
std::shared_ptr<const CosNotification::StructuredEvent> Unmarshalled(const std::string &hex) {
  TarvoFramework::ByteArray bytes;
  bytes.FromHexString(hex);
  if (bytes.empty())
    throw std::invalid_argument("an empty event");
  SpoolStream stream(bytes.data(), static_cast<CORBA::ULong>(bytes.size()));
  auto event = std::make_shared<CosNotification::StructuredEvent>();
  *event <<= stream;
  return event;
}

std::string Checksum(const boost::crc_32_type &crc) {
  return TarvoFramework::LowerHexText(crc.checksum(), 8);
}

long long Microseconds(OutgoingEvent::WallClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// "<queued, in microseconds since the epoch> <event>" of a file of this version.
QueuedEvent Parsed(const std::string &line, bool lastVersion) {
  // The last version kept no time: its events are taken as kept now.
  if (lastVersion)
    return MakeQueuedEvent(Unmarshalled(line), OutgoingEvent::WallClock::now(), true, true);
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space == 0)
    throw std::invalid_argument("no time");
  long long microseconds = 0;
  std::size_t used = 0;
  try {
    microseconds = std::stoll(line.substr(0, space), &used);
  } catch (const std::exception &) {
    used = 0;
  }
  // The number must fill the text before the space exactly: for "12x 00" the conversion stops
  // after 2 characters while the space is at 3. A failed conversion leaves 0, which never matches,
  // since the space is at 1 or later here.
  if (used != space)
    throw std::invalid_argument("a time that is no number");
  const OutgoingEvent::WallClock::time_point queuedAt{std::chrono::microseconds(microseconds)};
  return MakeQueuedEvent(Unmarshalled(line.substr(space + 1)), queuedAt, true, true);
}

} // namespace

EventSpool::EventSpool(std::string path, std::string server)
    : path(std::move(path)), server(std::move(server)) {}

void EventSpool::Write(const std::vector<QueuedEvent> &events) const {
  if (events.empty()) {
    Remove();
    return;
  }
  std::string text = std::string(header) + "\n";
  boost::crc_32_type crc;
  // Each line enters the checksum together with its newline, just as Read feeds it. The header and
  // the end line stay outside it.
  const auto add = [&](const std::string &line) {
    crc.process_bytes(line.data(), line.size());
    text += line;
  };
  add("server " + server + "\n");
  for (const QueuedEvent &event : events)
    add(std::to_string(Microseconds(event->queuedAt)) + " " + Marshalled(*event->event) + "\n");
  text += "end " + std::to_string(events.size()) + " " + Checksum(crc) + "\n";
  TarvoFramework::ReplacementFile::Replace(path, text);
}

EventSpool::Contents EventSpool::Read(std::size_t limit) const {
  Contents contents;
  std::ifstream file(path);
  if (!file) {
    if (errno == ENOENT)
      return contents;
    throw Torn("cannot be read (" + std::string(std::strerror(errno)) + ")");
  }
  std::string line;
  if (!std::getline(file, line) || (line != header && line != lastHeader))
    throw Torn("has no header \"" + std::string(header) + "\"");
  contents.lastVersion = line == lastHeader;
  // Checked whole before any is unmarshalled: a torn or altered event never reaches the ORB.
  std::deque<std::string> lines;
  boost::crc_32_type crc;
  std::size_t count = 0;
  std::string owner;
  // A file of the last version has no server line, so the line after its header is already an
  // event.
  bool ownerRead = contents.lastVersion;
  for (;;) {
    if (!std::getline(file, line))
      throw Torn("ends after " + std::to_string(count) + " events without its end line");
    // No event line written by Write can be mistaken for the end, since it starts with its time;
    // in the last version it starts with hex digits, and "n" is none.
    if (line.compare(0, 4, "end ") == 0)
      break;
    crc.process_bytes(line.data(), line.size());
    crc.process_byte('\n');
    if (!ownerRead) {
      if (line.compare(0, 7, "server ") != 0)
        throw Torn("names no server");
      owner = line.substr(7);
      ownerRead = true;
      continue;
    }
    ++count;
    lines.push_back(std::move(line));
    // Limits what is held in memory while every line is still counted and checksummed. With 10
    // events and a limit of 4, the first 6 are discarded and dropped becomes 10 - 4 = 6; a limit
    // of 0 keeps none.
    if (lines.size() > limit)
      lines.pop_front();
  }
  if (!ownerRead)
    throw Torn("names no server");
  // Compared before the owner is, so that an altered server name shows as damage and not as
  // another server's file.
  const std::string expected = "end " + std::to_string(count) + " " + Checksum(crc);
  if (line != expected)
    throw Torn("ends with \"" + line + "\" where \"" + expected + "\" was due");
  if (std::getline(file, line))
    throw Torn("goes on after its end");
  if (!contents.lastVersion && owner != server)
    throw Torn("holds the events of the server \"" + owner + "\", not of \"" + server + "\"");
  for (const std::string &text : lines) {
    // The place in the file, counted from 1 and including discarded events: with 10 events and 4
    // kept, the first one parsed is 10 - 4 + 0 + 1 = 7.
    const std::string which =
        "event " + std::to_string(count - lines.size() + contents.events.size() + 1);
    try {
      contents.events.push_back(Parsed(text, contents.lastVersion));
    } catch (const std::exception &e) {
      throw Torn(which + " does not parse: " + e.what());
    } catch (const CORBA::Exception &e) {
      throw Torn(which + " does not parse: " + e._name());
    }
  }
  contents.dropped = count - contents.events.size();
  return contents;
}

std::string EventSpool::SetAside() const {
  // A link, unlike a rename, never replaces a file already there; the name is free once it
  // succeeds.
  for (unsigned n = 1; n <= 1000; ++n) {
    // The names tried are ".torn", then ".torn.2", ".torn.3" and so on.
    const std::string aside = path + ".torn" + (n == 1 ? std::string() : "." + std::to_string(n));
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    // Only a taken name is worth another try. After any other error the result is empty and the
    // file keeps its name.
    if (errno != EEXIST)
      break;
  }
  return {};
}

void EventSpool::Remove() const {
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("Could not remove \"" + path + "\": " + std::strerror(errno));
}

bool EventSpool::AdoptLastVersion(const std::string &lastPath, const std::string &path) {
  // A file already at the new path wins, because the rename below would replace it.
  if (lastPath == path || ::access(path.c_str(), F_OK) == 0)
    return false;
  std::string line;
  {
    std::ifstream file(lastPath);
    // Only a file of the last version: one of this version there is another server's.
    if (!file || !std::getline(file, line) || line != lastHeader)
      return false;
  }
  return std::rename(lastPath.c_str(), path.c_str()) == 0;
}

// Escaping "%" as well keeps different names in different files, and escaping "/" keeps the result
// a single file name: "a b" gives "a%20b-unsent-events.spool". The unsigned type matters, as
// isalnum is undefined for negative values.
std::string EventSpool::FileFor(const std::string &name) {
  std::string file;
  for (const unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-')
      file += static_cast<char>(c);
    else
      file += "%" + TarvoFramework::HexText(c, 2);
  }
  return file + "-unsent-events.spool";
}

void EventSpool::SetProgramSpool(const std::string &fallbackName) {
  std::lock_guard<std::mutex> guard(programMutex);
  programSpool = true;
  programFallback = fallbackName;
}

// Succeeds once in a process, and only after SetProgramSpool; the claim is never given back. On
// false, fallbackName is left as it was.
bool EventSpool::ClaimProgramSpool(std::string &fallbackName) {
  std::lock_guard<std::mutex> guard(programMutex);
  if (!programSpool || programSpoolClaimed)
    return false;
  programSpoolClaimed = true;
  fallbackName = programFallback;
  return true;
}

} // namespace Tidings
} // namespace Brinewright
