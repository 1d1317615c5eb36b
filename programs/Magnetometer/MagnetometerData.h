#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One data record of the towed magnetometer: a line that begins with "*", cut
// into typed columns at fixed offsets.
//
//   offset  0     "*"
//           1- 6  date YY.JJJ            8-17  time HH:MM:SS.s
//          21-30  total field, nT       34-36  signal strength
//          40-45  depth, m                 50  leak indicator
//          52-55  measurement time, ms  61-62  signal quality (text)
//          64-67  warning letters W, P, M, G (blank when not reported)
//
// Numeric columns must hold exactly a number: blanks around it make the record
// unreadable, because the instrument pads with zeros, never with blanks.
class MagnetometerData {
public:
  // The warning letters of the record.
  static const std::string weakSignalStr;
  static const std::string poorReadingStr;
  static const std::string instrumentMistunedStr;
  static const std::string gradientConditionsStr;

  // Empty texts, zero numbers, no flags; neither valid nor initialised.
  MagnetometerData();
  // Parses a record. A text shorter than 67 characters throws std::out_of_range
  // ("basic_string::substr"), a malformed numeric column boost::bad_lexical_cast;
  // columns are read in offset order, so the first fault decides which.
  explicit MagnetometerData(const std::string &record);
  MagnetometerData(const MagnetometerData &) = default;
  MagnetometerData &operator=(const MagnetometerData &) = default;
  virtual ~MagnetometerData() = default;

  // Valid: no warning letter set. Initialised: parsed from a record.
  bool isValid() const { return valid; }
  bool isInitialized() const { return initialized; }
  bool weakSignalReceived() const { return weakSignal; }
  bool poorReadingReceived() const { return poorReading; }
  bool mistunedReceived() const { return instrumentMistuned; }
  bool gradientConditionsReceived() const { return gradientConditions; }

  const std::string &getRawMessage() const { return rawMessage; }
  const std::string &getRawDate() const { return rawDate; }
  const std::string &getRawTime() const { return rawTime; }

  // Whole seconds since 1970-01-01 00:00:00 UTC of the instrument's stamp, or of the
  // reception time the controller gave a record whose stamp is impossible.
  long getTime() const { return time; }
  // The fraction of a second of the instrument's stamp, in microseconds; 0 without a possible
  // stamp.
  long getMicroseconds() const { return microseconds; }
  // False when the record's own stamp is no possible moment (day 400, hour 27).
  bool hasValidTime() const { return validTime; }
  // The time of a record whose own stamp is impossible.
  void useReceptionTime(long seconds) { time = seconds; }

  // The instrument's stamp, the one parser for it: a date "YY.JJJ" (year 20YY, day 1 to 365
  // or 366 of the year) and a time "HH:MM:SS" (hours 0 to 23, minutes and seconds 0 to 59)
  // with an optional fraction of digits after ".". False for anything else, and for a moment
  // from 2038 on, which a 32-bit clock cannot hold.
  static bool parseStamp(const std::string &date, const std::string &time, long &seconds,
                         long &microseconds);
  // The whole seconds of parseStamp, or 0 when the texts are no possible moment.
  static long getTime(const std::string &date, const std::string &time);

  double getMagField() const { return magField; }

  // Narrowed forms, as the telemetry event carries them.
  float getRawMagField() const { return getRawMagField(magField); }
  static float getRawMagField(double value) { return static_cast<float>(value); }
  float getRawDepth() const { return static_cast<float>(depth); }
  std::uint8_t getRawSignalStrength() const { return static_cast<std::uint8_t>(signalStrength); }
  std::uint8_t getRawLeak() const { return static_cast<std::uint8_t>(leak); }
  std::uint16_t getRawMeasurementTime() const {
    return static_cast<std::uint16_t>(measurementTime);
  }
  // The code of the first non-blank character of the signal quality, 0 when blank.
  std::uint8_t getRawSignalQuality() const;

  // The letter when the warning is set, else one blank.
  std::string getRawWeakSignal() const;
  std::string getRawPoorReading() const;
  std::string getRawInstrumentMistuned() const;
  std::string getRawGradientConditions() const;

  // The twelve field texts of a raw CSV record: date, time, field, signal
  // strength, depth, leak, measurement time, signal quality, then "1" or an
  // empty text for each warning (W, P, M, G). The field with the decimals the
  // instrument gave; the other numbers in the stream defaults.
  void getStringVector(std::vector<std::string> &fields) const;

private:
  bool valid = false;
  bool initialized = false;
  std::string rawMessage;
  std::string rawDate;
  std::string rawTime;
  long time = 0;
  long microseconds = 0;
  bool validTime = false;
  double magField = 0.0;
  int magFieldDecimals = 0; // in the record's column; -1 when it was not plain decimal
  std::uint32_t signalStrength = 0;
  double depth = 0.0;
  std::uint32_t leak = 0;
  std::uint32_t measurementTime = 0;
  std::string signalQuality;
  bool weakSignal = false;
  bool poorReading = false;
  bool instrumentMistuned = false;
  bool gradientConditions = false;
};
