#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"

#include "TarvoFramework/settings/SettingsElements.h"

namespace Brinewright {
namespace TarvoFramework {

IObjectBroker::~IObjectBroker() = default;

void IObjectBroker::BeginStop(StopClock::time_point deadline) {
  stop.Begin(deadline);
}

IObjectBroker::StopClock::time_point IObjectBroker::StopDeadline() const {
  return stop.Deadline();
}

std::chrono::milliseconds IObjectBroker::CallTimeout(std::chrono::milliseconds normal) const {
  if (!IsStopping())
    return std::max(normal, std::chrono::milliseconds(1));
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(StopDeadline() - StopClock::now());
  return std::clamp(left, std::chrono::milliseconds(1),
                    std::max(normal, std::chrono::milliseconds(1)));
}

void IObjectBroker::BoundCall(CORBA::Object_ptr object, std::chrono::milliseconds normal) const {
  if (!CORBA::is_nil(object))
    omniORB::setClientCallTimeout(object, static_cast<CORBA::ULong>(CallTimeout(normal).count()));
}

void IObjectBroker::BoundForStop(CORBA::Object_ptr object) const {
  if (IsStopping())
    BoundCall(object, std::chrono::milliseconds::max());
}

std::string IObjectBroker::NotBoundText(const std::string &what, const std::string &name,
                                        const std::string &kind,
                                        const std::string &nameElement) const {
  const std::string located = LocateSettingsElement(nameElement, name);
  return what + " \"" + name + "\" (kind \"" + kind + "\") is not bound in the naming service at " +
         NamingServiceLocation() + ": start it if it is not running, or correct its name in " +
         (located.empty() ? "the program's settings: " + nameElement : located);
}

namespace {

struct OctetRun {
  const unsigned char *data;
  std::size_t size;
};

void MarshalOctets(cdrStream &stream, void *data) {
  const auto *run = static_cast<const OctetRun *>(data);
  if (run->size)
    stream.put_octet_array(run->data, static_cast<int>(run->size));
}

} // namespace

CORBA::Any_var IObjectBroker::OctetsToAny(const std::vector<unsigned char> &octets,
                                          CORBA::TypeCode_ptr arrayType) {
  CORBA::Any_var result = new CORBA::Any;
  OctetRun run{octets.data(), octets.size()};
  result->PR_insert(arrayType, MarshalOctets, &run);
  return result;
}

bool IObjectBroker::IsOctetArray(CORBA::TypeCode_ptr type) {
  if (type->kind() != CORBA::tk_array)
    return false;
  CORBA::TypeCode_var content = type->content_type();
  return content->kind() == CORBA::tk_octet;
}

std::vector<unsigned char> IObjectBroker::AnyToOctets(const CORBA::Any &value,
                                                      CORBA::TypeCode_ptr type) {
  std::vector<unsigned char> octets(type->length());
  cdrMemoryStream stream;
  value.NP_marshalDataOnly(stream);
  if (!octets.empty())
    stream.get_octet_array(octets.data(), static_cast<int>(octets.size()));
  return octets;
}

} // namespace TarvoFramework
} // namespace Brinewright
