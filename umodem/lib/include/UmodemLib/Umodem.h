#pragma once

#include <string>

namespace Brinewright {
namespace UmodemLib {

// The micro-modem driver.
class Umodem {
public:
  // The driver's traffic counters. Whoever shares a set across threads locks it.
  class Odometers {
  public:
    Odometers() = default;
    Odometers(const Odometers &) = default;
    Odometers &operator=(const Odometers &) = default;
    virtual ~Odometers() = default;

    void Clear() { *this = Odometers(); }
    Odometers operator+(const Odometers &other) const;
    // The traffic between an earlier snapshot (other) and this one; may be negative.
    Odometers operator-(const Odometers &other) const;
    // Six groups, on one line or each on a line of its own.
    std::string ToString(bool multiLine) const;

    int commandsAcked = 0;
    int commandsRetried = 0;
    int commandsSent = 0;
    int commandsWithResult = 0;
    int errorMessages = 0;
    int downlinksSent = 0;
    int downlinksRetries = 0;
    int downlinksSuccessful = 0;
    int packetsReceived = 0;
    int uplinksSent = 0;
    int uplinksRetries = 0;
    int uplinksSuccessful = 0;
    // Nothing in the library counts these; kept for the status frame's layout.
    int transactionErrors = 0;

  private:
    template <class Op> Odometers Combine(const Odometers &other, Op op) const;
  };

  // The frequency sweep of a ping; the number is what the modem is sent.
  enum SWEEP_TYPE { SWEEP_UP = 1, SWEEP_DOWN = 2 };
};

} // namespace UmodemLib
} // namespace Brinewright
