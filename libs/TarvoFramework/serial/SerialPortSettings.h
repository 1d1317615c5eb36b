#pragma once

#include "TarvoFramework/serial/ISerialPort.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

class Logger;

// One serial port as a program's settings describe it: the device path, the
// line settings, and the RTS, DTR and break multiplier applied on opening.
// Enumerations are stored by their texts ("9600", "NONE", "XON/XOFF", ...).
class SerialPortSettings {
public:
  // 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control, RTS and
  // DTR raised, break multiplier 1.
  SerialPortSettings();
  // Values are stored as given (note parity before character size); a
  // multiplier of 0 or less throws std::invalid_argument.
  SerialPortSettings(const char *portName, ISerialPort::BaudRate baudRate,
                     ISerialPort::Parity parity, ISerialPort::CharacterSize characterSize,
                     ISerialPort::StopBits stopBits, ISerialPort::FlowControl flowControl, bool rts,
                     bool dtr, float breakTimeoutMultiplier);
  // Mirrors an open port's settings under the given name.
  SerialPortSettings(const char *portName, const ISerialPort &port);
  SerialPortSettings(const SerialPortSettings &other) = default;
  SerialPortSettings &operator=(const SerialPortSettings &other) = default;
  virtual ~SerialPortSettings() = default;

  bool operator==(const SerialPortSettings &other) const;
  bool operator!=(const SerialPortSettings &other) const { return !(*this == other); }

  std::string GetPortName() const { return portName; }
  ISerialPort::BaudRate GetBaudRate() const { return baudRate; }
  ISerialPort::Parity GetParity() const { return parity; }
  ISerialPort::CharacterSize GetCharacterSize() const { return characterSize; }
  ISerialPort::StopBits GetStopBits() const { return stopBits; }
  ISerialPort::FlowControl GetFlowControl() const { return flowControl; }
  bool GetRts() const { return rts; }
  bool GetDtr() const { return dtr; }
  float GetBreakTimeoutMultiplier() const { return breakTimeoutMultiplier; }

  // Each refuses a bad value with std::invalid_argument and keeps the old one.
  void SetPortName(const char *name);
  void SetBaudRate(ISerialPort::BaudRate value);
  void SetParity(ISerialPort::Parity value);
  void SetCharacterSize(ISerialPort::CharacterSize value);
  void SetStopBits(ISerialPort::StopBits value);
  void SetFlowControl(ISerialPort::FlowControl value);
  void SetRts(bool value) { rts = value; }
  void SetDtr(bool value) { dtr = value; }
  void SetBreakTimeoutMultiplier(float value);

  // The table text of a value; one outside the table gives its number and "?".
  static std::string BaudRate_ToString(ISerialPort::BaudRate value);
  static std::string Parity_ToString(ISerialPort::Parity value);
  static std::string CharacterSize_ToString(ISerialPort::CharacterSize value);
  static std::string StopBits_ToString(ISerialPort::StopBits value);
  static std::string FlowControl_ToString(ISerialPort::FlowControl value);

  // Exact matches; parity and flow control ignore case. No match throws
  // std::invalid_argument "str".
  static ISerialPort::BaudRate BaudRate_FromString(const std::string &text);
  static ISerialPort::Parity Parity_FromString(const std::string &text);
  static ISerialPort::CharacterSize CharacterSize_FromString(const std::string &text);
  static ISerialPort::StopBits StopBits_FromString(const std::string &text);
  static ISerialPort::FlowControl FlowControl_FromString(const std::string &text);

  // std::runtime_error when a loaded value is out of range.
  void CheckValuesAfterLoading() const;

  // "PortName=... BaudRate=9600 Parity=NONE ..." on one line.
  std::string ToString() const;

  // A SerialPort for the port name, opened with these settings; the port's
  // exceptions propagate, so the result is always open.
  boost::shared_ptr<ISerialPort> CreatePort(Logger &logger) const;
  boost::shared_ptr<ISerialPort> CreatePort() const;

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    const std::string baudRateText = BaudRate_ToString(baudRate);
    const std::string parityText = Parity_ToString(parity);
    const std::string characterSizeText = CharacterSize_ToString(characterSize);
    const std::string stopBitsText = StopBits_ToString(stopBits);
    const std::string flowControlText = FlowControl_ToString(flowControl);
    archive << make_nvp("portName", portName);
    archive << make_nvp("baudRate", baudRateText);
    archive << make_nvp("parity", parityText);
    archive << make_nvp("characterSize", characterSizeText);
    archive << make_nvp("stopBits", stopBitsText);
    archive << make_nvp("flowControl", flowControlText);
    archive << make_nvp("rts", rts);
    archive << make_nvp("dtr", dtr);
    archive << make_nvp("breakTimeoutMultiplier", breakTimeoutMultiplier);
  }

  // A record that fails to load is left as it was.
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    SerialPortSettings loaded;
    std::string baudRateText, parityText, characterSizeText, stopBitsText, flowControlText;
    archive >> make_nvp("portName", loaded.portName);
    archive >> make_nvp("baudRate", baudRateText);
    archive >> make_nvp("parity", parityText);
    archive >> make_nvp("characterSize", characterSizeText);
    archive >> make_nvp("stopBits", stopBitsText);
    archive >> make_nvp("flowControl", flowControlText);
    loaded.SetLoadedTexts(baudRateText, parityText, characterSizeText, stopBitsText,
                          flowControlText);
    archive >> make_nvp("rts", loaded.rts);
    archive >> make_nvp("dtr", loaded.dtr);
    archive >> make_nvp("breakTimeoutMultiplier", loaded.breakTimeoutMultiplier);
    loaded.CheckValuesAfterLoading();
    *this = loaded;
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  // The five texts of a file converted as the from-text functions do; a text that matches no
  // entry throws SettingsValueError naming its element and the texts allowed there.
  void SetLoadedTexts(const std::string &baudRateText, const std::string &parityText,
                      const std::string &characterSizeText, const std::string &stopBitsText,
                      const std::string &flowControlText);

  std::string portName;
  ISerialPort::BaudRate baudRate;
  ISerialPort::Parity parity;
  ISerialPort::CharacterSize characterSize;
  ISerialPort::StopBits stopBits;
  ISerialPort::FlowControl flowControl;
  bool rts;
  bool dtr;
  float breakTimeoutMultiplier;
};

std::ostream &operator<<(std::ostream &stream, const SerialPortSettings &settings);

// How a driver gets its line: it is handed one of these instead of opening the port itself, so
// that a test can give it an in-memory line. The result is open, as CreatePort's is.
using SerialPortFactory =
    std::function<boost::shared_ptr<ISerialPort>(const SerialPortSettings &, Logger &)>;

// The factory of the running system: settings.CreatePort(logger).
boost::shared_ptr<ISerialPort> OpenSerialPort(const SerialPortSettings &settings, Logger &logger);

} // namespace TarvoFramework
} // namespace Brinewright
