// The NMEA parser over whatever a GPS line may carry, fed whole and in two pieces, with the
// field conversions the event source applies to every parsed sentence.
#include "FixwatchLib/GPSConversions.h"
#include "FixwatchLib/NMEAParser.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace Brinewright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TarvoFramework::ByteArray bytes(data, size);
  const unsigned maxLength = size > 0 ? 20 + data[0] % 200 : 80;
  const FixwatchLib::NMEAParser::BulkParsed whole(bytes, maxLength);

  FixwatchLib::NMEAParser parser(maxLength);
  std::size_t sentences = 0;
  auto connection =
      parser.SubscribeSentenceEvents([&](FixwatchLib::NMEAParser &, const std::string &,
                                         const FixwatchLib::NMEAParser::Fields &f) {
        ++sentences;
        double d;
        int i;
        unsigned u;
        timeval t;
        for (const std::string &field : f) {
          FixwatchLib::DoCast(field, d, "d", "XXX", false);
          FixwatchLib::DoCast(field, i, "i", "XXX", false);
          FixwatchLib::DoCast(field, u, "j", "XXX", false);
        }
        try {
          if (f.size() >= 5)
            FixwatchLib::ConvertTime(f[4], f[3], f[2], f[1], t, "ZDA");
          if (f.size() >= 3)
            FixwatchLib::ConvertTime(f[2], f[1], t, "RMC");
        } catch (const std::runtime_error &) {
        }
      });
  const std::size_t half = size / 2;
  parser.Feed(TarvoFramework::ByteArray(data, half));
  parser.Feed(TarvoFramework::ByteArray(data + half, size - half));
  // The pieces of one stream give what the whole gives.
  if (sentences != whole.sentences.size())
    __builtin_trap();
  return 0;
}
