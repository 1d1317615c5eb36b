/*
 * Turns the modem link's statistics into a log line, compares two records and works out whether
 * the link counts as reliable.
 */
#include "BRZCommunicator.h"

#include <sstream>

namespace Brinewright {
namespace Burstqueue {

namespace {
const char *Word(bool value) {
  return value ? "true" : "false";
}
} // namespace

std::string BRZCommunicator::Statistics::ToString() const {
  std::ostringstream text;
  text << "communicating=" << Word(communicating) << " networkOK=" << Word(networkOK)
       << " accessOK=" << Word(accessOK) << " model='" << model << "'"
       << " serialNum='" << serialNum << "'"
       << " simNum='" << simNum << "'"
       << " numSent=" << numSent << " numReceived=" << numReceived << " numSessions=" << numSessions
       << " numSessionsSuccessful=" << numSessionsSuccessful << " realiable=" << Word(reliable);
  return text.str();
}

// Two records that differ only in reliable or networkLossTime compare equal, so a counter added to
// the record must be added here to be noticed as a change.
bool BRZCommunicator::Statistics::operator==(const Statistics &other) const {
  return communicating == other.communicating && networkOK == other.networkOK &&
         accessOK == other.accessOK && model == other.model && serialNum == other.serialNum &&
         simNum == other.simNum && numSent == other.numSent && numReceived == other.numReceived &&
         numSessions == other.numSessions && numSessionsSuccessful == other.numSessionsSuccessful;
}

void BRZCommunicator::Statistics::UpdateReliable(double nowSeconds,
                                                 std::uint32_t networkTimeoutSeconds) {
  // The comparison is strict: with a loss at 1000 and a time-out of 600, the link is still
  // unreliable at 1600 and reliable just after it. Without communication or access the time does
  // not matter.
  reliable =
      communicating && accessOK &&
      (networkOK || nowSeconds - networkLossTime > static_cast<double>(networkTimeoutSeconds));
}

} // namespace Burstqueue
} // namespace Brinewright
