#include "FixwatchLib/FixwatchCommands.h"

#include "Log.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/RunTimeTypeName.h"
#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <typeinfo>

namespace Brinewright {
namespace FixwatchLib {

using boost::algorithm::iequals;
using TarvoFramework::Logger;

const std::string FixwatchProg::SensorCategory = "GPS";
const std::string FixwatchProg::AutoStartCmd = "AUTOSTART";
const std::string FixwatchProg::DefaultOutputCmd = "DEFAULTOUTPUT";
const std::string FixwatchProg::OutputCmd = "OUTPUT";
const std::string FixwatchProg::ShowSimulationCmd = "SHOWSIMULATE";
const std::string FixwatchProg::SimulationCmd = "SIMULATE";
const std::string FixwatchProg::StartCmd = "START";
const std::string FixwatchProg::StopCmd = "STOP";

void SensorCommand::Run() {
  throw std::logic_error(RunText());
}

bool SensorCommand::Matches(const std::vector<std::string> &tokens) const {
  return tokens.size() >= 2 && iequals(tokens[0], FixwatchProg::SensorCategory) &&
         iequals(tokens[1], verb);
}

bool SensorCommand::OptionalArgument(const std::vector<std::string> &tokens,
                                     std::string &argument) {
  if (tokens.size() >= 4)
    Reject("Too many arguments for output command");
  if (tokens.size() < 3)
    return false;
  argument = tokens[2];
  return true;
}

bool SensorCommand::NoArgument(const std::vector<std::string> &tokens, const std::string &tooMany) {
  if (tokens.size() >= 3)
    Reject(tooMany);
  return true;
}

void SensorCommand::Reject(const std::string &message) {
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", message);
}

bool SensorCommand::RunWith(CORBA::Any_OUT_arg result, const std::string &text) {
  result = new CORBA::Any;
  *result <<= text.c_str();
  return true;
}

bool SensorAutoStartCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                               const std::string &) {
  if (!Matches(tokens))
    return false;
  std::string text;
  query = !OptionalArgument(tokens, text);
  if (!query) {
    try {
      value = TarvoFramework::StringToBoolean(text);
    } catch (const std::exception &e) {
      Reject(std::string("New value for auto start could not be converted to boolean (") +
             e.what() + ")");
    }
  }
  return true;
}

bool SensorAutoStartCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  if (query)
    return RunWith(result, program.GetAutoStartStatus() ? "true" : "false");
  program.SetAutoStartStatus(value);
  return RunWith(result, "OK");
}

bool SensorDefaultOutputCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                                   const std::string &) {
  if (!Matches(tokens))
    return false;
  query = !OptionalArgument(tokens, name);
  return true;
}

bool SensorDefaultOutputCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  if (query)
    return RunWith(result, program.GetDefaultOutputFileName());
  program.SetDefaultOutputFileName(program.CallerOutputFile(name));
  return RunWith(result, "OK");
}

bool SensorOutputCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                            const std::string &) {
  if (!Matches(tokens))
    return false;
  named = OptionalArgument(tokens, name);
  return true;
}

bool SensorOutputCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  if (!named)
    return RunWith(result, program.GetOutputFileName());
  program.SetOutputFileName(program.CallerOutputFile(name));
  return RunWith(result, "OK");
}

double SensorSimulationCmd::ConvertDouble(const std::string &text, const std::string &label) {
  try {
    return boost::lexical_cast<double>(text);
  } catch (const std::exception &e) {
    throw std::invalid_argument("For " + label + ": " + e.what());
  }
}

bool SensorSimulationCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                                const std::string &) {
  const std::size_t n = tokens.size();
  if (n < 2 || !iequals(tokens[0], FixwatchProg::SensorCategory))
    return false;
  if (iequals(tokens[1], FixwatchProg::ShowSimulationCmd))
    show = true;
  else if (!iequals(tokens[1], FixwatchProg::SimulationCmd))
    return false;
  if (n >= 3 && iequals(tokens[2], "off")) {
    if (n != 3)
      Reject("Incorrect argument count for simulate command");
    on = false;
    return true;
  }
  if (n < 3 || !iequals(tokens[2], "on"))
    Reject("Invalid invocation format for simulate command");
  if (n != 8)
    Reject("Incorrect argument count for simulate command");
  latitude = ConvertDouble(tokens[3], "center latitude");
  longitude = ConvertDouble(tokens[4], "center longitude");
  speed = ConvertDouble(tokens[5], "speed (kt)");
  radius = ConvertDouble(tokens[6], "radius (m)");
  clockwise = iequals(tokens[7], "CW");
  try {
    GPSEventSource::CheckSimulationCentre(latitude, longitude);
  } catch (const std::invalid_argument &e) {
    Reject(e.what());
  }
  // Written so that NaN fails too; an endless speed or radius gives no track.
  if (!(speed > 0) || !std::isfinite(speed))
    Reject("Speed must be a positive value");
  if (!(radius > 0) || !std::isfinite(radius))
    Reject("Radius must be a positive value");
  if (!clockwise && !iequals(tokens[7], "CCW"))
    Reject("Direction (" + tokens[7] + ") must be specified as either CW or CCW");
  on = true;
  return true;
}

