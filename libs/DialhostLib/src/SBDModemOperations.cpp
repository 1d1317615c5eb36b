// The AT operations of the SBD modem and the helpers they use.
#include "DialhostLib/SBDModem.h"

#include "SBDModemText.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/time_formatters.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace Brinewright {
namespace DialhostLib {

using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

namespace {

// The digits serve both the log lines and the wire: SetRingIndication and SetDTERate append them
// to AT commands, so changing them to words would change what the modem receives.
std::string Flag(bool value) {
  return value ? "1" : "0";
}

// compare() clips the range to the length of text, so a reply shorter than the tag, even an empty
// one, simply compares unequal instead of throwing.
bool StartsWith(const std::string &text, const std::string &tag) {
  return text.compare(0, tag.size(), tag) == 0;
}

} // namespace

// Free helpers.

std::string PositionToString(double value, unsigned degreeDigits) {
  // The unit is a thousandth of a minute, 60000 to the degree. Working on the magnitude makes
  // floor cut toward zero for both signs, and a single integer means the minutes can never be
  // rounded up to 60.000.
  const long long n = static_cast<long long>(std::floor(std::fabs(value) * 60000.0));
  char text[64];
  // Degrees, minutes and thousandths are run together without a separator, so the zero padding is
  // what lets a reader tell them apart. With two degree digits, -12.5 gives n = 750000, then 12,
  // 30 and 000: "-1230.000". degreeDigits is a minimum width; larger degrees are not cut.
  std::snprintf(text, sizeof text, "%s%0*lld%02lld.%03lld", value < 0 ? "-" : "",
                static_cast<int>(degreeDigits), n / 60000, (n / 1000) % 60, n % 1000);
  return text;
}

// A tick lasts 90 ms, so 100 ticks are exactly 9 s. Splitting there keeps the products small: the
// largest 32-bit count gives 386547048 s, which fits a 32-bit long, while ticks * 90 would
// overflow. Example: 250 ticks are 2 * 9 s plus 50 * 90 ms, or 22.5 s.
boost::posix_time::time_duration OffsetTime90(unsigned ticks) {
  return boost::posix_time::seconds(static_cast<long>(ticks / 100) * 9) +
         boost::posix_time::milliseconds(static_cast<long>(ticks % 100) * 90);
}

// Accepts one to eight bare hexadecimal digits in either case, the most a 32-bit value can hold.
// Spaces, a sign or a "0x" prefix are refused, so callers trim first. The limit of eight does not
// depend on T.
template <class T> bool ValidHexString(const std::string &text) {
  if (text.empty() || text.size() > 8)
    return false;
  // isxdigit is undefined for negative values, which a plain char can hold for bytes above 0x7F,
  // hence the cast.
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Converts the whole text or throws std::invalid_argument; a partly read number is never returned.
template <class T> T ConvertHexString(const std::string &text) {
  std::istringstream stream(text);
  T value = 0;
  stream >> std::hex >> value;
  // fail() catches empty text and values too large for T. The eof() test catches leftovers: "1F"
  // is read to its end and gives 31, while "1G" stops at the G and is refused.
  if (stream.fail() || !stream.eof())
    throw std::invalid_argument("not a hexadecimal number: " + text);
  return value;
}

// The number is parsed as unsigned whatever T is, then converted on return. Surrounding white
// space is tolerated; anything else ParseUnsigned refuses becomes std::invalid_argument, quoting
// the untrimmed text.
template <class T> T TrimAndCast(const std::string &text) {
  unsigned value = 0;
  if (!SBDModemText::ParseUnsigned(boost::algorithm::trim_copy(text), value))
    throw std::invalid_argument("not an unsigned number: " + text);
  return value;
}

// The template bodies live in this source file, so other translation units can link only against
// the instantiations listed here. Use with another type needs its own line.
template bool ValidHexString<unsigned>(const std::string &);
template unsigned ConvertHexString<unsigned>(const std::string &);
template unsigned TrimAndCast<unsigned>(const std::string &);

// The counter wraps at 32 bits and does not say how often it has done so; the caller supplies that
// as era. Ticks 0 in era 0 is 2007-03-08 03:50:35, and ticks 0 in era 1 is one period later,
// 2019-06-07 02:01:31.64.
boost::posix_time::ptime SBDModem::SystemTimeToBoostTime(unsigned ticks, unsigned era) {
  const boost::posix_time::ptime epoch(boost::gregorian::date(2007, 3, 8),
                                       boost::posix_time::time_duration(3, 50, 35));
  // One period of the 32-bit counter: 4294967296 ticks of 90 ms.
  const boost::posix_time::time_duration period =
      boost::posix_time::seconds(386547056) + boost::posix_time::milliseconds(640);
  return epoch + OffsetTime90(ticks) + period * static_cast<int>(era);
}

// Operations.

void SBDModem::Ping() {
  Log(Logger::LT_INFO, "SBDModem::Ping");
  SendMessageWithStatusResponse(MessageFormatter("AT", false), settings.GetAckTimeoutMS(), true);
}

// E0 turns off command echo, so that replies are not mixed with the commands sent, and V1 asks for
// result codes as words instead of digits. This command is given three times the usual acknowledge
// timeout.
void SBDModem::ConfigureInterface() {
  Log(Logger::LT_INFO, "SBDModem::ConfigureInterface");
  SendMessageWithStatusResponse(MessageFormatter("ATE0V1", false), 3 * settings.GetAckTimeoutMS(),
                                true);
}

void SBDModem::ClearMOMSN() {
  Log(Logger::LT_INFO, "SBDModem::ClearMOSN");
  SendMessageWithStatusResponse(MessageFormatter("AT+SBDC", false), settings.GetAckTimeoutMS(),
                                true);
}

// Success needs two things: the final status of the exchange and a separate "0" that the modem
// sends before it. Asking to clear neither buffer is a caller error and throws before anything is
// sent.
void SBDModem::ClearSBDBuffers(bool moBuffer, bool mtBuffer) {
  Log(Logger::LT_INFO,
      "SBDModem::ClearSBDBuffers moBuffer=" + Flag(moBuffer) + " mtBuffer=" + Flag(mtBuffer));
  if (!moBuffer && !mtBuffer)
    throw std::invalid_argument("SBDModem::ClearSBDBuffers: moBuffer or mtBuffer must be true");
  // Code 0 clears the outgoing buffer, 1 the incoming one and 2 both, so moBuffer=false with
  // mtBuffer=true sends "AT+SBDD1".
  const char *code = moBuffer && mtBuffer ? "2" : (moBuffer ? "0" : "1");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter(std::string("AT+SBDD") + code, false), false,
                                   reply, settings.GetAckTimeoutMS(), true);
  unsigned value = 0;
  // A reply that is no number means the dialogue itself went wrong, hence ProtocolError. A
  // readable but non-zero code below means the modem understood and refused, hence ActionFailed.
  if (!SBDModemText::ParseUnsigned(reply, value)) {
    const std::string message =
        "SBDModem::ClearSBDBuffers: could not convert response code (" + reply + ") to integer";
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  if (value != 0) {
    const std::string message = "SBDModem::ClearSBDBuffers: received non-zero response code (" +
                                std::to_string(value) + "), indicating error";
    Log(Logger::LT_WARNING, message);
    throw ActionFailed(message);
  }
}

// Works in two steps: the command announces the length, and the message with its checksum follows
// as a binary payload after the modem has answered READY.
void SBDModem::WriteMOBuffer(const std::string &message) {
  const unsigned sum = SBDReplyTokenizer::Checksum(message);
  Log(Logger::LT_INFO, "SBDModem::WriteMOBuffer message=" + std::to_string(message.size()) +
                           " bytes (sum=0x" + TarvoFramework::HexText(sum & 0xFFFF, 4) + ")");
  // The checksum follows the message as two bytes, high byte first: a sum of 0x1234 appends 0x12
  // and then 0x34. Only the low 16 bits are sent, as in the log line above.
  std::string payload = message;
  payload += static_cast<char>(sum >> 8);
  payload += static_cast<char>(sum & 0xFF);

  // Starting estimate of one millisecond per byte, roughly the pace of 9600 baud with ten bits on
  // the line per byte. It stands when there is no port or its rate converts to 0, which also
  // avoids a division by zero.
  unsigned transferMs = static_cast<unsigned>(payload.size());
  {
    // The local shared_ptr keeps the port object alive while its rate is read, even if the modem
    // drops its own reference meanwhile.
    const boost::shared_ptr<ISerialPort> port = Port();
    const unsigned long rate = port ? ISerialPort::BaudRate2Num(port->GetBaudRate()) : 0;
    // Scales the estimate to the real rate. A 340-byte message makes a payload of 342 bytes: 171
    // ms at 19200 baud, 1368 ms at 2400.
    if (rate != 0)
      transferMs = static_cast<unsigned>((payload.size() * 9600) / rate);
  }
  // The announced length is that of the message alone, without the two checksum bytes. The
  // transfer time is added to the acknowledge timeout so that a long payload on a slow line does
  // not use up the wait for the answer.
  SendMessageExpectString2TerminatedByStatus(
      MessageFormatter("AT+SBDWB=" + std::to_string(message.size()), false), "READY",
      MessageFormatter(payload, true), transferMs + settings.GetAckTimeoutMS(),
      settings.GetShortTransactionTimeoutMS(), true);
}

// The reply is a binary block instead of a text line; this is the one call here that passes true
// as the second argument of SendMessageExpectTokenWithStatus.
std::string SBDModem::ReadMTBuffer() {
  Log(Logger::LT_INFO, "SBDModem::ReadMTBuffer");
  std::string message;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+SBDRB", false), true, message,
                                   settings.GetAckTimeoutMS(), true);
  return message;
}

// The "A" form of the command tells the network that the session answers a ring alert. The
// overload below differs only in adding a position.
SBDModem::SessionStatusExtended SBDModem::SessionExecute(bool fromRingIndicator) {
  Log(Logger::LT_INFO, "SBDModem::SessionExecute fromRingIndicator=" + Flag(fromRingIndicator));
  return DoSessionExecute(fromRingIndicator ? "AT+SBDIXA" : "AT+SBDIX");
}

SBDModem::SessionStatusExtended SBDModem::SessionExecute(bool fromRingIndicator, double latitude,
                                                         double longitude) {
  std::ostringstream line;
  line << "SBDModem::SessionExecute fromRingIndicator=" << Flag(fromRingIndicator)
       << " latitude=" << latitude << " longitude=" << longitude;
  Log(Logger::LT_INFO, line.str());
  // Latitude has two degree digits and longitude three, so 51.5 and -0.125 give
  // "AT+SBDIX=5130.000,-00007.500".
  return DoSessionExecute(std::string(fromRingIndicator ? "AT+SBDIXA" : "AT+SBDIX") + "=" +
                          PositionToString(latitude, 2) + "," + PositionToString(longitude, 3));
}

// A session that ran but failed on the network is not turned into an exception here: its outcome
// is in the returned status, which the caller must inspect. The long timeout allows for the
// exchange over the satellite link.
SBDModem::SessionStatusExtended SBDModem::DoSessionExecute(const std::string &command) {
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter(command, false), false, reply,
                                   settings.GetLongTransactionTimeoutMS(), true);
  // The constructor of the status parses the reply and may throw std::invalid_argument. The
  // handler only adds the command to the log; the bare throw passes on the same exception object,
  // so callers see std::invalid_argument and not ProtocolError.
  try {
    const SessionStatusExtended status(reply);
    std::ostringstream line;
    line << "SBDModem::DoSessionExecute for '" << command << "' returning " << status;
    Log(Logger::LT_INFO, line.str());
    return status;
  } catch (const std::invalid_argument &e) {
    Log(Logger::LT_INFO, "SBDModem::DoSessionExecute for '" + command +
                             "' caught std::invalid_argument '" + e.what() + "' (rethrown)");
    throw;
  }
}

