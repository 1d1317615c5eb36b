#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/CaughtException.h"

#include <boost/thread/locks.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <exception>
#include <iostream>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const CORBA::ULong kListBatch = 25;

typedef boost::unique_lock<ILockableConcept> Lock;

IObjectBroker::BindingName ToBindingName(const CosNaming::Name &name) {
  IObjectBroker::BindingName result;
  for (CORBA::ULong i = 0; i < name.length(); ++i)
    result.emplace_back(std::string(name[i].id.in()), std::string(name[i].kind.in()));
  return result;
}

void InsertBindings(const CosNaming::BindingList &list, IObjectBroker::ServerSet &out) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    out.insert(ToBindingName(list[i].binding_name));
}

// The naming service the command line gives ("-ORBInitRef NameService=<ref>" or
// "-ORBDefaultInitRef <ref>", either as one word or two), read before the ORB takes its
// arguments away; the empty text when it gives none.
std::string NamingServiceArgument(int argc, char **argv) {
  const std::string initRef = "-ORBInitRef";
  const std::string defaultInitRef = "-ORBDefaultInitRef";
  const std::string nameService = "NameService=";
  std::string found;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string word = argv[i];
    std::string value;
    if (word.rfind(initRef, 0) == 0 || word.rfind(defaultInitRef, 0) == 0) {
      const bool isDefault = word.rfind(defaultInitRef, 0) == 0;
      const std::string option = isDefault ? defaultInitRef : initRef;
      value = word.size() > option.size() ? word.substr(option.size() + 1)
                                          : (i + 1 < argc && argv[i + 1] ? argv[i + 1] : "");
      if (isDefault)
        found = found.empty() ? "-ORBDefaultInitRef " + value : found;
      else if (value.rfind(nameService, 0) == 0)
        found = value.substr(nameService.size());
    }
  }
  return found;
}

// The endpoints the command line gives ("-ORBendPoint <endpoint>", or as one word with "="),
// read before the ORB takes its arguments away.
std::vector<std::string> EndpointArguments(int argc, char **argv) {
  const std::string option = "-ORBendPoint";
  std::vector<std::string> found;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string word = argv[i];
    if (word == option && i + 1 < argc && argv[i + 1])
      found.emplace_back(argv[++i]);
    else if (word.rfind(option + "=", 0) == 0)
      found.push_back(word.substr(option.size() + 1));
  }
  return found;
}

// Whether a TCP endpoint ("giop:tcp:<host>:<port>", an IPv4 host) names a port that another
// socket holds; false when it cannot tell.
bool EndpointPortInUse(const std::string &endpoint) {
  const std::string prefix = "giop:tcp:";
  const std::size_t colon = endpoint.rfind(':');
  if (endpoint.rfind(prefix, 0) != 0 || colon < prefix.size())
    return false;
  const std::string host = endpoint.substr(prefix.size(), colon - prefix.size());
  const std::string port = endpoint.substr(colon + 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
      std::stoi(port) > 65535)
    return false;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  if (host.empty())
    address.sin_addr.s_addr = htonl(INADDR_ANY);
  else if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
    return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // As the ORB binds: a port left in TIME_WAIT is no port in use.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool inUse = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
                     errno == EADDRINUSE;
  ::close(fd);
  return inUse;
}

std::string EndpointUnavailableText(const std::vector<std::string> &endpoints) {
  if (endpoints.empty())
    return "The ORB could not open an endpoint to listen on (CORBA::INITIALIZE): check the "
           "endPoint lines of the omniORB configuration, or start the program with "
           "-ORBendPoint giop:tcp:<host>:<port> for a free port";
  for (const std::string &endpoint : endpoints)
    if (EndpointPortInUse(endpoint))
      return "The ORB could not listen on " + endpoint +
             ": its port is in use by another program; stop that program, or start this one "
             "with another -ORBendPoint (giop:tcp:<host>: picks a free port)";
  std::string all;
  for (const std::string &endpoint : endpoints)
    all += (all.empty() ? "" : ", ") + endpoint;
  return "The ORB could not listen on " + all +
         " (CORBA::INITIALIZE): check that the host is one of this machine's addresses and the "
         "port is free, or start the program with another -ORBendPoint";
}

const char *const noNamingServiceText =
    "No naming service is configured: start the program with -ORBInitRef "
    "NameService=corbaname::<host>:<port> (the host and port omniNames listens on), or set "
    "InitRef = NameService=corbaname::<host>:<port> in the omniORB configuration "
    "(/etc/omniORB.cfg, or the file OMNIORB_CONFIG names)";

