// The shore-link controller's waypoints database and persistent state.
#include "SLController.h"
#include "SLControllerShared.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

// Gives every number from firstWaypoint to lastWaypoint a record with an impossible position, so a
// later comparison in UpdateWaypoint finds any valid position to be a change. Whatever the map
// held before is dropped.
void SLController::InitWaypointsDB() {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  waypointsDB.clear();
  WAYPOINT_INFO empty;
  // Outside every valid position: nothing is known of the waypoint.
  empty.latitude = -60000000;
  empty.longitude = -120000000;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n)
    waypointsDB[n] = empty;
}

// A readable file replaces the map and returns early. With no file name, on a first start or after
// a failed read, control falls through to the end, where the settings get their default state and
// then a copy of the map as it stands, so the map should already hold its initial records.
void SLController::LoadPersistentState() {
  if (persistFileName.empty()) {
    Log(Logger::LT_WARNING,
        "No persistent configuration XML filename was passed, defaults will be used");
  } else if (TarvoFramework::IsFirstStart(persistFileName)) {
    Log(Logger::LT_INFO, TarvoFramework::FirstStartText(persistFileName));
  } else {
    try {
      if (persistSettings.Load(persistFileName, false)) {
        Log(Logger::LT_INFO, "Loading waypoints from persistent configuration XML file");
        std::lock_guard<std::recursive_mutex> lock(waypointsLock);
        // The whole map is replaced, not merged: a number the file lacks has no record afterwards
        // until some code indexes the map with it.
        waypointsDB = persistSettings.GetWaypointsDB();
        return;
      }
    } catch (const std::exception &e) {
      // A damaged file is written anew later; the program starts all the same.
      Log(Logger::LT_ERROR, "Reading '" + persistFileName + "' failed: " + ExceptionText(e));
    }
    Log(Logger::LT_WARNING,
        "Failed to load settings from '" + persistFileName + "', defaults will be used");
  }
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  persistSettings.SetDefaultState();
  persistSettings.SetWaypointsDB(waypointsDB);
}

// Returns true only when a record was changed. An invalid number, an invalid position and a
// position equal to the stored one all give false, so a caller cannot tell a refusal from a repeat
// by the result alone.
bool SLController::UpdateWaypoint(unsigned number, int lat, int lon, unsigned creatorAddress) {
  Log(Logger::LT_DEBUG, "UpdateWaypoint " + std::to_string(number) + " lat=" + std::to_string(lat) +
                            " lon=" + std::to_string(lon));
  if (number < SLRouting::firstWaypoint || number > SLRouting::lastWaypoint) {
    Log(Logger::LT_INFO, "UpdateWaypoint: invalid wp " + std::to_string(number));
    return false;
  }
  // The limits themselves are valid: a latitude equal to latitudeLimit passes, one unit more is
  // refused.
  if (lat > SLRouting::latitudeLimit || lat < -SLRouting::latitudeLimit ||
      lon > SLRouting::longitudeLimit || lon < -SLRouting::longitudeLimit) {
    Log(Logger::LT_INFO,
        "UpdateWaypoint: invalid lat = " + std::to_string(lat) + " lon = " + std::to_string(lon));
    return false;
  }
  std::string creator = "SL";
  if (creatorAddress != GetAddress()) {
    // The clients lock ends with this block, before waypointsLock is taken, so the two are not
    // held together here. An address without a client gives an empty creator name.
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(creatorAddress);
    creator = found == clients.end() ? std::string() : found->second.name;
  }
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  auto found = waypointsDB.find(number);
  // A repeat leaves the record wholly untouched, including its synchd mark and update time.
  // Otherwise the same position received twice would be sent out again.
  if (found != waypointsDB.end() && found->second.latitude == lat &&
      found->second.longitude == lon) {
    Log(Logger::LT_DEBUG, "UpdateWaypoint " + std::to_string(number) + " not required");
    return false;
  }
  Log(Logger::LT_INFO, "WaypointsDB update: WP = " + std::to_string(number) +
                           " lat = " + std::to_string(lat) + " lon = " + std::to_string(lon) +
                           " from address = 0x" + LowerHexText(GetAddress()));
  WAYPOINT_INFO &record = waypointsDB[number];
  record.creatorAddress = creatorAddress;
  record.creatorIP = creator;
  record.latitude = lat;
  record.longitude = lon;
  record.updated = true;
  record.updateTime = GetCurrentTime();
  // A changed position must be passed on again. Sweep sends the record only if it is updated, not
  // synchd and created by this controller's own address.
  record.synchd = false;
  return true;
}

