#include "TarvoFramework/filesets/CSVSample.h"

#include <exception>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

using Traits = std::istream::traits_type;

// White space of the POSIX locale.
bool IsSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether the stream stands at a line end: LF, or CR directly followed by LF. Nothing is
// consumed.
bool AtLineEnd(std::istream &in) {
  const int c = in.peek();
  if (c == '\n')
    return true;
  if (c != '\r')
    return false;
  in.get();
  const int next = in.peek();
  in.unget(); // clears an end-of-file state left by the peek
  return next == '\n';
}

[[noreturn]] void ThrowOutOfRange(std::size_t position, std::size_t size) {
  throw std::invalid_argument("CSVSample[" + std::to_string(position) +
                              "] is out of range: the container only has " + std::to_string(size) +
                              " elements");
}

// Reads a quoted field's text after its opening quote, up to the end of the field.
void ParseQuoted(std::istream &in, std::string &field) {
  for (;;) {
    const int c = in.get();
    if (c == Traits::eof()) {
      if (in.eof())
        throw std::invalid_argument("Unexpected end of file in quoted item");
      throw std::invalid_argument("Unexpected read failure in quoted item");
    }
    if (c != '"') {
      field += static_cast<char>(c);
      continue;
    }
    if (in.peek() == '"') {
      in.get();
      field += '"';
      continue;
    }
    // The closing quote: only blanks may stand before the comma or line end.
    for (int next = in.peek(); next == ' ' || next == '\t' || next == '\v' || next == '\f';
         next = in.peek())
      in.get();
    const int next = in.peek();
    if (next == ',' || (next != Traits::eof() && AtLineEnd(in)))
      return;
    throw std::invalid_argument("Unexpected data found after double quote");
  }
}

} // namespace

CSVSample::CSVSample(unsigned int count, unsigned int capacity) {
  fields.reserve(capacity);
  fields.resize(count);
}

CSVSample::CSVSample(const std::string &text, unsigned int capacity) {
  fields.reserve(capacity);
  fields.push_back(text);
}

CSVSample::CSVSample(const std::vector<std::string> &fields) : fields(fields) {}

CSVSample &CSVSample::operator+=(const std::string &text) {
  fields.push_back(text);
  return *this;
}

std::string &CSVSample::operator[](std::size_t position) {
  if (position >= fields.size())
    ThrowOutOfRange(position, fields.size());
  return fields[position];
}

const std::string &CSVSample::operator[](std::size_t position) const {
  if (position >= fields.size())
    ThrowOutOfRange(position, fields.size());
  return fields[position];
}

std::ostream &CSVSample::FormatCSVField(std::ostream &out, const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return out << text;
  out << '"';
  for (char c : text) {
    if (c == '"')
      out << '"';
    out << c;
  }
  return out << '"';
}

std::ostream &CSVSample::FormatCSV(std::ostream &out) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      out << ',';
    FormatCSVField(out, fields[i]);
  }
  out << out.widen('\n');
  return out.flush();
}

std::string CSVSample::ToString() const {
  std::ostringstream out;
  FormatCSV(out);
  return out.str();
}

std::string CSVSample::ParseCSVField(std::istream &in, bool &hasContent) {
  hasContent = false;
  std::string field;
  bool complete = false;
  for (;;) {
    if (!in.good())
      throw std::runtime_error("At end of file");
    if (complete)
      return field;
    const int c = in.peek();
    if (c == ',' || c == Traits::eof() || AtLineEnd(in)) {
      // At the end of the input the check above throws: an unterminated field is lost.
      complete = true;
      continue;
    }
    if (c == '"') {
      if (!field.empty())
        throw std::invalid_argument("Unexpected double-quote after the start of the CSV field");
      in.get();
      hasContent = true;
      ParseQuoted(in, field);
      complete = true;
      continue;
    }
    in.get();
    field += static_cast<char>(c);
    if (c >= 128 || !IsSpace(c))
      hasContent = true;
  }
}

std::string CSVSample::ParseCSVField(std::istream &in) {
  bool hasContent = false;
  return ParseCSVField(in, hasContent);
}

void CSVSample::ParseCSV(std::istream &in) {
  fields.clear();
  for (;;) {
    bool hasContent = false;
    std::string field;
    try {
      field = ParseCSVField(in, hasContent);
    } catch (const std::exception &) {
      // A bad or unterminated field ends the record; the fields before it stay.
      return;
    }
    if (in.peek() == ',') {
      in.get();
      fields.push_back(field);
      continue;
    }
    if (!fields.empty() || hasContent)
      fields.push_back(field);
    if (in.get() == '\r')
      in.get();
    return;
  }
}

void CSVSample::FromString(const std::string &text) {
  std::istringstream in(text);
  ParseCSV(in);
}

} // namespace TarvoFramework
} // namespace Brinewright
