// The interfaces across two processes: a server (ContractServer) serves one
// tie servant per interface over loopback, and every call here is marshalled.

#include "all.hh"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Brinewright::Tarvo;
using namespace Brinewright::Testing;

// One client ORB per test process: omniORB does not promise a second
// ORB_init after destroy.
class OrbEnvironment : public ::testing::Environment {
public:
  // Lends the reference without duplicating it, so callers must not release it. It is nil until
  // SetUp has run.
  static CORBA::ORB_ptr Orb() { return orb_; }
  void SetUp() override {
    // A call that hangs fails the test instead of blocking it. The request
    // probes below declare no result type, so replies carry bytes that the
    // client does not read; lax checking lets them pass as answers.
    ArgV args({"IdlContractTest", "-ORBclientCallTimeOutPeriod", "10000", "-ORBstrictIIOP", "0"});
    // omniORB counts the call timeout in milliseconds, so 10000 gives each call ten seconds.
    orb_ = CORBA::ORB_init(args.argc(), args.argv());
  }
  // googletest tears environments down after the last test, when the fixtures and their object
  // references are already gone. destroy needs the ORB reference, so release comes second.
  void TearDown() override {
    orb_->destroy();
    CORBA::release(orb_);
  }

private:
  static inline CORBA::ORB_ptr orb_ = CORBA::ORB::_nil();
};
// Registration happens during static initialisation, before the tests run. googletest takes
// ownership of the environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment *const kOrbEnvironment =
    ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

// ---- The interfaces, as the contract gives them ---------------------------

struct Interface {
  // The key that Find looks up and that bases refer to. Interfaces of the module go by their bare
  // name, the two notification ones with their CosNotifyComm:: prefix.
  std::string name;
  const char *repoId;
  // A plain function pointer hides the interface type, so rows for different types fit in one
  // table.
  bool (*narrows)(CORBA::Object_ptr);
  std::vector<std::string> bases;    // in the order the interface names them
  // Spelled as they travel in a request: reading an attribute is "_get_" plus its name, writing it
  // "_set_" plus its name. Inherited requests are left out, since RequestNames collects them.
  std::vector<std::string> requests; // its own request names
};

// _narrow returns a new reference, or nil when the object is not a T. Holding it in the _var
// releases it on return.
template <class T> bool Narrows(CORBA::Object_ptr obj) {
  typename T::_var_type narrowed = T::_narrow(obj);
  return !CORBA::is_nil(narrowed.in());
}

// The repository ID is taken from the generated class rather than typed in, which lets the first
// test compare it with the ID expected from the name.
template <class T>
Interface Row(std::string name, std::vector<std::string> bases, std::vector<std::string> requests) {
  return {std::move(name), T::_PD_repoId, &Narrows<T>, std::move(bases), std::move(requests)};
}

const std::string kPushConsumer = "CosNotifyComm::StructuredPushConsumer";
const std::string kNotifyPublish = "CosNotifyComm::NotifyPublish";