// The result tells whether the message was a New Waypoint command, not whether the map changed: a
// command with a refused number still gives true.
bool SLController::CheckNewWaypointCommand(unsigned address, const ByteArray &level2) {
  SLRouting::NewWaypoint waypoint;
  if (!SLRouting::ReadNewWaypoint(level2, waypoint))
    return false;
  Log(Logger::LT_DEBUG, "Received New Waypoint command from 0x" + LowerHexText(address));
  UpdateWaypoint(waypoint.number, waypoint.latitude, waypoint.longitude, address);
  // The range is tested here because SetWaypointSynchd indexes the map, which would add a record
  // for a number outside the range.
  if (waypoint.number >= SLRouting::firstWaypoint && waypoint.number <= SLRouting::lastWaypoint)
    SetWaypointSynchd(waypoint.number);
  return true;
}

// The command is built with the last known position, or with a default fix when there is none yet,
// and enters through the incoming path under this controller's own address.
void SLController::SendReadWaypoint(unsigned number) {
  Log(Logger::LT_INFO, "Sending Read Waypoint " + std::to_string(number) + " Command");
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  const ByteArray command = SLRouting::BuildReadWaypoint(number, fix.latitude, fix.longitude);
  FireIncomingCommand(SLRouting::ForBoard(command), static_cast<int>(GetAddress()));
}

void SLController::SetWaypointSynchd(unsigned number) {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  WAYPOINT_INFO &record = waypointsDB[number];
  record.synchd = true;
  record.synchTime = GetCurrentTime();
}

// ReadingPass clears this mark before it asks for the waypoint, and Sweep finishes only once the
// mark is set for every number.
void SLController::SetReadWaypointAckd(unsigned number) {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  waypointsDB[number].ackd = true;
}

// Returns a copy made under the lock, so the caller can compare or save it without holding up the
// updates.
WaypointMap SLController::GetWaypointsDB() const {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  return waypointsDB;
}

void SLController::SaveWaypointsDB() {
  if (persistFileName.empty()) {
    Log(Logger::LT_INFO, "saving waypoints to persistent xml");
    return;
  }
  // Held over the comparison and the write, so that saves follow one another. The waypoints lock
  // is taken inside it, and only for the copy, so updates go on during the disk write.
  std::lock_guard<std::mutex> saving(persistMutex);
  WaypointMap waypoints = GetWaypointsDB();
  // The deactivation and each run of the stop save in turn, and each write waits for the
  // disk: waypoints the file already holds are not written again.
  if (savedWaypoints == waypoints)
    return;
  Log(Logger::LT_INFO, "saving waypoints to persistent xml");
  persistSettings.SetWaypointsDB(waypoints);
  // An empty value equals no map, so after a failed write the next call tries again even if the
  // waypoints have not changed.
  savedWaypoints.reset(); // unknown until the save succeeds
  try {
    persistSettings.Save(persistFileName);
    savedWaypoints = std::move(waypoints);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Saving the waypoints to '" + persistFileName + "' failed: " + ExceptionText(e));
  }
}

void SLController::PostWaypointWake() {
  {
    // The flag is set under the mutex that Sweep waits with. Set without it, the news could fall
    // between Sweep's test and its sleep, and the wake would be lost until the timeout.
    std::lock_guard<std::mutex> lock(pauseMutex);
    waypointNews = true;
  }
  waypointWake.notify_all();
}

// The controller must already be active, or the new thread ends at its first WaypointsGoOn.
void SLController::StartWaypointThread() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  // Raising the generation makes the earlier thread's WaypointsGoOn false, and the wake ends its
  // wait in Sweep. Both must precede the join, which could otherwise wait for a thread that has no
  // reason to end.
  const unsigned generation = ++waypointGeneration;
  PostWaypointWake();
  // Assigning to a std::thread that is still joinable terminates the program, so the old one is
  // joined first.
  if (waypointThread.joinable())
    waypointThread.join(); // the earlier activation's, ending now
  waypointThread = std::thread([this, generation] { UpdateWaypointsDB(generation); });
}

