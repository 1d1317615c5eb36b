#pragma once

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// The one IObjectBroker implementation: a server program constructs it in the
// server role, initialises it with its command line, advertises its servant and
// hands its main thread to ListenForRequests. Its own recursive mutex guards the
// records of servants and names only.
//
// Every call this ORB makes to another process has a deadline: the client call
// time-out is clientCallTimeOutMs unless the command line sets
// -ORBclientCallTimeOutPeriod.
class ObjectBroker : public IObjectBroker, public LockableConceptMutex {
public:
  // A stopped peer must not hold a caller (and every thread queued behind it)
  // for ever; ten seconds leave room for a slow peer on a loaded board.
  static constexpr unsigned clientCallTimeOutMs = 10000;
  // How long the object bound to a name about to be advertised may take to answer a ping; one
  // that takes the connection but does not answer by then is alive all the same (starting up
  // or stopped), so this only bounds how long a second copy takes to be refused.
  static constexpr unsigned holderPingTimeOutMs = 2000;
  // The most a call to the naming service gets once the stop has begun (less when less is
  // left): omniNames answers within milliseconds, so one that has not answered in this long
  // is hung, and the stop's last steps keep the rest of its bound.
  static constexpr unsigned namingStopCallTimeOutMs = 2000;
  // What the stop's last resort gives the unbinding of the names served here, after the
  // other keepers: a naming service that answers takes milliseconds, one that is frozen keeps
  // the names (the next start takes a dead holder's name over).
  static constexpr std::chrono::milliseconds namesKeeperBound{300};

  explicit ObjectBroker(bool server);
  ~ObjectBroker() override;
  ObjectBroker(const ObjectBroker &) = delete;
  ObjectBroker &operator=(const ObjectBroker &) = delete;

  CORBA::Object_var ActivateInstance(PortableServer::ServantBase *servant) override;
  // Activates the servant and binds its name, refusing with NameHeld a name bound to another
  // live object (one that answers a ping, or a frozen one, whose endpoint takes the connection
  // and stays silent: a server still starting up or stopped); a name bound to a dead object
  // (its endpoint refuses the connection, hangs up without an answer or answers in another
  // protocol, or it no longer exists there) is taken over. Two copies advertising at the same
  // moment cannot both pass. A refusal leaves the servant as it was.
  CORBA::Object_var AdvertizeInstance(PortableServer::ServantBase *servant, const char *name,
                                      const char *kind) override;
  void DeactivateAll() override;
  // Returns once no request runs in the servant any more, so that its owner may destroy it;
  // called on a request thread it cannot wait and returns at once.
  void DeactivateInstance(PortableServer::ServantBase *servant) override;
  bool GetAdvertizedInstanceNameFromStringizedName(const char *stringized, std::string &name,
                                                   std::string &kind) const override;
  CORBA::Object_var GetRawDynamicObjectFromTypeCode(CORBA::TypeCode_ptr type) override;
  CORBA::Object_var GetRawObjectFromStringizedName(const char *stringized) override;
  CORBA::Object_var GetRawRootInstance(const char *name) override;
  CORBA::Object_var GetRawNamedInstance(const char *name, const char *kind, bool validate,
                                        ServerSet *servers) override;
  void GetServers(ServerSet &servers) override;
  std::string GetStringizedReference(CORBA::Object_ptr object) override;
  void Initialize(int &argc, char **&argv) override;
  // Initialize that hands the arguments the ORB left (argv[0] first) to ownArguments before
  // anything reaches the naming service, so that a program can refuse its command line, or
  // answer --help, on a machine where no naming service is reachable. What it throws leaves
  // the broker as it was.
  void Initialize(int &argc, char **&argv, const std::function<void(int, char **)> &ownArguments);
  // Before the start-up has ended (ListenForRequests), a stop also cuts the calls the
  // start-up has in flight to the peers resolved so far, and name look-ups from then on throw
  // StartUpStopped, so that the start-up unwinds at once; the stop's own look-ups, in
  // Shutdown, are still made. After the start-up, it cuts the calls in flight to the naming
  // service (a worker's look-up), whose time-out it could not shorten.
  void BeginStop(StopClock::time_point deadline) override;
  void RequestStop() override;
  bool IsShutdownQueued() const override { return shutdownQueued_; }
  bool IsShutDown() const override { return shutDown_; }
  // True once the root POA's manager is active, however it was activated.
  bool IsServing() const override;
  void StartServing() override;
  void ListenForRequests() override;
  // Shuts down on a thread of its own once ListenForRequests has begun: a shutdown asked for
  // during the start-up lets the start-up finish first.
  void QueueShutdown() override;
  void Shutdown(bool waitForCompletion) override;
  void UnadvertiseAll() override;
  // Unbinds the name only while it still refers to the object advertised here: another
  // server that took the name since keeps it.
  void UnadvertiseInstance(const char *name, const char *kind) override;
  bool ValidateNamedInstance(const char *name, const char *kind, ServerSet *servers,
                             bool throwIfMissing) override;
  void AnyToStringVector(StringVector &out, const CORBA::Any &value) override;
  CORBA::Any_var StringVectorToAny(const StringVector &strings) override;
  CORBA::Any_var StringVectorToAny(const std::string *strings, std::size_t count) override;
  CORBA::ORB_var ORB() override;
  std::string NamingServiceLocation() const override;