// Shared by registering and detaching. It expects the tag followed by two integers, such as
// "+SBDREG:2,0", and judges the result by the second. A malformed reply is logged and becomes
// ProtocolError; an error code picks the exception type, by which callers can tell what kind of
// failure it was.
void SBDModem::CheckRegistrationReply(const std::string &name, const std::string &tag,
                                      const std::string &line, bool detach) {
  // This helper always throws. The code after each check relies on that, for instance when it
  // indexes the two fields.
  auto fail = [&](const std::string &message) {
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  };
  if (!StartsWith(line, tag))
    fail(name + ": response (" + line + ") does not start with the expected tag (" +
         tag.substr(0, tag.size() - 1) + ")");
  const std::vector<std::string> fields =
      SBDModemText::SplitFields(line.substr(tag.size()), ",", false);
  // Exactly two fields must be present, because the loop below reads fields[0] and fields[1]
  // without a further check.
  if (fields.size() != 2)
    fail(name + " response (" + line + ") was expected to have 2 fields, but " +
         std::to_string(fields.size()) + " were found");
  // Both fields must be integers, but only the second is used afterwards. The message counts
  // fields from 1.
  int numbers[2] = {0, 0};
  for (std::size_t k = 0; k < 2; ++k)
    if (!SBDModemText::ParseSigned(fields[k], numbers[k]))
      fail(name + " field " + std::to_string(k + 1) + " (" + fields[k] +
           ") could not be converted to integer");

  const int code = numbers[1];
  const std::string message = name + " returned error code " + std::to_string(code);
  // Codes up to 2 are success for both operations, and 3 and 4 for detaching only: "+SBDDET:0,4"
  // returns normally, while "+SBDREG:0,4" ends in ActionFailed below.
  if (code <= 2 || (detach && (code == 3 || code == 4)))
    return;
  if (code == 15 || code == 16)
    throw AccessDenied(message);
  if (code == 17 || code == 18 || code == 19 || code == 32)
    throw NetworkError(message);
  // Code 36 means a later try is worthwhile only when registering; for a detach it falls through
  // to ActionFailed, as does every code not named above.
  if (code == 35 || (code == 36 && !detach))
    throw BusyTryLater(message);
  throw ActionFailed(message);
}

