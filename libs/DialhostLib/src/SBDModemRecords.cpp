// The reply records of the SBD modem and their text forms.
#include "DialhostLib/SBDModem.h"

#include "SBDModemText.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <limits>
#include <ostream>
#include <sstream>

namespace Brinewright {
namespace DialhostLib {

namespace SBDModemText {

bool ParseUnsigned(const std::string &text, unsigned &value) {
  if (text.empty() || text.size() > 10)
    return false;
  unsigned long long wide = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    wide = wide * 10 + static_cast<unsigned>(c - '0');
  }
  if (wide > std::numeric_limits<unsigned>::max())
    return false;
  value = static_cast<unsigned>(wide);
  return true;
}

bool ParseSigned(const std::string &text, int &value) {
  const bool negative = !text.empty() && text[0] == '-';
  const bool sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  unsigned magnitude = 0;
  if (!ParseUnsigned(text.substr(sign ? 1 : 0), magnitude))
    return false;
  const long long wide = negative ? -static_cast<long long>(magnitude) : magnitude;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(wide);
  return true;
}

std::vector<std::string> SplitFields(const std::string &text, const char *separators,
                                     bool compress) {
  std::vector<std::string> fields;
  boost::algorithm::split(fields, text, boost::algorithm::is_any_of(separators),
                          compress ? boost::algorithm::token_compress_on
                                   : boost::algorithm::token_compress_off);
  return fields;
}

} // namespace SBDModemText

using namespace SBDModemText;

namespace {

const char *MOStatusText(unsigned status) {
  static const char *const texts[] = {" (success)", " (success, MT message too big)",
                                      " (success, bad location update)", " (reserved, success)",
                                      " (reserved, success)"};
  if (status < 5)
    return texts[status];
  switch (status) {
  case 10:
    return " (call timeout)";
  case 11:
    return " (queue full)";
  case 12:
    return " (too many segments)";
  case 13:
    return " (incomplete session)";
  case 14:
    return " (invalid segment size)";
  case 15:
    return " (access denied)";
  case 16:
    return " (ISU locked)";
  case 17:
    return " (gateway timeout)";
  case 18:
    return " (connection lost)";
  case 19:
    return " (link failure)";
  case 32:
    return " (no network)";
  case 35:
    return " (ISU busy)";
  default:
    return " (reserved, failure)";
  }
}

const char *MTStatusText(unsigned status) {
  switch (status) {
  case 0:
    return " (no message)";
  case 1:
    return " (message received)";
  case 2:
    return " (error)";
  default:
    return " (?)";
  }
}

} // namespace

SBDModem::SessionStatusExtended::SessionStatusExtended(unsigned moStatus, unsigned moMSN,
                                                       unsigned mtStatus, unsigned mtMSN,
                                                       unsigned mtMessageSize,
                                                       unsigned mtCountQueued)
    : moStatus(moStatus), moMSN(moMSN), mtStatus(mtStatus), mtMSN(mtMSN),
      mtMessageSize(mtMessageSize), mtCountQueued(mtCountQueued) {}

SBDModem::SessionStatusExtended::SessionStatusExtended(const std::string &line) {
  const std::string tag = "+SBDIX:";
  if (line.compare(0, tag.size(), tag) != 0)
    throw std::invalid_argument("SBDModem::SessionStatusExtended response (" + line +
                                ") expected to start with +SBDIX:");
  const std::string tail = line.substr(tag.size());
  const std::vector<std::string> fields = SplitFields(tail, ",:", true);
  if (fields.size() != 6)
    throw std::invalid_argument("SBDModem::SessionStatusExtended response (" + line +
                                ") expecting to have 6 fields, but " +
                                std::to_string(fields.size()) + " were found");
  unsigned *const targets[] = {&moStatus, &moMSN,         &mtStatus,
                               &mtMSN,    &mtMessageSize, &mtCountQueued};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    try {
      *targets[k] = TrimAndCast<unsigned>(fields[k]);
    } catch (const std::invalid_argument &) {
      throw std::invalid_argument("SBDModem::SessionStatusExtended tail (" + tail + ") field #" +
                                  std::to_string(k + 1) + " could not be converted to integer");
    }
  }
}

