#pragma once

#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/geography/SubseaStation.h"

#include <boost/serialization/set.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <list>
#include <set>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

class Logger;

// Subsea stations keyed by name without regard to letter case, with searches by surface
// position. The collection owns copies of everything added to it.
class SubseaStationCollection {
public:
  // Orders stations by upper-cased name; an empty pointer orders as equal to any station.
  struct SubseaStationSetComparitor {
    bool operator()(const boost::shared_ptr<SubseaStation> &a,
                    const boost::shared_ptr<SubseaStation> &b) const;
  };
  using SubseaStationSet = std::set<boost::shared_ptr<SubseaStation>, SubseaStationSetComparitor>;

  SubseaStationCollection() = default;
  SubseaStationCollection(const SubseaStationCollection &other);
  SubseaStationCollection &operator=(const SubseaStationCollection &other);

  // Replaces the members by copies of the source's stations.
  void DeepCopyStations(const SubseaStationSet &source);
  void Clear() { stations.clear(); }

  // A copy of the station goes in; a member of the same name (ignoring case) is replaced
  // with overwrite, else std::invalid_argument. The station is not validated.
  void AddStation(const SubseaStation &station, bool overwrite);
  // The member of that name (ignoring case); its name must not be changed through it.
  SubseaStation &GetStation(const std::string &name);
  // Replaces the member of that name (ignoring case) by a copy of station; refused, with
  // nothing changed, when the station's name belongs to another member.
  void UpdateStation(const std::string &name, const SubseaStation &station);
  void DeleteStation(const std::string &name);

  // The nearest member whose limits admit the position.
  const SubseaStation &FindNearestStation(const Geodetic::Location &position) const;
  // The nearest member, limits not considered.
  const SubseaStation &FindNearestStation2(const Geodetic::Location &position) const;
  // Names of the members whose limits admit the position, in set order.
  std::list<std::string> FindStationsInRange(const Geodetic::Location &position) const;

  void ValidateAll() const;
  // One LT_INFO line per member.
  void List(Logger &logger);

  // Writes stations "stn1" to "stn3" to an XML archive, prints it and reads it back.
  static void RunTests();

private:
  friend class boost::serialization::access;

  SubseaStationSet::const_iterator Find(const std::string &name) const;
  [[noreturn]] static void ThrowNotFound(const std::string &name, const char *operation);

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    archive << BOOST_SERIALIZATION_NVP(stations);
  }
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    stations.clear();
    {
      SubseaStation::DeferredValidation deferred;
      archive >> BOOST_SERIALIZATION_NVP(stations);
    }
    ValidateLoadedStations();
  }
  // ValidateAll, then each station's own checks in set order; a station that fails them
  // is removed before its error is passed on.
  void ValidateLoadedStations();
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  SubseaStationSet stations;
};

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::SubseaStationCollection, 1)
