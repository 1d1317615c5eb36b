#pragma once

#include "MagnetometerProtocol.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstddef>
#include <string>
#include <sys/time.h>

// The program's workbench modes, chosen by the first command-line argument
// instead of the server. Each mode is a class whose constructor runs the whole
// mode, writing to standard output, and leaves the program's exit status in
// Result(). They use no CORBA, no events and no settings file. Failures are
// thrown to the caller, which reports them.
//
// The optional arguments beyond the first are for tests: the forever modes
// stop after the given number of rounds (0: never), "test" can talk to another
// port, cycle for less time and wake the instrument more quickly.

namespace Brinewright {
namespace Magnetometer {

// A time of day in UTC as the bench modes print it:
// "YYYY/MM/DD hh:mm:ss.mmm". The milliseconds are rounded but never carried
// into the seconds, so 999.6 ms shows as 999 within the same second.
class SampleTimeToStrings {
public:
  explicit SampleTimeToStrings(const timeval &time);

  // date, one blank, time, ".", milliseconds.
  std::string ToString() const;

  std::string date;         // YYYY/MM/DD
  std::string time;         // hh:mm:ss
  std::string milliseconds; // mmm
};

// "test": one pass over the instrument's dialogue on a serial port (9600 8N1,
// no flow control): wake it, read the clock, zero the pressure sensor, set the
// clock, cycle at 1 Hz for a while, printing every line received.
class Test {
public:
  static const char *const defaultPortName; // "/dev/ttyUSB1"

  explicit Test(const std::string &portName = defaultPortName,
                boost::posix_time::time_duration cycleTime = boost::posix_time::seconds(10),
                const MagnetometerProtocol::WakeUpTiming &wakeUp = {});
  int Result() const { return result; }

private:
  int result = 0;
};

// "testwriter": writes a record of type "A" every 50 ms into a CSV file set of
// 1500-byte files in outputDirectory (created when missing), archived with
// bzip2 and never purged. With a record limit it stops after that many
// records, archives the work file and returns 0.
class TestWriter {
public:
  // The working directory's "testwriter" subdirectory.
  static std::string DefaultOutputDirectory();

  explicit TestWriter(const std::string &outputDirectory = DefaultOutputDirectory(),
                      std::size_t recordLimit = 0);
  int Result() const { return result; }

private:
  int result = 0;
};

// "testtimecode": prints the time of day once a second.
class TestTimeCode {
public:
  explicit TestTimeCode(std::size_t rounds = 0);
  int Result() const { return result; }

private:
  int result = 0;
};

// "testtimecode2": prints the clock as the instrument's time once a second,
// beside the same time plus 1.5 s.
class TestTimeCode2 {
public:
  explicit TestTimeCode2(std::size_t rounds = 0);
  int Result() const { return result; }

private:
  int result = 0;
};

// The bench mode that argv[1] names ("test", "testtimecode", "testtimecode2"
// or "testwriter", in any letter case, the whole word), in small letters;
// empty when it names none.
std::string FindBenchMode(int argc, char **argv);

// For main: when argv[1] names a bench mode, runs it with its defaults, sets
// ran and returns the mode's result; otherwise sets ran to false and returns 0,
// and the program serves. A mode's exception passes to the caller.
int RunBenchMode(int argc, char **argv, bool &ran);

} // namespace Magnetometer
} // namespace Brinewright
