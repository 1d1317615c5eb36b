#pragma once

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Burstqueue {

// The SBD modem session engine of the queue program.
class BRZCommunicator {
public:
  // The state and counters of the modem link, as the engine publishes them.
  struct Statistics {
    bool communicating = false; // the modem is open, configured and answering
    bool networkOK = false;     // the last session got through the network
    bool accessOK = false;      // the gateway accepted the last session
    std::string model;          // as read at configuration
    std::string serialNum;      // the IMEI
    std::string simNum;         // read only for a model beginning "95"
    std::uint32_t numSent = 0;
    std::uint32_t numReceived = 0;
    std::uint32_t numSessions = 0;
    std::uint32_t numSessionsSuccessful = 0;
    bool reliable = false; // computed when the record is published
    // Seconds since 1970 when networkOK last went from true to false; 0 after a good session.
    std::uint32_t networkLossTime = 0;

    std::string ToString() const;
    // reliable and the loss time are left out: they alone do not make news.
    bool operator==(const Statistics &other) const;
    bool operator!=(const Statistics &other) const { return !(*this == other); }

    // A link that answers and is accepted counts as reliable while the network
    // is good, and again once networkTimeoutSeconds have passed since the loss.
    void UpdateReliable(double nowSeconds, std::uint32_t networkTimeoutSeconds);
  };
};

} // namespace Burstqueue
} // namespace Brinewright
