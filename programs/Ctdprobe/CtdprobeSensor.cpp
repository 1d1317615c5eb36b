// The serial dialogue of the CTD sensor: the link, the receive path, the
// command buffer, the wake-up and the command exchange.
#include "CtdprobeSensor.h"

#include "CtdprobeCommandBuffer.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::Logger;

std::atomic<int> CommandBuffer::count{0};

CommandBuffer::CommandBuffer(CtdprobeSensor &sensor) : sensor(sensor), queue(0) {
  sensor.Debug("(C) Buffer count = " + std::to_string(++count));
  connection =
      sensor.receivedDataSubscriber.Subscribe([this](std::string &text) { OnDataRecieved(text); });
}

CommandBuffer::~CommandBuffer() {
  try {
    // Held across the release and the drain, so that no unit received meanwhile goes out
    // before those the buffer still holds: the samples keep their order.
    boost::unique_lock<TarvoFramework::ILockableConcept> firing(sensor.firingMutex);
    sensor.receivedDataSubscriber.Release(connection);
    std::string unit;
    while (queue.ReadTest(unit))
      ForwardData(unit);
  } catch (const std::exception &e) {
    sensor.Log(Logger::LT_ERROR, std::string("Failed to pass on received data: ") + e.what());
  }
  sensor.Debug("(D) Buffer count = " + std::to_string(--count));
}

void CommandBuffer::OnDataRecieved(std::string &text) {
  queue.WriteExpand(text);
  text.clear();
}

void CommandBuffer::ForwardData(const std::string &text) {
  if (text.empty())
    return;
  std::string block = text;
  boost::unique_lock<TarvoFramework::ILockableConcept> firing(sensor.firingMutex);
  sensor.asynchronousDataSignal(block);
}

std::string Budget::ResponseLine() const {
  std::ostringstream line;
  line << "Response received after " << ElapsedSec() << " sec";
  return line.str();
}

void CommandBuffer::ForwardAll(std::vector<std::string> &texts) {
  for (const std::string &text : texts)
    ForwardData(text);
  texts.clear();
}

bool CommandBuffer::Take(std::string &unit, unsigned milliseconds) {
  // The stop wakes the wait: an instrument that does not answer never holds it up. What the
  // exchange leaves in the buffer goes on to the asynchronous path when the buffer ends.
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  const auto stopped = [] {
    return std::runtime_error("CtdprobeSensor: the exchange with the instrument ended: the "
                              "program is stopping");
  };
  if (stop.Requested())
    throw stopped();
  if (milliseconds == 0)
    return false; // the exchange's time is spent
  if (queue.ReadTest(unit, stop,
                     TarvoFramework::StopWait::Until(std::chrono::milliseconds(milliseconds))))
    return true;
  if (stop.Requested())
    throw stopped();
  return false;
}

CtdprobeSensor::CtdprobeSensor(const CtdprobeSensorSettings &settings, Logger &logger,
                               const Timing &timing, TarvoFramework::SerialPortFactory openPort)
    : asynchronousSampleSubscriber(asynchronousSampleSignal, firingMutex),
      rawSendSubscriber(rawSendSignal, firingMutex),
      rawReceiveSubscriber(rawReceiveSignal, firingMutex), lineSubscriber(lineSignal, firingMutex),
      settings(settings), logger(logger), timing(timing), openPort(std::move(openPort)),
      asynchronousDataSubscriber(asynchronousDataSignal, firingMutex),
      receivedDataSubscriber(receivedDataSignal, firingMutex), receiveFramer(maxBurstBytes),
      activityCounter(0, false) {}

CtdprobeSensor::~CtdprobeSensor() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void CtdprobeSensor::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

bool CtdprobeSensor::DebugEnabled() const {
  return logger.LogEnabled(Logger::LT_DEBUG);
}

void CtdprobeSensor::Debug(const std::string &text) {
  if (DebugEnabled())
    Log(Logger::LT_DEBUG, text);
}

void CtdprobeSensor::Initialize() {
  Debug("Initialize()");
  asynchronousDataConnection =
      asynchronousDataSubscriber.Subscribe([this](std::string &text) { OnAsynchronousData(text); });
  initialized = true;
}

void CtdprobeSensor::Shutdown() {
  Debug("Shutdown()");
  ClosePort();
}

