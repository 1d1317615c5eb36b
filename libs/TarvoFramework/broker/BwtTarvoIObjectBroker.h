#pragma once

#include "TarvoFramework/stop/IStoppableServer.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <algorithm>
#include <atomic>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <omniORB4/dynAny.h>
#include <omniORB4/omniORB.h>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Moves one C++ element into a dynamic any, by element type.
struct CppVectorToAnyDefaultCopier {
  static void Copy(DynamicAny::DynAny_ptr e, bool v) { e->insert_boolean(v); }
  static void Copy(DynamicAny::DynAny_ptr e, unsigned char v) { e->insert_octet(v); }
  static void Copy(DynamicAny::DynAny_ptr e, signed char v) { e->insert_char(v); }
  static void Copy(DynamicAny::DynAny_ptr e, char v) { e->insert_char(v); }
  static void Copy(DynamicAny::DynAny_ptr e, short v) { e->insert_short(v); }
  static void Copy(DynamicAny::DynAny_ptr e, unsigned short v) { e->insert_ushort(v); }
  static void Copy(DynamicAny::DynAny_ptr e, int v) { e->insert_long(v); }
  static void Copy(DynamicAny::DynAny_ptr e, unsigned int v) { e->insert_ulong(v); }
  static void Copy(DynamicAny::DynAny_ptr e, float v) { e->insert_float(v); }
  static void Copy(DynamicAny::DynAny_ptr e, double v) { e->insert_double(v); }
  static void Copy(DynamicAny::DynAny_ptr e, const std::string &v) { e->insert_string(v.c_str()); }
};

// Moves one element of an IDL array, held in an any, into a C++ element.
struct AnyToCppVectorDefaultCopier {
  template <class T> static void DoThrow(bool ok) {
    if (!ok)
      throw std::runtime_error(
          std::string("AnyToCppVectorDefaultCopier failed to convert Any to target type ") +
          RunTimeTypeName(typeid(T)));
  }
  static void Copy(const CORBA::Any &a, bool &v) {
    CORBA::Boolean b = false;
    DoThrow<bool>(a >>= CORBA::Any::to_boolean(b));
    v = b;
  }
  static void Copy(const CORBA::Any &a, unsigned char &v) {
    CORBA::Octet o = 0;
    DoThrow<unsigned char>(a >>= CORBA::Any::to_octet(o));
    v = o;
  }
  static void Copy(const CORBA::Any &a, signed char &v) {
    CORBA::Char c = 0;
    DoThrow<signed char>(a >>= CORBA::Any::to_char(c));
    v = static_cast<signed char>(c);
  }
  static void Copy(const CORBA::Any &a, char &v) {
    CORBA::Char c = 0;
    DoThrow<char>(a >>= CORBA::Any::to_char(c));
    v = c;
  }
  static void Copy(const CORBA::Any &a, short &v) {
    CORBA::Short s = 0;
    DoThrow<short>(a >>= s);
    v = s;
  }
  static void Copy(const CORBA::Any &a, unsigned short &v) {
    CORBA::UShort s = 0;
    DoThrow<unsigned short>(a >>= s);
    v = s;
  }
  static void Copy(const CORBA::Any &a, int &v) {
    CORBA::Long l = 0;
    DoThrow<int>(a >>= l);
    v = l;
  }
  static void Copy(const CORBA::Any &a, unsigned int &v) {
    CORBA::ULong l = 0;
    DoThrow<unsigned int>(a >>= l);
    v = l;
  }
  static void Copy(const CORBA::Any &a, float &v) {
    CORBA::Float f = 0;
    DoThrow<float>(a >>= f);
    v = f;
  }
  static void Copy(const CORBA::Any &a, double &v) {
    CORBA::Double d = 0;
    DoThrow<double>(a >>= d);
    v = d;
  }
  static void Copy(const CORBA::Any &a, std::string &v) {
    const char *s = nullptr;
    DoThrow<std::string>(a >>= s);
    v = s ? s : "";
  }
};

// Every program's one door to the ORB, the root POA, the naming service and the
// dynamic-any factory. Components get it by reference instead of the concrete broker.
class IObjectBroker : public IStoppableServer {
public:
  // A binding name: one (id, kind) pair per name component.
  typedef std::vector<std::pair<std::string, std::string>> BindingName;
  typedef std::set<BindingName> ServerSet;
  typedef std::vector<std::string> StringVector;

