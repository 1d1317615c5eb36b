/*
 * Carries the block size and the gap from a settings archive to SerialListener, whose constructors
 * read them once. Nothing is validated here: a zero size or a gap that is not positive is refused
 * only when a listener is built from it.
 */
#pragma once

#include <boost/cstdint.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

namespace Brinewright {
namespace TarvoFramework {

// How a serial listener reads its port. Stored as "maxReadSize" and
// "intercharacterGapTimeoutMs" (whole milliseconds).
class SerialListenerSettings {
public:
  // 100 bytes per block; a 10 ms gap ends a burst.
  SerialListenerSettings();
  SerialListenerSettings(unsigned int maxReadSize,
                         boost::posix_time::time_duration intercharacterGap);
  SerialListenerSettings(const SerialListenerSettings &other) = default;
  SerialListenerSettings &operator=(const SerialListenerSettings &other) = default;

  unsigned int GetMaxReadSize() const { return maxReadSize; }
  void SetMaxReadSize(unsigned int value) { maxReadSize = value; }
  boost::posix_time::time_duration GetIntercharacterGapTimeout() const { return intercharacterGap; }
  void SetIntercharacterGapTimeout(boost::posix_time::time_duration value) {
    intercharacterGap = value;
  }

private:
  friend class boost::serialization::access;

  // The gap is cut to whole milliseconds, so 2500 microseconds are stored as 2.
  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    const boost::int64_t gapMs = intercharacterGap.total_milliseconds();
    archive << boost::serialization::make_nvp("maxReadSize", maxReadSize);
    archive << boost::serialization::make_nvp("intercharacterGapTimeoutMs", gapMs);
  }
  // Reads in the order save writes, which archives without names depend on. The gap passes through
  // a 64-bit integer because the archive holds a number, not a time_duration.
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    boost::int64_t gapMs = 0;
    archive >> boost::serialization::make_nvp("maxReadSize", maxReadSize);
    archive >> boost::serialization::make_nvp("intercharacterGapTimeoutMs", gapMs);
    intercharacterGap = boost::posix_time::milliseconds(gapMs);
  }
  // Generates the serialize member that calls save or load, depending on the archive's direction.
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  boost::uint32_t maxReadSize;
  boost::posix_time::time_duration intercharacterGap;
};

} // namespace TarvoFramework
} // namespace Brinewright
