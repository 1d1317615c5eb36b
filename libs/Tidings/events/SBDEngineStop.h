#pragma once

#include <chrono>

namespace Brinewright {
namespace Tidings {

// "BRZ --stop", the SBD queue program's stop of its session engine, which the shore channel
// runs through the command client. The queue program's engine ends within engineStopBound: a
// session under way is awaited for its answer (it is paid for, and an answer taken keeps the
// message from going out twice) up to the modem's long transaction time-out and a grace, but
// never past this bound, where it is abandoned with its message still queued. The caller gives
// the command client engineStopCommandBound: that and room for the client's own start, look-up
// and call, so that it never kills a stop that is still within its bound.
constexpr std::chrono::seconds engineStopBound{80};
constexpr std::chrono::seconds engineStopCommandBound = engineStopBound + std::chrono::seconds(10);

} // namespace Tidings
} // namespace Brinewright
