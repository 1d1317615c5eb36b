#pragma once

#include "LaserdiffControllerSettings.h"
#include "LaserdiffExceptions.h"
#include "LaserdiffSettings.h"

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

typedef Tidings::SensorControllerBaseCommandID LaserdiffCommandID;
typedef Tidings::SensorCommandBase<LaserdiffCommandID> LaserdiffCommandBase;
typedef boost::shared_ptr<LaserdiffCommandBase> LaserdiffCommandPtr;

// What the particle-size commands and the program see of the controller.
class LaserdiffControllerBase0
    : public Tidings::SensorControllerBase<LaserdiffCommandBase, LaserdiffCommandID> {
public:
  typedef boost::signals2::signal<void(LaserdiffControllerBase0 &,
                                       const TarvoFramework::ByteArray &)>
      ReceivedDataByteSignal;
  typedef boost::signals2::signal<void(LaserdiffControllerBase0 &, const std::string &)>
      ReceivedDataStringSignal;
  typedef boost::signals2::signal<void(LaserdiffControllerBase0 &, std::vector<std::string> &,
                                       const std::string &, double, double, unsigned)>
      ProcessedSampleSignal;
  typedef boost::signals2::signal<void(LaserdiffControllerBase0 &, bool)> PowerSignal;

  // Offered for symmetry with the line signal; never fired.
  virtual TarvoFramework::SignalConnection
  SubscribeReceivedDataByteSignal(const ReceivedDataByteSignal::slot_type &slot) = 0;
  // Every received line, before it is interpreted; on the listener thread.
  virtual TarvoFramework::SignalConnection
  SubscribeReceivedDataStringSignal(const ReceivedDataStringSignal::slot_type &slot) = 0;
  // Reported samples: values, serial number, latitude, longitude, sample
  // number. Slots run on the listener thread and must not wait for lines.
  virtual TarvoFramework::SignalConnection
  SubscribeProcessedSampleSignal(const ProcessedSampleSignal::slot_type &slot) = 0;
  // At the start of PowerOn (true) and PowerOff (false).
  virtual TarvoFramework::SignalConnection
  SubscribePowerSignal(const PowerSignal::slot_type &slot) = 0;

  // Runs the sleep command at once, as Start does.
  virtual void Sleep() = 0;
  // LaserdiffStatus values.
  virtual std::uint32_t GetInstrumentStatus() const = 0;
  virtual void SetInstrumentStatus(std::uint32_t status) = 0;
  // Empty while the instrument's line serves; else why not, naming the port.
  virtual std::string GetLineFault() const = 0;
  // The text as it is: callers append the line feed.
  virtual void Send(const std::string &text) = 0;
  virtual void SendByteArray(const TarvoFramework::ByteArray &bytes) = 0;
  virtual std::string GetSampleFilename() = 0;
  virtual void SetSampleFilename(const std::string &name) = 0;
  // Return once the instrument is in the wanted state; std::runtime_error otherwise.
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  // Stop, Start, SetVal and SensorCommand run one command at once in the caller's thread,
  // not through the queue: the instrument and the status change as for a queued command,
  // while its output text and failure are dropped.
  virtual void Stop() = 0;
  virtual void Start() = 0;
  // Values as "name=value" tokens of "--setVal".
  virtual void SetVal(const std::vector<std::string> &values) = 0;
  // One instrument command, as for "--command".
  virtual void SensorCommand(const std::string &command) = 0;
  // Writes 0x03 and waits half a second.
  virtual void SendBreak() = 0;
  virtual std::vector<std::string> GetLastSample() = 0;
  virtual bool SaveUserSettings(const std::string &fileName) = 0;
  virtual LaserdiffSettings LoadUserSettings(const std::string &path) = 0;
  // With cached false the instrument is polled first (std::runtime_error
  // "Unable to get current instrument settings" when it does not answer).
  virtual LaserdiffSettings GetInstrumentSettings(bool cached) = 0;
  // Pushes the user settings' instrument settings to the instrument.
  virtual bool InitializeInstrumentSettings() = 0;
  virtual std::string GetSerialNumber() = 0;
  virtual std::vector<std::vector<std::string>> GetBackgroundSamples() = 0;
  // Breaks until the instrument answers; then polls its settings.
  virtual bool WakeUp() = 0;

  virtual std::string GetTelemetryFileName() = 0;
  virtual void SetTelemetryRate(std::uint32_t seconds) = 0;
  virtual std::string GetBackgroundFileNameAndPath() = 0;
  virtual std::string GetFactoryFileNameAndPath() = 0;
  virtual std::string GetInstrumentDataFileNameAndPath() = 0;
  virtual std::string GetRingAreaFileNameAndPath() = 0;
  virtual std::uint32_t GetMaxFileSizeBytes() = 0;
  virtual void SetBackgroundFileName(const std::string &name) = 0;
  virtual void SetFactoryFileName(const std::string &name) = 0;
  virtual void SetInstrumentDataFileName(const std::string &name) = 0;
  virtual void SetRingAreaFileName(const std::string &name) = 0;
  virtual void SetUserSettingsFileName(const std::string &name) = 0;
  virtual std::string GetUserSettingsFileName() = 0;
  virtual std::string GetBackgroundFileTimeStamp() = 0;
  virtual void SetTelemetryState(bool on) = 0;
  virtual void SetTimeToSleep(std::uint32_t seconds) = 0;

protected:
  ~LaserdiffControllerBase0() = default;
};

// The body every particle-size command derives from.
typedef Tidings::SensorConcreteCommand<LaserdiffControllerBase0, LaserdiffCommandBase,
                                       LaserdiffCommandID, LaserdiffExceptionPolicy>
    LaserdiffConcreteCommand;

} // namespace Laserdiff
} // namespace Brinewright
