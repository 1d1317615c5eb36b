#include "Vx9RemotingLib/FerruleREST.h"

#include "TextUtil.h"
#include "Vx9RemotingLib/CurlUtils.h"

#include "TarvoFramework/values/ByteArray.h"

#include <sys/stat.h>

namespace Brinewright::Vx9RemotingLib {

namespace {

// Every upload of the client uses this label (it is not sent) and time-out.
const char *const uploadLabel = "content";
const long requestTimeoutSeconds = 300;

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

} // namespace

FerruleREST::FerruleREST(const std::string &hostAddress, TarvoFramework::Logger &logger,
                         bool verbose, const std::atomic<bool> *stop)
    : hostAddress(hostAddress), verbose(verbose), logger(logger), stop(stop) {}

std::string FerruleREST::EncodeURL(const std::string &text) {
  static const char *const hex = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0x0F];
    }
  }
  return encoded;
}

std::string FerruleREST::Url(const std::string &pathAndQuery) const {
  return "http://" + hostAddress + pathAndQuery;
}

std::string FerruleREST::Get(const std::string &url, const std::string &label,
                             long timeoutSeconds) {
  const CurlUtils::HttpGet get(url, logger, verbose, timeoutSeconds, stop);
  ExpectOK(get, label);
  return get.Body();
}

void FerruleREST::Post(const std::string &url, const std::string &label, const std::string &data,
                       bool dataIsFileName) {
  const CurlUtils::PostFile2 post(url, uploadLabel, data, logger, dataIsFileName, verbose,
                                  requestTimeoutSeconds, stop);
  ExpectOK(post, label);
}

void FerruleREST::TurnPayloadOff(const std::string &id) {
  Get(Url("/xp?op=off&id=" + EncodeURL(id)), "Turn Payload Off", requestTimeoutSeconds);
}

namespace {

void ExpectSwitchOK(const std::string &body, const std::string &url) {
  if (detail::Trim(body) != "OK")
    throw std::runtime_error("Server operation returned '" + body + "' for " + url);
}

} // namespace

void FerruleREST::SetPayloadKOVASwitch(const std::string &id, const std::string &switchName,
                                       bool on) {
  const std::string url = Url("/xp?op=pwr&id=" + EncodeURL(id) + "&sw=" + EncodeURL(switchName) +
                              "&cmd=" + (on ? "on" : "off"));
  ExpectSwitchOK(Get(url, "Set Payload KOVA Switch", requestTimeoutSeconds), url);
}

void FerruleREST::SetPayloadKOVASwitch(const std::string &id, bool on) {
  const std::string url = Url("/xp?op=pwr&id=" + EncodeURL(id) + "&cmd=" + (on ? "on" : "off"));
  ExpectSwitchOK(Get(url, "Set Payload KOVA Switch", requestTimeoutSeconds), url);
}

std::string FerruleREST::RunScript(const std::string &id, const std::string &script) {
  return Get(Url("/xp?op=script&id=" + EncodeURL(id) + "&cmd=" + EncodeURL(script)), "Run Script",
             requestTimeoutSeconds);
}

void FerruleREST::RegistrationComplete(const std::string &id) {
  Get(Url("/xp?op=metadone&id=" + EncodeURL(id)), "Registration complete", requestTimeoutSeconds);
}

void FerruleREST::DelayShutdown(const std::string &id, long delay) {
  Get(Url("/xp?op=offdelay&id=" + EncodeURL(id) + "&delay=" + std::to_string(delay) +
          "&setdefault=0"),
      "Delay Shutdown", requestTimeoutSeconds);
}

void FerruleREST::SendRawPacketToShore(const std::string &id,
                                       const TarvoFramework::ByteArray &packet) {
  Post(Url("/xp?op=rawpacket&id=" + EncodeURL(id)), "Send Raw Packet to Shore",
       packet.ToASCIIString(), false);
}

void FerruleREST::SendRawPacketToShore(const std::string &id, const std::string &packet) {
  SendRawPacketToShore(id, TarvoFramework::ByteArray(packet.data(), packet.size()));
}

void FerruleREST::SendFileToShoreLegacy(const std::string &id, const std::string &fileName,
                                        const std::string &remoteName) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0)
    throw std::invalid_argument("SendFileToShoreLegacy: filename (" + fileName +
                                ") does not exist");
  std::string query = "/xp?op=uploadlegacy&id=" + EncodeURL(id);
  if (!remoteName.empty())
    query += "&remote=" + EncodeURL(remoteName);
  Post(Url(query), "Send File to Shore Legacy", fileName, true);
}

void FerruleREST::SendFileToShore(const std::string &id, const std::string &fileName,
                                  const std::string &remoteName) {
  std::string query = "/xp?op=upload&id=" + EncodeURL(id);
  if (!remoteName.empty())
    query += "&remote=" + EncodeURL(remoteName);
  Post(Url(query), "Send File to Shore", fileName, true);
}

void FerruleREST::RegisterPayloadWithContent(const std::string &id, const std::string &content,
                                             const std::string &hostId) {
  std::string members = detail::Trim(content);
  if (!members.empty() && members.front() == '{' && members.back() == '}')
    members = members.substr(1, members.size() - 2);
  std::string query = "/xp?op=meta";
  if (!id.empty())
    query += "&id=" + EncodeURL(id);
  if (!hostId.empty())
    query += "&hostid=" + EncodeURL(hostId);
  Post(Url(query), "Payload Registration", members, false);
}

std::string FerruleREST::GetPayloadRegistrationContent(const std::string &fileName,
                                                       const PayloadRegistration &registration) {
  return registration.ToJSON(fileName);
}

void FerruleREST::RegisterPayload(const std::string &id, const std::string &fileName,
                                  const PayloadRegistration &registration,
                                  const std::string &hostId) {
  RegisterPayloadWithContent(id, registration.ToJSON(fileName), hostId);
}

void FerruleREST::InstallJar(const std::string &id, const std::string &fileName) {
  Post(Url("/xp?op=jar&id=" + EncodeURL(id)), "Install JAR", fileName, true);
}

void FerruleREST::RespondToCommand(const std::string &id, const std::string &tag,
                                   const std::string &reply, bool complete, bool succeeded) {
  std::string query = "/xp?op=reply&id=" + EncodeURL(id) + "&tag=" + EncodeURL(tag);
  if (!complete)
    query += "&complete=false";
  if (!succeeded)
    query += "&succeeded=false";
  Post(Url(query), "Respond to Command", reply, false);
}

} // namespace Brinewright::Vx9RemotingLib
