/*
 * Command-line bench modes for an inertial sensor, chosen by a word in the first argument, with a
 * caller's server function as the fallback. Two of the modes do their whole run in the
 * constructor: they open the port, subscribe to the protocol and message signals, configure the
 * sensor, wait out the run length, set the sensor idle and shut down. One of these logs readable
 * reports, the other prints PACKET and DISCARD lines to standard output. The decoder needs no
 * sensor: it reads such lines from standard input and turns the packets into text or CSV rows.
 */
#include "InertialLib/InertialBenchModes.h"

#include "InertialLib/InertialPacketLine.h"

#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>

#include <chrono>
#include <iostream>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

namespace {

TarvoFramework::SerialPortSettings BenchPortSettings(const std::string &portName) {
  return TarvoFramework::SerialPortSettings(
      portName.c_str(), ISerialPort::BR_115200, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_2, ISerialPort::FC_NONE, true, true, 1.0f);
}

// The bench run's wait: 0 for ever, a negative length not at all.
void WaitRunLength(int seconds) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  // The endless run is a chain of ten-second sleeps that ends at the first one for which SleepFor
  // returns false.
  if (seconds == 0)
    while (stop.SleepFor(std::chrono::seconds(10))) {
    }
  if (seconds > 0)
    stop.SleepFor(std::chrono::seconds(seconds));
}

std::string ExceptionText(const std::exception &e) {
  return "Caught exception " + TarvoFramework::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

// Gives the value of a hex digit of either case, or -1 for other characters, which HexToBytes
// checks for before it combines two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

// The first mode whose word equals arguments[1], ignoring case, is run and the result is 0; if
// none matches, the server function supplies the result. A std::exception from either is printed
// and becomes 1, while exceptions of other types pass through to the caller.
int RunProgramModes(int argc, char **argv, const std::vector<ProgramMode> &modes,
                    const std::function<int(const ArgumentList &arguments)> &server) {
  const ArgumentList arguments(argv, argv + argc);
  try {
    for (const ProgramMode &mode : modes)
      if (arguments.size() >= 2 && boost::algorithm::iequals(arguments[1], mode.word)) {
        // Drops the program name and the mode word, so "prog WORD port 60" gives the mode just
        // "port" and "60". The server, in contrast, gets the full list.
        mode.run(ArgumentList(arguments.begin() + 2, arguments.end()));
        return 0;
      }
    return server(arguments);
  } catch (const BenchArguments::RunLengthNotANumber &e) {
    // A bad run length is answered with its plain message on standard output, without the program
    // name and exception type that the general handler adds. Both handlers fall through to the
    // return of 1.
    std::cout << e.what() << std::endl;
  } catch (const std::exception &e) {
    std::cerr << std::endl
              << argv[0] << ": caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << " '"
              << e.what() << "'" << std::endl;
  }
  return 1;
}

// The marker may stand anywhere in the argument and in either case, so "ahrs:10ms" counts as a
// specification.
bool IsMessageSpecification(const std::string &argument) {
  return boost::algorithm::icontains(argument, "AHRS:") ||
         boost::algorithm::icontains(argument, "GPS:");
}

// Searches from the second entry, because the first is taken to be the program name, and removes
// the first specification found so that the remaining arguments close up. An empty list starts the
// loop at its end and yields the default.
std::string TakeMessageSpecification(ArgumentList &arguments,
                                     const std::string &defaultSpecification) {
  for (auto it = arguments.begin() + (arguments.empty() ? 0 : 1); it != arguments.end(); ++it)
    if (IsMessageSpecification(*it)) {
      // Copied before the erase, which invalidates the iterator and the string it refers to.
      const std::string specification = *it;
      arguments.erase(it);
      return specification;
    }
  return defaultSpecification;
}

// Reads port, specification and run length in that order. The specification is recognised by its
// content, so it may be left out: "port 60" keeps the default specification and runs for 60
// seconds. Arguments after the run length are not looked at.
BenchArguments::BenchArguments(ArgumentList arguments, const BenchDefaults &defaults)
    : portName(defaults.portName), specification(defaults.specification) {
  auto next = arguments.begin();
  if (next != arguments.end())
    portName = *next++;
  if (next != arguments.end() && IsMessageSpecification(*next))
    specification = *next++;
  if (next == arguments.end())
    return;
  try {
    // The whole argument must be an integer that fits an int: "60s" is refused, while "-1" is
    // accepted and makes WaitRunLength return at once.
    runSeconds = boost::lexical_cast<int>(*next);
  } catch (const boost::bad_lexical_cast &) {
    throw RunLengthNotANumber();
  }
}

// The protocol works on the port and the message layer on the protocol, so the class must declare
// these members in that order. The 2000 is the reply timeout in milliseconds.
BenchSensor::BenchSensor(Logger &logger, const std::string &portName,
                         const TarvoFramework::SerialPortFactory &openPort)
    : port(openPort(BenchPortSettings(portName), logger)), protocol(logger, *port, 2000),
      messages(protocol, logger) {}

// Subscribers should be connected before this call, since the sensor may send as soon as the
// engine is initialized. If the message layer rejects the specification, the engine is shut down
// again before the exception goes on.
void BenchSensor::Configure(const std::string &specification) {
  protocol.Initialize();
  Inertial3DMGXXCustomMessages::CommandList commands;
  try {
    commands = messages.Initialize(specification);
  } catch (...) {
    Shutdown();
    throw;
  }
  messages.Run(commands);
}

void BenchSensor::Shutdown() {
  if (!running)
    return;
  // Cleared before the work, so a second call does nothing even if a shutdown below throws. The
  // message layer goes first because it uses the protocol.
  running = false;
  messages.Shutdown();
  protocol.Shutdown();
}

// The connections are declared after the sensor and are therefore released before it, on a normal
// end as well as when an exception leaves the constructor.
TestCase1::TestCase1(ArgumentList arguments, const BenchDefaults &defaults)
    : TarvoFramework::StdOutLogger(defaults.processName.c_str(), 1, LT_INFO) {
  const BenchArguments bench(std::move(arguments), defaults);
  BenchSensor sensor(*this, bench.portName);
  using P = Inertial3DMGXXProtocol;
  using M = Inertial3DMGXXCustomMessages;
  TarvoFramework::SignalConnection discarded = sensor.Protocol().SubscribeDiscardedData(
      [this](P &p, P::Iterator first, P::Iterator last) { OnDiscardLight(p, first, last); });
  TarvoFramework::SignalConnection received = sensor.Protocol().SubscribeReceivedMessage(
      [this](P &p, P::Iterator first, P::Iterator last) { OnReceiveLight(p, first, last); });
  TarvoFramework::SignalConnection ahrs = sensor.Messages().SubscribeAHRSReport(
      [this](M &m, const M::AHRSReport &report) { OnAHRS(m, report); });
  TarvoFramework::SignalConnection gps = sensor.Messages().SubscribeGPSReport(
      [this](M &m, const M::GPSReport &report) { OnGPS(m, report); });
  sensor.Configure(bench.specification);
  Announce("Starting run");
  WaitRunLength(bench.runSeconds);
  Announce("Run complete, going to idle mode");
  sensor.Messages().CmdSetIdle();
  Announce("Waiting 1 second before shutting down");
  // The subscriptions are still in place during this second, so packets that arrive after the idle
  // command are logged too.
  TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(1));
  Announce("Shutting down");
  sensor.Shutdown();
}

