/*
 * Checks a collection of stations keyed by name without regard to case. Stations are added,
 * updated, deleted and searched by position, and whole collections are copied, logged and sent
 * through an XML archive. The archive tests save to text, sometimes edit that text, and load it
 * into another collection. FindStationsInRange doubles as the way to list members: a station
 * without limits is in range of any valid position, and the names come back in set order.
 */
#include "TarvoFramework/geography/SubseaStationCollection.h"

#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>

#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ThrownText;
using Geodetic::BearingAndDistance;
using Geodetic::Location;
using Names = std::list<std::string>;

namespace {

std::string Save(const SubseaStationCollection &collection) {
  std::ostringstream text;
  {
    // The archive writes its closing tags in its destructor, so the inner scope has to end before
    // the text is taken; otherwise the XML would be cut short and could not be loaded.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("rootlevel", collection);
  }
  return text.str();
}

void Load(const std::string &text, SubseaStationCollection &collection) {
  std::istringstream in(text);
  boost::archive::xml_iarchive archive(in);
  // An exception from a station passes through to the caller, and the collection keeps whatever
  // the load had put there by then.
  archive >> boost::serialization::make_nvp("rootlevel", collection);
}

SubseaStation Station(const std::string &name, double latitude, double longitude) {
  return SubseaStation(name, latitude, longitude);
}

// A station at depth 100 m whose watch circle admits positions up to that many metres away.
SubseaStation Watched(const std::string &name, double latitude, double longitude,
                      double watchCircle) {
  SubseaStation station(name, latitude, longitude);
  // The depth matters: limits are only applied when a depth is set, so without this line the watch
  // circle would have no effect.
  station.SetDepth(100);
  station.SetWatchCircle(watchCircle);
  return station;
}

// Used with stations that have no active limits, where the position does not influence the result
// and the call simply lists all names.
const Location everywhere(0, 0);

TEST(SubseaStationCollectionTest, KeysIgnoreCase) {
  SubseaStationCollection collection;
  collection.AddStation(Station("North", 1, 1), false);
  // The message quotes the name of the station being added, not the spelling of the member it
  // collides with.
  EXPECT_EQ("Adding SubseaStation with name=\"NORTH\" would overwrite an existing member of the "
            "collection",
            ThrownText<std::invalid_argument>(
                [&] { collection.AddStation(Station("NORTH", 2, 2), false); }));
  // Latitude 1 shows that the refused add left the first station in place.
  EXPECT_EQ(1, collection.GetStation("north").GetLatitude());
  collection.AddStation(Station("NORTH", 2, 2), true);
  // Overwriting replaces the whole member including its spelling, so the list shows NORTH once and
  // no longer North.
  EXPECT_EQ(Names{"NORTH"}, collection.FindStationsInRange(everywhere));
  EXPECT_EQ(2, collection.GetStation("North").GetLatitude());

  // Changes through GetStation reach the member.
  collection.GetStation("north").SetDepth(12);
  EXPECT_EQ(12, collection.GetStation("NORTH").GetDepth());

  // The three messages differ only in the method named at the end, so each method has to pass on
  // its own name.
  EXPECT_EQ("The collection does not contain a SubseaStation with name=\"South\" (GetStation)",
            ThrownText<std::invalid_argument>([&] { collection.GetStation("South"); }));
  EXPECT_EQ("The collection does not contain a SubseaStation with name=\"South\" (DeleteStation)",
            ThrownText<std::invalid_argument>([&] { collection.DeleteStation("South"); }));
  EXPECT_EQ("The collection does not contain a SubseaStation with name=\"South\" (UpdateStation)",
            ThrownText<std::invalid_argument>(
                [&] { collection.UpdateStation("South", Station("South", 0, 0)); }));
  collection.DeleteStation("nOrTh");
  EXPECT_TRUE(collection.FindStationsInRange(everywhere).empty());
}

TEST(SubseaStationCollectionTest, SetOrderIsUpperCasedNameOrder) {
  SubseaStationCollection collection;
  // Added out of order on purpose. Compared in upper case the names are A, ALP, ALPHA, B, C, and a
  // name that is the beginning of another comes first.
  for (const char *name : {"b", "A", "c", "alpha", "alp"})
    collection.AddStation(Station(name, 0, 0), false);
  EXPECT_EQ((Names{"A", "alp", "alpha", "b", "c"}), collection.FindStationsInRange(everywhere));
  const std::string text = Save(collection);
  // The archive follows the set order too. Searching with the closing tag keeps alp from matching
  // inside alpha.
  EXPECT_LT(text.find("<name>A</name>"), text.find("<name>alp</name>"));
  EXPECT_LT(text.find("<name>alpha</name>"), text.find("<name>b</name>"));
  EXPECT_LT(text.find("<name>b</name>"), text.find("<name>c</name>"));
}

TEST(SubseaStationCollectionTest, UpdateStation) {
  SubseaStationCollection collection;
  collection.AddStation(Station("Alpha", 1, 1), false);
  collection.AddStation(Station("Beta", 2, 2), false);

  collection.UpdateStation("Alpha", Station("Alpha", 5, 5));
  EXPECT_EQ(5, collection.GetStation("alpha").GetLatitude());
  // A key differing in case still names the member, and the update takes the new name.
  collection.UpdateStation("ALPHA", Station("alpha", 6, 6));
  // Comparing the raw characters would put Beta before alpha, since capitals precede small letters
  // in ASCII; this order only results from comparing in upper case.
  EXPECT_EQ((Names{"alpha", "Beta"}), collection.FindStationsInRange(everywhere));
  EXPECT_EQ(6, collection.GetStation("Alpha").GetLatitude());
  // Renaming onto another member is refused and changes nothing.
  EXPECT_THROW(collection.UpdateStation("alpha", Station("BETA", 7, 7)), std::invalid_argument);
  EXPECT_EQ((Names{"alpha", "Beta"}), collection.FindStationsInRange(everywhere));
  EXPECT_EQ(2, collection.GetStation("beta").GetLatitude());
  // Renaming to a free name moves the member.
  collection.UpdateStation("alpha", Station("Gamma", 8, 8));
  // Alpha's old entry must be gone as well: a rename that only inserted the new name would list
  // three stations.
  EXPECT_EQ((Names{"Beta", "Gamma"}), collection.FindStationsInRange(everywhere));
}

TEST(SubseaStationCollectionTest, FindNearestStation2IgnoresLimits) {
  SubseaStationCollection collection;
  collection.AddStation(Watched("far", 10, 12, 1), false);
  collection.AddStation(Watched("near", 10, 10, 1), false);
  // Both stations lie on latitude 10, so the dividing line is longitude 11: 10.9 is closer to
  // near, 11.1 closer to far. The watch circles of 1 m are exceeded by many kilometres and must
  // not matter.
  EXPECT_EQ("near", collection.FindNearestStation2(Location(10, 10.9)).GetName());
  EXPECT_EQ("far", collection.FindNearestStation2(Location(10, 11.1)).GetName());

  // Two stations at one place: the one earlier in name order wins.
  collection.AddStation(Station("aaa", 10, 12), false);
  // aaa was added last but sorts first, so the result depends on set order and not on the order of
  // adding. A later station has to be strictly closer to replace the one found.
  EXPECT_EQ("aaa", collection.FindNearestStation2(Location(10, 11.1)).GetName());

  const SubseaStationCollection empty;
  EXPECT_THROW(empty.FindNearestStation2(everywhere), std::runtime_error);
  EXPECT_EQ("There are no stations in the collection (FindNearestStation)",
            ThrownText<std::runtime_error>([&] { empty.FindNearestStation(everywhere); }));
  // An empty collection is an error only for the two nearest searches; the range search returns an
  // empty list.
  EXPECT_TRUE(empty.FindStationsInRange(everywhere).empty());
}

TEST(SubseaStationCollectionTest, FindNearestStationHonoursLimits) {
  SubseaStationCollection collection;
  const Location position(10, 10);
  // Distances are in kilometres here, while the watch circles are in metres. near is 500 m away
  // with a 100 m circle and is out of limits; far is 2000 m away with a 5000 m circle and is
  // admitted.
  const Location nearSpot = Geodetic::OffsetLocation(position, BearingAndDistance(90, 0.5));
  const Location farSpot = Geodetic::OffsetLocation(position, BearingAndDistance(0, 2));
  collection.AddStation(Watched("near", nearSpot.latitude, nearSpot.longitude, 100), false);
  collection.AddStation(Watched("far", farSpot.latitude, farSpot.longitude, 5000), false);

  EXPECT_EQ("far", collection.FindNearestStation(position).GetName());
  EXPECT_EQ("near", collection.FindNearestStation2(position).GetName());
  EXPECT_EQ(Names{"far"}, collection.FindStationsInRange(position));

  // GetStation gives access to the member itself, so this shrinks the circle inside the
  // collection. 2000 m now exceeds 10 m, and with near also refused no candidate is left, which is
  // reported differently from an empty collection.
  collection.GetStation("far").SetWatchCircle(10);
  EXPECT_EQ("No station minimum range found even though the collection is not empty?",
            ThrownText<std::runtime_error>([&] { collection.FindNearestStation(position); }));
  EXPECT_TRUE(collection.FindStationsInRange(position).empty());

  // Depth without limit, or limits without depth: always admitted.
  SubseaStation depthOnly("depthOnly", 50, 50);
  depthOnly.SetDepth(10);
  SubseaStation limitsOnly("limitsOnly", -50, -50);
  limitsOnly.SetWatchCircle(1);
  collection.AddStation(depthOnly, false);
  collection.AddStation(limitsOnly, false);
  EXPECT_EQ((Names{"depthOnly", "limitsOnly"}), collection.FindStationsInRange(position));
  // Both new stations are admitted, and from latitude 10, longitude 10 the one at 50, 50 is the
  // closer. near and far are much closer still but remain excluded by their circles.
  EXPECT_EQ("depthOnly", collection.FindNearestStation(position).GetName());

  // An invalid position meets a station without limits: the geography error passes.
  EXPECT_EQ("CalculateBearingAndDistance: one or more invalid parameters",
            ThrownText<std::invalid_argument>([&] { collection.FindNearestStation(Location()); }));
}

TEST(SubseaStationCollectionTest, CopiesAreDeep) {
  SubseaStationCollection original;
  original.AddStation(Station("one", 1, 1), false);
  SubseaStationCollection copy(original);
  SubseaStationCollection assigned;
  // Gives the target a member of its own, which the assignment has to drop rather than merge with
  // the copied ones.
  assigned.AddStation(Station("stale", 0, 0), false);
  assigned = original;
  // Changing a member and adding another after the copies were made tests both levels: copies that
  // shared station objects would show latitude 45, and a shared set would show two.
  original.GetStation("one").SetLatitude(45);
  original.AddStation(Station("two", 2, 2), false);
  EXPECT_EQ(1, copy.GetStation("one").GetLatitude());
  EXPECT_EQ(Names{"one"}, copy.FindStationsInRange(everywhere));
  EXPECT_EQ(Names{"one"}, assigned.FindStationsInRange(everywhere));
  EXPECT_EQ(1, assigned.GetStation("one").GetLatitude());
}

TEST(SubseaStationCollectionTest, DeepCopyRefusesNilMembers) {
  // An empty pointer orders as equal to every station, so it can only be alone in a set.
  SubseaStationCollection::SubseaStationSet source;
  // Copying means cloning the station behind each pointer, and an empty pointer has none, so the
  // copy is refused with an exception.
  source.insert(boost::shared_ptr<SubseaStation>());
  SubseaStationCollection collection;
  EXPECT_EQ("SubseaStationSet element contains a nil pointer member (DeepCopyStations)",
            ThrownText<std::invalid_argument>([&] { collection.DeepCopyStations(source); }));
}

TEST(SubseaStationCollectionTest, XmlRoundTrip) {
  SubseaStationCollection collection;
  SubseaStation first = Watched("First", 10, 20, 300);
  first.SetAttribute("site", "shelf");
  collection.AddStation(first, false);
  collection.AddStation(Station("second", -10, -20), false);
  const std::string text = Save(collection);
  // These element names belong to the stored format. The closing bracket is left out of the search
  // because the archive may add attributes to the tags.
  EXPECT_NE(std::string::npos, text.find("<stations"));
  EXPECT_NE(std::string::npos, text.find("<px"));

  SubseaStationCollection loaded;
  loaded.AddStation(Station("stale", 0, 0), false);
  Load(text, loaded);
  // Saving the loaded collection must reproduce the text exactly, which covers order, values and
  // format in one comparison. The stale member added before loading would show up here if loading
  // did not replace the contents.
  EXPECT_EQ(text, Save(loaded));
  EXPECT_EQ(first.ToString(), loaded.GetStation("first").ToString());
  EXPECT_THROW(loaded.GetStation("stale"), std::invalid_argument);
}

TEST(SubseaStationCollectionTest, LoadKeepsFirstOfCaseDuplicates) {
  SubseaStationCollection collection;
  collection.AddStation(Station("Alpha", 1, 1), false);
  collection.AddStation(Station("Beta", 2, 2), false);
  std::string text = Save(collection);
  // 17 is the length of the replaced tag pair with Beta: 6 + 4 + 7. The edited text then holds
  // Alpha and ALPHA, which are one key.
  text.replace(text.find("<name>Beta</name>"), 17, "<name>ALPHA</name>");
  SubseaStationCollection loaded;
  Load(text, loaded);
  EXPECT_EQ(Names{"Alpha"}, loaded.FindStationsInRange(everywhere));
  // Latitude 1 belongs to the first entry; the later one with latitude 2 is dropped without an
  // error.
  EXPECT_EQ(1, loaded.GetStation("alpha").GetLatitude());
}

TEST(SubseaStationCollectionTest, LoadFailureReachesCaller) {
  SubseaStationCollection collection;
  collection.AddStation(Station("a", 1, 1), false);
  collection.AddStation(Station("b", 2, 2), false);
  collection.AddStation(Station("c", 3, 3), false);
  std::string text = Save(collection);
  // Replaces the 11 characters up to the leading digit, so the rest of the number stays and
  // station b reads as 99. Only b matches, because the latitudes of a and c begin with 1 and 3.
  text.replace(text.find("<latitude>2"), 11, "<latitude>99");
  SubseaStationCollection loaded;
  // c comes after b in the archive, yet it is present afterwards. The load therefore reads on past
  // the bad station and reports the error only once the others are in.
  EXPECT_EQ("A latitude of 99 is out of the expected range, -90..90",
            ThrownText<std::invalid_argument>([&] { Load(text, loaded); }));
  // The invalid station never stays in the collection.
  EXPECT_EQ((Names{"a", "c"}), loaded.FindStationsInRange(everywhere));

  // Afterwards a station loaded on its own is validated again.
  std::ostringstream stationText;
  {
    boost::archive::xml_oarchive archive(stationText);
    // The constructor accepts latitude 95 without checking, which makes it possible to write an
    // invalid station to an archive.
    const SubseaStation invalid("x", 95, 0);
    archive << boost::serialization::make_nvp("rootlevel", invalid);
  }
  std::istringstream in(stationText.str());
  boost::archive::xml_iarchive archive(in);
  SubseaStation station;
  // Had the failed collection load left the check for single stations switched off, this load
  // would succeed quietly.
  EXPECT_THROW(archive >> boost::serialization::make_nvp("rootlevel", station),
               std::invalid_argument);
}

TEST(SubseaStationCollectionTest, ListWritesOneInfoLinePerStation) {
  SubseaStationCollection collection;
  collection.AddStation(Station("b", 1, 2), false);
  collection.AddStation(Station("a", 3, 4), false);
  Brinewright::Testing::RecordingLogger logger;
  collection.List(logger);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "SubseaStations: name=a latitude=3 longitude=4"));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "SubseaStations: name=b latitude=1 longitude=2"));
  // The count excludes extra lines such as a heading or a total, which the two searches above
  // would not notice.
  EXPECT_EQ(2u, logger.Count("SubseaStations: "));
}

TEST(SubseaStationCollectionTest, RunTestsRoundTrips) {
  testing::internal::CaptureStdout();
  SubseaStationCollection::RunTests();
  const std::string printed = testing::internal::GetCapturedStdout();
  // Position 0 means that the captured output begins with this text, so nothing may be printed
  // before it.
  EXPECT_EQ(0u, printed.find("stream out:"));
  EXPECT_NE(std::string::npos, printed.find("<name>stn3</name>"));
}

} // namespace
