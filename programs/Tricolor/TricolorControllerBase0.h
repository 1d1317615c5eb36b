#pragma once

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <ctime>
#include <string>

namespace Brinewright {
namespace Tricolor {

typedef Tidings::SensorControllerBaseCommandID TricolorCommandID;
typedef Tidings::SensorCommandBase<TricolorCommandID> TricolorCommandBase;
typedef boost::shared_ptr<TricolorCommandBase> TricolorCommandPtr;

// The fluorometer controller as its commands see it.
class TricolorControllerBase0
    : public Tidings::SensorControllerBase<TricolorCommandBase, TricolorCommandID> {
public:
  // Every block received from the instrument, on the listener thread. Slots
  // must not block: the next block waits for them.
  typedef boost::signals2::signal<void(TricolorControllerBase0 &,
                                       const TarvoFramework::ByteArray &)>
      ReceivedDataSignal;

  // Connected while the caller keeps the result.
  virtual TarvoFramework::SignalConnection
  SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &slot) = 0;
  // The power verbs' wait status (-1 when no shell could run them); 0 and no
  // change with an empty verb.
  virtual int PowerOn() = 0;
  virtual int PowerOff() = 0;
  // Sends the frame (code, length, payload) with its check bytes; -1 for an
  // empty frame, else 0. Port errors are thrown.
  virtual int Transmit(const TarvoFramework::ByteArray &frame) = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void Ping() = 0;
  // GetId, GetConfig, ForcePowerOn, Start and Stop run one command of this
  // driver on the calling thread, to its end; its outcome goes to the log only.
  virtual void GetId() = 0;

  // The instrument configuration as last set; no instrument exchange.
  virtual std::uint16_t GetCfgNSamples() const = 0;
  virtual void SetCfgNSamples(std::uint16_t value) = 0;
  virtual std::uint16_t GetCfgPeriod() const = 0;
  virtual void SetCfgPeriod(std::uint16_t value) = 0;
  virtual std::uint16_t GetCfgPowerOnDelay() const = 0;
  virtual void SetCfgPowerOnDelay(std::uint16_t value) = 0;
  virtual std::uint16_t GetCfgChanMask() const = 0;
  virtual void SetCfgChanMask(std::uint16_t value) = 0;
  // The caller may change the bytes in place; the reference stays valid for
  // the controller's life.
  virtual TarvoFramework::ByteArray &GetCfgGainCtrl() = 0;
  virtual void SetCfgGainCtrl(const TarvoFramework::ByteArray &value) = 0;
  virtual std::uint16_t GetCfgNReadingAvg() const = 0;
  virtual void SetCfgNReadingAvg(std::uint16_t value) = 0;
  virtual std::uint8_t GetCfgIdlePower() const = 0;
  virtual void SetCfgIdlePower(std::uint8_t value) = 0;
  virtual std::uint8_t GetCfgNWiperRev() const = 0;
  virtual void SetCfgNWiperRev(std::uint8_t value) = 0;

  virtual void GetConfig() = 0;
  // -1 off, 0 on and idle, 1 sampling.
  virtual int GetState() const = 0;
  virtual void SetState(int state) = 0;
  // Throws std::runtime_error with the power-on's failure.
  virtual void ForcePowerOn() = 0;
  virtual void Checksum(const TarvoFramework::ByteArray &frame,
                        TarvoFramework::ByteArray &target) = 0;
  // Then pauses 3 seconds for the first samples. Throws std::runtime_error
  // with the start's failure.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual std::time_t CovertToTick(const TarvoFramework::ByteArray &bytes) = 0;
  virtual std::string ParseData(const TarvoFramework::ByteArray &block) = 0;
  // Keeps the configuration text and publishes it as a header event.
  virtual void HandleSampleHeader(const std::string &header) = 0;

  // Export and selection.
  virtual void SetExportCount(std::int32_t count) = 0;
  virtual void SetExportOutput(const std::string &fileName) = 0;
  // Also restarts the time selection from now.
  virtual void SetSelectTime(std::int32_t periods) = 0;
  virtual void SetSelectSamples(std::int32_t n) = 0;
  virtual void SetSelectDistance(double metres) = 0;
  virtual bool GetAutoStart() const = 0;
  // Empty while the instrument's line serves; else why not, naming the port.
  virtual std::string GetLineFault() const = 0;

protected:
  ~TricolorControllerBase0() = default;
};

// The controller's clock and pauses, which the commands use beside
// TricolorControllerBase0: every controller that runs the commands offers both.
class TricolorControllerTiming {
public:
  // The payload computer's clock in whole seconds since 1970 (UTC).
  virtual std::time_t ClockNow() const = 0;
  // Waits the seconds, or less when the controller stops meanwhile; false
  // when it stops (at once when it already has: Pause(0) only asks), so that
  // the pauses of a power-on never hold up an orderly stop.
  virtual bool Pause(int seconds) = 0;

protected:
  ~TricolorControllerTiming() = default;
};

// The body every fluorometer command derives from.
typedef Tidings::SensorConcreteCommand<TricolorControllerBase0, TricolorCommandBase,
                                       TricolorCommandID, Tidings::SensorControllerExceptions>
    TricolorConcreteCommand;

} // namespace Tricolor
} // namespace Brinewright
