#pragma once

// The bench tools of the GPS listener executable. Each takes the process's arguments (the tool's
// name first after the program's) and returns its exit status.
namespace Brinewright {
namespace Fixwatch {

// "CalcDistance <lat1> <lon1> <lat2> <lon2>": prints the bearing and distance between two points.
int CalcDistance(int argc, char **argv);

// "CalcPoint <lat1> <lon1> <bearing> <distance>": prints the point at that offset from the first.
int CalcPoint(int argc, char **argv);

// "AwaitPPS": prints the local time of each pulse on the PPS line of "Fixwatch-config.xml",
// for ever, or why it stops.
int WatchPPS();

} // namespace Fixwatch
} // namespace Brinewright
