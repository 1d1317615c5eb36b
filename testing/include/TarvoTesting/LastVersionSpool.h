#pragma once

#include <boost/crc.hpp>

#include <cstdio>
#include <sstream>
#include <string>

namespace Brinewright::Testing {

// The file the last version would have written for the same events: its header, no server
// line, each event without its time, and its end line over those.
inline std::string LastVersionSpool(const std::string &current) {
  std::istringstream lines(current);
  std::string line;
  std::getline(lines, line); // the header
  std::getline(lines, line); // the server
  std::string text = "Tarvo unsent events 1\n";
  boost::crc_32_type crc;
  std::size_t count = 0;
  while (std::getline(lines, line) && line.compare(0, 4, "end ") != 0) {
    const std::string event = line.substr(line.find(' ') + 1) + "\n";
    crc.process_bytes(event.data(), event.size());
    text += event;
    ++count;
  }
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(crc.checksum()));
  return text + "end " + std::to_string(count) + " " + checksum + "\n";
}

} // namespace Brinewright::Testing
