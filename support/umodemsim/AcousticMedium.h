#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemSim {

// The water between the simulated modems: what one modem sends reaches the
// unit it names after the travel time, unless it is lost on the way. The
// modems fetch what reached them from their own threads, so no modem's lock
// is ever taken while another's is held.
class AcousticMedium {
public:
  using Clock = std::chrono::steady_clock;

  // One-way travel time between any two units, and the chance that one
  // crossing is lost (0 never, 1 always); the seed makes losses repeatable.
  explicit AcousticMedium(double travelSeconds = 0.5, double lossChance = 0.0, unsigned seed = 1);

  void SetTravelTime(double seconds);
  double GetTravelTime() const;
  void SetLossChance(double chance);

  void Join(unsigned unitID);
  void Leave(unsigned unitID);

  // Sends sentences across to the unit; false when no unit of that ID listens or the
  // crossing is lost.
  bool Cross(unsigned toUnit, Clock::time_point sent, const std::string &sentences);
  // Whether a crossing to the unit and back succeeds (one loss draw each way).
  bool RoundTrip(unsigned toUnit);
  // What has reached the unit by now.
  std::vector<std::string> Arrived(unsigned unitID, Clock::time_point now);

private:
  bool Passes(unsigned toUnit);
  Clock::duration Travel() const;

  mutable std::mutex mutex;
  double travelSeconds;
  double lossChance;
  std::mt19937 random;
  std::set<unsigned> units;
  std::multimap<Clock::time_point, std::pair<unsigned, std::string>> inWater;
};

} // namespace UmodemSim
} // namespace Brinewright
