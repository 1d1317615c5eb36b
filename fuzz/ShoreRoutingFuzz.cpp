// Feeds arbitrary bytes to the shore-link controller's reading of messages:
// the routing of a board message (as level-1 bytes with a destination and a
// channel table the input chooses), the shore commands the controller
// answers itself, the synchronisation and New Waypoint commands, and the
// synch message built around the input. A finding is a crash, a sanitizer report or an exception
// out of a function that must not throw.
#include "SLRouting.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace Brinewright::Shorecomm;
using Brinewright::TarvoFramework::ByteArray;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4)
    return 0;
  const unsigned destination = data[0] | data[1] << 8;
  const bool active = data[2] & 1;
  std::vector<SLRouting::ChannelView> channels;
  for (unsigned i = 0; i < (data[3] & 3u); ++i)
    channels.push_back({0x0A11 + i, static_cast<unsigned char>(data[3] & (0x08 << i))});
  const ByteArray bytes(data + 4, size - 4);

  SLRouting::RouteOutgoing(bytes, destination, 0x0A10, active, channels);
  SLRouting::IsComment(bytes);
  SLRouting::CommandID(bytes);
  if (SLRouting::IsSetDefaultToSatellite(bytes))
    SLRouting::ConvertToSerialDefault(bytes);
  SLRouting::IsSynchronisedCommand(bytes);
  SLRouting::IsSynchRequest(bytes, "Shorecomm");
  SLRouting::NewWaypoint waypoint{};
  if (SLRouting::ReadNewWaypoint(bytes, waypoint))
    SLRouting::BuildNewWaypointCommand(waypoint, destination);
  SLRouting::SavedMessage saved;
  saved.message = bytes;
  saved.senderAddress = destination;
  try {
    SLRouting::BuildSynchMessage(saved, destination);
  } catch (const std::length_error &) {
    // refused as documented: too long for the length field
  }
  return 0;
}
