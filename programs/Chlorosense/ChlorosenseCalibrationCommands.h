#pragma once

#include "ChlorosenseCommand.h"

namespace Brinewright {
namespace Chlorosense {

// "--calibtemp", "--calibref", "--calibsig" with three numbers: store the set
// in the calibration file. "--calibserial" with a text: the serial, in memory
// until the next set is saved. A number that does not convert fails the
// command with the logged text and changes nothing.
class ChlorosenseCalibrationCommand : public ChlorosenseCommand {
public:
  using ChlorosenseCommand::ChlorosenseCommand;
  void Execute() override;

protected:
  // The class name that starts the log line of a failure.
  virtual const char *Name() const = 0;
  virtual void Apply() = 0;
  // Tokens 2, 3 and 4 as numbers; std::bad_cast when one does not convert.
  void Numbers(double &a, double &b, double &c) const;
  // The parser of a three-number verb.
  template <class Command>
  static ChlorosenseCommandPtr ParseTriple(const char *verb, ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           TarvoFramework::Logger &logger,
                                           const ChlorosenseControllerSettings &settings);
};

#define CHLOROSENSE_CALIBRATION_COMMAND(Class)                                                     \
  class Class : public ChlorosenseCalibrationCommand {                                             \
  public:                                                                                          \
    using ChlorosenseCalibrationCommand::ChlorosenseCalibrationCommand;                            \
    static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,                     \
                                       const TarvoFramework::CmdLineParser &parser,                \
                                       TarvoFramework::Logger &logger,                             \
                                       const ChlorosenseControllerSettings &settings);             \
                                                                                                   \
  protected:                                                                                       \
    const char *Name() const override { return #Class; }                                           \
    void Apply() override;                                                                         \
  };
CHLOROSENSE_CALIBRATION_COMMAND(ChlorosenseSetCalibTempCommand)
CHLOROSENSE_CALIBRATION_COMMAND(ChlorosenseSetCalibRefCommand)
CHLOROSENSE_CALIBRATION_COMMAND(ChlorosenseSetCalibSigCommand)
CHLOROSENSE_CALIBRATION_COMMAND(ChlorosenseSetCalibSerialCommand)
#undef CHLOROSENSE_CALIBRATION_COMMAND

} // namespace Chlorosense
} // namespace Brinewright
