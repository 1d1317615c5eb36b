#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// A port that sends and receives whole frames of the board link.
class IHDLCPort {
public:
  // A time-out of 0 means no time-out.
  static constexpr uint32_t NO_TIMEOUT = 0;

  class NoPortConfigured : public std::runtime_error {
  public:
    explicit NoPortConfigured(const std::string &message) : std::runtime_error(message) {}
  };
  static const std::string noPortConfiguredMessage; // "No port has been configured"

  virtual void FlushInput() = 0;
  // Waits for one frame and leaves its unescaped bytes in frame; empty when none came.
  virtual void Receive(TarvoFramework::ByteArray &frame) = 0;
  // Sends an unescaped frame.
  virtual void Send(const TarvoFramework::ByteArray &frame) = 0;
  virtual void SendRawBytes(const TarvoFramework::ByteArray &bytes) = 0;
  // Milliseconds.
  virtual uint32_t GetIntercharacterTimeout() const = 0;
  virtual void SetIntercharacterTimeout(uint32_t milliseconds) = 0;
  virtual uint32_t GetReceiveTimeout() const = 0;
  virtual void SetReceiveTimeout(uint32_t milliseconds) = 0;
  virtual std::string ToString() const = 0;
  virtual ~IHDLCPort() = default;
};

} // namespace Brinewright::Hostlink