// Runs a call on the naming service itself: a TRANSIENT, COMM_FAILURE or TIMEOUT there means
// that the service did not answer, which the user fixes by starting it or by naming another.
template <class Call>
auto AskNamingService(const std::string &location, Call &&call) -> decltype(call()) {
  try {
    return call();
  } catch (const CORBA::TRANSIENT &) {
    throw IObjectBroker::NamingServiceUnreachable(location, DescribeCaughtException());
  } catch (const CORBA::COMM_FAILURE &) {
    throw IObjectBroker::NamingServiceUnreachable(location, DescribeCaughtException());
  } catch (const CORBA::TIMEOUT &) {
    throw IObjectBroker::NamingServiceUnreachable(location, DescribeCaughtException());
  }
}

// Where the object listens, "<host>:<port>" for each of its IIOP profiles, for a reader
// who looks for the process behind it; its stringified reference when it has none.
std::string Endpoints(CORBA::Object_ptr object, CORBA::ORB_ptr orb) {
  std::string text;
  for (const auto &endpoint : IiopEndpoints(object))
    text += (text.empty() ? "" : ", ") + endpoint.first + ":" + std::to_string(endpoint.second);
  if (!text.empty())
    return text;
  CORBA::String_var stringified = orb->object_to_string(object);
  return stringified.in();
}

// What the object bound to a name turned out to be when it was pinged.
enum class Holder { Dead, Answers, Silent };

// What the object bound to a name is, by a ping bounded by the time-out. Dead: its endpoint
// refuses the connection (no process listens there any more), a process there says it has no
// such object, or what listens there now is no GIOP server: it hangs up without an answer or
// answers in another protocol (the ORB sees either as the connection lost before a reply).
// Silent: the endpoint takes the connection but nothing answers in time: a server still
// starting up, which holds its requests, or a stopped one, which would serve again as it was.
// Every other outcome is the answer of a live server.
Holder LookAtHolder(CORBA::Object_ptr object, unsigned timeOutMs) {
  omniORB::setClientCallTimeout(object, timeOutMs);
  try {
    if (object->_non_existent())
      return Holder::Dead;
    // A naming context left under the name by an earlier start is nobody's server.
    return object->_is_a(CosNaming::NamingContext::_PD_repoId) ? Holder::Dead : Holder::Answers;
  } catch (const CORBA::TIMEOUT &) {
    return Holder::Silent;
  } catch (const CORBA::TRANSIENT &e) {
    if (e.minor() == omni::TRANSIENT_CallTimedout)
      return Holder::Silent;
    if (e.minor() == omni::TRANSIENT_ConnectFailed || e.minor() == omni::TRANSIENT_ConnectionClosed)
      return Holder::Dead;
    return Holder::Answers;
  } catch (const CORBA::COMM_FAILURE &) {
    return Holder::Dead;
  } catch (const CORBA::OBJECT_NOT_EXIST &) {
    return Holder::Dead;
  } catch (const CORBA::SystemException &) {
    return Holder::Answers;
  }
}

} // namespace

std::string ObjectBroker::NamingServiceLocation() const {
  return namingServiceArgument_.empty() ? "the one the omniORB configuration names"
                                        : namingServiceArgument_;
}

ObjectBroker::ObjectBroker(bool server)
    : server_(server),
      processStop_(server ? StopWait::MakeProcessStop(Stop()) : StopWait::Keeper()) {
  if (server)
    namesKeeper_ = Stop().Keep(
        "the names it serves under", [this] { UnbindNamesWithin(namesKeeperBound); },
        StopWait::KeepOrder::Names);
}

ObjectBroker::~ObjectBroker() {
  namesKeeper_.Reset(); // waits for the unbinding if it runs
  // The queued shutdown thread goes first: it may still be running Shutdown,
  // and nothing may start another once this object is going.
  std::thread queued;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    destroying_ = true;
    queued.swap(shutdownThread_);
  }
  stateChanged_.notify_all();
  if (queued.joinable()) {
    if (queued.get_id() == std::this_thread::get_id())
      queued.detach(); // a shutdown subscriber destroyed the broker
    else
      queued.join();
  }
  try {
    Shutdown(true);
  } catch (...) {
    // A destructor must not throw; Shutdown already ignores the ORB's complaints.
  }
  if (!CORBA::is_nil(orb_)) {
    try {
      orb_->destroy();
    } catch (const CORBA::Exception &) {
    }
  }
  activeServants_.clear();
  advertisedNames_.clear();
  advertisedReferences_.clear();
}