void TestCase1::Announce(const std::string &text) {
  for (int i = 0; i < 3; ++i)
    Info("");
  Info(text);
}

// The lock is taken for one line at a time. The blank lines and the text from Announce are four
// separate writes, and a line from a callback may fall between them.
void TestCase1::Info(const std::string &text) {
  Logger::Locked locked(*this);
  locked->Write(LT_INFO, text.c_str());
}

void TestCase1::OnDiscardLight(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last) {
  Info("OnDiscard: " + std::to_string(last - first) + " bytes");
}

void TestCase1::OnReceiveLight(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                               Inertial3DMGXXProtocol::Iterator last) {
  Info("OnReceive: " + std::to_string(last - first) + " bytes");
}

void TestCase1::OnAHRS(Inertial3DMGXXCustomMessages &,
                       const Inertial3DMGXXCustomMessages::AHRSReport &report) {
  Info("Got AHRS: " + report.ToString(false));
}

void TestCase1::OnGPS(Inertial3DMGXXCustomMessages &,
                      const Inertial3DMGXXCustomMessages::GPSReport &report) {
  Info("Got GPS: " + report.ToString(false));
}

Encoder::Encoder(ArgumentList arguments, const BenchDefaults &defaults)
    : TarvoFramework::StdOutLogger(defaults.processName.c_str(), 1, LT_INFO) {
  const BenchArguments bench(std::move(arguments), defaults);
  BenchSensor sensor(*this, bench.portName);
  using P = Inertial3DMGXXProtocol;
  TarvoFramework::SignalConnection discarded = sensor.Protocol().SubscribeDiscardedData(
      [this](P &p, P::Iterator first, P::Iterator last) { OnDiscard(p, first, last); });
  TarvoFramework::SignalConnection received = sensor.Protocol().SubscribeReceivedMessage(
      [this](P &p, P::Iterator first, P::Iterator last) { OnReceive(p, first, last); });
  sensor.Configure(bench.specification);
  // Set only after Configure, so the packets exchanged during set-up stay out of the recording; it
  // is cleared again before the idle command for the same reason. Discarded data is reported
  // regardless of this flag.
  recording = true;
  WaitRunLength(bench.runSeconds);
  recording = false;
  sensor.Messages().CmdSetIdle();
  TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(1));
  sensor.Shutdown();
}