std::string SensorSimulationCmd::PositionTable(const GPSEventSource::SimulationMode &mode) {
  std::ostringstream table;
  table << "name,latitude,longitude\n" << std::setprecision(10);
  for (int t = 0; t <= 3600; ++t) {
    const TarvoFramework::Geodetic::Location at = mode.GetPosition(t);
    table << t << "," << at.latitude << "," << at.longitude << "\n";
  }
  return table.str();
}

bool SensorSimulationCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  if (show) {
    const GPSEventSource::SimulationMode track(
        TarvoFramework::Geodetic::Location(latitude, longitude), speed, radius, clockwise, 0);
    return RunWith(result, PositionTable(track));
  }
  if (on)
    program.StartSimulation(latitude, longitude, speed, radius, clockwise);
  else
    program.StopSimulation();
  return RunWith(result, "OK");
}

bool SensorStartCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                           const std::string &) {
  return Matches(tokens) && NoArgument(tokens, "Too many arguments for start command");
}

bool SensorStartCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  return RunWith(result, program.StartOutput());
}

bool SensorStopCmd::Parse(const std::vector<std::string> &tokens, const std::string &,
                          const std::string &) {
  return Matches(tokens) && NoArgument(tokens, "Too many arguments for stop command");
}

bool SensorStopCmd::RunImmediate(CORBA::Any_OUT_arg result) {
  program.StopSensor();
  return RunWith(result, "OK");
}

boost::shared_ptr<FixwatchProg::ICommandBase>
FixwatchProg::ParseCommand(const std::vector<std::string> &tokens, const std::string &requester,
                           const std::string &transactionID) {
  const boost::shared_ptr<ICommandBase> candidates[] = {
      boost::make_shared<SensorAutoStartCmd>(*this),
      boost::make_shared<SensorDefaultOutputCmd>(*this),
      boost::make_shared<SensorOutputCmd>(*this),
      boost::make_shared<SensorSimulationCmd>(*this),
      boost::make_shared<SensorStartCmd>(*this),
      boost::make_shared<SensorStopCmd>(*this)};
  for (const auto &command : candidates)
    if (command->Parse(tokens, requester, transactionID))
      return command;
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", "Unknown command type");
}

void FixwatchProg::SendCommand(const CORBA::Any &command, const char *requester,
                               const char *transactionID, CORBA::Any_OUT_arg result) {
  std::string stage = "unpacking command";
  try {
    const char *text = nullptr;
    if (!(command >>= text) || !text)
      TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(
          "command", "Non-string command types are not supported");
    const std::string from = requester ? requester : "";
    const std::string id = transactionID ? transactionID : "";
    LogLine(Logger::LT_INFO, "SendCommand command='" + std::string(text) + "' requester='" + from +
                                 "' transactionID='" + id + "'");
    stage = "parsing command into tokens";
    const TarvoFramework::CmdLineParser parser(text);
    const boost::shared_ptr<ICommandBase> parsed = ParseCommand(parser.GetTokens(), from, id);
    if (!parsed->RunImmediate(result))
      throw std::logic_error("FixwatchProg does not support background execution of commands");
  } catch (CORBA::Exception &e) {
    LogLine(Logger::LT_ERROR, "FixwatchProg::SendCommand caught " +
                                  TarvoFramework::DecodeCORBAException(e) + " while " + stage);
    throw;
  } catch (const std::exception &e) {
    const std::string text = "FixwatchProg::SendCommand caught " +
                             Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "' while " +
                             stage;
    LogLine(Logger::LT_ERROR, text);
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", text);
  }
}

} // namespace FixwatchLib
} // namespace Brinewright
