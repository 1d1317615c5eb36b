/*
 * Adds, subtracts and prints sets of modem counters. Both operators go through Combine, which
 * walks a table of member pointers and returns a new object, leaving its operands unchanged.
 * ToString names the counters one by one, so a new counter has to be added there as well as in the
 * table. No lock is taken here; callers guard shared counters.
 */
#include "UmodemLib/Umodem.h"

#include <functional>
#include <sstream>

namespace Brinewright {
namespace UmodemLib {

template <class Op>
Umodem::Odometers Umodem::Odometers::Combine(const Odometers &other, Op op) const {
  Odometers result;
  // A counter missing from this table would be left out of sums and differences without a compile
  // error.
  int Odometers::*const counters[] = {&Odometers::commandsAcked,    &Odometers::commandsRetried,
                                      &Odometers::commandsSent,     &Odometers::commandsWithResult,
                                      &Odometers::errorMessages,    &Odometers::downlinksSent,
                                      &Odometers::downlinksRetries, &Odometers::downlinksSuccessful,
                                      &Odometers::packetsReceived,  &Odometers::uplinksSent,
                                      &Odometers::uplinksRetries,   &Odometers::uplinksSuccessful,
                                      &Odometers::transactionErrors};
  for (int Odometers::*counter : counters)
    result.*counter = op(this->*counter, other.*counter);
  return result;
}

Umodem::Odometers Umodem::Odometers::operator+(const Odometers &other) const {
  return Combine(other, std::plus<int>());
}

// The left operand is the later reading: errorMessages 7 minus 5 gives 2, and the reverse order
// gives -2.
Umodem::Odometers Umodem::Odometers::operator-(const Odometers &other) const {
  return Combine(other, std::minus<int>());
}

std::string Umodem::Odometers::ToString(bool multiLine) const {
  const char *separator = multiLine ? "\n" : " ";
  std::ostringstream out;
  out << "commands { acked=" << commandsAcked << " retried=" << commandsRetried
      << " sent=" << commandsSent << " withResult=" << commandsWithResult << " }" << separator
      << "downlinks { sent=" << downlinksSent << " retries=" << downlinksRetries
      << " successful=" << downlinksSuccessful << " }" << separator
      << "uplinks { sent=" << uplinksSent << " retries=" << uplinksRetries
      << " successful=" << uplinksSuccessful << " }" << separator
      << "packets received=" << packetsReceived << separator << "error messages=" << errorMessages
      << separator << "transaction errors=" << transactionErrors;
  // Only the multi-line form ends in a newline.
  if (multiLine)
    out << "\n";
  return out.str();
}

} // namespace UmodemLib
} // namespace Brinewright