void CtdprobeSensor::SwitchOn() {
  // Whether the instrument came up its answer tells, not the verb's status.
  powerSwitch.On(boost::algorithm::trim_copy(settings.GetPowerOnVerb()),
                 boost::algorithm::trim_copy(settings.GetPowerOffVerb()));
}

void CtdprobeSensor::SetPower(bool on) {
  if (on)
    SwitchOn();
  else
    powerSwitch.Off(boost::algorithm::trim_copy(settings.GetPowerOffVerb()));
  powerStateKnown = true;
  powered = on;
}

void CtdprobeSensor::ResetActivity() {
  Lock activity(activityMutex);
  activityCounter.Reset(0, false);
}

void CtdprobeSensor::PauseActivity() {
  Lock activity(activityMutex);
  activityCounter.Pause();
}

void CtdprobeSensor::OpenPort(unsigned baud) {
  Lock port(portMutex);
  ClosePort();
  const TarvoFramework::SerialPortSettings &portSettings = settings.GetSerialPortSettings();
  const std::string name = portSettings.GetPortName();
  try {
    TarvoFramework::SerialPortSettings atRate = portSettings;
    atRate.SetBaudRate(TarvoFramework::ISerialPort::NumToBaudRate(baud));
    serialPort = TarvoFramework::OpenLine(openPort, atRate, logger);
    serialPort->FlushAll();
    serialListener = boost::make_shared<TarvoFramework::SerialListener>(
        *serialPort, settings.GetSerialListenerSettings(), logger);
    listenerConnection = serialListener->Subscribe(
        [this](TarvoFramework::SerialListener &listener, const TarvoFramework::ByteArray &block) {
          OnSerialReceive(listener, block);
        });
    lineConnection = serialListener->SubscribeLine(
        [this](TarvoFramework::SerialListener &, const std::string &fault) { OnLine(fault); });
    // A sample line the line cuts short is dropped, never joined to the next line.
    cutConnection = serialListener->SubscribeCut(
        [this](TarvoFramework::SerialListener &, bool midRecord) { receiveFramer.Cut(midRecord); });
    serialListener->Initialize();
    ResetActivity();
    SetLineFault(std::string());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + " while opening " +
                              name + " at " + std::to_string(baud) + " baud: " + e.what());
    ClosePort();
    // A failed open names the line itself; a later step of the opening is told as its cause.
    SetLineFault(dynamic_cast<const TarvoFramework::LineCannotBeOpened *>(&e)
                     ? std::string(e.what())
                     : "the line " + name + " cannot be opened (" + e.what() + ")");
    throw;
  }
}

void CtdprobeSensor::SetLineFault(const std::string &fault) {
  std::lock_guard<std::mutex> guard(lineMutex);
  lineFault = fault;
}

std::string CtdprobeSensor::LineFault() const {
  std::lock_guard<std::mutex> guard(lineMutex);
  return lineFault;
}

void CtdprobeSensor::OnLine(const std::string &fault) {
  SetLineFault(fault);
  Lock firing(firingMutex);
  lineSignal(*this, fault);
}

void CtdprobeSensor::ClosePort() {
  Lock port(portMutex);
  if (serialListener) {
    {
      Lock firing(serialListener->FiringMutex());
      listenerConnection.reset();
      lineConnection.reset();
      cutConnection.reset();
    }
    serialListener->Shutdown();
    serialListener.reset();
    // The listener's thread has ended: what it left unended of the old line is a line cut
    // short, dropped so that it is neither read as a sample nor joined to the next line.
    receiveFramer.Cut(false);
  }
  if (serialPort && serialPort->IsOpen())
    serialPort->Close(false);
  serialPort.reset();
  ResetActivity();
}

bool CtdprobeSensor::IsPortOpen() const {
  return serialListener && listenerConnection && serialPort && serialPort->IsOpen();
}

void CtdprobeSensor::DoThrow(const std::string &text) {
  Log(Logger::LT_ERROR, "Throwing " + text);
  throw std::runtime_error(text);
}

void CtdprobeSensor::DoWrite(const std::string &text) {
  if (!serialPort)
    DoThrow("DoWrite: no serial port");
  // A line that has hung up is not written until it is back: the caller learns why at once.
  const std::string fault = LineFault();
  if (!fault.empty() && serialListener && !serialListener->ReopenNow())
    DoThrow("DoWrite: " + fault);
  Debug("Sending " + TarvoFramework::EscapeStr(text));
  serialPort->Write(text);
  Lock firing(firingMutex);
  rawSendSignal(*this, text);
}

