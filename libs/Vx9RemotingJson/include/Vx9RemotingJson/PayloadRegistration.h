#pragma once

#include "Vx9RemotingJson/StringToJson.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Vx9RemotingLib {

// The records of a registration document, without HTTP; the client of the vehicle's network
// service names them FerruleREST::PayloadRegistration, FerruleREST::PRHardware and
// FerruleREST::PRInterface.

// The six registration members of a registration document.
struct PayloadRegistration {
  PayloadRegistration() = default;
  // The record read from the document in that file; the failure is also
  // written to standard output.
  explicit PayloadRegistration(const std::string &fileName);

  // The document of that file (an empty one when it cannot be read) with
  // the six members set from this record, in styled form.
  std::string ToJSON(const std::string &fileName) const;

  std::string tag;
  std::string description;
  std::uint16_t boardAddress = 0;
  std::uint16_t reportingAddress = 0;
  std::string corbaName;
  std::string hostID;
};

// One item of the "hardware" array; unset members are left out when written.
struct PRHardware {
  // The document with "hardware" replaced by the records (removed for an empty list).
  static std::string UpdateJSON(const std::string &json, const std::vector<PRHardware> &list);
  // Refills the list from the document's "hardware" array.
  static void InitFromRegJSON(const std::string &json, std::vector<PRHardware> &list);
  // Resets the record, then reads one hardware object.
  void InitFromJSON(const std::string &json);

  std::string manufacturer;
  std::string model;
  std::string pn;
  std::string serial;
  std::string swver;
  std::string tty;
  bool hasPower = false;
  std::int32_t power = 0;
  std::string connector;
};

// The first element of the "interface" array.
struct PRInterface {
  // The document with "interface" replaced by this record (removed when both are empty).
  std::string UpdateJSON(const std::string &json) const;
  // Reads one interface object.
  void InitFromJSON(const std::string &json);
  // Reads the document's first interface object; unchanged when there is none.
  void InitFromRegJSON(const std::string &json);

  std::string pn;
  std::string swver;
};

// The content of a file of at most 32768 bytes.
std::string FileToString(std::string fileName);
// The registration document in a file.
Json::Value FileToJson(std::string fileName);

} // namespace Vx9RemotingLib
} // namespace Brinewright
