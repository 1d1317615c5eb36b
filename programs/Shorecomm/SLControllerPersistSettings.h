#pragma once

#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace Brinewright {
namespace Shorecomm {

// One waypoint of the controller's copy of the vehicle's waypoint table.
// Positions in 1/600000 degree; times in seconds since the epoch.
struct WAYPOINT_INFO {
  std::int32_t latitude = 0;
  std::int32_t longitude = 0;
  // The name of the channel that set the position, or "SL" for the board.
  std::string creatorIP;
  std::uint32_t creatorAddress = 0;
  bool updated = false;
  double updateTime = 0.0;
  // The shore channels have been given the position.
  bool synchd = false;
  double synchTime = 0.0;
  // The board has answered the last read request.
  bool ackd = false;

  bool operator==(const WAYPOINT_INFO &other) const;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/);
};

typedef std::map<unsigned, WAYPOINT_INFO> WaypointMap;

// The controller's state kept across restarts: the waypoints database. The
// file has an MD5 side file, so that a damaged or hand-edited file is noticed
// and the defaults taken instead.
class SLControllerPersistSettings {
public:
  SLControllerPersistSettings() = default;

  // The empty map.
  void SetDefaultState() { wpMap.clear(); }
  void SetWaypointsDB(const WaypointMap &map) { wpMap = map; }
  const WaypointMap &GetWaypointsDB() const { return wpMap; }

  // Writes the file, then "<file>.md5"; each is replaced whole. Throws
  // std::invalid_argument when the file cannot be written and
  // std::runtime_error when its side file cannot be made.
  void Save(const std::string &path) const;
  // Reads the file when its side file confirms it (a failed check throws
  // when throwOnFailure is set); otherwise takes the default state and
  // returns false. A confirmed file that cannot be read throws.
  bool Load(const std::string &path, bool throwOnFailure);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("wpMap", wpMap);
  }

  WaypointMap wpMap;
};

template <class Archive>
void WAYPOINT_INFO::serialize(Archive &archive, const unsigned int /*version*/) {
  using boost::serialization::make_nvp;
  archive &make_nvp("latitude", latitude);
  archive &make_nvp("longitude", longitude);
  archive &make_nvp("creatorIP", creatorIP);
  archive &make_nvp("creatorAddress", creatorAddress);
  TarvoFramework::SerializeBooleanText(archive, "updated_boolStr", updated);
  archive &make_nvp("updateTime", updateTime);
  TarvoFramework::SerializeBooleanText(archive, "synchd_boolStr", synchd);
  archive &make_nvp("synchTime", synchTime);
  TarvoFramework::SerializeBooleanText(archive, "ackd_boolStr", ackd);
}

} // namespace Shorecomm
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Shorecomm::SLControllerPersistSettings, 1)
BOOST_CLASS_VERSION(Brinewright::Shorecomm::WAYPOINT_INFO, 0)