void CtdprobeSensor::OnSerialReceive(TarvoFramework::SerialListener &,
                                     const TarvoFramework::ByteArray &block) {
  Debug("OnSerialReceive: " + std::to_string(block.size()) + " bytes");
  {
    Lock activity(activityMutex);
    activityCounter.Reset(0, true);
  }
  // The line's quiet (an empty block) ends nothing: an adapter's transfers and an instrument
  // that pauses after each line go quiet in the middle of an answer. The content ends a unit.
  if (block.size() == 0)
    return;
  std::vector<std::string> units;
  receiveFramer.Feed(block.ToASCIIString(), units);
  for (std::string &unit : units)
    CompleteUnit(unit);
}

void CtdprobeSensor::CompleteUnit(std::string &text) {
  if (DebugEnabled())
    Logger::Locked(logger)->Write(Logger::LT_DEBUG,
                                  ("Completed receive (" + std::to_string(text.size()) +
                                   " bytes) " + TarvoFramework::EscapeStr(text))
                                      .c_str());
  if (text.empty())
    return;
  Lock firing(firingMutex);
  rawReceiveSignal(*this, text);
  receivedDataSignal(text);
  if (!text.empty())
    asynchronousDataSignal(text);
}

void CtdprobeSensor::OnAsynchronousData(std::string &text) {
  if (DebugEnabled())
    Logger::Locked(logger)->Write(
        Logger::LT_DEBUG,
        ("OnAsynchronousData: '" + TarvoFramework::EscapeStr(text) + "'").c_str());
  // A burst may hold several sample lines (the instrument did not pause between them):
  // each line is a sample of its own.
  std::vector<std::string> lines;
  boost::algorithm::split(lines, text, boost::is_any_of("\r\n"), boost::token_compress_on);
  for (const std::string &line : lines) {
    const CtdprobeSampleLine fields(line);
    if (!fields.IsSampleLine())
      continue; // prompts, echoes, replies of other commands
    if (!fields.HoldsASample()) {
      RefuseSampleLine(line, "it has " + std::to_string(fields.fieldCount) +
                                 " fields where a sample has at least " +
                                 std::to_string(CtdprobeSampleLine::minimumFields));
      continue;
    }
    const Sample sample(fields.fields);
    if (!sample.HaveReading()) {
      RefuseSampleLine(line, "a reading is not a number");
      continue;
    }
    if (refusedLines > 0) {
      Log(Logger::LT_NOTICE,
          "Sample lines are read again (" + std::to_string(refusedLines) + " refused before)");
      refusedLines = 0;
    }
    Debug("Converted sample: " + sample.ToString());
    Lock firing(firingMutex);
    asynchronousSampleSignal(*this, sample);
  }
}

void CtdprobeSensor::RefuseSampleLine(const std::string &line, const std::string &why) {
  // One line per episode: a flood of bad lines would otherwise write one each.
  if (refusedLines++ == 0)
    Log(Logger::LT_WARNING, "Refused the sample line '" + TarvoFramework::EscapeStr(line) +
                                "': " + why + " (further refused lines are counted)");
}

bool CtdprobeSensor::WakeAttempt(const std::string &wakeText, unsigned tryMs, bool forwardOthers,
                                 unsigned tries) {
  CommandBuffer buffer(*this);
  for (unsigned attempt = 0; attempt < tries && !BoundPassed(); ++attempt) {
    DoWrite(wakeText);
    const Budget budget(WithinBound(tryMs));
    // Anything up to the prompt; sample lines go their way even where the rest is dropped.
    CtdprobeAnswer answer(std::string(), true, false);
    std::string unit;
    std::vector<std::string> passOn;
    while (!answer.Ended() && buffer.Take(unit, budget.Left())) {
      answer.Take(unit, passOn);
      buffer.ForwardAll(passOn);
    }
    if (forwardOthers)
      buffer.ForwardData(answer.Text());
    if (answer.Ended()) {
      Debug(budget.ResponseLine());
      return true;
    }
  }
  return false;
}

void CtdprobeSensor::VerifyReacting() {
  double remaining = -1.0;
  {
    Lock activity(activityMutex);
    if (activityCounter.IsRunning())
      remaining = activityCounter.RemainingSec(timing.awakeSec);
  }
  std::ostringstream line;
  line << "VerifyReacting() -- remaining=" << remaining;
  Debug(line.str());
  if (remaining > 0)
    return;
  if (!WakeAttempt("\r", timing.wakeTryMs, true))
    DoThrow("Sensor is not reacting");
}

