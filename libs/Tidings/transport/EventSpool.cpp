#include "Tidings/transport/EventSpool.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <omniORB4/codeSets.h>

#include <boost/crc.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <utility>

namespace Brinewright {
namespace Tidings {

namespace {

const char *const header = "Tarvo unsent events 1";

std::mutex programMutex;
std::string programSpool;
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

QueuedEvent Unmarshalled(const std::string &hex) {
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

} // namespace

EventSpool::EventSpool(std::string path) : path(std::move(path)) {}

void EventSpool::Write(const std::vector<QueuedEvent> &events) const {
  if (events.empty()) {
    Remove();
    return;
  }
  std::string text = std::string(header) + "\n";
  boost::crc_32_type crc;
  for (const QueuedEvent &event : events) {
    const std::string line = Marshalled(*event) + "\n";
    crc.process_bytes(line.data(), line.size());
    text += line;
  }
  text += "end " + std::to_string(events.size()) + " " + Checksum(crc) + "\n";
  TarvoFramework::ReplacementFile::Replace(path, text);
}

std::vector<QueuedEvent> EventSpool::Read(std::size_t limit, std::size_t &dropped) const {
  dropped = 0;
  std::ifstream file(path);
  if (!file) {
    if (errno == ENOENT)
      return {};
    throw Torn("cannot be read (" + std::string(std::strerror(errno)) + ")");
  }
  std::string line;
  if (!std::getline(file, line) || line != header)
    throw Torn("has no header \"" + std::string(header) + "\"");
  // Checked whole before any is unmarshalled: a torn or altered event never reaches the ORB.
  std::deque<std::string> lines;
  boost::crc_32_type crc;
  std::size_t count = 0;
  for (;;) {
    if (!std::getline(file, line))
      throw Torn("ends after " + std::to_string(count) + " events without its end line");
    if (line.compare(0, 4, "end ") == 0)
      break;
    ++count;
    crc.process_bytes(line.data(), line.size());
    crc.process_byte('\n');
    lines.push_back(std::move(line));
    if (lines.size() > limit)
      lines.pop_front();
  }
  const std::string expected = "end " + std::to_string(count) + " " + Checksum(crc);
  if (line != expected)
    throw Torn("ends with \"" + line + "\" where \"" + expected + "\" was due");
  if (std::getline(file, line))
    throw Torn("goes on after its end");
  std::vector<QueuedEvent> events;
  for (const std::string &hex : lines) {
    try {
      events.push_back(Unmarshalled(hex));
    } catch (const std::exception &e) {
      throw Torn("event " + std::to_string(count - lines.size() + events.size() + 1) +
                 " does not parse: " + e.what());
    } catch (const CORBA::Exception &e) {
      throw Torn("event " + std::to_string(count - lines.size() + events.size() + 1) +
                 " does not parse: " + e._name());
    }
  }
  dropped = count - events.size();
  return events;
}

std::string EventSpool::SetAside() const {
  const std::string aside = path + ".torn";
  return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
}

void EventSpool::Remove() const {
  if (std::remove(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("Could not remove \"" + path + "\": " + std::strerror(errno));
}

void EventSpool::SetProgramSpool(const std::string &program) {
  std::lock_guard<std::mutex> guard(programMutex);
  programSpool = program.empty() ? std::string() : program + "-unsent-events.spool";
}

std::string EventSpool::ClaimProgramSpool() {
  std::lock_guard<std::mutex> guard(programMutex);
  if (programSpoolClaimed)
    return {};
  programSpoolClaimed = true;
  return programSpool;
}

} // namespace Tidings
} // namespace Brinewright
