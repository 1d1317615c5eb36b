// The GPS listener executable: the GPS listener program, or one of its bench tools
// "CalcDistance", "CalcPoint" and "AwaitPPS" (the first argument, any case).
#include "FixwatchBenchTools.h"

#include "FixwatchLib/FixwatchProgram.h"

#include <boost/algorithm/string/predicate.hpp>

#include <string>

using namespace Brinewright;

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (boost::algorithm::iequals(mode, "CalcDistance"))
    return Fixwatch::CalcDistance(argc, argv);
  if (boost::algorithm::iequals(mode, "CalcPoint"))
    return Fixwatch::CalcPoint(argc, argv);
  if (boost::algorithm::iequals(mode, "AwaitPPS"))
    return Fixwatch::WatchPPS();
  return FixwatchProgram(argc, argv);
}