void ObjectBroker::CheckNotShutDown(const char *label) const {
  if (shutDown_)
    throw ShutDown(std::string(label) + ": ObjectBroker is shut down");
}

void ObjectBroker::CheckInitialized(const char *label) const {
  if (!initialized_)
    throw NotInitialized(std::string(label) + ": ObjectBroker has not been initialized");
}

void ObjectBroker::CheckServer(const char *label) const {
  if (!server_)
    throw NotInitializedAsServer(std::string(label) +
                                 ": ObjectBroker has not been initialized as a server");
}

CosNaming::Name ObjectBroker::OneComponentName(const char *name, const char *kind) {
  CosNaming::Name n;
  n.length(1);
  n[0].id = CORBA::string_dup(name ? name : "");
  n[0].kind = CORBA::string_dup(kind ? kind : "");
  return n;
}

void ObjectBroker::Initialize(int &argc, char **&argv) {
  Initialize(argc, argv, nullptr);
}

void ObjectBroker::Initialize(int &argc, char **&argv,
                              const std::function<void(int, char **)> &ownArguments) {
  // Held throughout, so that a shutdown asked for meanwhile (by a signal, say)
  // finds the ORB either absent or complete.
  std::lock_guard<std::mutex> guard(stateMutex_);
  if (shutDown_ || shutdownQueued_)
    throw ShutDown("Initialize: ObjectBroker is shut down");
  if (initialized_.exchange(true))
    throw AlreadyInitialized("Initialize: ObjectBroker was already initialized");
  try {
    // The command line's own options override these. The ORB's watch of its connections
    // polls 20 times a second for a second after each call, and an event a second keeps
    // that going for ever; every connection has its own reading thread here, and a new one
    // or a stop wakes the watch at once, so its poll finds nothing new and one every 10 s
    // serves as well. Idle connections are looked for every 30 s instead of every 5 s: they
    // are closed after minutes, and call time-outs are kept by the calling thread.
    const std::string timeOut = std::to_string(clientCallTimeOutMs);
    const char *options[][2] = {{"clientCallTimeOutPeriod", timeOut.c_str()},
                                {"connectionWatchPeriod", "10000000"},
                                {"scanGranularity", "30"},
                                {nullptr, nullptr}};
    namingServiceArgument_ = NamingServiceArgument(argc, argv);
    const std::vector<std::string> endpoints = EndpointArguments(argc, argv);
    orb_ = CORBA::ORB_init(argc, argv, "", options);
    if (ownArguments)
      ownArguments(argc, argv);
    try {
      rootContext_ = AskNamingService(NamingServiceLocation(), [this] {
        // Remembered before the narrow asks the naming service anything, so that a stop
        // meanwhile can cut that call.
        CORBA::Object_var raw = LocalGetRawRootInstance("NameService");
        RecordPeer(raw.in());
        BoundNaming(raw.in());
        CosNaming::NamingContext_var context = CosNaming::NamingContext::_narrow(raw.in());
        if (CORBA::is_nil(context.in()))
          throw NarrowFailure("Narrow failed for root instance NameService " +
                              RunTimeTypeName(typeid(CosNaming::NamingContext_var)));
        return context;
      });
      namingResolved_ = true;
    } catch (const CORBA::ORB::InvalidName &) {
      throw NoNamingService(noNamingServiceText);
    } catch (const CORBA::NO_RESOURCES &) {
      throw NoNamingService(noNamingServiceText);
    }
    try {
      // The ORB opens its endpoints with the root POA.
      rootPOA_ = LocalGetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
    } catch (const CORBA::INITIALIZE &) {
      throw EndpointUnavailable(EndpointUnavailableText(endpoints));
    }
    poaManager_ = rootPOA_->the_POAManager();
    if (CORBA::is_nil(poaManager_))
      throw std::runtime_error("Failed to narrow the POA manager");
  } catch (...) {
    // Leave the broker as it was, so that Initialize can be tried again.
    initialized_ = false;
    throw;
  }
}

CORBA::Object_var ObjectBroker::LocalGetRawRootInstance(const char *name) {
  return orb_->resolve_initial_references(name);
}

CORBA::Object_var ObjectBroker::GetRawRootInstance(const char *name) {
  CheckLive("GetRawRootInstance");
  return LocalGetRawRootInstance(name);
}