  class AlreadyInitialized : public std::logic_error {
  public:
    explicit AlreadyInitialized(const std::string &m) : std::logic_error(m) {}
  };
  class NotInitialized : public std::logic_error {
  public:
    explicit NotInitialized(const std::string &m) : std::logic_error(m) {}
  };
  class NarrowFailure : public std::runtime_error {
  public:
    explicit NarrowFailure(const std::string &m) : std::runtime_error(m) {}
  };
  class NotInitializedAsClient : public std::logic_error {
  public:
    explicit NotInitializedAsClient(const std::string &m) : std::logic_error(m) {}
  };
  class NotInitializedAsServer : public std::logic_error {
  public:
    explicit NotInitializedAsServer(const std::string &m) : std::logic_error(m) {}
  };
  class ShutDown : public std::logic_error {
  public:
    explicit ShutDown(const std::string &m) : std::logic_error(m) {}
  };
  // A name the program needs is not bound in the naming service; the text says what was
  // looked up, where, and which setting names it.
  class NotBound : public std::runtime_error {
  public:
    explicit NotBound(const std::string &m) : std::runtime_error(m) {}
  };
  // The ORB was given no naming service; the text says how to give one.
  class NoNamingService : public std::runtime_error {
  public:
    explicit NoNamingService(const std::string &m) : std::runtime_error(m) {}
  };
  // The ORB could not open the endpoint it was told to listen on (CORBA::INITIALIZE); the
  // text names the endpoint and, when its port is taken, says so.
  class EndpointUnavailable : public std::runtime_error {
  public:
    explicit EndpointUnavailable(const std::string &m) : std::runtime_error(m) {}
  };
  // The naming service given did not answer a call (TRANSIENT, COMM_FAILURE or TIMEOUT):
  // "The naming service at <location> did not answer (<cause>): is omniNames running there?"
  class NamingServiceUnreachable : public std::runtime_error {
  public:
    NamingServiceUnreachable(const std::string &location, const std::string &cause)
        : std::runtime_error("The naming service at " + location + " did not answer (" + cause +
                             "): is omniNames running there?"),
          location(location), cause(cause) {}
    const std::string location;
    const std::string cause;
  };

  // The name a server would advertise is bound to another live object (one that answers, or
  // whose endpoint takes the connection while it starts up or is stopped):
  // a second server under one name would take requests meant for the first.
  class NameHeld : public std::runtime_error {
  public:
    explicit NameHeld(const std::string &m) : std::runtime_error(m) {}
  };

  // A name look-up of a start-up that a stop has overtaken: the start-up ends, and the
  // program with it, as the stop asked.
  class StartUpStopped : public std::runtime_error {
  public:
    explicit StartUpStopped(const std::string &m) : std::runtime_error(m) {}
  };
  // Fired once, at the start of Shutdown, on the thread that runs it.
  boost::signals2::signal<void(IObjectBroker &)> shutdownSignal;

  // Marks the start of the program's stop, to end by the deadline: from now on every remote
  // call through this broker (the naming service's included) and through each reference
  // bound with BoundCall gets at most what is left of it. The earliest deadline given holds.
  // Every wait made through Stop() ends then too.
  void BeginStop(StopClock::time_point deadline) override;
  // The program has been asked to stop (its shutdown event, say): begins the stop, stopBound
  // from now, before the program's own stop steps run, so that their waits end and the
  // whole stop keeps one deadline. A start-up still under way is left to end first, as
  // QueueShutdown leaves it; its stop begins at Shutdown.
  virtual void RequestStop() { BeginStop(StopClock::now() + stopBound); }
  bool IsStopping() const { return stop.Requested(); }
  // The broker's stop, for the program's own waits (StopWait::Process() is the server
  // broker's).
  StopWait &Stop() const override { return stop; }
  // StopClock::time_point::max() until the stop begins.
  StopClock::time_point StopDeadline() const;
  // The client call time-out for a call that would get normal: what is left of the stop when
  // that is less, and never below 1 ms (0 would mean none at all to the ORB).
  std::chrono::milliseconds CallTimeout(std::chrono::milliseconds normal) const;
  // Gives the reference CallTimeout(normal) for its calls from now on.
  void BoundCall(CORBA::Object_ptr object, std::chrono::milliseconds normal) const;
  // Once the stop has begun, gives the reference what is left of it for its calls; before,
  // leaves it alone (the ORB's own time-out holds).
  void BoundForStop(CORBA::Object_ptr object) const;

  virtual ~IObjectBroker();