void SBDModem::SessionStatusExtended::ThrowError() const {
  if (mtStatus == 1)
    return;
  const std::string message = "moStatus = " + std::to_string(moStatus);
  if (moStatus <= 2)
    return;
  if (moStatus == 15 || moStatus == 16)
    throw AccessDenied(message);
  if (moStatus == 10 || (moStatus >= 12 && moStatus <= 14) || (moStatus >= 17 && moStatus <= 19) ||
      moStatus == 32)
    throw NetworkError(message);
  if (moStatus == 35)
    throw BusyTryLater(message);
  throw ActionFailed(message);
}

std::ostream &operator<<(std::ostream &stream, const SBDModem::SessionStatusExtended &status) {
  return stream << "moStatus=" << status.moStatus << MOStatusText(status.moStatus)
                << " moMSN=" << status.moMSN << " mtStatus=" << status.mtStatus
                << MTStatusText(status.mtStatus) << " mtMSN=" << status.mtMSN
                << " mtMessageSize=" << status.mtMessageSize
                << " mtCountQueued=" << status.mtCountQueued;
}

SBDModem::IndicatorEventReport::IndicatorEventReport(EReportType reportType, int value)
    : reportType(reportType), value(value) {
  if (static_cast<unsigned>(reportType) > 2)
    throw std::invalid_argument("SBDModem::IndicatorEventReport: report type is out of range");
}

SBDModem::IndicatorEventReport::IndicatorEventReport(const std::string &tail) {
  const std::vector<std::string> fields = SplitFields(tail, ",", true);
  if (fields.size() != 2)
    throw std::invalid_argument("SBDModem::IndicatorEventReport tail (" + tail +
                                ") expected to have 2 fields, but " +
                                std::to_string(fields.size()) + " were found");
  int numbers[2] = {0, 0};
  for (std::size_t k = 0; k < 2; ++k)
    if (!ParseSigned(fields[k], numbers[k]))
      throw std::invalid_argument("SBDModem::IndicatorEventReport tail (" + tail + ") field #" +
                                  std::to_string(k + 1) + " could not be converted to integer");
  if (static_cast<unsigned>(numbers[0]) > 2)
    throw std::invalid_argument("SBDModem::IndicatorEventReport for tail (" + tail +
                                ") the report type (" + std::to_string(numbers[0]) +
                                ") is out of range");
  reportType = static_cast<EReportType>(numbers[0]);
  value = numbers[1];
}

SBDModem::IndicatorEventReporting::IndicatorEventReporting(bool reportQualityChanges,
                                                           bool reportServiceChanges,
                                                           bool haveAntennaFaultSetting,
                                                           bool reportAntennaFault)
    : reportQualityChanges(reportQualityChanges), reportServiceChanges(reportServiceChanges),
      haveAntennaFaultSetting(haveAntennaFaultSetting),
      reportAntennaFault(haveAntennaFaultSetting && reportAntennaFault) {
  enabled = reportQualityChanges || reportServiceChanges || this->reportAntennaFault;
}

SBDModem::IndicatorEventReporting::IndicatorEventReporting(const std::string &tail) {
  const std::vector<std::string> fields = SplitFields(tail, ",", true);
  if (fields.size() != 3 && fields.size() != 4)
    throw std::invalid_argument("SBDModem::IndicatorEventReporting tail (" + tail +
                                ") expected to have 3 or 4 fields, but " +
                                std::to_string(fields.size()) + " were found");
  bool *const flags[] = {&enabled, &reportQualityChanges, &reportServiceChanges,
                         &reportAntennaFault};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    int number = 0;
    if (!ParseSigned(fields[k], number))
      throw std::invalid_argument("SBDModem::IndicatorEventReporting tail (" + tail + ") field #" +
                                  std::to_string(k + 1) + " could not be converted to integer");
    *flags[k] = number != 0;
  }
  haveAntennaFaultSetting = fields.size() == 4;
}

std::string SBDModem::IndicatorEventReporting::ToString() const {
  std::ostringstream text;
  text << "enabled=" << enabled << " reportQualityChanges=" << reportQualityChanges
       << " reportServiceChanges=" << reportServiceChanges
       << " haveAntennaFaultSetting=" << haveAntennaFaultSetting
       << " reportAntennaFault=" << reportAntennaFault;
  return text.str();
}

std::string SBDModem::IndicatorEventReporting::ToDataString() const {
  std::ostringstream text;
  text << enabled << "," << reportQualityChanges << "," << reportServiceChanges;
  if (haveAntennaFaultSetting)
    text << "," << reportAntennaFault;
  return text.str();
}

