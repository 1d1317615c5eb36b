#pragma once

#include "InertialLib/Inertial3DMGXXCustomMessages.h"
#include "InertialLib/Inertial3DMGXXProtocol.h"

#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/ByteArray.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

// The bench and recording modes of the programs that drive the 3DM-GX sensor: "TEST1" runs
// the sensor and logs what arrives, "ENCODER" records its packets as PACKET lines on
// standard output, "DECODER" turns recorded lines back into reports. Each is a class whose
// constructor does the whole work; failures are thrown to the program's main. The programs
// differ only in their defaults (BenchDefaults).

namespace Brinewright {
namespace Inertial3DXGXXLib {

typedef std::vector<std::string> ArgumentList;

// What a program's bench modes take when the command line does not say.
struct BenchDefaults {
  std::string processName;   // of the mode's log lines
  std::string portName;      // the sensor's serial port
  std::string specification; // the messages the sensor streams
};

// A mode of a program that drives the sensor: its word, the first argument after the
// program name in any letter case, and what runs it with the arguments after that word.
struct ProgramMode {
  const char *word;
  std::function<void(ArgumentList arguments)> run;
};

// The main of such a program: runs the first of the modes whose word the command line
// gives, else the server with the whole command line. Returns 0 after a mode, the server's
// exit status, or 1 after a failure: a run length that is no number prints its text on
// standard output; any other std::exception an empty line and "<program name>: caught
// <type> '<message>'" on standard error.
int RunProgramModes(int argc, char **argv, const std::vector<ProgramMode> &modes,
                    const std::function<int(const ArgumentList &arguments)> &server);

// Whether an argument is a message specification (holds "AHRS:" or "GPS:", in any case).
bool IsMessageSpecification(const std::string &argument);

// Removes the first argument after the program name that is a message specification and
// returns it; without one, the given default.
std::string TakeMessageSpecification(ArgumentList &arguments,
                                     const std::string &defaultSpecification);

// What "TEST1" and "ENCODER" take after the mode word: [port [specification] [seconds]].
struct BenchArguments {
  // Thrown for a run length that is no integer, before anything is opened.
  class RunLengthNotANumber : public std::runtime_error {
  public:
    RunLengthNotANumber() : std::runtime_error("Caught exception during lexical cast") {}
  };

  BenchArguments(ArgumentList arguments, const BenchDefaults &defaults);

  std::string portName;
  std::string specification;
  // 0 runs for ever, a negative length does not wait at all.
  int runSeconds = 10;
};

// The sensor driven directly, as the bench modes do: the port, the protocol engine and the
// message layer. Subscribe, then Configure; Shutdown (or the destructor) stops it all.
class BenchSensor {
public:
  // The port comes from openPort with the bench's settings for the port name.
  BenchSensor(TarvoFramework::Logger &logger, const std::string &portName,
              const TarvoFramework::SerialPortFactory &openPort = TarvoFramework::OpenSerialPort);
  ~BenchSensor() { Shutdown(); }
  BenchSensor(const BenchSensor &) = delete;
  BenchSensor &operator=(const BenchSensor &) = delete;

  Inertial3DMGXXProtocol &Protocol() { return protocol; }
  Inertial3DMGXXCustomMessages &Messages() { return messages; }
  // Starts the protocol engine and sends the specification's commands.
  void Configure(const std::string &specification);
  // The message layer, then the protocol engine; later calls do nothing.
  void Shutdown();

private:
  bool running = true;
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  Inertial3DMGXXProtocol protocol;
  Inertial3DMGXXCustomMessages messages;
};

// "TEST1": configures the sensor, logs the size of every packet and every report for the
// run length, then sets it idle.
class TestCase1 : public TarvoFramework::StdOutLogger {
public:
  TestCase1(ArgumentList arguments, const BenchDefaults &defaults);

  void OnDiscardLight(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                      Inertial3DMGXXProtocol::Iterator last);
  void OnReceiveLight(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                      Inertial3DMGXXProtocol::Iterator last);
  void OnAHRS(Inertial3DMGXXCustomMessages &messages,
              const Inertial3DMGXXCustomMessages::AHRSReport &report);
  void OnGPS(Inertial3DMGXXCustomMessages &messages,
             const Inertial3DMGXXCustomMessages::GPSReport &report);

private:
  void Info(const std::string &text);
  // Three empty lines and the text, so the run's phases stand out in the log.
  void Announce(const std::string &text);
};

// "ENCODER": configures the sensor and prints every data packet as a PACKET line, and every
// discarded run as a DISCARD line, on standard output for the run length.
class Encoder : public TarvoFramework::StdOutLogger {
public:
  Encoder(ArgumentList arguments, const BenchDefaults &defaults);

  void OnReceive(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DMGXXProtocol::Iterator last);
  void OnDiscard(Inertial3DMGXXProtocol &protocol, Inertial3DMGXXProtocol::Iterator first,
                 Inertial3DMGXXProtocol::Iterator last);

private:
  // Set once the configuration has been sent, so its replies are not recorded.
  std::atomic<bool> recording{false};
};

// "DECODER [--csv]": turns recorded PACKET lines from standard input into report text or
// CSV rows; other lines pass unchanged, and a bad line's failure becomes its output line.
class Decoder {
public:
  // Lines keep this many characters; the rest up to the newline is dropped.
  static constexpr std::size_t maximumLineLength = 4097;

  explicit Decoder(ArgumentList arguments);

  // Whether the arguments ask for CSV: none, or "--csv" alone (any case); others throw
  // std::invalid_argument.
  static bool TakesCsv(const ArgumentList &arguments);
  // The three heading rows of CSV output.
  static void WriteCsvHeadings(std::ostream &out);
  // Hands each line of in to the handler, without its CR and LF characters and cut to
  // maximumLineLength, with whether a line feed ended it; a last line without one is
  // handed over only when it is not empty.
  static void ReadLines(std::istream &in,
                        const std::function<void(const std::string &line, bool ended)> &handle);
  // Reads lines from in until its end and writes the output lines to out.
  static void Convert(std::istream &in, std::ostream &out, bool csv);
  // The output of one line; empty for none.
  static std::string ProcessLine(const std::string &line, bool csv);
  // Two hexadecimal digits per byte. An odd length leaves the bytes empty; a pair that is
  // no hexadecimal number empties them and throws std::invalid_argument "Invalid hex
  // sequence at offset <n>".
  static void HexToBytes(const std::string &text, TarvoFramework::ByteArray &bytes);
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
