/*
 * Keeps subsea stations in a set ordered by upper-cased name, so that adding, looking up, renaming
 * and deleting all rest on one case-blind comparison. A lookup by name builds a throwaway station
 * to serve as the search key. Stations are copied on the way in, while GetStation and the nearest
 * searches hand out references to the members themselves, which dangle once that member is erased.
 * Both nearest searches share one loop and differ in the filter they pass to it. After an archive
 * load the pointers are checked before the stations' own values.
 */
#include "TarvoFramework/geography/SubseaStationCollection.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>

#include <cctype>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Far above any distance on the globe (at about 111.195 per degree, halfway round is roughly
// 20015), so the first station measured replaces it.
const double noDistanceYet = 999999999.99;
const char *const noMinimumText = "No station minimum range found even though the collection is "
                                  "not empty?";

// Upper-casing decides where punctuation sorts: '_' (95) comes after 'B' (66), so "stn_a" follows
// "stnb". With an equal common part the shorter name goes first, as "stn1" before "STN10". The
// casts matter because toupper is undefined for negative char values.
int icompare(const std::string &a, const std::string &b) {
  const std::string::size_type common = std::min(a.size(), b.size());
  for (std::string::size_type i = 0; i < common; ++i) {
    const int upperA = std::toupper(static_cast<unsigned char>(a[i]));
    const int upperB = std::toupper(static_cast<unsigned char>(b[i]));
    if (upperA != upperB)
      return upperA < upperB ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Turns the throwing form of the limit check into a yes or no, so that one station that fails it
// does not end a search over the others.
bool AdmitsPosition(const SubseaStation &station, const Geodetic::Location &position) {
  try {
    return station.CheckLimits(position, true);
  } catch (const std::exception &) {
    return false; // a violated or uncheckable limit: the station is passed over
  }
}

template <class Admits>
const SubseaStation &Nearest(const SubseaStationCollection::SubseaStationSet &stations,
                             const Geodetic::Location &position, const char *operation,
                             Admits admits) {
  if (stations.empty())
    throw std::runtime_error(std::string("There are no stations in the collection (") + operation +
                             ")");
  const SubseaStation *best = nullptr;
  double bestDistance = noDistanceYet;
  for (const auto &station : stations) {
    if (!station)
      throw std::runtime_error(std::string("Nil pointer found in SubseaStationCollection (") +
                               operation + ")");
    if (!admits(*station))
      continue;
    const double distance =
        Geodetic::CalculateBearingAndDistance(position, station->GetLocation()).distance;
    // Strictly less, so of two stations equally far away the first in set order wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = station.get();
    }
  }
  // Also reached when there are stations but the filter refused each of them.
  if (!best)
    throw std::runtime_error(noMinimumText);
  return *best;
}

} // namespace

bool SubseaStationCollection::SubseaStationSetComparitor::operator()(
    const boost::shared_ptr<SubseaStation> &a, const boost::shared_ptr<SubseaStation> &b) const {
  // False in both directions makes the set take an empty pointer for a duplicate of whatever it
  // meets, so it cannot be inserted beside an existing member.
  if (!a || !b)
    return false;
  return icompare(a->GetName(), b->GetName()) < 0;
}

SubseaStationCollection::SubseaStationCollection(const SubseaStationCollection &other) {
  DeepCopyStations(other.stations);
}

SubseaStationCollection &SubseaStationCollection::operator=(const SubseaStationCollection &other) {
  // Without this test a self-assignment would clear the very set it is about to copy from.
  if (this != &other)
    DeepCopyStations(other.stations);
  return *this;
}

void SubseaStationCollection::DeepCopyStations(const SubseaStationSet &source) {
  // The old members go first, so a nil pointer met in the source leaves just the copies made
  // before it.
  stations.clear();
  for (const auto &station : source) {
    if (!station)
      throw std::invalid_argument(
          "SubseaStationSet element contains a nil pointer member (DeepCopyStations)");
    stations.insert(boost::make_shared<SubseaStation>(*station));
  }
}

SubseaStationCollection::SubseaStationSet::const_iterator
SubseaStationCollection::Find(const std::string &name) const {
  return stations.find(boost::make_shared<SubseaStation>(name));
}

void SubseaStationCollection::ThrowNotFound(const std::string &name, const char *operation) {
  throw std::invalid_argument("The collection does not contain a SubseaStation with name=\"" +
                              name + "\" (" + operation + ")");
}