  virtual CORBA::Object_var LocalGetRawRootInstance(const char *name);

  template <class VarT, class T> VarT LocalGetRootInstance(const char *name) {
    CORBA::Object_var raw = LocalGetRawRootInstance(name);
    VarT result = T::_narrow(raw.in());
    if (CORBA::is_nil(result.in()))
      throw NarrowFailure(std::string("Narrow failed for root instance ") + (name ? name : "") +
                          " " + RunTimeTypeName(typeid(VarT)));
    return result;
  }

private:
  typedef std::pair<std::string, std::string> NameKind;

  // State checks made first by most operations, in this order.
  void CheckNotShutDown(const char *label) const;
  void CheckInitialized(const char *label) const;
  void CheckServer(const char *label) const;
  void CheckLive(const char *label) const {
    CheckNotShutDown(label);
    CheckInitialized(label);
  }
  void QueuedShutdownCallback();
  void StopORB(bool waitForCompletion);
  static CosNaming::Name OneComponentName(const char *name, const char *kind);
  void ClaimName(const CosNaming::Name &name, CORBA::Object_ptr own);
  // Whether the name is now bound to own in place of dead; false when it is to be looked at
  // again.
  bool ReplaceDeadHolder(const CosNaming::Name &name, CORBA::Object_ptr dead,
                         CORBA::Object_ptr own);
  // Nil when the name is not bound.
  CORBA::Object_var BoundObject(const CosNaming::Name &name);
  void UnbindIfBoundTo(const CosNaming::Name &name, CORBA::Object_ptr object);
  // The last resort's unbinding: each name still advertised here and still bound to its
  // object, until the bound runs out or the naming service fails to answer.
  void UnbindNamesWithin(std::chrono::milliseconds bound);
  static std::string DescribeName(const CosNaming::Name &name);
  // The refusal of a name that is <state> ("held") by a live holder: one that answers, or a
  // frozen one, which takes the connection and stays silent.
  std::string HeldText(const CosNaming::Name &name, CORBA::Object_ptr holder,
                       const std::string &state, bool frozen) const;

  // Remembers where the object listens, for the cut of a stop during the start-up.
  void RecordPeer(CORBA::Object_ptr object);
  void RefuseStoppedStartUp(const char *label) const;
  // The root context, given at most namingStopCallTimeOutMs of what is left of the stop once
  // it has begun.
  CosNaming::NamingContext_ptr Naming() const;
  void BoundNaming(CORBA::Object_ptr context) const;

  const bool server_;
  // A server broker's stop is the process's while it lives.
  StopWait::Keeper processStop_;
  // Where the command line put the naming service (empty: the omniORB configuration's).
  std::string namingServiceArgument_;
  // Guards every change of the state flags below and the shutdown thread, so
  // that QueueShutdown, Shutdown and the destructor see one order of events on
  // any thread. Never held while the shutdown signal fires or the ORB is called.
  mutable std::mutex stateMutex_;
  // Told of every change of listening_, shutdownQueued_ and destroying_.
  std::condition_variable stateChanged_;
  // Read without the lock by the state checks, hence atomic.
  std::atomic<bool> initialized_{false};
  std::atomic<bool> shutdownQueued_{false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<bool> shutDown_{false};

  CORBA::ORB_var orb_;
  // Kept until the ORB is destroyed: request threads that passed the state
  // checks may still use them while Shutdown runs.
  CosNaming::NamingContext_var rootContext_;
  PortableServer::POA_var rootPOA_;
  PortableServer::POAManager_var poaManager_;

  // Each active servant with the POA that serves it alone.
  std::map<PortableServer::ServantBase *, PortableServer::POA_var> activeServants_;
  unsigned long servantPOAs_ = 0; // POAs made so far, for their names
  std::set<NameKind> advertisedNames_;
  // The object each advertised name was bound to.
  std::map<NameKind, CORBA::Object_var> advertisedObjects_;
  std::map<std::string, NameKind> advertisedReferences_;
  // The one thread QueueShutdown starts; joined by the destructor so that it
  // never outlives the broker. Guarded by stateMutex_.
  std::thread shutdownThread_;
  // Set by the destructor: no shutdown thread may start any more.
  bool destroying_ = false;
  // Set once ListenForRequests runs: the start-up is over, and a queued shutdown may proceed.
  bool listening_ = false;
  // listening_ for readers that must not wait for stateMutex_, which Initialize holds
  // throughout its calls to the naming service.
  std::atomic<bool> startUpOver_{false};
  // Set once rootContext_ is assigned, for BeginStop on another thread.
  std::atomic<bool> namingResolved_{false};

  // Where the peers resolved so far listen; a few dozen at most, and past the bound the
  // newest are not remembered (their start-up calls then end by the stop's time-out).
  static constexpr std::size_t peersBound = 64;
  mutable std::mutex peersMutex_; // guards peers_ alone
  std::set<std::pair<std::string, unsigned short>> peers_;

  // A server's names, unbound by the stop's last resort; the first keeper of the process's
  // stop, so the last to run. Last here, so the first to go.
  StopWait::Keeper namesKeeper_;
};

} // namespace TarvoFramework
} // namespace Brinewright
