#pragma once

#include <memory>
#include <string>

namespace Brinewright {
namespace Hydrolink {

class HydrolinkCommSM;
class HydrolinkCommand;
using HydrolinkCommandPtr = std::shared_ptr<HydrolinkCommand>;

// What the command objects ask of the modem controller; they are built and tested against it.
class HydrolinkControllerInternal {
public:
  virtual ~HydrolinkControllerInternal() = default;
  // Returns when the level reaches the threshold; otherwise NotReady after a pause.
  virtual void CheckPriv(unsigned level) const = 0;
  virtual void EveryMinute() = 0;
  virtual unsigned GetPriv() const = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsPowered() const = 0;
  // The modem's serial line, for the texts that name the modem.
  virtual std::string ModemLineName() const = 0;
  virtual HydrolinkCommSM &GetSM() = 0;
  virtual HydrolinkCommandPtr ParseCommand(const std::string &text) = 0;
  virtual HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal) = 0;
  virtual HydrolinkCommandPtr ParseCommand(const std::string &text, bool internal,
                                           unsigned privilege) = 0;
  virtual void SetPriv(unsigned level) = 0;
  virtual void StartRangeTelemetry(unsigned address, unsigned minutes) = 0;
  virtual void StopRangeTelemetry() = 0;
};

} // namespace Hydrolink
} // namespace Brinewright