bool SLController::WaypointsGoOn(unsigned generation) const {
  return active && !shuttingDown && waypointGeneration == generation;
}

// Asks for all the waypoints once, then sweeps until each has been acknowledged. The save comes
// only after that, so a pass that was broken off does not write the file from here. The catch is
// needed because an exception leaving a thread function ends the program.
void SLController::UpdateWaypointsDB(unsigned generation) {
  Log(Logger::LT_DEBUG, "UpdateWaypointsDB");
  try {
    if (!ReadingPass(generation))
      return;
    for (bool allAckd = false; !allAckd;)
      if (!Sweep(generation, allAckd))
        return;
    Log(Logger::LT_DEBUG, "UpdateWaypointsDB: all ackd");
    SaveWaypointsDB();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception while updating the waypoints: " + ExceptionText(e));
  }
}

bool SLController::ReadingPass(unsigned generation) {
  unsigned counter = 0;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n) {
    if (!WaypointsGoOn(generation))
      return false;
    // With synchCountPerSession 5 the limit is 10: waypoints 1 to 10 of the pass go out, and the
    // pause comes before the 11th. That one goes out with the counter back at 0, so each later
    // batch has 11.
    if (++counter > 2 * synchCountPerSession) {
      // A session time of 60 gives 60 / 2 * 1000 = 30000.
      if (!Pause(settings.GetSessionTimeSeconds() / 2 * 1000))
        return false;
      counter = 0;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(waypointsLock);
      // Cleared before the command is sent, so that an answer arriving at once is not wiped out.
      waypointsDB[n].ackd = false;
    }
    try {
      SendReadWaypoint(n);
    } catch (const std::exception &e) {
      // Its answer never comes; the sweep keeps the file unwritten until one does.
      Log(Logger::LT_ERROR,
          "Sending Read Waypoint " + std::to_string(n) + " failed: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Sending Read Waypoint " + std::to_string(n) +
                                " failed: " + TarvoFramework::DescribeCaughtException());
    }
  }
  return true;
}

// False ends the thread; true with allAckd still false asks for another round. The caller passes
// allAckd as false, and the early return for an unknown vehicle ID relies on that.
bool SLController::Sweep(unsigned generation, bool &allAckd) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  {
    // Shutdown and a later activation change what WaypointsGoOn reads before they post.
    std::unique_lock<std::mutex> lock(pauseMutex);
    stop.WaitFor(lock, waypointWake, std::chrono::seconds(30),
                 [&] { return waypointNews || !WaypointsGoOn(generation); });
    // Cleared under the mutex before the records are read, so news posted during the sweep starts
    // another one without waiting.
    waypointNews = false;
  }
  if (!WaypointsGoOn(generation) || stop.Requested())
    return false; // the program's stop ends the sweeps as Shutdown does
  if (!vehicleUniqueIDKnown)
    return true;
  allAckd = true;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n) {
    if (!WaypointsGoOn(generation))
      return false;
    WAYPOINT_INFO record;
    {
      // The record is copied so that the lock is not held while the command is built and sent.
      std::lock_guard<std::recursive_mutex> lock(waypointsLock);
      record = waypointsDB[n];
    }
    // Must stay ahead of the continue below: records with nothing to send count towards the
    // acknowledgements too.
    allAckd = allAckd && record.ackd;
    if (!record.updated || record.creatorAddress != GetAddress() || record.synchd)
      continue;
    Log(Logger::LT_INFO, "WaypointsDB was updated for WP num " + std::to_string(n));
    Log(Logger::LT_DEBUG, "BuildNewWaypointCommand wp=" + std::to_string(n) +
                              " lat=" + std::to_string(record.latitude) +
                              " lon=" + std::to_string(record.longitude));
    const ByteArray command =
        SLRouting::BuildNewWaypointCommand({n, record.latitude, record.longitude}, vehicleUniqueID);
    Log(Logger::LT_DEBUG, "BuildNewWaypointCommand = " + command.ToStringSplitView());
    Log(Logger::LT_DEBUG,
        "WaypointsDB update of WP num " + std::to_string(n) + " is being sent as synch");
    SynchThisCommand(GetHostedClientAddress(), command);
    // Marked only after the send returned; if the send throws, the record stays due.
    SetWaypointSynchd(n);
  }
  return true;
}

} // namespace Shorecomm
} // namespace Brinewright
