#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <netdb.h>
#include <sys/socket.h>

namespace Brinewright {
namespace TarvoFramework {

namespace T = Brinewright::Tarvo;

void SCWHandleException(const char *name, T::SendCommandWorkaroundData &info, const char *param1,
                        const char *param2) {
  info.exceptionThrown = true;
  info.exceptionName = CORBA::string_dup(name);
  if (param1)
    info.param1 = CORBA::string_dup(param1);
  if (param2)
    info.param2 = CORBA::string_dup(param2);
}

namespace {

// Records an exception with only a message when it is exactly a U.
template <class U>
bool RecordMessage(CORBA::UserException &e, const char *name, T::SendCommandWorkaroundData &info) {
  U *typed = U::_downcast(&e);
  if (!typed || typeid(*typed) != typeid(U))
    return false;
  SCWHandleException(name, info, typed->message.in(), nullptr);
  return true;
}

bool RecordUserException(CORBA::UserException &e, T::SendCommandWorkaroundData &info) {
  return RecordMessage<T::AlreadyRegistered>(e, "AlreadyRegistered", info) ||
         RecordMessage<T::BadFileControlBlock>(e, "BadFileControlBlock", info) ||
         RecordMessage<T::BadProgramSelectionConfig>(e, "BadProgramSelectionConfig", info) ||
         RecordMessage<T::CommFailure>(e, "CommFailure", info) ||
         RecordMessage<T::CRCCheckFailed>(e, "CRCCheckFailed", info) ||
         RecordMessage<T::FileHasBeenDeleted>(e, "FileHasBeenDeleted", info) ||
         RecordMessage<T::FileInUse>(e, "FileInUse", info) ||
         RecordMessage<T::FileIsReadOnly>(e, "FileIsReadOnly", info) ||
         RecordMessage<T::MD5CheckFailed>(e, "MD5CheckFailed", info) ||
         RecordMessage<T::NotReady>(e, "NotReady", info) ||
         RecordMessage<T::NotRegistered>(e, "NotRegistered", info) ||
         RecordMessage<T::StorageIOError>(e, "StorageIOError", info) ||
         RecordMessage<T::StorageIsFull>(e, "StorageIsFull", info) ||
         RecordMessage<T::StorageIsMissing>(e, "StorageIsMissing", info) ||
         RecordMessage<T::TooManyConcurrentCommands>(e, "TooManyConcurrentCommands", info) ||
         RecordMessage<T::TooManySubscribers>(e, "TooManySubscribers", info) ||
         RecordMessage<T::UnknownSubscriber>(e, "UnknownSubscriber", info) ||
         RecordMessage<T::UnavailableInPowerOffState>(e, "UnavailableInPowerOffState", info);
}

void RecordCatchAll(T::SendCommandWorkaroundData &info) {
  SCWHandleException("BadParameter", info, "Server caught expected exception", "n/a");
}

} // namespace

ICommandableBase::~ICommandableBase() = default;

void ICommandableBase::SendCommandWorkaround(const CORBA::Any &command, const char *requester,
                                             const char *transactionID, CORBA::Any_OUT_arg result,
                                             T::SendCommandWorkaroundData_out info) {
  info = new T::SendCommandWorkaroundData;
  info->exceptionThrown = false;
  try {
    SendCommand(command, requester, transactionID, result);
    return;
  } catch (const T::BadParameter &e) {
    SCWHandleException("BadParameter", *info, e.message.in(), e.parameterName.in());
  } catch (const T::WillCompleteAsynchronously &) {
    SCWHandleException("WillCompleteAsynchronously", *info, nullptr, nullptr);
  } catch (CORBA::UserException &e) {
    if (!RecordUserException(e, *info))
      RecordCatchAll(*info);
  } catch (...) {
    // Whatever else the servant let through becomes the record callers know.
    RecordCatchAll(*info);
  }
  result = new CORBA::Any;
}

ICommandableInvokerBase::~ICommandableInvokerBase() = default;

void ICommandableInvokerBase::operator()(const CORBA::Any &command, const char *requester,
                                         const char *transactionID, CORBA::Any_OUT_arg result) {
  T::SendCommandWorkaroundData_var info;
  Invoke(command, requester, transactionID, result, info.out());
}

std::vector<std::pair<std::string, unsigned short>> IiopEndpoints(CORBA::Object_ptr object) {
  std::vector<std::pair<std::string, unsigned short>> endpoints;
  if (CORBA::is_nil(object))
    return endpoints;
  try {
    omniIOR_var ior = object->_PR_getobj()->_getIOR();
    const IOP::TaggedProfileList &profiles = ior->iopProfiles();
    for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
      if (profiles[i].tag != IOP::TAG_INTERNET_IOP)
        continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[i], body);
      endpoints.emplace_back(body.address.host.in(), body.address.port);
    }
  } catch (const CORBA::Exception &) {
    endpoints.clear(); // a profile that cannot be read
  }
  return endpoints;
}

std::size_t CutConnectionsTo(CORBA::Object_ptr object) {
  return CutConnectionsTo(IiopEndpoints(object));
}

std::size_t CutConnectionsTo(const std::vector<std::pair<std::string, unsigned short>> &endpoints) {
  // Every address the endpoints stand for, as the kernel reports a peer.
  std::vector<std::vector<unsigned char>> peers;
  for (const auto &endpoint : endpoints) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(endpoint.first.c_str(), std::to_string(endpoint.second).c_str(), &hints,
                    &found) != 0)
      continue;
    for (const addrinfo *at = found; at; at = at->ai_next) {
      const auto *bytes = reinterpret_cast<const unsigned char *>(at->ai_addr);
      peers.emplace_back(bytes, bytes + at->ai_addrlen);
    }
    freeaddrinfo(found);
  }
  if (peers.empty())
    return 0;
  std::size_t cut = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (!fds)
    return 0;
  while (const dirent *entry = readdir(fds)) {
    char *end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(fds))
      continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
      continue;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&peer);
    const std::vector<unsigned char> address(bytes, bytes + length);
    if (std::find(peers.begin(), peers.end(), address) != peers.end() &&
        shutdown(static_cast<int>(fd), SHUT_RDWR) == 0)
      ++cut;
  }
  closedir(fds);
  return cut;
}

} // namespace TarvoFramework
} // namespace Brinewright
