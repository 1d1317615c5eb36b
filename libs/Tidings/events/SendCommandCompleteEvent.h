#pragma once

#include "Tidings/events/EventBase.h"

#include <string>

namespace Brinewright {
namespace Tidings {

// The end of a command accepted for asynchronous completion ("CommandComplete"):
// the requester and transaction ID the caller gave to SendCommand, carried back
// unchanged, whether the command is complete and succeeded, and its result
// either as a value or as a file that the receiver may own.
class SendCommandCompleteEvent : public EventBase {
public:
  static const std::string completeTag;
  static const std::string requesterTag;
  static const std::string successTag;
  static const std::string transactionIDTag;
  static const std::string resultTag;
  static const std::string resultFileTag;
  static const std::string receiverOwnsResultFileTag;

  using EventBase::EventBase;
  SendCommandCompleteEvent(const SendCommandCompleteEvent &other) = default;

  using EventBase::Describe;
  // The base description, then " requester='r' transactionID='t' success=true",
  // the result or result file when present, and " complete=true".
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // Getters throw PropertyNotFound when absent, except Successful (true).
  bool Complete() const;
  void Complete(bool complete);
  bool Successful() const;
  void Successful(bool success);
  std::string Requester() const;
  void Requester(const std::string &requester);
  std::string TransactionID() const;
  void TransactionID(const std::string &transactionID);

  bool HasResult() const;
  // A copy of the result value, owned by the caller.
  CORBA::Any_var Result() const;
  // Stores the value with the storage type the Any holds and drops a result file.
  void Result(const CORBA::Any &result);
  // A STRING as it is, a UINT8_VECTOR as the text of its bytes.
  std::string ResultVariantString() const;
  // A text with NUL bytes is stored whole as UINT8_VECTOR, any other as STRING.
  // A result file stays.
  void ResultVariantString(const std::string &result);

  // Both the path and the receiver-owns flag are present.
  bool HasResultFile() const;
  std::string ResultFile() const;
  // Drops a result value, then stores the path and the flag.
  void ResultFile(const std::string &path, bool receiverOwnsFile);
  bool ResultFileOwnedByReceiver() const;
};

} // namespace Tidings
} // namespace Brinewright
