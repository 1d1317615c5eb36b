#include "Fakemodem.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <sys/time.h>

namespace Brinewright {
namespace Simulators {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

constexpr unsigned TimeStampIntervalMs = 10000;

// "yyyy/mm/dd hh:mm:ss.uuuuuu\r\n" in local time.
std::string LocalTimeStamp() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%06ld\r\n", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_usec));
  return text;
}

} // namespace

std::string Fakemodem::LinkPath(const std::vector<std::string> &arguments) {
  if (arguments.empty())
    throw std::invalid_argument("Missing pseudo-port file specification");
  if (arguments.size() > 1)
    throw std::invalid_argument("Too many arguments provided");
  return arguments.front();
}

Fakemodem::Fakemodem(const std::vector<std::string> &arguments) : linkPath(LinkPath(arguments)) {
  std::lock_guard<std::mutex> lock(portMutex);
  port = std::make_unique<SimulatorPort>(
      linkPath, 4096, boost::posix_time::milliseconds(50),
      [this](TarvoFramework::SerialListener &, const ByteArray &block) { OnReceive(block); },
      &logger);
}

void Fakemodem::Run() {
  while (!stop.TimedWait(TimeStampIntervalMs, false))
    Transmit(LocalTimeStamp());
}

void Fakemodem::Transmit(const std::string &bytes) {
  logger.Write(
      Logger::LT_INFO,
      ("Transmitting " + ByteArray(bytes.data(), bytes.size()).ToStringSplitView()).c_str());
  std::lock_guard<std::mutex> lock(portMutex);
  port->Write(bytes);
}

void Fakemodem::OnReceive(const ByteArray &block) {
  if (block.empty())
    return;
  logger.Write(Logger::LT_INFO, ("Received " + block.ToStringSplitView()).c_str());
  if (block.size() == 3 && block[0] == 'A' && block[1] == 'T' && block[2] == '\r')
    Transmit("OK\r\n");
}

} // namespace Simulators
} // namespace Brinewright