CORBA::Object_var ObjectBroker::ActivateInstance(PortableServer::ServantBase *servant) {
  CheckLive("ActivateInstance");
  if (!servant)
    throw std::invalid_argument("ActivateInstance: servant passed as NULL");
  Lock lock(*this);
  const auto active = activeServants_.find(servant);
  if (active != activeServants_.end())
    return active->second->servant_to_reference(servant);
  // A POA of its own, under the root POA's manager: destroying it waits for the requests
  // running in the servant, which deactivating the object alone does not.
  const std::string poaName = "Servant" + std::to_string(++servantPOAs_);
  PortableServer::POA_var poa =
      rootPOA_->create_POA(poaName.c_str(), poaManager_.in(), CORBA::PolicyList());
  try {
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    CORBA::Object_var reference = poa->id_to_reference(id.in());
    activeServants_[servant] = poa;
    return reference;
  } catch (...) {
    try {
      poa->destroy(false, false);
    } catch (...) {
      // Undoing a failed activation: the original failure is what matters.
    }
    throw;
  }
}

CORBA::Object_var ObjectBroker::AdvertizeInstance(PortableServer::ServantBase *servant,
                                                  const char *name, const char *kind) {
  CheckLive("AdvertiseInstance");
  CheckServer("AdvertiseInstance");
  if (!name)
    throw std::invalid_argument("AdvertiseInstance: instanceName passed as NULL");
  const CosNaming::Name n = OneComponentName(name, kind);
  bool wasActive;
  {
    Lock lock(*this);
    wasActive = activeServants_.count(servant) != 0;
  }
  CORBA::Object_var reference = ActivateInstance(servant);
  const std::string stringized = GetStringizedReference(reference.in());
  const NameKind pair(name, kind ? kind : "");
  bool added;
  {
    Lock lock(*this);
    added = advertisedNames_.insert(pair).second;
    if (added) {
      advertisedReferences_[stringized] = pair;
      advertisedObjects_[pair] = CORBA::Object::_duplicate(reference.in());
    }
  }
  // Not under the broker's lock: the look at a holder may take the ping's time-out.
  try {
    ClaimName(n, reference.in());
  } catch (...) {
    {
      Lock lock(*this);
      if (added) {
        advertisedNames_.erase(pair);
        advertisedReferences_.erase(stringized);
        advertisedObjects_.erase(pair);
      }
    }
    // Left as it was: its owner may destroy it at once (no request reached it yet).
    if (!wasActive)
      DeactivateInstance(servant);
    // A server that cannot be found by its name must not look healthy.
    throw;
  }
  return reference;
}

// The name is bound in one step that a second claimer cannot pass at the same moment; a bound
// name is looked at, and only a dead holder is replaced, under the claim below. Each round
// ends with the name ours, a live holder refused, or something changed meanwhile, which the
// next round looks at afresh.
void ObjectBroker::ClaimName(const CosNaming::Name &n, CORBA::Object_ptr own) {
  const unsigned rounds = 4;
  for (unsigned round = 0; round < rounds; ++round) {
    try {
      AskNamingService(NamingServiceLocation(), [&] { rootContext_->bind(n, own); });
      return;
    } catch (const CosNaming::NamingContext::AlreadyBound &) {
    }
    CORBA::Object_var holder = BoundObject(n);
    if (CORBA::is_nil(holder.in()))
      continue; // unbound meanwhile
    if (holder->_is_equivalent(own))
      return;
    const Holder looked = LookAtHolder(holder.in(), holderPingTimeOutMs);
    if (looked != Holder::Dead)
      throw NameHeld(HeldText(n, holder.in(), "held", looked == Holder::Silent));
    if (ReplaceDeadHolder(n, holder.in(), own))
      return;
  }
  throw NameHeld(DescribeName(n) + " changed hands in the naming service at " +
                 NamingServiceLocation() + " at each of " + std::to_string(rounds) +
                 " claims: not serving under it (look for other servers started under that name)");
}

