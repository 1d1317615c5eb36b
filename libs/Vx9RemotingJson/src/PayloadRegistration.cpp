#include "Vx9RemotingJson/PayloadRegistration.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace Brinewright::Vx9RemotingLib {

// Keys of the registration document.
const std::string PREGTag = "tag";
const std::string PREGDesc = "description";
const std::string PREGDefaults = "defaults";
const std::string PREGEnabled = "enabled";
const std::string PREGGenAlarms = "generateAlarms";
const std::string PREGBoardAddress = "boardAddress";
const std::string PREGReportingAddress = "reportingAddress";
const std::string PREGCORBAName = "corbaName";
const std::string PREGHostID = "hostID";
const std::string PRHHardware = "hardware";
const std::string PRHManufacturer = "manufacturer";
const std::string PRHModel = "model";
const std::string PRHPartNumber = "pn";
const std::string PRHSerialNumber = "serial";
const std::string PRHSWVer = "swver";
const std::string PRHTTY = "tty";
const std::string PRHPower = "power";
const std::string PRHKOVAPower = "connector";
const std::string PRIInterface = "interface";
const std::string PRIPartNumber = "pn";
const std::string PRISWVer = "swver";

namespace {

// The larger documents are not registration documents.
const std::streamoff maxDocumentSize = 32768;

void SetIfNotEmpty(Json::Value &object, const std::string &key, const std::string &value) {
  if (!value.empty())
    object[key] = value;
}

void TakeIfString(const Json::Value &object, const std::string &key, std::string &field) {
  if (object[key].isString())
    field = object[key].asString();
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF. The JSON
// writer puts U+FFFD in place of anything else, so such a text would not survive a save.
bool IsUtf8(const std::string &text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 1;
    unsigned low = 0x80, high = 0xBF; // the range of the byte after the lead
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
      return false;
    for (std::size_t i = 2; i < length; ++i)
      if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
        return false;
    at += length;
  }
  return true;
}

} // namespace

std::string FileToString(std::string fileName) {
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file)
    throw std::runtime_error("FileToString could not open '" + fileName + "'");
  const std::streamoff size = file.tellg();
  if (size < 0)
    throw std::runtime_error("FileToString could not read the size of '" + fileName + "'");
  if (size > maxDocumentSize)
    throw std::invalid_argument("File cannot be larger than 32K (" + fileName + ")");
  std::string content(static_cast<std::size_t>(size), '\0');
  file.seekg(0);
  if (!file.read(content.data(), size))
    throw std::runtime_error("FileToString could not read '" + fileName + "'");
  return content;
}

Json::Value FileToJson(std::string fileName) {
  const std::string text = FileToString(fileName);
  try {
    return StringToJson(text);
  } catch (const JSONParsingError &e) {
    throw JSONParsingError("Failed to parse payload registration in file '" + fileName + "'\n" +
                           e.what() + "\n");
  }
}

PayloadRegistration::PayloadRegistration(const std::string &fileName) {
  Json::Value parsed;
  try {
    parsed = FileToJson(fileName);
  } catch (const std::exception &e) {
    std::cout << "PayloadRegistration(): " << e.what() << std::flush;
    throw;
  }
  const Json::Value &document = parsed;
  // A member of the wrong type is refused here: the JSON library's own conversion error is
  // not a run-time error, and callers handle only those.
  const auto refuse = [&fileName](const std::string &key, const char *expected) {
    return std::runtime_error("Payload registration member '" + key + "' in '" + fileName +
                              "' must be " + expected);
  };
  const auto text = [&](const std::string &key, std::string &field) {
    if (!document.isMember(key))
      return;
    if (!document[key].isString())
      throw refuse(key, "a string");
    field = document[key].asString();
    if (!IsUtf8(field))
      throw refuse(key, "a UTF-8 string");
  };
  const auto address = [&](const std::string &key, std::uint16_t &field) {
    if (!document.isMember(key))
      return;
    if (!document[key].isUInt())
      throw refuse(key, "a non-negative integer");
    field = static_cast<std::uint16_t>(document[key].asUInt() & 0xFFFF);
  };
  text(PREGTag, tag);
  text(PREGDesc, description);
  address(PREGBoardAddress, boardAddress);
  address(PREGReportingAddress, reportingAddress);
  text(PREGCORBAName, corbaName);
  text(PREGHostID, hostID);
}