// The expected inheritance graph and request names, from which the tests below derive their
// answers. It has 26 rows: 24 interfaces of the module and two CosNotifyComm bases. A name in
// bases must have a row of its own, or Find throws. The table is built once and never changed, so
// references to its rows stay valid.
const std::vector<Interface> &Interfaces() {
  static const std::vector<Interface> rows{
      Row<CosNotifyComm::NotifyPublish>(kNotifyPublish, {}, {"offer_change"}),
      Row<CosNotifyComm::StructuredPushConsumer>(
          kPushConsumer, {kNotifyPublish},
          {"push_structured_event", "disconnect_structured_push_consumer"}),
      Row<IPingable>("IPingable", {}, {"Ping"}),
      Row<IEventReceiver>("IEventReceiver", {kPushConsumer}, {}),
      Row<IEventManager>(
          "IEventManager", {},
          {"AddSubscriber", "AddSubscriber2", "DeleteSubscriber", "SetCustomFilter"}),
      Row<ILogger>("ILogger", {}, {"Log", "_get_logEnableMask"}),
      Row<IPayloadDevice>("IPayloadDevice", {"IPingable"},
                          {"GetEnumerationData", "PowerOff", "PowerOn", "_get_boardID",
                           "_get_description", "_get_enableState", "_get_requestOffTime",
                           "_get_requestOnTime", "_get_softwareVersion", "_get_taskID"}),
      Row<IPayloadDeviceWithEvents>("IPayloadDeviceWithEvents",
                                    {"IPayloadDevice", "IEventReceiver"}, {}),
      Row<ISCFile>(
          "ISCFile", {},
          {"CheckIntegrity", "Delete", "Flush", "ReadBlock", "WriteBlock", "_get_directoryEntry"}),
      Row<IStorageController>("IStorageController", {},
                              {"CreateFile", "GetDirectory", "GetFileByName",
                               "GetFileByRemoteFileID", "_get_directory"}),
      Row<ICommDevice>("ICommDevice", {},
                       {"DisableComm", "StartEstablishComm", "_get_commState",
                        "_get_autoRecoverInterval", "_set_autoRecoverInterval"}),
      Row<IRegistrar>(
          "IRegistrar", {},
          {"Register", "Unregister", "_get_defaultBoardID", "_get_payloadDescriptions"}),
      Row<ICommandable>("ICommandable", {}, {"SendCommand", "SendCommandWorkaround"}),
      Row<ICommandableWithEvents>("ICommandableWithEvents", {"ICommandable", "IEventReceiver"}, {}),
      Row<IPingableCommandable>("IPingableCommandable", {"IPingable", "ICommandable"}, {}),
      Row<IPingableCommandableWithEvents>("IPingableCommandableWithEvents",
                                          {"IPingableCommandable", "IEventReceiver"}, {}),
      Row<ICommandablePayloadDevice>("ICommandablePayloadDevice",
                                     {"IPayloadDevice", "ICommandable"}, {}),
      Row<ICommandablePayloadDeviceWithEvents>("ICommandablePayloadDeviceWithEvents",
                                               {"ICommandablePayloadDevice", "IEventReceiver"}, {}),
      Row<ISensor>("ISensor", {"ICommandablePayloadDevice"},
                   {"SampleNow", "SetSamplePending", "_get_hardwareVersion",
                    "_get_sensorSampleInterval", "_set_sensorSampleInterval",
                    "_get_samplePending"}),
      Row<ISensorWithEvents>("ISensorWithEvents", {"ISensor", "IEventReceiver"}, {}),
      Row<ISensorSC>("ISensorSC", {"ICommandablePayloadDevice", "IStorageController"}, {}),
      Row<ISensorSCWithEvents>("ISensorSCWithEvents", {"ISensorSC", "IEventReceiver"}, {}),
      Row<IDemoSensor>("IDemoSensor", {"ISensor"}, {"NoteGPSSample"}),
      Row<IDemoSensorWithEvents>("IDemoSensorWithEvents", {"IDemoSensor", "IEventReceiver"}, {}),
      Row<IRegistrarProcess>("IRegistrarProcess", {"IPingable", "IRegistrar", "ICommandable"}, {}),
      Row<IEventManagerProcess>("IEventManagerProcess",
                                {"IPingable", "IEventManager", "IEventReceiver"}, {}),
  };
  return rows;
}

