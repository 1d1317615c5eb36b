#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// One record of a CSV sample file: an ordered list of text fields, written as one line
// (comma separated, fields holding a comma, double quote, CR or LF in double quotes with
// inner quotes doubled, ended by a single LF) and read back from a stream or a text.
class CSVSample {
public:
  // count empty fields, room for capacity fields.
  explicit CSVSample(unsigned int count = 0, unsigned int capacity = 0);
  // One field holding text.
  CSVSample(const std::string &text, unsigned int capacity);
  explicit CSVSample(const std::vector<std::string> &fields);
  CSVSample(const CSVSample &) = default;
  CSVSample &operator=(const CSVSample &) = default;
  virtual ~CSVSample() = default;

  CSVSample &operator+=(const std::string &text);
  void Clear() { fields.clear(); }
  void Reserve(unsigned int count) { fields.reserve(count); }
  std::size_t Size() const { return fields.size(); }
  bool IsEmpty() const { return fields.empty(); }
  std::vector<std::string> &Container() { return fields; }
  const std::vector<std::string> &Container() const { return fields; }

  // std::invalid_argument at or beyond Size.
  std::string &operator[](std::size_t position);
  const std::string &operator[](std::size_t position) const;

  static std::ostream &FormatCSVField(std::ostream &out, const std::string &text);
  // The record as one line, LF included; the stream is flushed.
  std::ostream &FormatCSV(std::ostream &out) const;
  std::string ToString() const;

  // Reads one field up to (not including) the comma or line end that ends it. hasContent
  // tells whether it was quoted or held a character other than white space. Throws
  // std::runtime_error "At end of file" when the input ends (also within an unquoted
  // field, whose text is then lost) and std::invalid_argument for a misplaced quote.
  static std::string ParseCSVField(std::istream &in, bool &hasContent);
  static std::string ParseCSVField(std::istream &in);
  // Replaces the fields with the next record. Bad input never throws: the record stops at
  // the first bad field. A record is complete only with its line end; at the end of the
  // input the sample is left without fields.
  void ParseCSV(std::istream &in);
  void FromString(const std::string &text);

private:
  std::vector<std::string> fields;
};

} // namespace TarvoFramework
} // namespace Brinewright
