#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <boost/noncopyable.hpp>
#include <sstream>
#include <string>
#include <typeinfo>

namespace Brinewright {
namespace Tidings {

// The run-time name of a class as controller messages show it, without the
// leading "*" that some names carry.
inline std::string SensorControllerTypeName(const std::type_info &type) {
  return RunTimeTypeName(type);
}

// Traces one request or command as two debug lines: "Entering <front>" once
// the front is filled, and "Exiting <front>: <tail>" when the record goes out
// of scope, on success and on error alike.
class SensorControllerTrace : private boost::noncopyable {
public:
  explicit SensorControllerTrace(TarvoFramework::Logger &logger) : logger(logger) {}
  ~SensorControllerTrace() { Write("Exiting " + front.str() + ": " + tail.str()); }

  void Enter() { Write("Entering " + front.str()); }

  std::ostringstream front;
  std::ostringstream tail;

private:
  void Write(const std::string &line) {
    TarvoFramework::Logger::Locked locked(logger);
    if (locked->LogEnabled(TarvoFramework::Logger::LT_DEBUG))
      locked->Write(TarvoFramework::Logger::LT_DEBUG, line.c_str());
  }

  TarvoFramework::Logger &logger;
};

} // namespace Tidings
} // namespace Brinewright
