/*
 * Reports how a sent command ended: who asked for it, under which transaction, whether it
 * succeeded and what it returned. Methods come in pairs of one name, where the form without
 * arguments reads and the form with arguments stores. A result is carried either as a value under
 * resultTag or as a file path with an ownership flag, and Result and ResultFile each remove the
 * other form when they store. Requester, transaction ID and the complete flag must be set before
 * Describe is called, since it reads them without a presence check.
 */
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <sstream>

namespace Brinewright {
namespace Tidings {

const std::string SendCommandCompleteEvent::completeTag = "SendCmdComplete-Complete";
const std::string SendCommandCompleteEvent::requesterTag = "SendCmdComplete-Requester";
const std::string SendCommandCompleteEvent::successTag = "SendCmdComplete-Success";
const std::string SendCommandCompleteEvent::transactionIDTag = "SendCmdComplete-TransactionID";
const std::string SendCommandCompleteEvent::resultTag = "SendCmdComplete-Result";
const std::string SendCommandCompleteEvent::resultFileTag = "SendCmdComplete-ResultFile";
const std::string SendCommandCompleteEvent::receiverOwnsResultFileTag =
    "SendCmdComplete-ReceiverOwnsResultFile";

boost::shared_ptr<IEventBase> SendCommandCompleteEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

bool SendCommandCompleteEvent::Complete() const {
  return GetProperty(completeTag).GetBoolean();
}

void SendCommandCompleteEvent::Complete(bool complete) {
  EventPropertyValue value(objectBroker);
  value.SetBoolean(complete);
  SetProperty(completeTag, value);
}

// Success is assumed unless the event says otherwise: no property gives true, and a stored false
// gives false. The presence check comes first so that GetProperty is not called for an absent
// item.
bool SendCommandCompleteEvent::Successful() const {
  return !ContainsProperty(successTag) || GetProperty(successTag).GetBoolean();
}

void SendCommandCompleteEvent::Successful(bool success) {
  EventPropertyValue value(objectBroker);
  value.SetBoolean(success);
  SetProperty(successTag, value);
}

std::string SendCommandCompleteEvent::Requester() const {
  return GetProperty(requesterTag).GetString();
}

void SendCommandCompleteEvent::Requester(const std::string &requester) {
  EventPropertyValue value(objectBroker);
  value.SetString(requester);
  SetProperty(requesterTag, value);
}

std::string SendCommandCompleteEvent::TransactionID() const {
  return GetProperty(transactionIDTag).GetString();
}

void SendCommandCompleteEvent::TransactionID(const std::string &transactionID) {
  EventPropertyValue value(objectBroker);
  value.SetString(transactionID);
  SetProperty(transactionIDTag, value);
}

// ---- Result -----------------------------------------------------------------

bool SendCommandCompleteEvent::HasResult() const {
  return ContainsProperty(resultTag);
}

CORBA::Any_var SendCommandCompleteEvent::Result() const {
  // The Any_var owns the new Any, so it is freed if the property is absent and GetProperty throws.
  CORBA::Any_var result = new CORBA::Any();
  GetProperty(resultTag).CopyOut(result.inout());
  return result;
}

void SendCommandCompleteEvent::Result(const CORBA::Any &result) {
  // The value is built before anything is removed, so a failure to convert the result leaves an
  // earlier file result in place.
  const EventPropertyValue value(result, objectBroker);
  // Path and ownership flag go together; afterwards HasResultFile is false and HasResult true.
  ClearPropertyIfPresent(resultFileTag);
  ClearPropertyIfPresent(receiverOwnsResultFileTag);
  SetProperty(resultTag, value);
}

// Reads the same property as Result, but as a string variant; HasResult answers for both.
std::string SendCommandCompleteEvent::ResultVariantString() const {
  return GetProperty(resultTag).GetStringVariant();
}

void SendCommandCompleteEvent::ResultVariantString(const std::string &result) {
  EventPropertyValue value(objectBroker);
  value.SetStringVariant(result);
  SetProperty(resultTag, value);
}

// Both properties are required, so that after a true answer ResultFile and
// ResultFileOwnedByReceiver each find their item. A path without the flag does not count.
bool SendCommandCompleteEvent::HasResultFile() const {
  return ContainsProperty(resultFileTag) && ContainsProperty(receiverOwnsResultFileTag);
}

std::string SendCommandCompleteEvent::ResultFile() const {
  return GetProperty(resultFileTag).GetString();
}

void SendCommandCompleteEvent::ResultFile(const std::string &path, bool receiverOwnsFile) {
  // Drops a value stored earlier, so that receivers find only the file.
  ClearPropertyIfPresent(resultTag);
  EventPropertyValue value(objectBroker);
  value.SetString(path);
  SetProperty(resultFileTag, value);
  // The value object that held the path is reused for the flag, so the path must be stored before
  // this line.
  value.SetBoolean(receiverOwnsFile);
  SetProperty(receiverOwnsResultFileTag, value);
}

// Has no default, unlike Successful; ask HasResultFile first.
bool SendCommandCompleteEvent::ResultFileOwnedByReceiver() const {
  return GetProperty(receiverOwnsResultFileTag).GetBoolean();
}

// ---- Description ------------------------------------------------------------

std::ostream &SendCommandCompleteEvent::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  stream << " requester='" << Requester() << "'"
         << " transactionID='" << TransactionID() << "'"
         << " success=" << TarvoFramework::BooleanToString(Successful());
  if (HasResult()) {
    // A result from outside that cannot be shown must not hide the rest.
    std::ostringstream result;
    try {
      // Works on a copy of the result, which is wrapped again in a value that can describe itself.
      const CORBA::Any_var copy = Result();
      const EventPropertyValue value(copy, objectBroker);
      value.Describe(result, false);
    } catch (const std::exception &e) {
      // Describe may have written part of the value before it threw; emptying the buffer leaves
      // only the error text. typeid on the reference gives the type actually thrown, not
      // std::exception.
      result.str("");
      result << "exception-" << RunTimeTypeName(typeid(e)) << ": " << e.what() << "!!";
    } catch (CORBA::Exception &e) {
      // CORBA exceptions do not come through the handler above and are decoded by their own
      // helper.
      result.str("");
      result << "exception-" << TarvoFramework::DecodeCORBAException(e);
    }
    stream << " result=" << result.str();
  }
  if (HasResultFile())
    stream << " result-file='" << ResultFile() << "'"
           << " receiver-owns-file="
           << TarvoFramework::BooleanToString(ResultFileOwnedByReceiver());
  // Printed last, after any result, and read outside the try block, so an absent flag makes
  // Describe throw here.
  return stream << " complete=" << TarvoFramework::BooleanToString(Complete());
}

} // namespace Tidings
} // namespace Brinewright
