#pragma once

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "Vx9RemotingJson/PayloadRegistration.h"
#include "Vx9RemotingJson/StringToJson.h"

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Vx9RemotingLib {

// Client of the vehicle's network service ("http://<host>/xp?op=..."). Every
// operation blocks until its exchange is over and raises on any failure; the
// client keeps no state beyond its constructor arguments. With a stop flag,
// setting it cuts every request of the client short, whatever the service
// does, with a CurlUtils::CurlEasyException (CURLE_ABORTED_BY_CALLBACK).
class FerruleREST {
public:
  // The JSON part's error and registration records (libVx9RemotingJson), as the client's.
  using JSONParsingError = Vx9RemotingLib::JSONParsingError;
  using PayloadRegistration = Vx9RemotingLib::PayloadRegistration;
  using PRHardware = Vx9RemotingLib::PRHardware;
  using PRInterface = Vx9RemotingLib::PRInterface;

  class EmptyCommandException : public std::runtime_error {
  public:
    explicit EmptyCommandException(const std::string &message) : std::runtime_error(message) {}
  };
  class RemoteCommandFormatError : public std::runtime_error {
  public:
    explicit RemoteCommandFormatError(const std::string &message) : std::runtime_error(message) {}
  };
  class ServerTimeoutOnRequest : public std::runtime_error {
  public:
    explicit ServerTimeoutOnRequest(const std::string &message) : std::runtime_error(message) {}
  };

  // One command of a poll answer: [file:]'tag'command or [file:]"tag"command.
  struct RemoteCommand {
    RemoteCommand() = default;
    // Reads one command object ("id", "command").
    explicit RemoteCommand(const std::string &json);

    std::string tag;
    std::string command;
    std::string id;
    bool isFile = false;
  };

  // The vehicle's GPS fix; NaN marks a number the answer did not carry.
  struct GPSInfo {
    GPSInfo() = default;
    // Reads one GPS object ("error", "latitude", "longitude", "timeFix").
    explicit GPSInfo(const std::string &json);

    bool present = false;
    bool hasError = false;
    std::string error;
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    double timeFix = std::numeric_limits<double>::quiet_NaN();
  };

  // The notice that the vehicle will switch the payload off.
  struct ShutdownInfo {
    ShutdownInfo() = default;
    // Reads "shutdown" as the poll does: anything but an object or null, as a boolean.
    explicit ShutdownInfo(const std::string &json);

    bool shutdown = false;
  };

  FerruleREST(const std::string &hostAddress, TarvoFramework::Logger &logger, bool verbose,
              const std::atomic<bool> *stop = nullptr);

  // Percent-encoding of one query value: all but letters, digits and "-_.~".
  static std::string EncodeURL(const std::string &text);

  void TurnPayloadOff(const std::string &id);
  void SetPayloadKOVASwitch(const std::string &id, const std::string &switchName, bool on);
  void SetPayloadKOVASwitch(const std::string &id, bool on);
  std::string RunScript(const std::string &id, const std::string &script);
  void RegistrationComplete(const std::string &id);
  void DelayShutdown(const std::string &id, long delay);
  void SendRawPacketToShore(const std::string &id, const TarvoFramework::ByteArray &packet);
  void SendRawPacketToShore(const std::string &id, const std::string &packet);
  void SendFileToShoreLegacy(const std::string &id, const std::string &fileName,
                             const std::string &remoteName);
  void SendFileToShore(const std::string &id, const std::string &fileName,
                       const std::string &remoteName);
  // Sends the members of the registration object without its enclosing braces.
  void RegisterPayloadWithContent(const std::string &id, const std::string &content,
                                  const std::string &hostId);
  void InstallJar(const std::string &id, const std::string &fileName);
  void RespondToCommand(const std::string &id, const std::string &tag, const std::string &reply,
                        bool complete, bool succeeded);

  // The long poll: waits up to timeoutMs (an hour when negative) for what is
  // asked for (a null record pointer is not asked for). ServerTimeoutOnRequest
  // is the normal end of a quiet wait.
  void Poll(const std::vector<std::string> &ids, std::vector<RemoteCommand> *commands, GPSInfo *gps,
            ShutdownInfo *shutdown, long timeoutMs, long maxCommands);

  std::string GetPayloadRegistrationContent(const std::string &fileName,
                                            const PayloadRegistration &registration);
  void RegisterPayload(const std::string &id, const std::string &fileName,
                       const PayloadRegistration &registration, const std::string &hostId);

private:
  std::string Url(const std::string &pathAndQuery) const;
  std::string Get(const std::string &url, const std::string &label, long timeoutSeconds);
  void Post(const std::string &url, const std::string &label, const std::string &data,
            bool dataIsFileName);

  std::string hostAddress;
  bool verbose;
  TarvoFramework::Logger &logger;
  const std::atomic<bool> *stop;
};

// Passes only when the first "HTTP" header line ends in " OK".
template <class Operation> void ExpectOK(const Operation &operation, const std::string &label) {
  for (const std::string &line : operation.Headers()) {
    if (line.compare(0, 4, "HTTP") != 0)
      continue;
    const auto first = line.find_first_not_of(" \t\n\v\f\r");
    const std::string status =
        first == std::string::npos
            ? std::string()
            : line.substr(first, line.find_last_not_of(" \t\n\v\f\r") - first + 1);
    if (status.size() < 3 || status.compare(status.size() - 3, 3, " OK") != 0)
      throw std::runtime_error("For " + label + ", the HTTP header did not return OK: " + status);
    return;
  }
  throw std::runtime_error("For " + label + ", no HTTP header was returned");
}

} // namespace Vx9RemotingLib
} // namespace Brinewright