// Two claimers that both find the holder dead must not both replace it: unbinding and binding
// are two steps, and the second claimer's unbind would remove the first one's binding. The
// replacement is made by whoever binds the claim name {id, "<kind>.claim"} first, to its own
// object, and unbinds it when done; a claim left by a claimer that died is taken in turn.
bool ObjectBroker::ReplaceDeadHolder(const CosNaming::Name &n, CORBA::Object_ptr dead,
                                     CORBA::Object_ptr own) {
  CosNaming::Name claim = n;
  claim[0].kind = CORBA::string_dup((std::string(n[0].kind.in()) + ".claim").c_str());
  try {
    AskNamingService(NamingServiceLocation(), [&] { rootContext_->bind(claim, own); });
  } catch (const CosNaming::NamingContext::AlreadyBound &) {
    CORBA::Object_var claimer = BoundObject(claim);
    if (CORBA::is_nil(claimer.in()))
      return false;
    const Holder looked = LookAtHolder(claimer.in(), holderPingTimeOutMs);
    if (looked != Holder::Dead)
      throw NameHeld(HeldText(n, claimer.in(), "being taken over from its dead holder",
                              looked == Holder::Silent));
    UnbindIfBoundTo(claim, claimer.in());
    return false;
  }
  const auto release = [&] {
    try {
      UnbindIfBoundTo(claim, own);
    } catch (...) {
      // What failed first is what the caller is told; a claim left here is taken as dead.
    }
  };
  bool replaced = false;
  try {
    UnbindIfBoundTo(n, dead);
    AskNamingService(NamingServiceLocation(), [&] { rootContext_->bind(n, own); });
    replaced = true;
  } catch (const CosNaming::NamingContext::AlreadyBound &) {
    // A claimer that found the name unbound took it: the next round looks at it.
  } catch (...) {
    release();
    throw;
  }
  release();
  return replaced;
}

CORBA::Object_var ObjectBroker::BoundObject(const CosNaming::Name &n) {
  try {
    return AskNamingService(NamingServiceLocation(), [&] { return rootContext_->resolve(n); });
  } catch (const CosNaming::NamingContext::NotFound &) {
    return CORBA::Object::_nil();
  }
}

void ObjectBroker::UnbindIfBoundTo(const CosNaming::Name &n, CORBA::Object_ptr object) {
  CORBA::Object_var bound = BoundObject(n);
  // Compared by the references alone: nothing is asked of the bound object.
  if (CORBA::is_nil(bound.in()) || !bound->_is_equivalent(object))
    return;
  try {
    AskNamingService(NamingServiceLocation(), [&] { rootContext_->unbind(n); });
  } catch (const CosNaming::NamingContext::NotFound &) {
  }
}

std::string ObjectBroker::DescribeName(const CosNaming::Name &n) {
  const std::string kind = n[0].kind.in();
  return "\"" + std::string(n[0].id.in()) + "\"" + (kind.empty() ? "" : " (kind \"" + kind + "\")");
}

std::string ObjectBroker::HeldText(const CosNaming::Name &n, CORBA::Object_ptr holder,
                                   const std::string &state, bool frozen) const {
  const std::string held = DescribeName(n) + " is " + state + " in the naming service at " +
                           NamingServiceLocation() + " by a ";
  const std::string second = ": not serving a second one under that name (stop that one first, "
                             "or give this one another server name)";
  if (!frozen)
    return held + "live server, at " + Endpoints(holder, orb_.in()) + " (it answers)" + second;
  return held + "frozen server, at " + Endpoints(holder, orb_.in()) +
         " (it takes the connection but did not answer within " +
         std::to_string(holderPingTimeOutMs) +
         " ms: it is stopped or still starting up, and would serve as it was once it runs)" +
         second;
}

void ObjectBroker::BeginStop(StopClock::time_point deadline) {
  const bool first = !IsStopping();
  IObjectBroker::BeginStop(deadline);
  if (namingResolved_)
    BoundNaming(rootContext_.in());
  if (!first)
    return;
  if (startUpOver_) {
    // A look-up a worker thread has in flight holds its normal time-out, which the stop's
    // deadline cannot change: it is cut, and the stop's own calls connect anew, bounded.
    if (namingResolved_)
      CutConnectionsTo(rootContext_.in());
    return;
  }
  std::vector<std::pair<std::string, unsigned short>> endpoints;
  {
    std::lock_guard<std::mutex> guard(peersMutex_);
    endpoints.assign(peers_.begin(), peers_.end());
  }
  CutConnectionsTo(endpoints);
}

void ObjectBroker::RequestStop() {
  if (startUpOver_)
    BeginStop(StopClock::now() + stopBound);
}

void ObjectBroker::RecordPeer(CORBA::Object_ptr object) {
  const auto endpoints = IiopEndpoints(object);
  std::lock_guard<std::mutex> guard(peersMutex_);
  for (const auto &endpoint : endpoints)
    if (peers_.size() < peersBound)
      peers_.insert(endpoint);
}

void ObjectBroker::RefuseStoppedStartUp(const char *label) const {
  if (IsStopping() && !startUpOver_ && !shuttingDown_)
    throw StartUpStopped(std::string(label) +
                         ": the program is stopping during its start-up; nothing more is looked "
                         "up for it");
}

CosNaming::NamingContext_ptr ObjectBroker::Naming() const {
  BoundNaming(rootContext_.in());
  return rootContext_.in();
}

