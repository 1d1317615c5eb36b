// The execution of one command: on a named server (with its completion events) or, as a
// console-input message, on a board address through the board link.
#include "CmdrunnerProgram.h"

#include "HostlinkLib/codec/CommHeaderMessageGeneric.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/slave/PayloadAddressableMessageService.h"

#include "Tidings/events/EventPropertyValue.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace Brinewright {
namespace Cmdrunner {

namespace FCC = Hostlink::FCCMessage;

namespace {

const char *const remoteOption = "--remote=";
const uint8_t commandPacketType = 10;
const uint32_t consoleMessageID = 100;
const uint8_t consoleInputStructure = 0x1E;
const uint16_t writeConsoleBinary = 0x9101;
const unsigned short boardAddress = 1;

// The semaphore file of the remote mode, open and locked for as long as it lives.
class LockFile {
public:
  explicit LockFile(const std::string &name) : name(name) {
    // Created on first use, never followed through a link someone else placed there.
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      Fail("Failed to open semaphore file '");
    int result;
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0)
      Fail("Exclusive lock failed for semaphore file '");
  }
  ~LockFile() {
    if (fd >= 0)
      ::close(fd);
  }
  LockFile(const LockFile &) = delete;
  LockFile &operator=(const LockFile &) = delete;

private:
  [[noreturn]] void Fail(const char *what) {
    const int error = errno;
    if (fd >= 0)
      ::close(fd);
    fd = -1;
    throw std::runtime_error(what + name + "': " + TarvoFramework::GetErrorDescription(error));
  }

  std::string name;
  int fd = -1;
};

} // namespace

bool CmdrunnerProgram::CanPassAsString(const std::string &bytes) {
  return bytes.find('\0') == std::string::npos;
}

TarvoFramework::ByteArray CmdrunnerProgram::RemotePacket(unsigned short address,
                                                         const std::string &text) {
  if (text.size() > 0xFFFF - 8)
    throw std::invalid_argument("A remote command text may hold at most 65527 bytes");
  FCC::_CMD_FMT_COMMON_ common;
  common.structID = consoleInputStructure;
  common.command = writeConsoleBinary;
  FCC::_CMD_FMT_1E_ console;
  console.destinationAddress = address;
  console.textCount = static_cast<uint16_t>(text.size());
  TarvoFramework::ByteStream body(TarvoFramework::BitConvert::LittleEndian);
  body << common << console;
  body.Put(TarvoFramework::ByteArray(text.data(), text.size()));
  const uint32_t recordSize = static_cast<uint32_t>(body.AsBytes().size() - text.size());
  const FCC::CommHeaderMessageGeneric message(recordSize, false, commandPacketType,
                                              consoleMessageID, body.AsBytes().data(),
                                              static_cast<uint32_t>(text.size()));
  TarvoFramework::ByteArray level2;
  message.ToArray(level2, true);
  TarvoFramework::ByteArray packet;
  packet.push_back(1); // the prefix, little-endian 1
  packet.push_back(0);
  packet.insert(packet.end(), level2.begin(), level2.end());
  return packet;
}

int CmdrunnerProgram::ExecuteCommand(const std::string &server, const std::string &text,
                                     double timeout, bool timeoutGiven, bool wait) {
  progress = "validating/translating server name";
  const bool remote = boost::algorithm::istarts_with(server, remoteOption);
  unsigned long address = 0;
  if (remote)
    address = ConvertAddress(
        boost::algorithm::trim_copy(server.substr(std::string(remoteOption).size())));
  progress.clear();
  AwaitSubscription();
  if (remote)
    return ExecuteRemoteCommand(address, text, timeout);
  if (timeoutGiven)
    throw std::invalid_argument("Local command executions cannot specify timeout");
  return ExecuteLocalCommand(server, text, wait);
}

void CmdrunnerProgram::AwaitSubscription() {
  // A command that completes at once would otherwise send its completion before this
  // program is subscribed to it.
  if (!settings.etSettings.receiveEnable ||
      transceiver->WaitSubscribed(std::chrono::milliseconds(callTimeoutMs)))
    return;
  TarvoFramework::Logger::Locked(*logger)->Write(
      TarvoFramework::Logger::LT_WARNING,
      "Not subscribed at the event manager within the command's limit; a completion that "
      "follows may be missed");
}

