#pragma once

#include <ostream>
#include <string>

namespace Brinewright {
namespace Tidings {

// Who asked for one command and under which transaction ID. A request that
// names both completes asynchronously (its result follows as a
// "CommandComplete" event); any other request blocks until the result is ready.
class SensorControllerBaseCommandID {
public:
  SensorControllerBaseCommandID() = default;
  SensorControllerBaseCommandID(const std::string &requester, const std::string &transactionID)
      : requester(requester), transactionID(transactionID) {}

  const std::string &GetRequester() const { return requester; }
  void SetRequester(const std::string &value) { requester = value; }
  const std::string &GetTransactionID() const { return transactionID; }
  void SetTransactionID(const std::string &value) { transactionID = value; }

  bool IsBlocking() const { return requester.empty() || transactionID.empty(); }

private:
  std::string requester;
  std::string transactionID;
};

// "requester=<r> transactionID=<t> blocking=<1|0>"
std::ostream &operator<<(std::ostream &stream, const SensorControllerBaseCommandID &id);

} // namespace Tidings
} // namespace Brinewright