// The position is sent in the same format as for a session, and the reply is judged with
// detach=false, so codes 3 and 4 count as failures.
void SBDModem::RingIndicatorRegister(double latitude, double longitude) {
  std::ostringstream line;
  line << "SBDModem::RingIndicatorRegister latitude=" << latitude << " longitude=" << longitude;
  Log(Logger::LT_INFO, line.str());
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+SBDREG=" + PositionToString(latitude, 2) +
                                                        "," + PositionToString(longitude, 3),
                                                    false),
                                   false, reply, settings.GetLongTransactionTimeoutMS(), true);
  CheckRegistrationReply("SBDModem::RingIndicatorRegister", "+SBDREG:", reply, false);
}

void SBDModem::RingIndicatorDetach() {
  Log(Logger::LT_INFO, "SBDModem::RingIndicatorDetach");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+SBDDET", false), false, reply,
                                   settings.GetLongTransactionTimeoutMS(), true);
  CheckRegistrationReply("SBDModem::RingIndicatorDetach", "+SBDDET:", reply, true);
}

void SBDModem::RingIndicatorAutoRegister(bool enable, bool automatic) {
  Log(Logger::LT_INFO, "SBDModem::RingIndicatorAutoRegister enable=" + Flag(enable) +
                           " automatic=" + Flag(automatic));
  // automatic matters only when enable is true: enable=false sends mode 0 whatever automatic
  // holds, otherwise the mode is 1 for automatic and 2 for not.
  const char *mode = !enable ? "0" : (automatic ? "1" : "2");
  SendMessageWithStatusResponse(MessageFormatter(std::string("AT+SBDAREG=") + mode, false),
                                settings.GetAckTimeoutMS(), true);
}