SBDModem::NetworkRegistration::NetworkRegistration(unsigned notification, unsigned status)
    : notification(notification), status(status), notSupported(false) {}

SBDModem::NetworkRegistration::NetworkRegistration(unsigned notification, unsigned status,
                                                   const std::string &lac, const std::string &ci)
    : notification(notification), status(status), lac(lac), ci(ci), notSupported(false) {}

SBDModem::NetworkRegistration::NetworkRegistration(const std::string &tail) : notSupported(false) {
  const std::vector<std::string> fields = SplitFields(tail, ",", true);
  if (fields.size() != 2 && fields.size() != 4)
    throw std::invalid_argument("SBDModem::NetworkRegistration tail (" + tail +
                                ") expected to have 2 or 4 fields, but " +
                                std::to_string(fields.size()) + " were found");
  unsigned *const targets[] = {&notification, &status};
  for (std::size_t k = 0; k < 2; ++k)
    if (!ParseUnsigned(fields[k], *targets[k]))
      throw std::invalid_argument("SBDModem::NetworkRegistration tail (" + tail + ") field #" +
                                  std::to_string(k + 1) + " could not be converted to integer");
  if (fields.size() == 4) {
    lac = fields[2];
    ci = fields[3];
  }
}

std::string SBDModem::NetworkRegistration::ToString() const {
  if (notSupported)
    return "(not supported)";
  static const char *const notifications[] = {" (off)", " (on)", " (on w/ locations)"};
  static const char *const statuses[] = {
      " (not registered - IDLE)", " (registered - home network)", " (not registered - searching)",
      " (regisitration DENIED)",  " (not registered - starting)", " (registered - ROAMING)"};
  std::ostringstream text;
  text << "notification=" << notification
       << (notification < 3 ? notifications[notification] : " (?)") << " status=" << status
       << (status < 6 ? statuses[status] : " (?)") << " lac=" << lac << " ci=" << ci;
  return text.str();
}

SBDModem::DTERate::DTERate(unsigned rateID, bool autoBaud)
    : rateID(rateID), rate(RateIDToBaudRate(rateID)), autoBaud(autoBaud) {}

SBDModem::DTERate::DTERate(const std::string &line) {
  const std::string tag = "+IPR:";
  if (line.compare(0, tag.size(), tag) != 0)
    throw std::invalid_argument("SBDModem::DTERate response (" + line +
                                ") was expected to start with +IPR:");
  const std::vector<std::string> fields = SplitFields(line.substr(tag.size()), ",", true);
  if (fields.size() < 1 || fields.size() > 2)
    throw std::invalid_argument("SBDModem::DTERate response (" + line +
                                ") was expected to have 1 to 2 fields, but " +
                                std::to_string(fields.size()) + " were found");
  if (!ParseUnsigned(fields[0], rateID))
    throw std::invalid_argument("SBDModem::DTERate field 1 (" + fields[0] +
                                ") could not be converted");
  if (fields.size() == 2) {
    int flag = 0;
    if (!ParseSigned(fields[1], flag))
      throw std::invalid_argument("SBDModem::DTERate field 2 (" + fields[1] +
                                  ") could not be converted");
    autoBaud = flag != 0;
  }
  rate = RateIDToBaudRate(rateID);
}

std::ostream &operator<<(std::ostream &stream, const SBDModem::DTERate &rate) {
  return stream << "rateID=" << rate.rateID << " rate=" << rate.rate
                << " autoBaud=" << (rate.autoBaud ? 1 : 0);
}

namespace {
const unsigned rateTable[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
}

unsigned SBDModem::RateIDToBaudRate(unsigned rateID) {
  if (rateID < 1 || rateID > 9)
    throw std::invalid_argument("Rate ID parameter (" + std::to_string(rateID) + ") is invalid");
  return rateTable[rateID - 1];
}

unsigned SBDModem::BaudRateToRateID(unsigned bitsPerSecond) {
  for (unsigned id = 1; id <= 9; ++id)
    if (rateTable[id - 1] == bitsPerSecond)
      return id;
  throw std::invalid_argument("Baud rate parameter (" + std::to_string(bitsPerSecond) +
                              ") is invalid");
}

} // namespace DialhostLib
} // namespace Brinewright
