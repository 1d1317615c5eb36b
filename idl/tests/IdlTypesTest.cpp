// The module's definitions as their typecodes show them: repository IDs,
// kinds, and the members of every struct, exception and enum in order.

#include "all.hh"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace Brinewright::Tarvo;

// Short IDL-like spelling of a type: named types by name, sequences and
// strings with their bound when they have one.
std::string Spell(CORBA::TypeCode_ptr tc) {
  // Aliases have no case of their own, so they fall to the default and are spelled by name instead
  // of being unfolded. That is why a member comes out as "BoardIDType boardID" and not "octet
  // boardID".
  switch (tc->kind()) {
  case CORBA::tk_boolean:
    return "boolean";
  case CORBA::tk_octet:
    return "octet";
  case CORBA::tk_ushort:
    return "unsigned short";
  case CORBA::tk_ulong:
    return "unsigned long";
  case CORBA::tk_ulonglong:
    return "unsigned long long";
  case CORBA::tk_string:
    // A typecode length of 0 means unbounded, so it gives plain "string"; a bound of 16 would give
    // "string<16>".
    return tc->length() == 0 ? "string" : "string<" + std::to_string(tc->length()) + ">";
  case CORBA::tk_sequence: {
    // content_type() hands the caller a reference of its own, which the _var releases on return.
    CORBA::TypeCode_var content = tc->content_type();
    // The bound follows the element type, so a sequence of at most 8 octets would read
    // "sequence<octet, 8>" and an unbounded one "sequence<octet>".
    const std::string bound = tc->length() == 0 ? "" : ", " + std::to_string(tc->length());
    // The recursion ends at the first basic or named type, so a sequence of structs shows just the
    // struct's name.
    return "sequence<" + Spell(content) + bound + ">";
  }
  default:
    // Only kinds that carry a name may arrive here, because name() raises BadKind for the others.
    // A basic type new to the module, such as a long, needs its own case above.
    return tc->name();
  }
}

// What a definition holds: "type name" per member of a struct or exception,
// the names of an enum's members, the spelling of a typedef's type.
std::vector<std::string> Content(CORBA::TypeCode_ptr tc) {
  // Stays empty for kinds without a case below, which is what the INTERFACE rows expect of an
  // object reference.
  std::vector<std::string> out;
  switch (tc->kind()) {
  case CORBA::tk_struct:
  case CORBA::tk_except:
    for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
      // member_type() also returns an owned reference, so each pass releases its own through the
      // _var.
      CORBA::TypeCode_var member = tc->member_type(i);
      out.push_back(Spell(member) + " " + tc->member_name(i));
    }
    break;
  case CORBA::tk_enum:
    for (CORBA::ULong i = 0; i < tc->member_count(); ++i)
      out.push_back(tc->member_name(i));
    break;
  // An alias yields exactly one entry and is unfolded by one level only: MD5Type gives
  // "ByteArrayType", not "sequence<octet>".
  case CORBA::tk_alias: {
    CORBA::TypeCode_var content = tc->content_type();
    out.push_back(Spell(content));
    break;
  }
  default:
    break;
  }
  return out;
}

// One expected row of the table; the field order matters because the macros below fill it by
// position.
struct Definition {
  const char *name;
  // Borrowed from the stubs' _tc_ constant, so the table never releases it.
  CORBA::TypeCode_ptr tc;
  CORBA::TCKind kind;
  std::vector<std::string> content;
  const char *classRepoId; // _PD_repoId of exceptions and interfaces
};

// Shared by the exceptions whose sole member is a string called message; each row takes its own
// copy.
const std::vector<std::string> kMessage{"string message"};

