#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/algorithm/string/predicate.hpp>

#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {

template <class E> using NameTable = std::pair<const char *, E>;

const NameTable<ISerialPort::BaudRate> BaudRateTable[] = {
    {"50", ISerialPort::BR_50},         {"75", ISerialPort::BR_75},
    {"110", ISerialPort::BR_110},       {"134", ISerialPort::BR_134},
    {"150", ISerialPort::BR_150},       {"200", ISerialPort::BR_200},
    {"300", ISerialPort::BR_300},       {"600", ISerialPort::BR_600},
    {"1200", ISerialPort::BR_1200},     {"1800", ISerialPort::BR_1800},
    {"2400", ISerialPort::BR_2400},     {"4800", ISerialPort::BR_4800},
    {"9600", ISerialPort::BR_9600},     {"19200", ISerialPort::BR_19200},
    {"38400", ISerialPort::BR_38400},   {"57600", ISerialPort::BR_57600},
    {"115200", ISerialPort::BR_115200}, {"230400", ISerialPort::BR_230400},
    {"460800", ISerialPort::BR_460800},
};
const NameTable<ISerialPort::CharacterSize> CharacterSizeTable[] = {{"5", ISerialPort::CS_5},
                                                                    {"6", ISerialPort::CS_6},
                                                                    {"7", ISerialPort::CS_7},
                                                                    {"8", ISerialPort::CS_8}};
const NameTable<ISerialPort::Parity> ParityTable[] = {{"EVEN", ISerialPort::PAR_EVEN},
                                                      {"ODD", ISerialPort::PAR_ODD},
                                                      {"NONE", ISerialPort::PAR_NONE}};
const NameTable<ISerialPort::FlowControl> FlowControlTable[] = {
    {"HARDWARE", ISerialPort::FC_HARDWARE},
    {"XON/XOFF", ISerialPort::FC_XONXOFF},
    {"NONE", ISerialPort::FC_NONE}};
const NameTable<ISerialPort::StopBits> StopBitsTable[] = {{"1", ISerialPort::SB_1},
                                                          {"2", ISerialPort::SB_2}};

template <class E, std::size_t N> bool InTable(const NameTable<E> (&table)[N], E value) {
  for (const auto &entry : table)
    if (entry.second == value)
      return true;
  return false;
}

template <class E, std::size_t N> std::string ToText(const NameTable<E> (&table)[N], E value) {
  for (const auto &entry : table)
    if (entry.second == value)
      return entry.first;
  return std::to_string(static_cast<int>(value)) + "?";
}

template <class E, std::size_t N>
E FromText(const NameTable<E> (&table)[N], const std::string &text, bool ignoreCase) {
  for (const auto &entry : table)
    if (ignoreCase ? boost::algorithm::iequals(entry.first, text) : text == entry.first)
      return entry.second;
  throw std::invalid_argument("str");
}

// The value of a settings element, or SettingsValueError listing the table's texts.
template <class E, std::size_t N>
E FromSetting(const NameTable<E> (&table)[N], const char *element, const std::string &text,
              bool ignoreCase) {
  try {
    return FromText(table, text, ignoreCase);
  } catch (const std::invalid_argument &) {
    std::string allowed;
    for (const auto &entry : table)
      allowed += std::string(allowed.empty() ? "" : ", ") + entry.first;
    throw SettingsValueError(element, NotOneOfText(text, allowed));
  }
}

const char *const PositiveMultiplier = "Break timeout multiplier must be a positive value";

} // namespace

SerialPortSettings::SerialPortSettings()
    : baudRate(ISerialPort::BR_9600), parity(ISerialPort::PAR_NONE),
      characterSize(ISerialPort::CS_8), stopBits(ISerialPort::SB_1),
      flowControl(ISerialPort::FC_NONE), rts(true), dtr(true), breakTimeoutMultiplier(1.0f) {}

SerialPortSettings::SerialPortSettings(const char *portName, ISerialPort::BaudRate baudRate,
                                       ISerialPort::Parity parity,
                                       ISerialPort::CharacterSize characterSize,
                                       ISerialPort::StopBits stopBits,
                                       ISerialPort::FlowControl flowControl, bool rts, bool dtr,
                                       float breakTimeoutMultiplier)
    : portName(portName != nullptr ? portName : ""), baudRate(baudRate), parity(parity),
      characterSize(characterSize), stopBits(stopBits), flowControl(flowControl), rts(rts),
      dtr(dtr), breakTimeoutMultiplier(breakTimeoutMultiplier) {
  if (!(breakTimeoutMultiplier > 0))
    throw std::invalid_argument(PositiveMultiplier);
}

SerialPortSettings::SerialPortSettings(const char *portName, const ISerialPort &port)
    : portName(portName != nullptr ? portName : ""), baudRate(port.GetBaudRate()),
      parity(port.GetParity()), characterSize(port.GetCharSize()), stopBits(port.GetStopBits()),
      flowControl(port.GetFlowControl()), rts(port.GetRts()), dtr(port.GetDtr()),
      breakTimeoutMultiplier(port.GetBreakTimeoutMultiplier()) {}

bool SerialPortSettings::operator==(const SerialPortSettings &other) const {
  return portName == other.portName && baudRate == other.baudRate && parity == other.parity &&
         characterSize == other.characterSize && stopBits == other.stopBits &&
         flowControl == other.flowControl && rts == other.rts && dtr == other.dtr &&
         breakTimeoutMultiplier == other.breakTimeoutMultiplier;
}