void ObjectBroker::BoundNaming(CORBA::Object_ptr context) const {
  if (IsStopping())
    BoundCall(context, std::chrono::milliseconds(namingStopCallTimeOutMs));
}

void ObjectBroker::UnadvertiseInstance(const char *name, const char *kind) {
  CheckInitialized("UnadvertiseInstance");
  const NameKind pair(name ? name : "", kind ? kind : "");
  CORBA::Object_var own;
  {
    Lock lock(*this);
    if (!advertisedNames_.erase(pair))
      return;
    const auto found = advertisedObjects_.find(pair);
    if (found != advertisedObjects_.end()) {
      own = found->second;
      advertisedObjects_.erase(found);
    }
  }
  if (CORBA::is_nil(rootContext_))
    return;
  const CosNaming::Name n = OneComponentName(pair.first.c_str(), pair.second.c_str());
  try {
    CORBA::Object_var bound = OnceMoreAfterCommFailure([&] { return Naming()->resolve(n); });
    // Compared by the references alone: nothing is asked of the bound object.
    if (CORBA::is_nil(own.in()) || !own->_is_equivalent(bound.in()))
      return;
  } catch (const CosNaming::NamingContext::NotFound &) {
    return;
  }
  OnceMoreAfterCommFailure([&] { Naming()->unbind(n); });
}

void ObjectBroker::UnbindNamesWithin(std::chrono::milliseconds bound) {
  if (!namingResolved_)
    return;
  const auto until = StopClock::now() + bound;
  std::vector<std::pair<CosNaming::Name, CORBA::Object_var>> names;
  {
    Lock lock(*this);
    for (const auto &advertised : advertisedObjects_)
      names.emplace_back(
          OneComponentName(advertised.first.first.c_str(), advertised.first.second.c_str()),
          CORBA::Object::_duplicate(advertised.second.in()));
  }
  // The time is set on each call here, since the stop's own bound may have run out.
  const auto boundCall = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - StopClock::now());
    if (left.count() <= 0)
      return false;
    omniORB::setClientCallTimeout(rootContext_.in(), static_cast<CORBA::ULong>(left.count()));
    return true;
  };
  for (const auto &[name, own] : names) {
    try {
      if (!boundCall())
        return;
      CORBA::Object_var holder = rootContext_->resolve(name);
      // Another server that took the name since keeps it.
      if (!own->_is_equivalent(holder.in()))
        continue;
      if (!boundCall())
        return;
      rootContext_->unbind(name);
    } catch (const CosNaming::NamingContext::NotFound &) {
    } catch (const CORBA::Exception &) {
      return; // the naming service does not answer: the names stay
    }
  }
}

void ObjectBroker::UnadvertiseAll() {
  CheckInitialized("UnadvertiseAll");
  Lock lock(*this);
  while (!advertisedNames_.empty()) {
    const NameKind pair = *advertisedNames_.begin();
    lock.unlock();
    try {
      UnadvertiseInstance(pair.first.c_str(), pair.second.c_str());
    } catch (...) {
      // The naming service may be gone at shutdown; what is left is dropped below.
    }
    lock.lock();
    advertisedNames_.erase(pair);
    advertisedObjects_.erase(pair);
  }
  advertisedReferences_.clear();
}

void ObjectBroker::DeactivateInstance(PortableServer::ServantBase *servant) {
  CheckInitialized("DeactivateInstance");
  PortableServer::POA_var poa;
  {
    Lock lock(*this);
    const auto active = activeServants_.find(servant);
    if (active == activeServants_.end())
      return;
    poa = active->second;
    activeServants_.erase(active);
  }
  try {
    poa->destroy(false, true);
  } catch (const CORBA::BAD_INV_ORDER &) {
    // A request thread cannot wait for the running requests, its own among them.
    poa->destroy(false, false);
  }
}

void ObjectBroker::DeactivateAll() {
  Lock lock(*this);
  while (!activeServants_.empty()) {
    PortableServer::ServantBase *servant = activeServants_.begin()->first;
    lock.unlock();
    try {
      DeactivateInstance(servant);
    } catch (...) {
      // Deactivation at shutdown is best effort; the ORB is about to stop anyway.
    }
    lock.lock();
    activeServants_.erase(servant);
  }
}

