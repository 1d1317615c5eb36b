#include "HostlinkLib/netlink/Vx9NetChannel.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/files/CommonFileUtilities.h"
#include "TarvoFramework/files/TempFile.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"
#include "Vx9RemotingLib/FerruleREST.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/thread/lock_guard.hpp>

#include <cmath>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::CommonFileUtilities;
using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using Vx9RemotingLib::FerruleREST;
using Guard = boost::lock_guard<ILockableConcept>;

namespace {

// How long an address that the host-address verb printed is used before it is asked again.
const double hostAddressCacheSeconds = 60.0;

std::string Trimmed(const std::string &text) {
  return boost::algorithm::trim_copy(text);
}

std::string WithoutLineEnds(const std::string &text) {
  std::string kept;
  for (const char c : text)
    if (c != '\r' && c != '\n')
      kept += c;
  return kept;
}

void Log(Logger &logger, Logger::LogType type, const std::string &text) {
  logger.Write(type, text.c_str());
}

// The fix time as the signal carries it: truncated toward zero, within 32 bits.
long FixTimeSeconds(double fixTime) {
  const double truncated = std::trunc(fixTime);
  if (!(truncated >= std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (truncated > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(truncated);
}

std::string Digits(double value, int significant) {
  std::ostringstream text;
  text << std::setprecision(significant) << value;
  return text.str();
}

} // namespace

std::string FileAsString(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return "";
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad())
    return "";
  return WithoutLineEnds(content);
}

Vx9NetChannel::Vx9NetChannel(unsigned short boardAddress, const std::string &serverName,
                             const std::string &description, const std::string &descriptionJSON,
                             const Vx9NetInterfaceSettings &settings, Logger &logger,
                             const std::atomic<bool> *stop)
    : boardAddress(boardAddress), serverName(serverName), description(description),
      descriptionJSON(descriptionJSON), settings(settings), logger(logger), stop(stop),
      upTime(&TarvoFramework::GetSystemUpTimeSecondsDouble) {}

Vx9NetChannel::~Vx9NetChannel() = default;

FerruleREST Vx9NetChannel::Client() {
  return FerruleREST(GetHostAddress(), logger, false, stop);
}

std::string Vx9NetChannel::IDForBoardID(unsigned short boardAddress) {
  return TarvoFramework::HexText(boardAddress, 4);
}

void Vx9NetChannel::SetRegistered(bool value) {
  const Guard guard(dataLock);
  registered = value;
}

bool Vx9NetChannel::GetRegistered() const {
  const Guard guard(dataLock);
  return registered;
}

void Vx9NetChannel::SetUpTimeSource(std::function<double()> source) {
  const Guard guard(dataLock);
  upTime = std::move(source);
}

std::string Vx9NetChannel::GetHostAddress() {
  const std::string verb = Trimmed(settings.GetHostAddressVerb());
  if (verb.empty())
    return Trimmed(settings.GetHostAddress());
  double now = 0.0;
  {
    const Guard guard(dataLock);
    now = upTime();
    if (cachedHostAddressTime >= 0.0 && now - cachedHostAddressTime < hostAddressCacheSeconds &&
        !cachedHostAddress.empty())
      return cachedHostAddress;
  }
  // Not under the lock: the verb may take its whole bound, and the other threads' calls and
  // registration checks must not wait for it. Two threads that find the address old may
  // both ask; each keeps what it was told.
  const std::string address = Trimmed(CommonFileUtilities::GetCmdOutput(verb, false));
  const Guard guard(dataLock);
  cachedHostAddress = address;
  cachedHostAddressTime = now;
  return address;
}

std::string Vx9NetChannel::GetHostID() const {
  const std::string directory = settings.GetProductIdDirectory() + "/";
  const std::string fromFiles = Trimmed(FileAsString(directory + "part_number") + " " +
                                        FileAsString(directory + "model_name") + " " +
                                        FileAsString(directory + "serial_number"));
  if (!fromFiles.empty())
    return fromFiles;
  return Trimmed(
      WithoutLineEnds(CommonFileUtilities::GetCmdOutput(settings.GetHostIdVerb(), false)));
}

void Vx9NetChannel::RegisterPayload(bool sendCompletion, bool sendHostID) {
  const std::string id = ServiceID();
  const std::string label = "Vx9NetChannel 0x" + id + " " + serverName;
  FerruleREST::PayloadRegistration record;
  TarvoFramework::TempFile descriptionFile(10);
  // Without the lock: all of it is the channel's constants, and the host ID may come from a
  // verb, which must not hold the threads that read the channel's state.
  record.tag = serverName;
  record.description = description;
  record.boardAddress = 0;
  record.reportingAddress = boardAddress;
  record.corbaName = serverName;
  record.hostID = GetHostID();
  if (!descriptionFile.IsOpen())
    throw std::runtime_error(label + ": cannot create a temporary file for the description");
  descriptionFile.Write(ByteArray(descriptionJSON.data(), descriptionJSON.size()));
  descriptionFile.Close();
  Log(logger, Logger::LT_INFO, label + " Registering payload");
  FerruleREST client = Client();
  const std::string content =
      client.GetPayloadRegistrationContent(descriptionFile.GetName(), record);
  Log(logger, Logger::LT_DEBUG, label + " content: " + content);
  client.RegisterPayloadWithContent(id, content, sendHostID ? record.hostID : "");
  if (sendCompletion)
    Client().RegistrationComplete(id);
  SetRegistered(true);
}

void Vx9NetChannel::PollStatusFireEvents(
    const std::vector<std::shared_ptr<Vx9NetChannel>> &channels, bool wantGPS, bool wantShutdown,
    long maxCommands, long timeoutMs) {
  if (channels.empty())
    throw std::invalid_argument("At least one polling ID must be specified (PollStatusFireEvents)");
  Vx9NetChannel &first = *channels.front();
  std::vector<std::string> ids;
  std::set<unsigned short> seen;
  for (const auto &channel : channels)
    if (seen.insert(channel->boardAddress).second)
      ids.push_back(channel->ServiceID());

  std::vector<FerruleREST::RemoteCommand> commands;
  FerruleREST::GPSInfo gps;
  FerruleREST::ShutdownInfo shutdown;
  try {
    first.Client().Poll(ids, maxCommands != 0 ? &commands : nullptr, wantGPS ? &gps : nullptr,
                        wantShutdown ? &shutdown : nullptr, timeoutMs, maxCommands);
  } catch (const FerruleREST::ServerTimeoutOnRequest &e) {
    Log(first.logger, Logger::LT_DEBUG, std::string("[PollStatusFireEvents] ") + e.what());
    return;
  }

  if (shutdown.shutdown) {
    Log(first.logger, Logger::LT_INFO, "[PollStatusFireEvents] Got shutdown signal from Host");
    first.FireShutdown();
  }
  if (gps.present) {
    if (gps.hasError) {
      Log(first.logger, Logger::LT_WARNING, "[PollStatusFireEvents] GPS error: " + gps.error);
    } else {
      Log(first.logger, Logger::LT_DEBUG,
          "[PollStatusFireEvents] latitude=" + Digits(gps.latitude, 9) +
              " longitude=" + Digits(gps.longitude, 10) + " timestamp=" + Digits(gps.timeFix, 12));
      first.FireHostGPS(FixTimeSeconds(gps.timeFix), gps.latitude, gps.longitude);
    }
  }
  for (const auto &command : commands)
    for (const auto &channel : channels)
      if (channel->serverName == command.id) {
        channel->FireRemoteCommand(command.tag, command.isFile, command.command);
        break;
      }
}

void Vx9NetChannel::FireRemoteCommand(const std::string &tag, bool isFile,
                                      const std::string &command) {
  const Guard guard(firingLock);
  remoteCommandSignal(*this, boardAddress, tag, isFile, command);
}

void Vx9NetChannel::FireHostGPS(long fixTime, double latitude, double longitude) {
  const Guard guard(firingLock);
  hostGPSSignal(*this, fixTime, latitude, longitude);
}

void Vx9NetChannel::FireShutdown() {
  const Guard guard(firingLock);
  shutdownSignal(*this);
}

void Vx9NetChannel::TurnPayloadOff() {
  Client().TurnPayloadOff(ServiceID());
}

void Vx9NetChannel::SetPayloadKOVASwitch(const std::string &switchName, bool on) {
  Client().SetPayloadKOVASwitch(ServiceID(), switchName, on);
}

void Vx9NetChannel::SetPayloadKOVASwitch(bool on) {
  Client().SetPayloadKOVASwitch(ServiceID(), on);
}

void Vx9NetChannel::SendOutputMessage(const ByteArray &bytes) {
  Client().SendRawPacketToShore(ServiceID(), bytes);
}

void Vx9NetChannel::SendFile(const std::string &localFile, const std::string &remoteName,
                             bool legacy) {
  FerruleREST client = Client();
  if (legacy)
    client.SendFileToShoreLegacy(ServiceID(), localFile, remoteName);
  else
    client.SendFileToShore(ServiceID(), localFile, remoteName);
}

void Vx9NetChannel::NoteCommandOutput(const std::string &tag, const std::string &text,
                                      bool complete, bool succeeded) {
  Client().RespondToCommand(ServiceID(), tag, text, complete, succeeded);
}

std::string Vx9NetChannel::InvokeOnServer(const std::string &script) {
  return Client().RunScript(ServiceID(), script);
}

void Vx9NetChannel::InstallJAR(const std::string &file) {
  Client().InstallJar(ServiceID(), file);
}

void Vx9NetChannel::DelayShutdown(long seconds) {
  Client().DelayShutdown(ServiceID(), seconds);
}

} // namespace Brinewright::Hostlink