  virtual CORBA::Object_var ActivateInstance(PortableServer::ServantBase *servant) = 0;
  virtual CORBA::Object_var AdvertizeInstance(PortableServer::ServantBase *servant,
                                              const char *name, const char *kind) = 0;
  virtual void DeactivateAll() = 0;
  virtual void DeactivateInstance(PortableServer::ServantBase *servant) = 0;
  virtual bool GetAdvertizedInstanceNameFromStringizedName(const char *stringized,
                                                           std::string &name,
                                                           std::string &kind) const = 0;
  virtual CORBA::Object_var GetRawDynamicObjectFromTypeCode(CORBA::TypeCode_ptr type) = 0;
  virtual CORBA::Object_var GetRawObjectFromStringizedName(const char *stringized) = 0;
  virtual CORBA::Object_var GetRawRootInstance(const char *name) = 0;
  virtual CORBA::Object_var GetRawNamedInstance(const char *name, const char *kind, bool validate,
                                                ServerSet *servers) = 0;
  virtual void GetServers(ServerSet &servers) = 0;
  virtual std::string GetStringizedReference(CORBA::Object_ptr object) = 0;
  virtual void Initialize(int &argc, char **&argv) = 0;
  virtual bool IsShutdownQueued() const = 0;
  virtual bool IsShutDown() const = 0;
  // Whether requests to the servants are answered now rather than held: a subscriber waits
  // for this, so that the event manager never waits on a program still starting.
  virtual bool IsServing() const { return true; }
  // Answers requests from now on, on the ORB's own threads, before the caller hands its
  // thread to ListenForRequests; a broker that always answers has nothing to do.
  virtual void StartServing() {}
  virtual void ListenForRequests() = 0;
  void QueueShutdown() override = 0;
  virtual void Shutdown(bool waitForCompletion) = 0;
  virtual void UnadvertiseAll() = 0;
  virtual void UnadvertiseInstance(const char *name, const char *kind) = 0;
  virtual bool ValidateNamedInstance(const char *name, const char *kind, ServerSet *servers,
                                     bool throwIfMissing) = 0;
  virtual void AnyToStringVector(StringVector &out, const CORBA::Any &value) = 0;
  virtual CORBA::Any_var StringVectorToAny(const StringVector &strings) = 0;
  virtual CORBA::Any_var StringVectorToAny(const std::string *strings, std::size_t count) = 0;
  virtual CORBA::ORB_var ORB() = 0;
  // Where the naming service is, as the program was told (the -ORBInitRef value, say).
  virtual std::string NamingServiceLocation() const { return "the configured naming service"; }

  // GetNamedInstance for an object the settings name: a name that is not bound throws
  // NotBound with "<what> "<name>" (kind "<kind>") is not bound in the naming service at
  // <location>: start it if it is not running, or correct its name in <file>: <element>",
  // the element being the one named nameElement that holds the name in the settings files
  // the program read.
  template <class VarT, class T>
  VarT GetConfiguredInstance(const std::string &what, const std::string &name,
                             const std::string &kind, const std::string &nameElement) {
    try {
      return GetNamedInstance<VarT, T>(name.c_str(), kind.c_str());
    } catch (const CosNaming::NamingContext::NotFound &) {
      throw NotBound(NotBoundText(what, name, kind, nameElement));
    }
  }
  std::string NotBoundText(const std::string &what, const std::string &name,
                           const std::string &kind, const std::string &nameElement) const;

  template <class VarT, class T>
  VarT GetNamedInstance(const char *name, const char *kind, bool validate = true,
                        ServerSet *servers = nullptr) {
    CORBA::Object_var raw = GetRawNamedInstance(name, kind ? kind : "", validate, servers);
    VarT result = T::_narrow(raw.in());
    BoundForStop(result.in());
    if (CORBA::is_nil(result.in())) {
      std::string text = std::string("Narrow failed for named instance ") + (name ? name : "");
      if (kind)
        text += std::string("/") + kind;
      throw NarrowFailure(text + " " + RunTimeTypeName(typeid(VarT)));
    }
    return result;
  }

  template <class VarT, class T> VarT GetObjectFromStringizedName(const char *stringized) {
    CORBA::Object_var raw = GetRawObjectFromStringizedName(stringized);
    VarT result = T::_narrow(raw.in());
    if (CORBA::is_nil(result.in()))
      throw NarrowFailure(std::string("Narrow failed for stringized instance ") +
                          (stringized ? stringized : "") + " " + RunTimeTypeName(typeid(VarT)));
    return result;
  }