bool ObjectBroker::GetAdvertizedInstanceNameFromStringizedName(const char *stringized,
                                                               std::string &name,
                                                               std::string &kind) const {
  CheckLive("GetAdvertizedInstanceNameFromStringizedName");
  if (!stringized)
    throw std::invalid_argument(
        "GetAdvertizedInstanceNameFromStringizedName: instanceStringized passed as NULL");
  auto &self = const_cast<ObjectBroker &>(*this);
  Lock lock(self);
  auto it = advertisedReferences_.find(stringized);
  if (it == advertisedReferences_.end())
    return false;
  name = it->second.first;
  kind = it->second.second;
  return true;
}

CORBA::Object_var ObjectBroker::GetRawDynamicObjectFromTypeCode(CORBA::TypeCode_ptr type) {
  CheckLive("GetRawDynamicObjectFromTypeCode");
  DynamicAny::DynAnyFactory_var factory =
      GetRootInstance<DynamicAny::DynAnyFactory_var, DynamicAny::DynAnyFactory>("DynAnyFactory");
  DynamicAny::DynAny_var dynamic = factory->create_dyn_any_from_type_code(type);
  return CORBA::Object_var(dynamic._retn());
}

CORBA::Object_var ObjectBroker::GetRawObjectFromStringizedName(const char *stringized) {
  CheckLive("GetRawObjectFromStringizedName");
  CORBA::Object_var object = orb_->string_to_object(stringized);
  RecordPeer(object.in());
  BoundForStop(object.in());
  return object;
}

std::string ObjectBroker::GetStringizedReference(CORBA::Object_ptr object) {
  CheckLive("GetStringizedReference");
  CORBA::String_var text = orb_->object_to_string(object);
  return text.in() ? std::string(text.in()) : std::string();
}

CORBA::Object_var ObjectBroker::GetRawNamedInstance(const char *name, const char *kind,
                                                    bool validate, ServerSet *servers) {
  CheckLive("GetRawNamedInstance");
  if (validate)
    ValidateNamedInstance(name, kind, servers, true);
  if (!name)
    throw std::invalid_argument("ValidateNamedInstance: instanceName passed as NULL");
  RefuseStoppedStartUp("GetRawNamedInstance");
  CORBA::Object_var object = AskNamingService(
      NamingServiceLocation(), [&] { return Naming()->resolve(OneComponentName(name, kind)); });
  RecordPeer(object.in());
  BoundForStop(object.in());
  if (CORBA::is_nil(object)) {
    std::string text = std::string("GetRawNameInstance nil instance for ") + name;
    if (kind)
      text += std::string("/") + kind;
    throw std::runtime_error(text);
  }
  return object;
}

bool ObjectBroker::ValidateNamedInstance(const char *name, const char *kind, ServerSet *servers,
                                         bool throwIfMissing) {
  CheckLive("ValidateNamedInstance");
  if (!name)
    throw std::invalid_argument("ValidateNamedInstance: instanceName passed as NULL");
  const BindingName sought{{name, kind ? kind : ""}};
  bool found;
  if (servers) {
    found = servers->count(sought) != 0;
  } else {
    ServerSet local;
    GetServers(local);
    found = local.count(sought) != 0;
  }
  if (!found && throwIfMissing)
    throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node,
                                             CosNaming::Name());
  return found;
}

void ObjectBroker::GetServers(ServerSet &servers) {
  CheckLive("GetServers");
  RefuseStoppedStartUp("GetServers");
  servers.clear();
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var iterator;
  AskNamingService(NamingServiceLocation(),
                   [&] { Naming()->list(kListBatch, list.out(), iterator.out()); });
  BoundNaming(iterator.in());
  try {
    InsertBindings(list.in(), servers);
    bool more = list->length() != 0;
    while (more && !CORBA::is_nil(iterator)) {
      BoundNaming(iterator.in());
      CosNaming::BindingList_var batch;
      more = iterator->next_n(kListBatch, batch.out()) && batch->length() != 0;
      InsertBindings(batch.in(), servers);
    }
  } catch (...) {
    if (!CORBA::is_nil(iterator))
      iterator->destroy();
    throw;
  }
  if (!CORBA::is_nil(iterator))
    iterator->destroy();
}

bool ObjectBroker::IsServing() const {
  PortableServer::POAManager_var manager;
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (!initialized_ || shutDown_ || CORBA::is_nil(poaManager_))
      return false;
    manager = PortableServer::POAManager::_duplicate(poaManager_.in());
  }
  try {
    return manager->get_state() == PortableServer::POAManager::ACTIVE;
  } catch (const CORBA::Exception &) {
    // A manager that cannot say is not serving.
    return false;
  }
}

void ObjectBroker::StartServing() {
  CheckLive("StartServing");
  CheckServer("StartServing");
  poaManager_->activate();
}