void SubseaStationCollection::AddStation(const SubseaStation &station, bool overwrite) {
  auto copy = boost::make_shared<SubseaStation>(station);
  const auto existing = stations.find(copy);
  if (existing != stations.end()) {
    if (!overwrite)
      throw std::invalid_argument("Adding SubseaStation with name=\"" + station.GetName() +
                                  "\" would overwrite an existing member of the collection");
    // Inserting an equal key leaves a set unchanged, so the old member has to go first. Adding
    // "STN1" over "stn1" also changes the spelling of the stored name.
    stations.erase(existing);
  }
  stations.insert(copy);
}

// The set does not reorder a member that is renamed through this reference, and later lookups
// could miss it; UpdateStation is the way to rename.
SubseaStation &SubseaStationCollection::GetStation(const std::string &name) {
  const auto found = Find(name);
  if (found == stations.end())
    ThrowNotFound(name, "GetStation");
  return **found;
}

void SubseaStationCollection::UpdateStation(const std::string &name, const SubseaStation &station) {
  const auto found = Find(name);
  if (found == stations.end())
    ThrowNotFound(name, "UpdateStation");
  auto copy = boost::make_shared<SubseaStation>(station);
  const auto clash = stations.find(copy);
  // A clash with the member being replaced is fine: "stn1" may become "STN1", but not "stn2" while
  // another member has that name. The test precedes the erase, so a refusal loses nothing.
  if (clash != stations.end() && clash != found)
    throw std::invalid_argument("Updating SubseaStation with name=\"" + name + "\" to name=\"" +
                                station.GetName() +
                                "\" would overwrite another member of the collection "
                                "(UpdateStation)");
  stations.erase(found);
  stations.insert(copy);
}

void SubseaStationCollection::DeleteStation(const std::string &name) {
  const auto found = Find(name);
  if (found == stations.end())
    ThrowNotFound(name, "DeleteStation");
  stations.erase(found);
}

const SubseaStation &
SubseaStationCollection::FindNearestStation(const Geodetic::Location &position) const {
  return Nearest(
      stations, position, "FindNearestStation",
      [&position](const SubseaStation &station) { return AdmitsPosition(station, position); });
}

const SubseaStation &
SubseaStationCollection::FindNearestStation2(const Geodetic::Location &position) const {
  return Nearest(stations, position, "FindNearestStation2",
                 [](const SubseaStation &) { return true; });
}

std::list<std::string>
SubseaStationCollection::FindStationsInRange(const Geodetic::Location &position) const {
  // Unlike the nearest searches, an empty collection or no match gives an empty list and no
  // exception.
  std::list<std::string> names;
  for (const auto &station : stations) {
    if (!station)
      throw std::runtime_error(
          "Nil pointer found in SubseaStationCollection (FindStationsInRange)");
    if (AdmitsPosition(*station, position))
      names.push_back(station->GetName());
  }
  return names;
}

// Looks at the pointers alone; the stations' values are not tested here.
void SubseaStationCollection::ValidateAll() const {
  for (const auto &station : stations)
    if (!station)
      throw std::invalid_argument(
          "SubseaStationSet element contains a nil pointer member (ValidateAll)");
}

void SubseaStationCollection::ValidateLoadedStations() {
  ValidateAll();
  for (auto it = stations.begin(); it != stations.end(); ++it) {
    try {
      (*it)->ValidateAll();
    } catch (const std::exception &) {
      // The erase invalidates the iterator, which is harmless because the rethrow leaves the loop
      // at once. Stations after this one stay in the collection unchecked.
      stations.erase(it);
      throw;
    }
  }
}

void SubseaStationCollection::List(Logger &logger) {
  for (const auto &station : stations) {
    // A listing passes over nil members, where the searches throw.
    if (!station)
      continue;
    Logger::Locked locked(logger);
    locked->infoStream << "SubseaStations: " << station->ToString() << std::endl;
  }
}

void SubseaStationCollection::RunTests() {
  SubseaStationCollection collection;
  collection.AddStation(SubseaStation("stn1", 80, 170), false);
  collection.AddStation(SubseaStation("stn2", 81, 171), false);
  collection.AddStation(SubseaStation("stn3", 82, 172), false);
  std::ostringstream text;
  {
    // The inner block ends the archive's life before the text is used, since its destructor writes
    // the closing XML tags.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", collection);
  }
  std::cout << "stream out:" << text.str() << std::endl;
  SubseaStationCollection loaded;
  std::istringstream in(text.str());
  boost::archive::xml_iarchive archive(in);
  archive >> boost::serialization::make_nvp("rootlevel", loaded);
}

} // namespace TarvoFramework
} // namespace Brinewright
