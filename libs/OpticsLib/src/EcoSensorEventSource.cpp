#include "OpticsLib/EcoSensorEventSource.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace Brinewright {
namespace EcoSensorLib {

using TarvoFramework::LineMachine;
using TarvoFramework::SerialListener;

EcoSensorEventSource::EcoSensorEventSource(TarvoFramework::IObjectBroker &broker,
                                           TarvoFramework::ISerialPort &port, unsigned maxReadSize,
                                           boost::posix_time::time_duration intercharacterGap,
                                           TarvoFramework::Logger &logger)
    : sourceBroker(broker), sourcePort(port), sourceLogger(logger), maxReadSize(maxReadSize),
      intercharacterGap(intercharacterGap) {}

// The listener's thread stops before the line machine it feeds goes.
EcoSensorEventSource::~EcoSensorEventSource() {
  if (listener)
    listener->Shutdown();
}

void EcoSensorEventSource::Initialize() {
  if (initialized)
    throw AlreadyInitialized();
  using namespace boost::placeholders;
  try {
    // The line machine comes first: the listener delivers as soon as it runs.
    lineMachine = boost::make_shared<LineMachine>();
    listener = boost::make_shared<SerialListener>(sourcePort, maxReadSize, intercharacterGap,
                                                  sourceLogger);
    dataConnection =
        listener->Subscribe(boost::bind(&EcoSensorEventSource::ReceivedSerialData, this, _1, _2));
    // A line the line cuts short is dropped, never joined to the next one; after an opening the
    // line up to the first line end may be the tail of a sample and is a reply at most.
    LineMachine *lines = lineMachine.get();
    cutConnection = listener->SubscribeCut(
        [lines](SerialListener &, bool midRecord) { lines->Cut(midRecord); });
    listener->Initialize();
  } catch (...) {
    Release();
    throw;
  }
  initialized = true;
}

void EcoSensorEventSource::Shutdown() {
  if (!initialized)
    throw NotInitialized();
  if (shutDown.exchange(true))
    return;
  listener->Shutdown();
  Release();
}

void EcoSensorEventSource::Release() {
  dataConnection.reset();
  cutConnection.reset();
  listener.reset();
  lineMachine.reset();
}

void EcoSensorEventSource::ReceivedSerialData(SerialListener &,
                                              const TarvoFramework::ByteArray &data) {
  // The line machine exists before the listener runs, so the first burst is kept.
  if (shutDown)
    return;
  std::vector<std::string> lines;
  std::string opening;
  if (lineMachine->Feed(data, lines, &opening) && IsReplyLine(opening))
    ReceivedSerialString(opening);
  for (const std::string &line : lines)
    ReceivedSerialString(line);
}

bool EcoSensorEventSource::IsReplyLine(const std::string &line) {
  for (const char *start : {"Ser", "Ver", "Ave", "Pkt", "done"})
    if (line.compare(0, std::strlen(start), start) == 0)
      return true;
  return false;
}

void EcoSensorEventSource::ReceivedSerialString(const std::string &line) {
  if (!line.empty())
    lineSignal(*this, line);
}

} // namespace EcoSensorLib
} // namespace Brinewright