void ObjectBroker::ListenForRequests() {
  CheckLive("ListenForRequests");
  CheckServer("ListenForRequests");
  poaManager_->activate();
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    listening_ = true;
    startUpOver_ = true;
  }
  stateChanged_.notify_all();
  orb_->run();
}

void ObjectBroker::QueueShutdown() {
  RequestStop();
  std::lock_guard<std::mutex> guard(stateMutex_);
  // One thread per broker, however often and wherever this is called.
  if (!initialized_ || shutDown_ || shuttingDown_ || shutdownQueued_ || destroying_ ||
      shutdownThread_.joinable())
    return;
  shutdownQueued_ = true;
  // Its own thread, so that a request thread can ask for the shutdown that waits
  // for running requests (its own included) to finish.
  shutdownThread_ = std::thread(&ObjectBroker::QueuedShutdownCallback, this);
}

void ObjectBroker::QueuedShutdownCallback() {
  {
    // A shutdown asked for during the start-up (a shutdown event received while the program
    // registers, say) waits for it to end: the start-up steps still use the servants that a
    // shutdown would deactivate under them.
    std::unique_lock<std::mutex> guard(stateMutex_);
    // allowed-wait: a queued shutdown waits for the start-up it would cut to end; the last resort
    // bounds it
    stateChanged_.wait(guard, [this] { return listening_ || !shutdownQueued_ || destroying_; });
    if (!shutdownQueued_ || destroying_)
      return; // shut down by its owner meanwhile, or by the destructor after this thread
  }
  try {
    Shutdown(true);
  } catch (const std::exception &e) {
    // Nobody waits on this thread for an answer; the broker is shut down all the same.
    std::cerr << "ObjectBroker: shutdown subscriber failed: " << e.what() << std::endl;
  } catch (const CORBA::Exception &e) {
    std::cerr << "ObjectBroker: shutdown subscriber failed: " << e._name() << std::endl;
  }
}

void ObjectBroker::Shutdown(bool waitForCompletion) {
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (!initialized_ || shutDown_ || shuttingDown_)
      return;
    shuttingDown_ = true;
  }
  // Whoever asked for it, a stop keeps its bound (a stop signal's earlier deadline holds).
  // Nothing is cut: no start-up call is in flight here, and other brokers of this process
  // may share the connections.
  IObjectBroker::BeginStop(StopClock::now() + stopBound);
  BoundNaming(rootContext_.in());
  // A failing subscriber must not leave the broker half shut down; its
  // exception is raised once the ORB is stopped.
  std::exception_ptr subscriberFailure;
  try {
    const StopWait::Step step(Stop(),
                              "in the broker's shutdown subscribers (event link, registry)");
    shutdownSignal(*this);
  } catch (...) {
    subscriberFailure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> guard(stateMutex_);
    shutDown_ = true;
    shutdownQueued_ = false;
    shuttingDown_ = false;
  }
  stateChanged_.notify_all();

  const StopWait::Step step(Stop(), "unbinding the names and stopping the ORB");
  UnadvertiseAll();
  DeactivateAll();
  StopORB(waitForCompletion);
  if (subscriberFailure)
    std::rethrow_exception(subscriberFailure);
}

void ObjectBroker::StopORB(bool waitForCompletion) {
  try {
    orb_->shutdown(waitForCompletion);
  } catch (const CORBA::BAD_INV_ORDER &) {
    // Called from inside a request, which cannot wait for itself: stop without
    // waiting; the ORB finishes the running requests on its own.
    try {
      orb_->shutdown(false);
    } catch (const CORBA::Exception &) {
      // Already shut down.
    }
  } catch (const CORBA::Exception &) {
    // Already shut down or destroyed: nothing is left to stop.
  }
}

void ObjectBroker::AnyToStringVector(StringVector &out, const CORBA::Any &value) {
  AnyToCppVector(out, value);
}

CORBA::Any_var ObjectBroker::StringVectorToAny(const StringVector &strings) {
  CheckLive("StringVectorToAny(const StringVector&)");
  return CppVectorToAny(strings, CORBA::_tc_string);
}

CORBA::Any_var ObjectBroker::StringVectorToAny(const std::string *strings, std::size_t count) {
  CheckLive("StringVectorToAny(const string*, size_t)");
  return CppVectorToAny(strings, count, CORBA::_tc_string);
}

CORBA::ORB_var ObjectBroker::ORB() {
  CheckLive("ORB()");
  return CORBA::ORB::_duplicate(orb_);
}

} // namespace TarvoFramework
} // namespace Brinewright