// The timestamp itself holds two commas (date, time, microseconds), so the line has the five
// fields that Decoder::ProcessLine requires. A packet too long for GetPacketHexString leaves the
// last field empty.
void Encoder::OnReceive(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                        Inertial3DMGXXProtocol::Iterator last) {
  if (!recording)
    return;
  // One write per line, so that the line stays whole.
  std::cout << ("PACKET," + GetPacketTimestamp() + "," + GetPacketHexString(first, last) + "\n")
            << std::flush;
}

void Encoder::OnDiscard(Inertial3DMGXXProtocol &, Inertial3DMGXXProtocol::Iterator first,
                        Inertial3DMGXXProtocol::Iterator last) {
  std::cout << ("DISCARD," + GetPacketTimestamp() + "," + std::to_string(last - first) + "\n")
            << std::flush;
}

Decoder::Decoder(ArgumentList arguments) {
  Convert(std::cin, std::cout, TakesCsv(arguments));
}

// No argument means plain text and a lone "--csv", in any case, means CSV. Anything else throws
// before a line of input is read.
bool Decoder::TakesCsv(const ArgumentList &arguments) {
  if (arguments.empty())
    return false;
  if (arguments.size() > 1)
    throw std::invalid_argument("Too many command line options");
  if (!boost::algorithm::iequals(arguments[0], "--csv"))
    throw std::invalid_argument("Unknown command line option: " + arguments[0]);
  return true;
}

// The first column names the row kind, and each kind has its own heading row, because the three
// have different columns.
void Decoder::WriteCsvHeadings(std::ostream &out) {
  out << "AHRS," << Inertial3DMGXXCustomMessages::AHRSReport::GetHeadings() << "\n"
      << "ERROR,ErrorMessage\n"
      << "GPS," << Inertial3DMGXXCustomMessages::GPSReport::GetHeadings() << "\n";
}

// Reads by character so that an overlong line cannot grow the buffer: what exceeds
// maximumLineLength is dropped up to the next newline. Carriage returns are dropped wherever they
// stand. The flag passed to handle is false only for a last line without a newline.
void Decoder::ReadLines(std::istream &in,
                        const std::function<void(const std::string &line, bool ended)> &handle) {
  std::string line;
  for (std::istream::int_type c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
    if (c == '\n') {
      handle(line, true);
      line.clear();
    } else if (c != '\r' && line.size() < maximumLineLength) {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty())
    handle(line, false);
}

void Decoder::Convert(std::istream &in, std::ostream &out, bool csv) {
  if (csv)
    WriteCsvHeadings(out);
  ReadLines(in, [&](const std::string &line, bool) {
    const std::string output = ProcessLine(line, csv);
    // Blank input lines come back empty from ProcessLine and are left out here. The others are
    // flushed one by one, so a reader on a pipe sees each at once.
    if (!output.empty())
      out << output << std::endl;
  });
  out.flush();
}

// Lines other than PACKET pass through unchanged. In text mode "PACKET,D,T,U,HEX" becomes "D T.U "
// and the decoded text; in CSV mode the time fields are left out and the row starts with its kind.
// An exception becomes the output for its line, so one bad line does not end the conversion.
std::string Decoder::ProcessLine(const std::string &line, bool csv) {
  try {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, boost::algorithm::is_any_of(","));
    if (!boost::algorithm::iequals(fields[0], "PACKET"))
      return line;
    if (fields.size() != 5)
      throw std::invalid_argument("Invalid number of arguments for PACKET line");
    TarvoFramework::ByteArray bytes;
    HexToBytes(fields[4], bytes);
    // An empty or odd-length hex field gives no bytes, and the line is then repeated as it came.
    if (bytes.empty())
      return line;
    std::string text, kind;
    Inertial3DMGXXCustomMessages::ConvertToString(bytes.begin(), bytes.end(), csv, text, kind);
    if (!csv)
      return fields[1] + " " + fields[2] + "." + fields[3] + " " + text;
    // A packet that cannot be decoded is an error row, as the header announces.
    if (text.rfind("ERROR,", 0) == 0)
      return text;
    return kind + "," + text;
  } catch (const std::exception &e) {
    return (csv ? "ERROR," : "") + ExceptionText(e);
  }
}

// Each pair of digits makes one byte: "75" gives 7 << 4 | 5, which is 0x75. An odd length leaves
// bytes empty without an exception, whereas a bad digit throws with the offset of its pair, 2 for
// "75G5".
void Decoder::HexToBytes(const std::string &text, TarvoFramework::ByteArray &bytes) {
  bytes.clear();
  if (text.size() % 2 != 0)
    return;
  bytes.resize(text.size() / 2);
  for (std::size_t offset = 0; offset < text.size(); offset += 2) {
    const int high = HexDigit(text[offset]), low = HexDigit(text[offset + 1]);
    if (high < 0 || low < 0) {
      bytes.clear();
      throw std::invalid_argument("Invalid hex sequence at offset " + std::to_string(offset));
    }
    bytes[offset / 2] = static_cast<unsigned char>(high << 4 | low);
  }
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
