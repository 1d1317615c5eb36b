#include "Vx9RemotingLib/FerruleREST.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TextUtil.h"
#include "Vx9RemotingLib/CurlUtils.h"

#include <cmath>
#include <strings.h>
#include <typeinfo>

namespace Brinewright::Vx9RemotingLib {

namespace {

// "timeout" and "shutdown" count when they are neither an object nor null.
bool IsFlag(const Json::Value &value) {
  return !value.isObject() && !value.isNull();
}

// The flag's truth. A text or an array has none; the JSON library would raise its own
// logic error, which the callers' handlers of run-time errors would miss.
bool FlagValue(const Json::Value &value, const char *member) {
  if (!value.isBool() && !value.isNumeric())
    throw std::runtime_error(std::string("Poll answer member '") + member +
                             "' is not a boolean or a number");
  return value.asBool();
}

} // namespace

FerruleREST::RemoteCommand::RemoteCommand(const std::string &json) {
  Json::Value parsed;
  try {
    parsed = StringToJson(json);
  } catch (const JSONParsingError &e) {
    throw JSONParsingError(std::string("Failed to parse command to JSON (") +
                           TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what() + ")\n");
  }
  const Json::Value &object = parsed;
  if (!object["id"].isString())
    throw RemoteCommandFormatError("Missing string element 'id'");
  if (!object["command"].isString())
    throw RemoteCommandFormatError("Missing string element 'cmd'");
  id = object["id"].asString();
  std::string text = object["command"].asString();
  isFile = text.size() >= 5 && ::strncasecmp(text.c_str(), "file:", 5) == 0;
  if (isFile)
    text.erase(0, 5);
  const std::size_t close = text.size() >= 2 && (text[0] == '\'' || text[0] == '"')
                                ? text.find(text[0], 1)
                                : std::string::npos;
  if (close == std::string::npos)
    throw RemoteCommandFormatError("Response tag not found at start of message");
  tag = text.substr(1, close - 1);
  command = text.substr(close + 1);
}

FerruleREST::GPSInfo::GPSInfo(const std::string &json) : present(true) {
  Json::Value parsed;
  try {
    parsed = StringToJson(json);
  } catch (const JSONParsingError &e) {
    throw JSONParsingError(std::string("Failed to parse gps info to JSON (") +
                           TarvoFramework::RunTimeTypeName(typeid(e)) + ": " + e.what() + ")\n");
  }
  const Json::Value &object = parsed;
  if (object["error"].isString()) {
    hasError = true;
    error = object["error"].asString();
  }
  const auto number = [&object](const char *key, double &field) {
    if (object[key].isNumeric())
      field = object[key].asDouble();
  };
  number("latitude", latitude);
  number("longitude", longitude);
  number("timeFix", timeFix);
  if (!hasError && (std::isnan(latitude) || std::isnan(longitude) || std::isnan(timeFix))) {
    hasError = true;
    error = "One or more fields are not valid";
  }
}

FerruleREST::ShutdownInfo::ShutdownInfo(const std::string &json) {
  const Json::Value object = StringToJson(json);
  if (IsFlag(object["shutdown"]))
    shutdown = FlagValue(object["shutdown"], "shutdown");
}

void FerruleREST::Poll(const std::vector<std::string> &ids, std::vector<RemoteCommand> *commands,
                       GPSInfo *gps, ShutdownInfo *shutdown, long timeoutMs, long maxCommands) {
  if (!(commands && maxCommands > 0) && !shutdown && !gps)
    throw std::invalid_argument("Poll command will not do anything");

  std::string url = Url("/xp?op=poll");
  for (const auto &id : ids)
    url += "&id=" + EncodeURL(id);
  url += "&format=2";
  if (commands)
    commands->clear();
  else
    maxCommands = 0;
  if (gps) {
    gps->present = false;
    url += "&gps=true";
  }
  if (shutdown) {
    shutdown->shutdown = false;
    url += "&shutdown=true";
  }
  if (maxCommands != 1)
    url += "&maxcommands=" + std::to_string(maxCommands);
  url += "&timeout=" + std::to_string(timeoutMs < 0 ? 3600000L : timeoutMs);

  const CurlUtils::HttpGet get(url, logger, verbose, detail::PollHttpTimeoutSeconds(timeoutMs),
                               stop);
  ExpectOK(get, "Poll");
  if (get.Body().empty())
    throw EmptyCommandException("The command returned was empty");

  Json::Value parsed;
  try {
    parsed = StringToJson(get.Body());
  } catch (const JSONParsingError &e) {
    throw JSONParsingError(std::string("Failed to parse poll result to JSON (") +
                           TarvoFramework::RunTimeTypeName(typeid(e)) + "\n" + e.what() + ")\n");
  }
  const Json::Value &answer = parsed;

  const Json::Value &error = answer["error"];
  if (!error.isNull())
    throw std::runtime_error("Poll operation returned error from server: " +
                             (error.isString() ? error.asString() : error.toStyledString()));
  const Json::Value &timeout = answer["timeout"];
  if (IsFlag(timeout) && FlagValue(timeout, "timeout"))
    throw ServerTimeoutOnRequest("Server returned timeout on Poll operation");

  const Json::Value &items = answer["commands"];
  if (items.isArray() && commands) {
    for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
      if (!items[i].isObject())
        throw std::runtime_error("Non-object found in command item list at index " +
                                 std::to_string(i) + " in response to Poll");
      commands->push_back(RemoteCommand(items[i].toStyledString()));
    }
  }
  if (answer["gps"].isObject() && gps)
    *gps = GPSInfo(answer["gps"].toStyledString());
  if (IsFlag(answer["shutdown"]) && shutdown)
    shutdown->shutdown = FlagValue(answer["shutdown"], "shutdown");

  const bool satisfied =
      (commands && !commands->empty()) || (gps && gps->present) || (shutdown && shutdown->shutdown);
  if (!satisfied)
    throw std::runtime_error("None of the expected conditions were satisfied in response to Poll");
}

} // namespace Brinewright::Vx9RemotingLib
