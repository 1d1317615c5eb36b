#include "Tidings/server/SensorControllerBaseCommandID.h"

namespace Brinewright {
namespace Tidings {

std::ostream &operator<<(std::ostream &stream, const SensorControllerBaseCommandID &id) {
  return stream << "requester=" << id.GetRequester() << " transactionID=" << id.GetTransactionID()
                << " blocking=" << (id.IsBlocking() ? 1 : 0);
}

} // namespace Tidings
} // namespace Brinewright