// Reads back the setting that SetRingIndication writes; it does not tell whether a ring has
// arrived. Any non-zero number counts as true, so "+SBDMTA:1" returns true.
bool SBDModem::GetRingIndication() {
  Log(Logger::LT_INFO, "SBDModem::GetRingIndication");
  const std::string command = "AT+SBDMTA?";
  const std::string tag = "+SBDMTA:";
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter(command, false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  if (!StartsWith(reply, tag)) {
    const std::string message = "SBDModem::GetRingIndication: response to " + command +
                                " was expected to start with " + tag + ", but " + reply +
                                " was received";
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  int number = 0;
  if (!SBDModemText::ParseSigned(reply.substr(tag.size()), number)) {
    const std::string message = "SBDModem::GetRingIndication: the tail of the response to " +
                                command + " (" + reply.substr(tag.size()) +
                                ") could not be converted to integer";
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  Log(Logger::LT_INFO, "SBDModem::GetRingIndication: " + Flag(number != 0));
  return number != 0;
}

void SBDModem::SetRingIndication(bool newStatus) {
  Log(Logger::LT_INFO, "SBDModem::SetRingIndication newStatus=" + Flag(newStatus));
  SendMessageWithStatusResponse(MessageFormatter("AT+SBDMTA=" + Flag(newStatus), false),
                                settings.GetAckTimeoutMS(), true);
}

// Returns the raw 32-bit tick count. Turning it into a date is left to SystemTimeToBoostTime, for
// which the caller must know the era.
unsigned SBDModem::RequestSystemTime() {
  Log(Logger::LT_INFO, "SBDModem::RequestSystemTime");
  const std::string tag = "-MSSTM:";
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT-MSSTM", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  if (!StartsWith(reply, tag)) {
    const std::string message =
        "SBDModem::RequestSystemTime: response (" + reply + ") expected to start with " + tag;
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  // Trimming is needed because ValidHexString refuses spaces, and a blank after the tag would
  // otherwise make a good reply look like a missing time.
  const std::string tail = boost::algorithm::trim_copy(reply.substr(tag.size()));
  // A modem without network time answers with words: the caller asks again.
  if (!ValidHexString<unsigned>(tail)) {
    const std::string message = "SBDModem::RequestSystemTime: response tail (" + tail +
                                ") is not a valid hexadecimal string";
    Log(Logger::LT_ERROR, message);
    throw ActionFailed(message);
  }
  unsigned ticks = 0;
  // The check above leaves at most eight digits, which fit a 32-bit unsigned. The handler keeps
  // std::invalid_argument from reaching callers, who get ActionFailed for every unusable time.
  try {
    ticks = ConvertHexString<unsigned>(tail);
  } catch (const std::invalid_argument &) {
    const std::string message = "SBDModem::RequestSystemTime: response tail (" + tail +
                                ") could not be converted to integer (from hexadecimal string)";
    Log(Logger::LT_ERROR, message);
    throw ActionFailed(message);
  }
  // The date in the log assumes era 0, so after a wrap of the counter it lies whole periods in the
  // past; the returned ticks are unaffected. A tail of "00000064" is 100 ticks and logs 03:50:44
  // on the epoch day.
  Log(Logger::LT_INFO, "SBDModem::RequestSystemTime: returning " + std::to_string(ticks) + " (" +
                           boost::posix_time::to_simple_string(SystemTimeToBoostTime(ticks, 0)) +
                           ")");
  return ticks;
}

// With wait the modem makes a fresh measurement, which can take long and gets the long timeout;
// without it the modem answers at once with its last known value. Unlike GetSignalStrength, this
// accepts any text before the colon.
unsigned SBDModem::ReadSignalQuality(bool wait) {
  Log(Logger::LT_INFO, "SBDModem::ReadSignalQuality wait=" + Flag(wait));
  std::string reply;
  SendMessageExpectTokenWithStatus(
      MessageFormatter(wait ? "AT+CSQ" : "AT+CSQF", false), false, reply,
      wait ? settings.GetLongTransactionTimeoutMS() : settings.GetAckTimeoutMS(), true);
  const std::size_t colon = reply.find(':');
  if (colon == std::string::npos) {
    const std::string message =
        "SBDModem::ReadSignalQuality: missing colon in response (" + reply + ")";
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  // TrimAndCast reports a bad number as std::invalid_argument, so callers must expect that besides
  // the ProtocolError for a missing colon.
  const unsigned value = TrimAndCast<unsigned>(reply.substr(colon + 1));
  Log(Logger::LT_INFO, "SBDModem::ReadSignalQuality: returning " + std::to_string(value));
  return value;
}

// Sends the same two commands as ReadSignalQuality, with the flag reversed: fast=true matches
// wait=false. The slow form gets the short transaction timeout here, not the long one, and a bad
// number ends in ProtocolError.
unsigned SBDModem::GetSignalStrength(bool fast) {
  Log(Logger::LT_INFO, "SBDModem::GetSignalStrength fast=" + TarvoFramework::BooleanToString(fast));
  // Neither tag is a prefix of the other, because the colon is part of both, so an answer to the
  // other command is refused.
  const std::string tag = fast ? "+CSQF:" : "+CSQ:";
  std::string reply;
  SendMessageExpectTokenWithStatus(
      MessageFormatter(fast ? "AT+CSQF" : "AT+CSQ", false), false, reply,
      fast ? settings.GetAckTimeoutMS() : settings.GetShortTransactionTimeoutMS(), true);
  if (!StartsWith(reply, tag)) {
    const std::string message = "SBDModem::GetSignalStrength: response string (" + reply +
                                ") was expected to start with " + tag;
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  unsigned bars = 0;
  if (!SBDModemText::ParseUnsigned(reply.substr(tag.size()), bars)) {
    const std::string message = "SBDModem::GetSignalStrength: number of bars (" + reply +
                                ") could not be converted to integer";
    Log(Logger::LT_ERROR, message);
    throw ProtocolError(message);
  }
  return bars;
}

std::string SBDModem::GetManufacturer() {
  Log(Logger::LT_INFO, "SBDModem::GetManufacturer");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+CGMI", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  Log(Logger::LT_INFO, "SBDModem::GetManufacturer: " + reply);
  return reply;
}

std::string SBDModem::GetModel() {
  Log(Logger::LT_INFO, "SBDModem::GetModel");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+CGMM", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  Log(Logger::LT_INFO, "SBDModem::GetModel: " + reply);
  return reply;
}

// Unlike its neighbours, this method does not write the value it returns to the log.
std::string SBDModem::GetSerialNumber() {
  Log(Logger::LT_INFO, "SBDModem::GetSerialNumber");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+CGSN", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  return reply;
}

std::string SBDModem::GetSIMCardNumber() {
  Log(Logger::LT_INFO, "SBDModem::GetSIMCardNumber");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+CICCID", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  // An ICCID has 19 digits, or 20 on some cards. Anything else, such as an error text in place of
  // the number, throws ActionFailed instead of being returned as a card number.
  if ((reply.size() != 19 && reply.size() != 20) || !TarvoFramework::AllDigits(reply))
    throw ActionFailed("Result of GetSIMCardNumber (" + reply + ") is not a valid ICCID");
  Log(Logger::LT_INFO, "SBDModem::GetSIMCardNumber: " + reply);
  return reply;
}

// The answer may span several lines, so it is collected as a list up to the final status. The log
// numbers the items from 1, and an empty list is returned as it is, not treated as an error.
boost::shared_ptr<std::vector<std::string>> SBDModem::GetRevisions() {
  Log(Logger::LT_INFO, "SBDModem::GetRevisions");
  auto lines = boost::make_shared<std::vector<std::string>>();
  SendMessageExpectStringListTerminatedByStatus(MessageFormatter("AT+CGMR", false), *lines,
                                                settings.GetAckTimeoutMS(), true);
  std::string text = "GetRevisions: " + std::to_string(lines->size()) + " items {";
  for (std::size_t i = 0; i < lines->size(); ++i)
    text += " " + std::to_string(i + 1) + " \"" + (*lines)[i] + "\"";
  Log(Logger::LT_INFO, text + " }");
  return lines;
}

// Common path for queries whose reply carries a tag: it runs the exchange, checks the tag and
// returns the rest untrimmed for the caller's type to parse. A wrong tag throws ProtocolError with
// the operation's name in it, but is not logged here.
std::string SBDModem::ExpectTagged(const char *operation, const std::string &command,
                                   const std::string &tag, unsigned timeoutMs) {
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter(command, false), false, reply, timeoutMs, true);
  if (!StartsWith(reply, tag))
    throw ProtocolError(std::string(operation) + ": " + command + " response (" + reply +
                        ") was expected to start with " + tag);
  return reply.substr(tag.size());
}

SBDModem::NetworkRegistration SBDModem::GetNetworkRegistration() {
  Log(Logger::LT_INFO, "SBDModem::GetNetworkRegistration");
  // The unsolicited-report handler claims "+CREG:" lines; this exchange wants them.
  AwaitingTagHolder tag("+CREG:", awaitedTag, tagLock);
  // The holder must exist before the command goes out, or the reply could be taken for an
  // unsolicited report. It lives until the method returns, so it covers the whole exchange.
  const NetworkRegistration registration(ExpectTagged(
      "SBDModem::GetNetworkRegistration", "AT+CREG?", "+CREG:", settings.GetAckTimeoutMS()));
  Log(Logger::LT_INFO, "SBDModem::GetNetworkRegistration: " + registration.ToString());
  return registration;
}

// The value can switch on unsolicited "+CREG:" reports. They begin like the answer to the query,
// which is why GetNetworkRegistration holds the tag.
void SBDModem::SetNetworkRegistration(unsigned notification) {
  Log(Logger::LT_INFO,
      "SBDModem::SetNetworkRegistration notification=" + std::to_string(notification));
  SendMessageWithStatusResponse(MessageFormatter("AT+CREG=" + std::to_string(notification), false),
                                settings.GetAckTimeoutMS(), true);
}

SBDModem::IndicatorEventReporting SBDModem::GetIndicatorEventReporting() {
  Log(Logger::LT_INFO, "SBDModem::GetIndicatorEventReporting");
  return IndicatorEventReporting(ExpectTagged("SBDModem::GetIndicatorEventReporting", "AT+CIER?",
                                              "+CIER:", settings.GetAckTimeoutMS()));
}

void SBDModem::SetIndicatorEventReporting(const IndicatorEventReporting &setting) {
  Log(Logger::LT_INFO, "SBDModem::SetIndicatorEventReporting " + setting.ToString());
  // The modem's answer must make sense before anything is changed.
  IndicatorEventReporting(ExpectTagged("SBDModem::SetIndicatorEventReporting", "AT+CIER?",
                                       "+CIER:", settings.GetAckTimeoutMS()));
  // The object built from the modem's answer is dropped at once; only the attempt to build it
  // matters, since an exception there leaves before the write. The copy is needed because setting
  // is const.
  IndicatorEventReporting wanted = setting;
  // The antenna fault report is requested only where the setting is marked as present. That mark
  // comes from the caller's object, not from the answer just read.
  wanted.reportAntennaFault = setting.haveAntennaFaultSetting && setting.reportAntennaFault;
  SendMessageWithStatusResponse(MessageFormatter("AT+CIER=" + wanted.ToDataString(), false),
                                settings.GetAckTimeoutMS(), true);
}

// The whole reply, tag included, goes to the DTERate constructor, which does the parsing; no tag
// is checked here.
SBDModem::DTERate SBDModem::GetDTERate() {
  Log(Logger::LT_INFO, "SBDModem::GetDTERate");
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+IPR?", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  const DTERate rate(reply);
  std::ostringstream line;
  line << "SBDModem::GetDTERate: " << rate;
  Log(Logger::LT_INFO, line.str());
  return rate;
}

// Asks for the current value first, only to learn which form of the command this modem takes. The
// method itself changes nothing on the serial port, whose own rate has to match the modem's for
// later exchanges.
void SBDModem::SetDTERate(const DTERate &rate) {
  Log(Logger::LT_INFO, "SBDModem::SetDTERate rateID=" + std::to_string(rate.rateID) +
                           " autoBaud=" + Flag(rate.autoBaud));
  std::string reply;
  SendMessageExpectTokenWithStatus(MessageFormatter("AT+IPR?", false), false, reply,
                                   settings.GetAckTimeoutMS(), true);
  std::string command = "AT+IPR=" + std::to_string(rate.rateID);
  // A comma in the reply shows that the modem has the second, auto-baud field. With rateID 6 and
  // autoBaud true, "+IPR:6,0" leads to "AT+IPR=6,1", while "+IPR:6" leads to "AT+IPR=6" and
  // autoBaud is left out.
  if (reply.find(',') != std::string::npos)
    command += "," + Flag(rate.autoBaud);
  SendMessageWithStatusResponse(MessageFormatter(command, false), settings.GetAckTimeoutMS(), true);
}

SBDModem::SBDStatus SBDModem::GetSBDStatus() {
  throw std::logic_error("Not implemented");
}

} // namespace DialhostLib
} // namespace Brinewright