// An unknown name throws instead of giving an empty result, so a misspelt base fails the test
// rather than quietly shrinking the expected set.
const Interface &Find(const std::string &name) {
  for (const auto &row : Interfaces())
    if (row.name == name)
      return row;
  throw std::invalid_argument("no interface " + name);
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. The
// CosNotifyComm rows are bases that the server offers no object for, so Ref would throw for them.
bool IsModuleInterface(const Interface &row) {
  return row.name.rfind("CosNotifyComm::", 0) != 0;
}

// The interface and all its bases, direct and indirect.
std::set<std::string> Ancestors(const std::string &name) {
  // Starting with the name itself makes an interface its own ancestor, as narrowing expects. For
  // IEventReceiver the result is IEventReceiver, StructuredPushConsumer and NotifyPublish. The
  // recursion ends because the rows form no cycle.
  std::set<std::string> out{name};
  for (const auto &base : Find(name).bases)
    out.merge(Ancestors(base));
  return out;
}

// Joins the interface's own requests with the inherited ones: IPingableCommandable has none itself
// and gets Ping, SendCommand and SendCommandWorkaround from its two bases.
std::set<std::string> RequestNames(const std::string &name) {
  std::set<std::string> out;
  for (const auto &ancestor : Ancestors(name))
    out.insert(Find(ancestor).requests.begin(), Find(ancestor).requests.end());
  return out;
}

// ---- The server -----------------------------------------------------------

class IdlContractTest : public ::testing::Test {
protected:
  // Each test starts its own server, so the servant's stored values begin afresh and no test sees
  // what another left behind. The endpoint names the loopback address without a port; omniORB then
  // picks a free one, and the references carry it.
  void SetUp() override {
    const std::string refFile = tmp.File("references");
    server = std::make_unique<ChildProcess>(std::vector<std::string>{TARVO_IDL_CONTRACT_SERVER,
                                                                     refFile, "-ORBendPoint",
                                                                     "giop:tcp:127.0.0.1:"},
                                            tmp.File("server.log"));
    // The wait also ends when the server dies, which saves sitting out the time limit. The next
    // assertion tells the two outcomes apart and shows the server's log if no file came. The
    // server renames the finished file into place, so once it exists it is complete.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(refFile) || !server->Running(); }));
    ASSERT_TRUE(std::filesystem::exists(refFile)) << ReadFile(tmp.File("server.log"));
    std::ifstream in(refFile);
    std::string repoId, ior;
    // Neither a repository ID nor an IOR contains white space, so each line splits into exactly
    // two words. The _var in the map takes over the reference that string_to_object returns.
    while (in >> repoId >> ior)
      refs[repoId] = OrbEnvironment::Orb()->string_to_object(ior.c_str());
  }

  // The result is borrowed from refs and must not be released; it stays valid as long as the
  // fixture. Find turns the short name into the repository ID under which the server listed the
  // object.
  CORBA::Object_ptr Ref(const std::string &name) {
    const auto found = refs.find(Find(name).repoId);
    if (found == refs.end())
      throw std::invalid_argument("the server serves no " + name);
    return found->second.in();
  }

  // T may be a base of the named interface: Get<IRegistrar>("IRegistrarProcess") calls the
  // registrar operations on the process object. A nil result throws here, so tests can use the
  // reference unchecked.
  template <class T> typename T::_var_type Get(const char *name) {
    typename T::_var_type narrowed = T::_narrow(Ref(name));
    if (CORBA::is_nil(narrowed.in()))
      throw std::invalid_argument(std::string("cannot narrow ") + name);
    return narrowed;
  }

  // Members are destroyed in reverse order: the references first, then the server, and last the
  // directory that holds its log. Keep tmp first for that reason.
  TempDir tmp;
  std::unique_ptr<ChildProcess> server;
  std::map<std::string, CORBA::Object_var> refs;
};

// The servant's own answer to "_is_a", asked over the wire.
bool ServantIsA(CORBA::Object_ptr obj, const char *repoId) {
  // A request built by hand goes to the server, whereas the stub's own _is_a may answer from what
  // the client already knows.
  CORBA::Request_var req = obj->_request("_is_a");
  req->add_in_arg() <<= repoId;
  // The return type must be set before invoke, because the reply is decoded by it.
  req->set_return_type(CORBA::_tc_boolean);
  // The dynamic interface keeps an exception in the request's environment instead of throwing it,
  // so it has to be looked for afterwards.
  req->invoke();
  if (CORBA::Exception *ex = req->env()->exception())
    throw std::runtime_error(std::string("_is_a raised ") + ex->_name());
  CORBA::Boolean answer = false;
  // Booleans need the to_boolean helper, as the mapping does not tell them apart from other small
  // types by overload alone.
  req->return_value() >>= CORBA::Any::to_boolean(answer);
  return answer;
}

// Sends a request of that name with no arguments; returns the name of the
// exception that came back, empty when none did.
std::string Probe(CORBA::Object_ptr obj, const std::string &operation) {
  CORBA::Request_var req = obj->_request(operation.c_str());
  req->invoke();
  CORBA::Exception *ex = req->env()->exception();
  // The minor code shows that the operation name itself was refused, as opposed to a BAD_OPERATION
  // raised for another reason.
  if (auto *bad = CORBA::BAD_OPERATION::_downcast(ex)) {
    EXPECT_EQ(bad->minor(), omni::BAD_OPERATION_UnRecognisedOperationName);
  }
  return ex ? ex->_name() : "";
}

// Checks the set of served IDs in both directions: a missing interface and an unexpected one both
// make the sets differ.
TEST_F(IdlContractTest, ServerServesEveryModuleInterfaceUnderItsRepositoryId) {
  std::set<std::string> expected;
  for (const auto &row : Interfaces()) {
    if (!IsModuleInterface(row))
      continue;
    // For IPingable this expects "IDL:Brinewright/Tarvo/IPingable:1.0". A difference here means
    // that clients built from the same contract would not recognise the object.
    EXPECT_EQ(row.repoId, "IDL:Brinewright/Tarvo/" + row.name + ":1.0");
    expected.insert(row.repoId);
  }
  std::set<std::string> served;
  for (const auto &[repoId, ref] : refs)
    served.insert(repoId);
  // 26 rows less the two CosNotifyComm ones. Adding an interface to the module means changing this
  // number, the table and the server's list of Serve calls together.
  EXPECT_EQ(expected.size(), 24u);
  EXPECT_EQ(served, expected);
}

// Tries the 24 served objects against all 26 rows, so refusals are tested as well as successes.
// Narrowing is the client's view and ServantIsA the server's; both must agree with the table.
TEST_F(IdlContractTest, NarrowingFollowsTheInheritanceGraph) {
  for (const auto &object : Interfaces()) {
    if (!IsModuleInterface(object))
      continue;
    const auto ancestors = Ancestors(object.name);
    for (const auto &target : Interfaces()) {
      const bool expected = ancestors.count(target.name) > 0;
      EXPECT_EQ(target.narrows(Ref(object.name)), expected) << object.name << " to " << target.name;
      EXPECT_EQ(ServantIsA(Ref(object.name), target.repoId), expected)
          << object.name << " servant is a " << target.name;
    }
  }
}

// These expectations are written out rather than derived from bases, so a wrong base in the table
// cannot hide a wrong result here. A CosNotifyComm interface can appear only as the target.
TEST_F(IdlContractTest, NarrowingCasesNamedByTheContract) {
  struct Case {
    const char *object;
    const char *target;
    bool narrows;
  };
  const Case cases[] = {
      {"ISensorWithEvents", "ICommandable", true},
      {"ISensorWithEvents", "IPingable", true},
      {"ISensorWithEvents", "IPayloadDevice", true},
      {"ISensorWithEvents", "IEventReceiver", true},
      {"ISensorWithEvents", "IRegistrar", false},
      {"ISensorWithEvents", "IStorageController", false},
      {"IEventManagerProcess", "IPingable", true},
      {"IEventManagerProcess", "IEventManager", true},
      {"IEventManagerProcess", "CosNotifyComm::StructuredPushConsumer", true},
      {"IEventReceiver", "IPingable", false},
      {"IRegistrar", "IPingable", false},
      {"IRegistrarProcess", "IRegistrar", true},
      {"IPingableCommandableWithEvents", "IPayloadDevice", false},
      {"ISensorSC", "IStorageController", true},
      {"ISensorSC", "ISensor", false},
      {"IStorageController", "ISCFile", false},
      {"ICommDevice", "ILogger", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Find(c.target).narrows(Ref(c.object)), c.narrows) << c.object << " to " << c.target;
}

// The names that must be refused include setters of read-only attributes, an attribute getter for
// the operation Ping, and "ping", which differs only in case.
TEST_F(IdlContractTest, EachServantAnswersExactlyItsRequestNames) {
  // Every request name of the module, and names that must not exist.
  std::set<std::string> probes{"_set_hardwareVersion", "_set_samplePending", "_set_boardID",
                               "_set_commState",       "_set_logEnableMask", "_set_defaultBoardID",
                               "_set_directory",       "_get_Ping",          "ping",
                               "SendCommand2"};
  // With the requests of all rows added, each object is also asked for operations that belong only
  // to other interfaces.
  for (const auto &row : Interfaces())
    probes.insert(row.requests.begin(), row.requests.end());

  for (const auto &object : Interfaces()) {
    if (!IsModuleInterface(object))
      continue;
    const auto answers = RequestNames(object.name);
    for (const auto &operation : probes) {
      // Operations without parameters really run on the servant here, so the stored values must
      // not be relied on in this test.
      const std::string outcome = Probe(Ref(object.name), operation);
      // Ping answers and gives an empty outcome. Register finds its arguments missing and gives
      // MARSHAL. DisableComm raises an unlisted exception and gives UNKNOWN. StartEstablishComm
      // raises a listed one, which arrives as UnknownUserException because the hand-built request
      // declares no exception types.
      if (answers.count(operation)) {
        // Reached the servant: it answered, or failed on the missing arguments
        // or with its own exception.
        const std::set<std::string> reached{"", "MARSHAL", "UNKNOWN", "UnknownUserException"};
        EXPECT_TRUE(reached.count(outcome)) << object.name << " " << operation << ": " << outcome;
      } else {
        EXPECT_EQ(outcome, "BAD_OPERATION") << object.name << " " << operation;
      }
    }
  }
}

// ---- Values that cross the wire unchanged ---------------------------------

std::string RenderItems(CORBA::ULong n, const std::function<std::string(CORBA::ULong)> &item) {
  // The separator goes before every item but the first: two items 1 and 2 give "[1,2]", none give
  // "[]".
  std::string out = "[";
  for (CORBA::ULong i = 0; i < n; ++i)
    out += (i ? "," : "") + item(i);
  return out + "]";
}

// EMCF_Strings and ParentLocationType are distinct generated classes.
template <class Seq> std::string RenderStrings(const Seq &s) {
  return RenderItems(s.length(), [&](CORBA::ULong i) { return std::string(s[i]); });
}

std::string Render(const ByteArrayType &b) {
  // to_string takes the octet as a number, so the bytes 0x00 and 0xFF show as 0 and 255 instead of
  // as raw characters.
  return RenderItems(b.length(), [&](CORBA::ULong i) { return std::to_string(b[i]); });
}

std::string Render(const PayloadDescription &d) {
  std::ostringstream out;
  // The conversion to int prints the IDs as numbers even if their type is a character-sized one.
  out << int(d.boardID) << '|' << int(d.taskID) << '|' << d.description.in() << '|' << d.ior.in()
      << '|' << d.readableName.in() << '|' << d.descriptiveJSON.in();
  return out.str();
}

// The tests compare structs through this text alone. A field that is not rendered is not compared,
// so a new field of the struct belongs here too.
std::string Render(const SCDirectoryEntry &e) {
  std::ostringstream out;
  out << RenderStrings(e.parentLocation) << '|' << e.fileName.in() << '|' << e.remoteFileID << '|'
      << bool(e.remoteFile) << '|' << e.fileSize << '|' << e.creationDate << '|' << e.modifiedDate
      << '|' << bool(e.isComplete) << '|' << bool(e.isReadOnly) << '|' << bool(e.md5Verified) << '|'
      << e.crcProvided << '|' << Render(e.md5Provided) << '|' << e.crcCalculated << '|'
      << Render(e.md5Calculated);
  return out.str();
}

std::string Render(const EventManagerCustomFilter &f) {
  return std::to_string(f.enabled) + '|' + RenderStrings(f.aliasToEventName) + '|' +
         RenderStrings(f.nameList) + '|' + RenderStrings(f.typeAndDomainList);
}

std::string Render(const SendCommandWorkaroundData &d) {
  return std::to_string(d.exceptionThrown) + '|' + d.exceptionName.in() + '|' + d.param1.in() +
         '|' + d.param2.in();
}

// The length must be set before elements are assigned, since indexing does not grow a CORBA
// sequence. Assigning a const char * copies the text, so the sequence does not depend on the
// caller's strings.
template <class Seq = EMCF_Strings> Seq Strings(std::initializer_list<const char *> items) {
  Seq s;
  s.length(items.size());
  CORBA::ULong i = 0;
  for (const char *item : items)
    s[i++] = item;
  return s;
}

ByteArrayType Bytes(std::initializer_list<CORBA::Octet> items) {
  ByteArrayType b;
  b.length(items.size());
  CORBA::ULong i = 0;
  for (CORBA::Octet item : items)
    b[i++] = item;
  return b;
}

// Text that must survive as bytes: UTF-8, quotes, separators.
const char *const kAwkward = "Gr\xc3\xbc\xc3\x9f \"Spec\"/drv-40 {\"a\":[1,2]}";

// Registers through one object and reads the latest description through another. That works
// because the server puts all its ties over one servant.
TEST_F(IdlContractTest, PayloadDescriptionRoundTrips) {
  auto registrar = Get<IRegistrar>("IRegistrarProcess");
  auto device = Get<IPayloadDevice>("ISensorWithEvents");

  // Only the IDs are set, as the generated struct leaves them undefined. The untouched strings
  // must arrive as empty ones.
  PayloadDescription defaulted;
  defaulted.boardID = 255;
  defaulted.taskID = 255;
  PayloadDescription full;
  full.boardID = 3;
  full.taskID = 7;
  full.description = kAwkward;
  full.ior = "IOR:010000001f";
  full.readableName = "Magnetometer";
  full.descriptiveJSON = "{}";

  registrar->Register(defaulted, true);
  registrar->Register(full, false);
  PayloadDescriptionList_var list = registrar->payloadDescriptions();
  // Exactly two, because the server is new for this test and Register only appends.
  ASSERT_EQ(list->length(), 2u);
  EXPECT_EQ(Render(list[0]), Render(defaulted));
  EXPECT_EQ(Render(list[1]), Render(full));
  // 3 * 256 + 7 = 775, which shows that the IDs arrive as numbers fit for arithmetic.
  EXPECT_EQ(list[1].boardID * 256 + list[1].taskID, 775);
  // The servant answers with its last registration, hence full and not defaulted.
  PayloadDescription_var own = device->description();
  EXPECT_EQ(Render(own.in()), Render(full));
  EXPECT_EQ(registrar->defaultBoardID(), 255);
}

TEST_F(IdlContractTest, SCDirectoryEntryRoundTrips) {
  auto store = Get<IStorageController>("ISensorSCWithEvents");
  auto file = Get<ISCFile>("ISCFile");

  // The scalars need values before the struct is sent; its strings and sequences are left empty on
  // purpose, to travel that way.
  SCDirectoryEntry empty;
  empty.remoteFileID = 0;
  empty.remoteFile = false;
  empty.fileSize = 0;
  empty.creationDate = 0;
  empty.modifiedDate = 0;
  empty.isComplete = false;
  empty.isReadOnly = false;
  empty.md5Verified = false;
  empty.crcProvided = 0;
  empty.crcCalculated = 0;
  SCDirectoryEntry full;
  full.parentLocation = Strings<ParentLocationType>({"data", kAwkward, ""});
  full.fileName = "sample.bin";
  // Large values reveal a field that is narrowed or treated as signed on the way: 0x80000001 is
  // 2147483649, beyond a signed 32-bit number. The bytes of modifiedDate all differ, so a wrong
  // byte order would show.
  full.remoteFileID = 0xFFFFFFFFu;
  full.remoteFile = true;
  full.fileSize = 0x80000001u;
  full.creationDate = 0xFFFFFFFFFFFFFFFFull;
  full.modifiedDate = 0x0123456789ABCDEFull;
  full.isComplete = true;
  full.isReadOnly = false;
  full.md5Verified = true;
  full.crcProvided = 0xFFFF;
  // A zero first and bytes above 0x7F: the sequence must not be cut at the zero or changed like
  // text.
  full.md5Provided = Bytes({0x00, 0xFF, 0x7F, 0x80});
  full.crcCalculated = 0x1234;
  full.md5Calculated = Bytes({0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04, 0xE9, 0x80, 0x09,
                              0x98, 0xEC, 0xF8, 0x42, 0x7E, 0x01});

  // The full entry follows the empty one, and CreateFile replaces the stored entry, so the listing
  // keeps a length of one in both rounds.
  for (const SCDirectoryEntry *entry : {&empty, &full}) {
    ISCFile_var created = store->CreateFile(*entry, true, false, true);
    EXPECT_TRUE(CORBA::is_nil(created.in()));
    SCDirectoryList_var listing = store->directory();
    ASSERT_EQ(listing->length(), 1u);
    EXPECT_EQ(Render(listing[0]), Render(*entry));
    // Assigning to the _var frees the previous list before it holds the new one.
    listing = store->GetDirectory(entry->parentLocation, false);
    ASSERT_EQ(listing->length(), 1u);
    EXPECT_EQ(Render(listing[0]), Render(*entry));
    // Reads the same stored entry through a third path, the separate ISCFile object.
    SCDirectoryEntry_var current = file->directoryEntry();
    EXPECT_EQ(Render(current.in()), Render(*entry));
  }
}

// The filter goes in as a typed parameter and comes back inside an Any, so both ways of
// marshalling the struct are covered.
TEST_F(IdlContractTest, EventManagerCustomFilterRoundTrips) {
  auto manager = Get<IEventManager>("IEventManagerProcess");
  auto commandable = Get<ICommandable>("IRegistrarProcess");

  EventManagerCustomFilter off;
  off.enabled = false;
  EventManagerCustomFilter on;
  on.enabled = true;
  on.aliasToEventName = Strings({"alias", "event"});
  on.nameList = Strings({"CommandComplete", kAwkward, ""});
  on.typeAndDomainList = Strings({"SendCommandCompleteEvent", "Tarvo"});

  for (const EventManagerCustomFilter *filter : {&off, &on}) {
    manager->SetCustomFilter("IOR:subscriber", *filter);
    CORBA::Any command;
    command <<= "last-filter";
    CORBA::Any_var result;
    commandable->SendCommand(command, "", "", result.out());
    // Extraction lends a pointer into result, so received is valid only until result is reassigned
    // or destroyed.
    const EventManagerCustomFilter *received = nullptr;
    ASSERT_TRUE(result.in() >>= received);
    EXPECT_EQ(Render(*received), Render(*filter));
  }
}

TEST_F(IdlContractTest, SendCommandWorkaroundDataRoundTrips) {
  auto commandable = Get<ICommandable>("ICommandablePayloadDeviceWithEvents");
  // The three strings stay empty here, the opposite of catchAll, where each one is filled.
  SendCommandWorkaroundData success;
  success.exceptionThrown = false;
  SendCommandWorkaroundData catchAll;
  catchAll.exceptionThrown = true;
  catchAll.exceptionName = "BadParameter";
  catchAll.param1 = "Server caught expected exception";
  catchAll.param2 = "n/a";
  SendCommandWorkaroundData awkward;
  awkward.exceptionThrown = true;
  awkward.exceptionName = "NotReady";
  awkward.param1 = kAwkward;
  awkward.param2 = "";

  for (const SendCommandWorkaroundData *data : {&success, &catchAll, &awkward}) {
    CORBA::Any command;
    // Inserting by reference copies the struct into the Any, so the original stays available for
    // the comparison.
    command <<= *data;
    CORBA::Any_var result;
    SendCommandWorkaroundData_var info;
    // The servant returns the data twice: unpacked as info, and still inside the echoed command as
    // result. Both copies are compared.
    commandable->SendCommandWorkaround(command, "requester", "tx-1", result.out(), info.out());
    EXPECT_EQ(Render(info.in()), Render(*data));
    const SendCommandWorkaroundData *echoed = nullptr;
    ASSERT_TRUE(result.in() >>= echoed);
    EXPECT_EQ(Render(*echoed), Render(*data));
  }
}

TEST_F(IdlContractTest, UnsignedShortAttributesCarryTheFullRange) {
  auto sensor = Get<ISensor>("ISensorWithEvents");
  auto comm = Get<ICommDevice>("ICommDevice");
  // The three setters reach the same stored number by way of two objects, so after each call all
  // four getters must agree. The lambdas hold sensor and comm by reference, which is sound while
  // both live in this test.
  const std::vector<std::pair<const char *, std::function<void(CORBA::UShort)>>> setters{
      {"sensorSampleInterval", [&](CORBA::UShort v) { sensor->sensorSampleInterval(v); }},
      {"autoRecoverInterval", [&](CORBA::UShort v) { comm->autoRecoverInterval(v); }},
      {"PowerOff", [&](CORBA::UShort v) { sensor->PowerOff(v); }},
  };
  for (const auto &[setter, set] : setters) {
    // 32768 is the first value beyond a signed short and 65535 the largest unsigned one. Each
    // setter after the first starts at 0 while 65535 is still stored, so one that did nothing
    // would fail at once.
    for (CORBA::UShort value : {0, 1, 32768, 65535}) {
      SCOPED_TRACE(std::string(setter) + " " + std::to_string(value));
      set(value);
      EXPECT_EQ(sensor->sensorSampleInterval(), value);
      EXPECT_EQ(comm->autoRecoverInterval(), value);
      EXPECT_EQ(sensor->requestOffTime(), value);
      EXPECT_EQ(sensor->requestOnTime(), value);
    }
  }
}

// ---- Exceptions -----------------------------------------------------------

TEST_F(IdlContractTest, SendCommandRaisesItsListedExceptionsByType) {
  auto commandable = Get<ICommandable>("ISensorWithEvents");
  CORBA::Any number;
  // The explicit CORBA::Long fixes the type held by the Any, so the servant's extraction of a
  // string fails and it raises BadParameter.
  number <<= CORBA::Long(5);
  CORBA::Any_var result;
  // Written as try and catch rather than EXPECT_THROW because the members of the exception are
  // checked too.
  try {
    commandable->SendCommand(number, "", "", result.out());
    ADD_FAILURE() << "a number as command was accepted";
  } catch (const BadParameter &e) {
    EXPECT_STREQ(e.parameterName, "command");
    EXPECT_STREQ(e.message, "Incoming command type is not a string");
  }

  CORBA::Any asynchronous;
  asynchronous <<= "asynchronous";
  EXPECT_THROW(commandable->SendCommand(asynchronous, "requester", "tx-1", result.out()),
               WillCompleteAsynchronously);

  // An ordinary command after two refused ones shows that the reference still works after
  // exceptions. The servant echoes the text.
  CORBA::Any status;
  status <<= "status";
  commandable->SendCommand(status, "", "", result.out());
  const char *text = nullptr;
  ASSERT_TRUE(result.in() >>= text);
  EXPECT_STREQ(text, "status");
}

TEST_F(IdlContractTest, UnlistedUserExceptionsArriveAsUnknown) {
  auto commandable = Get<ICommandable>("IPingableCommandableWithEvents");
  auto registrar = Get<IRegistrar>("IRegistrar");
  auto comm = Get<ICommDevice>("ICommDevice");
  auto file = Get<ISCFile>("ISCFile");

  // Each call's servant raises a user exception; listed ones arrive by type.
  using Check = std::function<bool(const CORBA::Exception &)>;
  // UNKNOWN can have several causes; the minor code pins it to a user exception that the operation
  // does not list.
  const Check unknown = [](const CORBA::Exception &e) {
    const auto *u = CORBA::UNKNOWN::_downcast(&e);
    return u && u->minor() == omni::UNKNOWN_UserException;
  };
  // Compares the message as well, so this also covers an exception member crossing the wire.
  const Check notRegistered = [](const CORBA::Exception &e) {
    const auto *n = NotRegistered::_downcast(&e);
    return n && std::string(n->message) == "no entry holds that reference";
  };
  const Check powerOff = [](const CORBA::Exception &e) {
    return UnavailableInPowerOffState::_downcast(&e) != nullptr;
  };
  const Check md5 = [](const CORBA::Exception &e) {
    return MD5CheckFailed::_downcast(&e) != nullptr;
  };
  // Pairs a call with the test that its exception must pass, so that listed and unlisted cases run
  // through the same loop.
  const struct {
    const char *call;
    std::function<void()> run;
    Check expected;
  } cases[] = {
      {"SendCommand raising NotRegistered",
       [&] {
         CORBA::Any command;
         command <<= "unlisted";
         CORBA::Any_var result;
         commandable->SendCommand(command, "", "", result.out());
       },
       unknown},
      {"Unregister raising NotRegistered", [&] { registrar->Unregister("IOR:none"); },
       notRegistered},
      {"StartEstablishComm raising UnavailableInPowerOffState", [&] { comm->StartEstablishComm(); },
       powerOff},
      {"DisableComm raising NotReady", [&] { comm->DisableComm(); }, unknown},
      {"CheckIntegrity raising MD5CheckFailed", [&] { file->CheckIntegrity(); }, md5},
      {"ReadBlock raising MD5CheckFailed",
       [&] { ByteArrayType_var block = file->ReadBlock(0, 16); }, unknown},
  };
  // Catching the common base also takes system exceptions such as a timeout; these fail the check,
  // and the message names what arrived.
  for (const auto &c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.call << ": nothing raised";
    } catch (const CORBA::Exception &e) {
      EXPECT_TRUE(c.expected(e)) << c.call << ": arrived as " << e._name();
    }
  }
}

} // namespace
