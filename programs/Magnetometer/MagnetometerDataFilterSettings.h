#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Magnetometer {

// Which filter turns a minute and a half of records into the per-minute value.
// Stored as "selectedFilter", the filter's number.
class MagnetometerDataFilterSettings {
public:
  enum filterType : std::int32_t { NO_FILTER = 0, AVERAGE_FILTER = 1, GAUSSIAN_FILTER = 2 };

  MagnetometerDataFilterSettings() = default;
  MagnetometerDataFilterSettings(const MagnetometerDataFilterSettings &) = default;
  MagnetometerDataFilterSettings &operator=(const MagnetometerDataFilterSettings &) = default;
  virtual ~MagnetometerDataFilterSettings() = default;

  filterType getFilterType() const { return selectedFilter; }
  void setFilterType(filterType type) { selectedFilter = type; }

  void Save(const std::string &fileName) const;
  // Writes "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    std::int32_t number = selectedFilter;
    archive &boost::serialization::make_nvp("selectedFilter", number);
    // A number from a file that names no filter means no filter.
    selectedFilter = static_cast<std::uint32_t>(number) <= GAUSSIAN_FILTER
                         ? static_cast<filterType>(number)
                         : NO_FILTER;
  }

  filterType selectedFilter = NO_FILTER;
};

} // namespace Magnetometer
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Magnetometer::MagnetometerDataFilterSettings, 1)
