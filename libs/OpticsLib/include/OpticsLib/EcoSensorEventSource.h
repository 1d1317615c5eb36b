#pragma once

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace EcoSensorLib {

// Turns the bytes of the sensor's serial port into text lines and hands every non-empty
// line to the subscribers of LineSignal, on the serial listener's thread; the line after an
// opening, whose start may lie before it, only when it is a reply line. Initialized once;
// after Shutdown it cannot be initialized again.
class EcoSensorEventSource {
public:
  typedef boost::signals2::signal<void(EcoSensorEventSource &, const std::string &)> LineSignal;

  class AlreadyInitialized : public std::logic_error {
  public:
    AlreadyInitialized() : std::logic_error("This class instance was already initialized") {}
  };
  class NotInitialized : public std::logic_error {
  public:
    NotInitialized() : std::logic_error("This class instance has not been initialized") {}
  };

  // Opens nothing; the port must stay open while the source reads it.
  EcoSensorEventSource(TarvoFramework::IObjectBroker &broker, TarvoFramework::ISerialPort &port,
                       unsigned maxReadSize, boost::posix_time::time_duration intercharacterGap,
                       TarvoFramework::Logger &logger);
  virtual ~EcoSensorEventSource();
  EcoSensorEventSource(const EcoSensorEventSource &) = delete;
  EcoSensorEventSource &operator=(const EcoSensorEventSource &) = delete;

  // Starts reading the port; AlreadyInitialized on a second call, also after Shutdown.
  void Initialize();
  // Stops reading and waits for the reading thread; NotInitialized before Initialize, quiet
  // the second time. Call it from another thread than the listener's.
  void Shutdown();

  void ReceivedSerialData(TarvoFramework::SerialListener &listener,
                          const TarvoFramework::ByteArray &data);
  void ReceivedSerialString(const std::string &line);
  // A line of the sensor's replies, by its first word.
  static bool IsReplyLine(const std::string &line);

  LineSignal lineSignal;

private:
  void Release();

  // Named apart from the members of the classes a program joins this one with.
  [[maybe_unused]] TarvoFramework::IObjectBroker &sourceBroker;
  TarvoFramework::ISerialPort &sourcePort;
  TarvoFramework::Logger &sourceLogger;

  unsigned maxReadSize;
  boost::posix_time::time_duration intercharacterGap;
  boost::shared_ptr<TarvoFramework::SerialListener> listener;
  boost::shared_ptr<boost::signals2::scoped_connection> dataConnection;
  boost::shared_ptr<boost::signals2::scoped_connection> cutConnection;
  boost::shared_ptr<TarvoFramework::LineMachine> lineMachine;
  std::atomic<bool> initialized{false};
  std::atomic<bool> shutDown{false};
};

} // namespace EcoSensorLib
} // namespace Brinewright