// The content arrives as variadic arguments because braces do not shield commas from the
// preprocessor: {"string parameterName", "string message"} reaches the macro as two arguments, and
// __VA_ARGS__ joins them again with the comma.
#define EXCEPTION(N, ...)                                                                          \
  { #N, _tc_##N, CORBA::tk_except, __VA_ARGS__, N::_PD_repoId }
// K is given without its scope, as in tk_alias, and the macro adds CORBA::. The closing nullptr
// tells the test that there is no class repository ID to compare.
#define TYPE(N, K, ...)                                                                            \
  { #N, _tc_##N, CORBA::K, __VA_ARGS__, nullptr }
// The expected content is fixed as empty, so operations and base interfaces are not covered by
// these rows.
#define INTERFACE(N)                                                                               \
  { #N, _tc_##N, CORBA::tk_objref, {}, N::_PD_repoId }

// All 70 definitions, in declaration order.
const std::vector<Definition> &Definitions() {
  // Built on the first call and not during static initialisation, so the rows do not depend on the
  // order in which other translation units set up their _tc_ constants.
  static const std::vector<Definition> defs{
      EXCEPTION(TestException, {"string testmessage"}),
      EXCEPTION(AlreadyRegistered, kMessage),
      EXCEPTION(BadParameter, {"string parameterName", "string message"}),
      EXCEPTION(BadFileControlBlock, kMessage),
      EXCEPTION(BadProgramSelectionConfig, kMessage),
      EXCEPTION(CommFailure, kMessage),
      EXCEPTION(CRCCheckFailed, kMessage),
      EXCEPTION(FileHasBeenDeleted, kMessage),
      EXCEPTION(FileInUse, kMessage),
      EXCEPTION(FileIsReadOnly, kMessage),
      EXCEPTION(MD5CheckFailed, kMessage),
      EXCEPTION(NotReady, kMessage),
      EXCEPTION(NotRegistered, kMessage),
      EXCEPTION(StorageIOError, kMessage),
      EXCEPTION(StorageIsFull, kMessage),
      EXCEPTION(StorageIsMissing, kMessage),
      EXCEPTION(TooManyConcurrentCommands, kMessage),
      EXCEPTION(TooManySubscribers, kMessage),
      EXCEPTION(UnknownSubscriber, kMessage),
      EXCEPTION(UnavailableInPowerOffState, kMessage),
      EXCEPTION(WillCompleteAsynchronously, {}),
      EXCEPTION(WouldOverwriteFile, kMessage),
      TYPE(BoardIDType, tk_alias, {"octet"}),
      TYPE(ByteArrayType, tk_alias, {"sequence<octet>"}),
      TYPE(CRCType, tk_alias, {"unsigned short"}),
      TYPE(EnumerationData, tk_alias, {"StructuredEvent"}),
      TYPE(FilePosType, tk_alias, {"unsigned long"}),
      TYPE(MD5Type, tk_alias, {"ByteArrayType"}),
      TYPE(ParentLocationType, tk_alias, {"sequence<string>"}),
      TYPE(PowerOffTimeType, tk_alias, {"unsigned short"}),
      TYPE(PowerOnTimeType, tk_alias, {"unsigned short"}),
      TYPE(RemoteFileIDType, tk_alias, {"unsigned long"}),
      TYPE(SensorSample, tk_alias, {"StructuredEvent"}),
      TYPE(SensorSampleIntervalType, tk_alias, {"unsigned short"}),
      TYPE(TaskIDType, tk_alias, {"octet"}),
      TYPE(TimeStampType, tk_alias, {"unsigned long long"}),
      TYPE(PayloadDescription, tk_struct,
           {"BoardIDType boardID", "TaskIDType taskID", "string description", "string ior",
            "string readableName", "string descriptiveJSON"}),
      TYPE(PayloadDescriptionList, tk_alias, {"sequence<PayloadDescription>"}),
      TYPE(ComponentVersion, tk_struct,
           {"string versionString", "unsigned short majorVersion", "unsigned short minorVersion",
            "unsigned short subminorVersion"}),
      TYPE(ECommunicationState, tk_enum,
           {"ECS_START", "ECS_DISABLED", "ECS_ESTABLISH_COMM", "ECS_COMMUNICATING",
            "ECS_COMM_FAIL"}),
      TYPE(EPayloadEnableState, tk_enum,
           {"EPES_DISABLED", "EPES_ENABLE_PENDING", "EPES_ENABLED", "EPES_DISABLE_PENDING"}),
      INTERFACE(IPingable),
      INTERFACE(IEventReceiver),
      TYPE(EMCF_Strings, tk_alias, {"sequence<string>"}),
      TYPE(EventManagerCustomFilter, tk_struct,
           {"boolean enabled", "EMCF_Strings aliasToEventName", "EMCF_Strings nameList",
            "EMCF_Strings typeAndDomainList"}),
      INTERFACE(IEventManager),
      INTERFACE(ILogger),
      INTERFACE(IPayloadDevice),
      INTERFACE(IPayloadDeviceWithEvents),
      TYPE(SCDirectoryEntry, tk_struct,
           {"ParentLocationType parentLocation", "string fileName", "RemoteFileIDType remoteFileID",
            "boolean remoteFile", "FilePosType fileSize", "TimeStampType creationDate",
            "TimeStampType modifiedDate", "boolean isComplete", "boolean isReadOnly",
            "boolean md5Verified", "CRCType crcProvided", "MD5Type md5Provided",
            "CRCType crcCalculated", "MD5Type md5Calculated"}),
      TYPE(SCDirectoryList, tk_alias, {"sequence<SCDirectoryEntry>"}),
      INTERFACE(ISCFile),
      INTERFACE(IStorageController),
      INTERFACE(ICommDevice),
      INTERFACE(IRegistrar),
      TYPE(SendCommandWorkaroundData, tk_struct,
           {"boolean exceptionThrown", "string exceptionName", "string param1", "string param2"}),
      INTERFACE(ICommandable),
      INTERFACE(ICommandableWithEvents),
      INTERFACE(IPingableCommandable),
      INTERFACE(IPingableCommandableWithEvents),
      INTERFACE(ICommandablePayloadDevice),
      INTERFACE(ICommandablePayloadDeviceWithEvents),
      INTERFACE(ISensor),
      INTERFACE(ISensorWithEvents),
      INTERFACE(ISensorSC),
      INTERFACE(ISensorSCWithEvents),
      INTERFACE(IDemoSensor),
      INTERFACE(IDemoSensorWithEvents),
      INTERFACE(IRegistrarProcess),
      INTERFACE(IEventManagerProcess),
  };
  return defs;
}

#undef EXCEPTION
#undef TYPE
#undef INTERFACE

// Walks the whole table with non-fatal checks, so one run reports every definition that differs
// and not just the first.
TEST(IdlTypesTest, EveryDefinitionHasItsRepositoryIdKindAndMembers) {
  for (const auto &def : Definitions()) {
    // Adds the definition's name to any failure in this pass, since the checks share the same
    // source lines for all rows.
    SCOPED_TRACE(def.name);
    // For NotReady this gives "IDL:Brinewright/Tarvo/NotReady:1.0".
    const std::string id = std::string("IDL:Brinewright/Tarvo/") + def.name + ":1.0";
    EXPECT_EQ(def.tc->id(), id);
    // Both sides are C strings, so the text has to be compared with STREQ; EXPECT_EQ would compare
    // the pointers.
    EXPECT_STREQ(def.tc->name(), def.name);
    EXPECT_EQ(def.tc->kind(), def.kind);
    // Comparing whole vectors also catches a member that is added, dropped or moved, not only one
    // that is renamed or retyped.
    EXPECT_EQ(Content(def.tc), def.content);
    // Null in the TYPE rows, which have no class constant to check against the typecode.
    if (def.classRepoId) {
      EXPECT_EQ(def.classRepoId, id);
    }
  }
}

// The table sees only the unscoped name "StructuredEvent" for these two aliases, which a struct of
// that name in another module would satisfy as well. This test pins the target down by its full
// typecode and repository ID.
TEST(IdlTypesTest, StructuredEventAliasesAreTheStandardNotificationStruct) {
  for (CORBA::TypeCode_ptr alias : {_tc_EnumerationData, _tc_SensorSample}) {
    CORBA::TypeCode_var content = alias->content_type();
    EXPECT_TRUE(content->equal(CosNotification::_tc_StructuredEvent));
    EXPECT_STREQ(content->id(), "IDL:omg.org/CosNotification/StructuredEvent:1.0");
  }
}

// Uses two exceptions with the same single string member, so only their type can tell them apart.
TEST(IdlTypesTest, ExceptionsDowncastOnlyToTheirOwnTypeAndDefaultToEmptyStrings) {
  const NotReady notReady("busy");
  // Viewed through the base class, as a handler for CORBA::Exception would see it.
  const CORBA::Exception &caught = notReady;
  EXPECT_EQ(CommFailure::_downcast(&caught), nullptr);
  // The downcast must return the same object and not a copy. ASSERT ends the test on a mismatch,
  // because the next line dereferences the result.
  ASSERT_EQ(NotReady::_downcast(&caught), &notReady);
  EXPECT_STREQ(NotReady::_downcast(&caught)->message, "busy");

  // Default-constructed string members must be empty strings and not null pointers; STREQ treats
  // the two as different.
  const BadParameter empty;
  EXPECT_STREQ(empty.parameterName, "");
  EXPECT_STREQ(empty.message, "");
}

// The Any carries the typecode of what was inserted, and extraction into a different struct type
// must be refused on that ground.
TEST(IdlTypesTest, AnyExtractionOfAnotherStructFails) {
  PayloadDescription description;
  description.boardID = 3;
  description.taskID = 7;
  CORBA::Any any;
  // Inserting by reference stores a copy, so description stays owned by the test.
  any <<= description;
  // A successful extraction would point this into the Any's own storage, so there is nothing to
  // delete in either case.
  const ComponentVersion *version = nullptr;
  EXPECT_FALSE(any >>= version);
  EXPECT_EQ(version, nullptr);
}

} // namespace
