#include "TarvoFramework/values/DecodeCORBAException.h"

namespace Brinewright {
namespace TarvoFramework {

namespace T = Brinewright::Tarvo;

std::string DecodeCORBAException(CORBA::Exception &e) {
  std::ostringstream out;
  out << e._name();
  Decode<T::AlreadyRegistered>(e, out) || Decode2<T::BadParameter>(e, out) ||
      Decode<T::BadFileControlBlock>(e, out) || Decode<T::BadProgramSelectionConfig>(e, out) ||
      Decode<T::CommFailure>(e, out) || Decode<T::CRCCheckFailed>(e, out) ||
      Decode<T::FileHasBeenDeleted>(e, out) || Decode<T::FileInUse>(e, out) ||
      Decode<T::FileIsReadOnly>(e, out) || Decode<T::MD5CheckFailed>(e, out) ||
      Decode<T::NotReady>(e, out) || Decode<T::NotRegistered>(e, out) ||
      Decode<T::StorageIOError>(e, out) || Decode<T::StorageIsFull>(e, out) ||
      Decode<T::StorageIsMissing>(e, out) || Decode<T::TooManyConcurrentCommands>(e, out) ||
      Decode<T::TooManySubscribers>(e, out) || Decode<T::UnknownSubscriber>(e, out) ||
      Decode<T::UnavailableInPowerOffState>(e, out);
  return out.str();
}

} // namespace TarvoFramework
} // namespace Brinewright