int CmdrunnerProgram::ExecuteLocalCommand(const std::string &server, const std::string &text,
                                          bool wait) {
  progress = "validating/translating server name";
  const std::string name = ValidateTranslateServerName(server);

  progress = "inserting command content into CORBA variable";
  Tidings::EventPropertyValue value(*broker);
  if (CanPassAsString(text))
    value.SetString(text);
  else
    value.SetByteArray(TarvoFramework::ByteArray(text.data(), text.size()));
  CORBA::Any command;
  value.CopyOut(command);

  progress = "getting commandable interface for " + name;
  Tarvo::ICommandable_var target =
      broker->GetNamedInstance<Tarvo::ICommandable_var, Tarvo::ICommandable>(name.c_str(), "");

  progress = "executing command on " + name;
  std::string transactionID;
  {
    Guard guard(completionMutex);
    pendingTransactionID = transactionID = requesterID + "-1";
  }
  // The call's own limit: a long synchronous command must not be cut off by the shorter
  // limit every other call of this process keeps.
  omniORB::setClientCallTimeout(target.in(), static_cast<CORBA::ULong>(callTimeoutMs));
  TarvoFramework::ICommandableInvoker<Tarvo::ICommandable_var> invoker(target);
  CORBA::Any_var result;
  // One limit for the whole command: the call and, when it completes later, its completion.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callTimeoutMs);
  try {
    invoker(command, requesterID.c_str(), transactionID.c_str(), result.out());
  } catch (const CORBA::TIMEOUT &) {
    std::cerr << "No reply from " << name << " within " << callTimeoutMs / 1000.0
              << " seconds; the command may still be running there. The limit is the option "
              << CallTimeoutOption << " or the setting commandCallTimeoutSeconds." << std::endl;
    return 4;
  } catch (const Tarvo::WillCompleteAsynchronously &) {
    if (!wait)
      return 0;
    // The completion events write the output meanwhile.
    if (!AwaitCompletion(deadline)) {
      std::cout.flush();
      std::cerr << "No completion from " << name << " within " << callTimeoutMs / 1000.0
                << " seconds; the command may still be running there. The limit is the option "
                << CallTimeoutOption << " or the setting commandCallTimeoutSeconds." << std::endl;
      return 4;
    }
    EndResult();
    Guard guard(completionMutex);
    return lastCompletionSuccessful ? 0 : 4;
  }
  try {
    DecodeResult(result.in(), std::cout);
  } catch (const std::exception &e) {
    std::cerr << "The result of " << name << " could not be decoded: " << e.what() << std::endl;
    return 6;
  }
  EndResult();
  return 0;
}

bool CmdrunnerProgram::AwaitCompletion(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // allowed-wait: a client tool without a stop; bounded by the call's deadline
  if (completed.TimedWait(static_cast<unsigned>(std::max<long long>(left.count(), 0)), false))
    return true;
  // A completion that comes now writes nothing more: the run is over.
  Guard guard(completionMutex);
  if (completed.TryWait())
    return true;
  pendingTransactionID.clear();
  return false;
}

void CmdrunnerProgram::EndResult() {
  std::cout.flush();
  // The newline keeps a terminal tidy without entering redirected results.
  if (trailingNewline)
    std::cerr << std::endl;
}

void CmdrunnerProgram::CommandCompleteHandler(Tidings::EventTransceiver &,
                                              const Tidings::IEventBase &received) {
  const auto &event = Tidings::EventTransceiver::UpcastEventRef<Tidings::SendCommandCompleteEvent>(
      received, settings.commandCompleteEvent.GetType(),
      "Brinewright::Cmdrunner::CmdrunnerProgram::CommandCompleteHandler");
  Guard guard(completionMutex);
  if (pendingTransactionID.empty() || event.TransactionID() != pendingTransactionID)
    return;
  lastCompletionSuccessful = event.Successful();
  if (event.HasResultFile()) {
    const std::string file = event.ResultFile();
    CatFile(file, std::cout);
    if (event.ResultFileOwnedByReceiver())
      std::remove(file.c_str());
  } else if (event.HasResult()) {
    CORBA::Any_var result = event.Result();
    DecodeResult(result.in(), std::cout);
  }
  std::cout.flush();
  if (event.Complete())
    completed.Post();
}

void CmdrunnerProgram::DecodeResult(const CORBA::Any &result, std::ostream &stream) {
  const Tidings::EventPropertyValue value(result, *broker);
  TarvoFramework::ByteArray bytes;
  value.ToBinary(bytes, false);
  stream.write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void CmdrunnerProgram::CatFile(const std::string &fileName, std::ostream &stream) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file)
    return;
  try {
    char block[2048];
    while (file) {
      file.read(block, sizeof block);
      stream.write(block, file.gcount());
    }
  } catch (const std::exception &e) {
    stream << "Caught " << Tidings::RunTimeTypeName(typeid(e)) << " '" << e.what()
           << "' while reading the content file " << fileName << "\n";
  }
}

std::string CmdrunnerProgram::Collect(std::FILE *input) const {
  std::string text;
  int c;
  while ((c = std::fgetc(input)) != EOF) {
    if (text.size() == standardInputLimit)
      throw std::runtime_error("Input data stream exceeds maximum command content size");
    text.push_back(static_cast<char>(c));
  }
  return text;
}

int CmdrunnerProgram::ExecuteRemoteCommand(unsigned long address, const std::string &text, double) {
  if (!registrarClient)
    throw std::runtime_error("Registrar client could not be instantiated");
  // A wider address would reach another board once cut to 16 bits.
  if (address > 0xFFFF)
    throw std::invalid_argument("Board address " + std::to_string(address) +
                                " is beyond the 16 bits of a board address");
  const auto packet = boost::make_shared<TarvoFramework::ByteArray>(
      RemotePacket(static_cast<unsigned short>(address), text));

  // Remote commands of all command clients on the machine go one at a time.
  LockFile lock(settings.semaphoreFileName);
  const auto unregister = [this] {
    try {
      registrarClient->Unregister(self.in());
    } catch (...) {
      // Leaving the registry is a courtesy; the command has been sent or has failed.
    }
  };
  registrarClient->Register(self.in(), true);
  try {
    const TarvoFramework::PayloadDescription sender = settings.rcSettings.GetPayloadDescription();
    Hostlink::PayloadAddressableMessageService service(sender, settings.pamssSettings, *broker,
                                                       *transceiver);
    service.Transmit(boardAddress, packet, false);
    // The board link takes the packet from the event; the sender stays registered so
    // that an answer finds it.
    // allowed-wait: a client tool; the hold after a remote send has no stop to end it
    std::this_thread::sleep_for(std::chrono::seconds(RemoteHoldSeconds));
  } catch (...) {
    unregister();
    throw;
  }
  unregister();
  return 0;
}

} // namespace Cmdrunner
} // namespace Brinewright