std::string CtdprobeSensor::SendCommand(const std::string &command, bool waitForPrompt) {
  return SendCommand(command, std::string(), std::string(), waitForPrompt);
}

bool CtdprobeSensor::SampleMarkers(const std::string &reply) {
  const bool started = reply.find("<!--start logging-->") != std::string::npos;
  const bool stopped = reply.find("<logging stopped/>") != std::string::npos;
  if (!started && !stopped)
    return false;
  sampling = started;
  Log(Logger::LT_INFO, std::string("Note: sampling ") + (sampling ? "STARTED" : "STOPPED"));
  return true;
}

void CtdprobeSensor::ThrowOnErrorReply(const std::string &reply) {
  const std::size_t start = boost::algorithm::to_lower_copy(reply).find("<error");
  if (start == std::string::npos)
    return;
  const std::size_t end = reply.find('\r', start);
  const std::string xml =
      reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
  pugi::xml_document document;
  document.load_buffer(xml.data(), xml.size());
  for (pugi::xml_node node : document.children()) {
    if (node.type() != pugi::node_element || !boost::algorithm::iequals(node.name(), "error"))
      continue;
    std::string type, message;
    for (pugi::xml_attribute attribute : node.attributes()) {
      if (boost::algorithm::iequals(attribute.name(), "type"))
        type = attribute.value();
      else if (boost::algorithm::iequals(attribute.name(), "msg"))
        message = attribute.value();
    }
    const std::string text = "Sensor returned " + type + ": " + message;
    Log(Logger::LT_ERROR, text);
    if (boost::algorithm::iequals(type, "INVALID ARGUMENT"))
      throw std::invalid_argument(text);
    throw std::runtime_error(text);
  }
}

bool CtdprobeSensor::FinishReply(std::string &reply, const std::string &startTag,
                                 const std::string &endTag, CommandBuffer &buffer) {
  // The sample lines are out of the reply already: what it holds is the command's.
  SampleMarkers(reply);
  ThrowOnErrorReply(reply);
  if (!startTag.empty()) {
    const std::size_t start = reply.find(startTag);
    if (start == std::string::npos)
      return false;
    buffer.ForwardData(reply.substr(0, start));
    reply.erase(0, start);
  }
  if (!endTag.empty()) {
    const std::size_t end = reply.find(endTag);
    if (end == std::string::npos)
      return false;
    const std::size_t lineEnd = reply.find("\r\n", end + endTag.size());
    if (lineEnd != std::string::npos) {
      buffer.ForwardData(reply.substr(lineEnd));
      reply.erase(lineEnd);
    }
  }
  return true;
}

std::string CtdprobeSensor::SendCommand(const std::string &command, const std::string &startTag,
                                        const std::string &endTag, bool waitForPrompt) {
  Lock port(portMutex);
  if (!sampling)
    VerifyReacting();
  CommandBuffer buffer(*this);
  const std::string text = command + "\r";
  const bool samplesAnswer = CtdprobeAnswer::AnswersWithSamples(command);
  for (unsigned attempt = 0; attempt < maxTries; ++attempt) {
    DoWrite(text);
    // One budget for the whole answer, however many pieces it comes in.
    const Budget budget(timing.commandTryMs);
    CtdprobeAnswer answer(command, waitForPrompt, samplesAnswer);
    std::string unit;
    std::vector<std::string> passOn;
    while (!answer.Ended() && buffer.Take(unit, budget.Left())) {
      const bool echoSeen = answer.EchoSeen();
      answer.Take(unit, passOn);
      buffer.ForwardAll(passOn);
      if (!echoSeen && answer.EchoSeen()) {
        Debug("found echo");
        Debug("found blank"); // the echo's own line end
      }
    }
    if (!answer.Ended())
      continue; // no whole answer within the budget: the command is written again
    if (waitForPrompt)
      Debug(budget.ResponseLine());
    std::string reply = answer.Text();
    if (!FinishReply(reply, startTag, endTag, buffer))
      continue;
    if (DebugEnabled())
      Log(Logger::LT_DEBUG, "SendCommand: response='" + TarvoFramework::EscapeStr(reply) + "'");
    return reply;
  }
  DoThrow("SendCommand: no response to '" + command + "' after " + std::to_string(maxTries) +
          " attempts");
}

} // namespace Ctdprobe
} // namespace Brinewright