  template <class VarT, class T> VarT GetRootInstance(const char *name) {
    CORBA::Object_var raw = GetRawRootInstance(name);
    VarT result = T::_narrow(raw.in());
    if (CORBA::is_nil(result.in()))
      throw NarrowFailure(std::string("Narrow failed for root instance ") + (name ? name : "") +
                          " " + RunTimeTypeName(typeid(VarT)));
    return result;
  }

  template <class VarT, class T> VarT GetDynamicObjectFromTypeCode(CORBA::TypeCode_ptr type) {
    CORBA::Object_var raw = GetRawDynamicObjectFromTypeCode(type);
    VarT result = T::_narrow(raw.in());
    if (CORBA::is_nil(result.in()))
      throw NarrowFailure(std::string("Narrow failed for ") + RunTimeTypeName(typeid(T)));
    return result;
  }

  // An IDL array of count elements of elementType; the wire form of every vector.
  template <class T, class Copier = CppVectorToAnyDefaultCopier>
  CORBA::Any_var CppVectorToAny(const T *items, std::size_t count,
                                CORBA::TypeCode_ptr elementType) {
    return CppRangeToAny<const T *, Copier>(items, count, elementType);
  }

  template <class Container, class Copier = CppVectorToAnyDefaultCopier>
  CORBA::Any_var CppVectorToAny(const Container &items, CORBA::TypeCode_ptr elementType) {
    return CppRangeToAny<typename Container::const_iterator, Copier>(items.begin(), items.size(),
                                                                     elementType);
  }

  template <class Container, class Copier = AnyToCppVectorDefaultCopier>
  void AnyToCppVector(Container &out, const CORBA::Any &value) {
    CORBA::TypeCode_var type = value.type();
    if constexpr (std::is_same_v<typename Container::value_type, unsigned char> &&
                  std::is_same_v<Copier, AnyToCppVectorDefaultCopier>) {
      if (IsOctetArray(type.in())) {
        const std::vector<unsigned char> octets = AnyToOctets(value, type.in());
        out.resize(octets.size());
        std::copy(octets.begin(), octets.end(), out.begin());
        return;
      }
    }
    DynamicAny::DynArray_var array =
        GetDynamicObjectFromTypeCode<DynamicAny::DynArray_var, DynamicAny::DynArray>(type.in());
    try {
      array->from_any(value);
      DynamicAny::AnySeq_var elements = array->get_elements();
      out.resize(elements->length());
      for (CORBA::ULong i = 0; i < elements->length(); ++i) {
        // Through a plain value, so proxies such as std::vector<bool>'s work too.
        typename Container::value_type item{};
        Copier::Copy(elements[i], item);
        out[i] = item;
      }
      array->destroy();
    } catch (...) {
      array->destroy();
      throw;
    }
  }

private:
  // Its deadline is read by any thread.
  mutable StopWait stop;

  // Octet arrays (every message, command and data block) skip the element-by-element
  // dynamic any: the type code and the bytes on the wire are the same.
  static CORBA::Any_var OctetsToAny(const std::vector<unsigned char> &octets,
                                    CORBA::TypeCode_ptr arrayType);
  static bool IsOctetArray(CORBA::TypeCode_ptr type);
  static std::vector<unsigned char> AnyToOctets(const CORBA::Any &value, CORBA::TypeCode_ptr type);

  template <class Iterator, class Copier>
  CORBA::Any_var CppRangeToAny(Iterator first, std::size_t count, CORBA::TypeCode_ptr elementType) {
    CORBA::ORB_var orb = ORB();
    CORBA::TypeCode_var arrayType =
        orb->create_array_tc(static_cast<CORBA::ULong>(count), elementType);
    typedef typename std::iterator_traits<Iterator>::value_type Item;
    if constexpr (std::is_same_v<Item, unsigned char> &&
                  std::is_same_v<Copier, CppVectorToAnyDefaultCopier>) {
      if (elementType->equivalent(CORBA::_tc_octet))
        return OctetsToAny(std::vector<unsigned char>(first, first + count), arrayType.in());
    }
    DynamicAny::DynArray_var array =
        GetDynamicObjectFromTypeCode<DynamicAny::DynArray_var, DynamicAny::DynArray>(
            arrayType.in());
    try {
      DynamicAny::DynAnySeq_var elements = array->get_elements_as_dyn_any();
      for (CORBA::ULong i = 0; i < count; ++i, ++first)
        Copier::Copy(elements[i].in(), *first);
      CORBA::Any_var result = array->to_any();
      array->destroy();
      return result;
    } catch (...) {
      array->destroy();
      throw;
    }
  }
};

} // namespace TarvoFramework
} // namespace Brinewright
