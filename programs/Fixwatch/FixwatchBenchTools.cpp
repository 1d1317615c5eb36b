#include "FixwatchBenchTools.h"

#include "FixwatchLib/AwaitPPS.h"
#include "FixwatchLib/FixwatchSettings.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/geography/Geodetic.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <sys/time.h>
#include <typeinfo>

namespace Brinewright {
namespace Fixwatch {

namespace Geodetic = TarvoFramework::Geodetic;

namespace {

double ConvertAngle(const std::string &name, const std::string &text,
                    Geodetic::HemisphereOrientation orientation) {
  try {
    return Geodetic::StringToAngle(text, orientation);
  } catch (const std::exception &e) {
    std::cerr << "For " << name << ", " << e.what() << std::endl;
    throw;
  }
}

double ConvertDouble(const std::string &name, const std::string &text) {
  try {
    return boost::lexical_cast<double>(text);
  } catch (const std::exception &e) {
    std::cerr << "For " << name << ", " << e.what() << std::endl;
    throw;
  }
}

bool CheckCount(int argc, char **argv, const char *usage) {
  if (argc == 6)
    return true;
  std::cerr << "6 arguments were expected, but " << argc << " were provided" << std::endl
            << std::endl
            << "Usage:" << std::endl
            << "\t" << argv[0] << " " << usage << std::endl;
  return false;
}

} // namespace

int CalcDistance(int argc, char **argv) {
  if (!CheckCount(argc, argv, "CalcDistance <lat1> <lon1> <lat2> <lon2>"))
    return 1;
  try {
    const Geodetic::Location from(ConvertAngle("lat1", argv[2], Geodetic::LATITUDE),
                                  ConvertAngle("lon1", argv[3], Geodetic::LONGITUDE));
    const Geodetic::Location to(ConvertAngle("lat2", argv[4], Geodetic::LATITUDE),
                                ConvertAngle("lon2", argv[5], Geodetic::LONGITUDE));
    const Geodetic::BearingAndDistance offset = Geodetic::CalculateBearingAndDistance(from, to);
    std::cout << from.ToString(false) << "/" << from.ToString(true) << " to " << to.ToString(false)
              << "/" << to.ToString(true) << " -> " << offset.ToString() << std::endl;
    return 0;
  } catch (const std::exception &) {
    return 1;
  }
}

int CalcPoint(int argc, char **argv) {
  if (!CheckCount(argc, argv, "CalcPoint <lat1> <lon1> <bearing> <distance>"))
    return 1;
  try {
    const Geodetic::Location start(ConvertAngle("lat1", argv[2], Geodetic::LATITUDE),
                                   ConvertAngle("lon1", argv[3], Geodetic::LONGITUDE));
    const Geodetic::BearingAndDistance offset(ConvertDouble("bearing", argv[4]),
                                              ConvertDouble("distance", argv[5]));
    const Geodetic::Location end = Geodetic::OffsetLocation(start, offset);
    std::cout << start.ToString(false) << "/" << start.ToString(true) << " offset by "
              << offset.ToString() << " -> " << end.ToString(false) << "/" << end.ToString(true)
              << std::endl;
    return 0;
  } catch (const std::exception &) {
    return 1;
  }
}

namespace {

void PrintPulse() {
  timeval now{0, 0};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  std::snprintf(text, sizeof text, "PPS %04d/%02d/%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_usec));
  std::cout << text << std::endl;
}

} // namespace

int WatchPPS() {
  tzset();
  try {
    FixwatchLib::FixwatchSettings settings;
    settings.Load("Fixwatch-config.xml");
    for (;;) {
      const int result = FixwatchLib::AwaitPPS(settings.GetPPSGPIO(), 1000, false);
      if (result == 1) {
        std::cout << "Timeout waiting for PPS" << std::endl;
      } else if (result == 2) {
        std::cout << "Invalid configuration for GPS" << std::endl;
        return 0;
      } else if (result != 0) {
        std::cout << "An error occurred" << std::endl;
        return 0;
      } else {
        PrintPulse();
      }
    }
  } catch (const std::exception &e) {
    std::cout << "Caught exception " << Tidings::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
  }
  return 0;
}

} // namespace Fixwatch
} // namespace Brinewright