void SerialPortSettings::SetPortName(const char *name) {
  if (name == nullptr)
    throw std::invalid_argument("portName");
  portName = name;
}

void SerialPortSettings::SetBaudRate(ISerialPort::BaudRate value) {
  if (!InTable(BaudRateTable, value))
    throw std::invalid_argument("baudRate");
  baudRate = value;
}

void SerialPortSettings::SetParity(ISerialPort::Parity value) {
  if (!InTable(ParityTable, value))
    throw std::invalid_argument("parity");
  parity = value;
}

void SerialPortSettings::SetCharacterSize(ISerialPort::CharacterSize value) {
  if (!InTable(CharacterSizeTable, value))
    throw std::invalid_argument("characterSize");
  characterSize = value;
}

void SerialPortSettings::SetStopBits(ISerialPort::StopBits value) {
  if (!InTable(StopBitsTable, value))
    throw std::invalid_argument("stopBits");
  stopBits = value;
}

void SerialPortSettings::SetFlowControl(ISerialPort::FlowControl value) {
  if (!InTable(FlowControlTable, value))
    throw std::invalid_argument("flowControl");
  flowControl = value;
}

void SerialPortSettings::SetBreakTimeoutMultiplier(float value) {
  if (!(value > 0))
    throw std::invalid_argument(PositiveMultiplier);
  breakTimeoutMultiplier = value;
}

std::string SerialPortSettings::BaudRate_ToString(ISerialPort::BaudRate value) {
  return ToText(BaudRateTable, value);
}
std::string SerialPortSettings::Parity_ToString(ISerialPort::Parity value) {
  return ToText(ParityTable, value);
}
std::string SerialPortSettings::CharacterSize_ToString(ISerialPort::CharacterSize value) {
  return ToText(CharacterSizeTable, value);
}
std::string SerialPortSettings::StopBits_ToString(ISerialPort::StopBits value) {
  return ToText(StopBitsTable, value);
}
std::string SerialPortSettings::FlowControl_ToString(ISerialPort::FlowControl value) {
  return ToText(FlowControlTable, value);
}

ISerialPort::BaudRate SerialPortSettings::BaudRate_FromString(const std::string &text) {
  return FromText(BaudRateTable, text, false);
}
ISerialPort::Parity SerialPortSettings::Parity_FromString(const std::string &text) {
  return FromText(ParityTable, text, true);
}
ISerialPort::CharacterSize SerialPortSettings::CharacterSize_FromString(const std::string &text) {
  return FromText(CharacterSizeTable, text, false);
}
ISerialPort::StopBits SerialPortSettings::StopBits_FromString(const std::string &text) {
  return FromText(StopBitsTable, text, false);
}
ISerialPort::FlowControl SerialPortSettings::FlowControl_FromString(const std::string &text) {
  return FromText(FlowControlTable, text, true);
}

void SerialPortSettings::SetLoadedTexts(const std::string &baudRateText,
                                        const std::string &parityText,
                                        const std::string &characterSizeText,
                                        const std::string &stopBitsText,
                                        const std::string &flowControlText) {
  baudRate = FromSetting(BaudRateTable, "baudRate", baudRateText, false);
  parity = FromSetting(ParityTable, "parity", parityText, true);
  characterSize = FromSetting(CharacterSizeTable, "characterSize", characterSizeText, false);
  stopBits = FromSetting(StopBitsTable, "stopBits", stopBitsText, false);
  flowControl = FromSetting(FlowControlTable, "flowControl", flowControlText, true);
}

void SerialPortSettings::CheckValuesAfterLoading() const {
  if (breakTimeoutMultiplier > 0)
    return;
  std::ostringstream text;
  text << "SerialPortSettings member BreakTimeoutMultiplier is " << breakTimeoutMultiplier
       << " after deserializing, but the value must be positive";
  throw std::runtime_error(text.str());
}

std::string SerialPortSettings::ToString() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

std::ostream &operator<<(std::ostream &stream, const SerialPortSettings &settings) {
  return stream << "PortName=" << settings.GetPortName()
                << " BaudRate=" << SerialPortSettings::BaudRate_ToString(settings.GetBaudRate())
                << " Parity=" << SerialPortSettings::Parity_ToString(settings.GetParity())
                << " CharacterSize="
                << SerialPortSettings::CharacterSize_ToString(settings.GetCharacterSize())
                << " StopBits=" << SerialPortSettings::StopBits_ToString(settings.GetStopBits())
                << " FlowControl="
                << SerialPortSettings::FlowControl_ToString(settings.GetFlowControl())
                << " Rts=" << settings.GetRts() << " Dtr=" << settings.GetDtr()
                << " BreakTimeoutMultiplier=" << settings.GetBreakTimeoutMultiplier();
}

boost::shared_ptr<ISerialPort> SerialPortSettings::CreatePort(Logger &logger) const {
  boost::shared_ptr<SerialPort> port(new SerialPort(portName, logger));
  port->Open(*this);
  return port;
}

boost::shared_ptr<ISerialPort> OpenSerialPort(const SerialPortSettings &settings, Logger &logger) {
  return settings.CreatePort(logger);
}

boost::shared_ptr<ISerialPort> SerialPortSettings::CreatePort() const {
  boost::shared_ptr<SerialPort> port(new SerialPort(portName));
  port->Open(*this);
  return port;
}

} // namespace TarvoFramework
} // namespace Brinewright