std::string PayloadRegistration::ToJSON(const std::string &fileName) const {
  Json::Value document(Json::objectValue);
  try {
    document = FileToJson(fileName);
  } catch (const std::exception &e) {
    // A missing or unreadable file is the usual start of a new document.
    std::cout << "ToJSON: " << e.what() << std::endl;
  }
  document[PREGTag] = tag;
  document[PREGDesc] = description;
  document[PREGBoardAddress] = boardAddress;
  document[PREGReportingAddress] = reportingAddress;
  document[PREGCORBAName] = corbaName;
  document[PREGHostID] = hostID;
  return document.toStyledString();
}

std::string PRInterface::UpdateJSON(const std::string &json) const {
  Json::Value document = StringToJson(json);
  if (!pn.empty() || !swver.empty()) {
    Json::Value object(Json::objectValue);
    SetIfNotEmpty(object, PRIPartNumber, pn);
    SetIfNotEmpty(object, PRISWVer, swver);
    Json::Value list(Json::arrayValue);
    list.append(object);
    document[PRIInterface] = list;
  } else {
    document.removeMember(PRIInterface);
  }
  return document.toStyledString();
}

void PRInterface::InitFromJSON(const std::string &json) {
  const Json::Value object = StringToJson(json);
  if (!object.isObject())
    return;
  pn.clear();
  swver.clear();
  TakeIfString(object, PRIPartNumber, pn);
  TakeIfString(object, PRISWVer, swver);
}

void PRInterface::InitFromRegJSON(const std::string &json) {
  const Json::Value document = StringToJson(json);
  const Json::Value &list = document[PRIInterface];
  if (list.isArray() && !list.empty())
    InitFromJSON(list[0].toStyledString());
}

std::string PRHardware::UpdateJSON(const std::string &json, const std::vector<PRHardware> &list) {
  Json::Value document = StringToJson(json);
  if (list.empty()) {
    document.removeMember(PRHHardware);
    return document.toStyledString();
  }
  Json::Value items; // stays null when every record is empty
  for (const auto &record : list) {
    if (record.manufacturer.empty() && record.model.empty() && record.pn.empty() &&
        record.serial.empty() && record.swver.empty() && record.tty.empty() &&
        record.connector.empty() && !record.hasPower)
      continue;
    Json::Value object(Json::objectValue);
    SetIfNotEmpty(object, PRHManufacturer, record.manufacturer);
    SetIfNotEmpty(object, PRHModel, record.model);
    SetIfNotEmpty(object, PRHPartNumber, record.pn);
    SetIfNotEmpty(object, PRHSerialNumber, record.serial);
    SetIfNotEmpty(object, PRHSWVer, record.swver);
    SetIfNotEmpty(object, PRHTTY, record.tty);
    if (record.hasPower)
      object[PRHPower] = record.power;
    SetIfNotEmpty(object, PRHKOVAPower, record.connector);
    items.append(object);
  }
  document[PRHHardware] = items;
  return document.toStyledString();
}

void PRHardware::InitFromJSON(const std::string &json) {
  *this = PRHardware();
  const Json::Value object = StringToJson(json);
  TakeIfString(object, PRHManufacturer, manufacturer);
  TakeIfString(object, PRHModel, model);
  TakeIfString(object, PRHPartNumber, pn);
  TakeIfString(object, PRHSerialNumber, serial);
  TakeIfString(object, PRHSWVer, swver);
  TakeIfString(object, PRHTTY, tty);
  TakeIfString(object, PRHKOVAPower, connector);
  if (object[PRHPower].isInt()) {
    power = object[PRHPower].asInt();
    hasPower = true;
  }
}

void PRHardware::InitFromRegJSON(const std::string &json, std::vector<PRHardware> &list) {
  const Json::Value document = StringToJson(json);
  list.clear();
  const Json::Value &items = document[PRHHardware];
  if (!items.isArray())
    return;
  for (const auto &item : items) {
    PRHardware record;
    record.InitFromJSON(item.toStyledString());
    list.push_back(record);
  }
}

} // namespace Brinewright::Vx9RemotingLib
