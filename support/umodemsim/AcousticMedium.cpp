#include "AcousticMedium.h"

#include <stdexcept>

namespace Brinewright {
namespace UmodemSim {

namespace {

void CheckChance(double chance) {
  if (!(chance >= 0.0 && chance <= 1.0))
    throw std::invalid_argument("AcousticMedium: loss chance " + std::to_string(chance) +
                                " is not between 0 and 1");
}

} // namespace

AcousticMedium::AcousticMedium(double travel, double loss, unsigned seed)
    : travelSeconds(0), lossChance(0), random(seed) {
  SetTravelTime(travel);
  SetLossChance(loss);
}

void AcousticMedium::SetTravelTime(double seconds) {
  if (!(seconds >= 0.0))
    throw std::invalid_argument("AcousticMedium: travel time " + std::to_string(seconds) +
                                " is negative");
  std::lock_guard<std::mutex> lock(mutex);
  travelSeconds = seconds;
}

double AcousticMedium::GetTravelTime() const {
  std::lock_guard<std::mutex> lock(mutex);
  return travelSeconds;
}

void AcousticMedium::SetLossChance(double chance) {
  CheckChance(chance);
  std::lock_guard<std::mutex> lock(mutex);
  lossChance = chance;
}

void AcousticMedium::Join(unsigned unitID) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!units.insert(unitID).second)
    throw std::invalid_argument("AcousticMedium: unit " + std::to_string(unitID) +
                                " is already in the water");
}

void AcousticMedium::Leave(unsigned unitID) {
  std::lock_guard<std::mutex> lock(mutex);
  units.erase(unitID);
}

bool AcousticMedium::Passes(unsigned toUnit) {
  if (units.count(toUnit) == 0)
    return false;
  return lossChance == 0.0 ||
         std::uniform_real_distribution<double>(0.0, 1.0)(random) >= lossChance;
}

AcousticMedium::Clock::duration AcousticMedium::Travel() const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(travelSeconds));
}

bool AcousticMedium::Cross(unsigned toUnit, Clock::time_point sent, const std::string &sentences) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!Passes(toUnit))
    return false;
  inWater.emplace(sent + Travel(), std::make_pair(toUnit, sentences));
  return true;
}

bool AcousticMedium::RoundTrip(unsigned toUnit) {
  std::lock_guard<std::mutex> lock(mutex);
  const bool there = Passes(toUnit);
  return there && Passes(toUnit);
}

std::vector<std::string> AcousticMedium::Arrived(unsigned unitID, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> arrived;
  for (auto it = inWater.begin(); it != inWater.end() && it->first <= now;) {
    if (it->second.first == unitID) {
      arrived.push_back(it->second.second);
      it = inWater.erase(it);
    } else {
      ++it;
    }
  }
  return arrived;
}

} // namespace UmodemSim
} // namespace Brinewright
