#pragma once

#include "MagnetometerData.h"

#include "TarvoFramework/values/LineMachine.h"

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace Brinewright {
namespace Magnetometer {

// The receiving half of the magnetometer's serial dialogue, without any I/O:
// bytes in, classified lines out. Lines end at CR, LF or both; an unterminated
// tail waits for the next bytes, so a record that arrives in two bursts is
// still one record. A line that holds a "*" is a data record (or part of one);
// any other line is an answer to a command. Noise that runs into a whole
// record is cut off at its "*". A data record comes out with its columns
// parsed, once, for every reader of it.
class MagnetometerLineClassifier {
public:
  struct Item {
    enum Kind {
      DataRecord, // "*" and exactly the record length
      AnswerLine, // everything the instrument says besides records
      Garbled,    // a line with NUL characters; text has them removed
      WrongLength // a record of another length, dropped
    };
    Kind kind;
    std::string text;
    // A DataRecord's columns (the default record for the other kinds, and for a record whose
    // columns do not parse).
    MagnetometerData record{};
    // What parsing a DataRecord's columns threw, when they do not parse.
    std::exception_ptr fault{};

    // The record; for a DataRecord whose columns do not parse, the parser's own exception.
    const MagnetometerData &Record() const;
    // The rest follows from the kind and the text.
    bool operator==(const Item &other) const { return kind == other.kind && text == other.text; }
  };

  explicit MagnetometerLineClassifier(std::size_t messageLength);
  MagnetometerLineClassifier(const MagnetometerLineClassifier &) = delete;
  MagnetometerLineClassifier &operator=(const MagnetometerLineClassifier &) = delete;

  // Appends an item to out for every line the bytes complete, in order.
  void Feed(const std::string &bytes, std::vector<Item> &out);
  // Forgets the unterminated tail and any held partial record.
  void Reset();
  // The line was cut: what is held is dropped, never joined to what comes next; with midRecord
  // the line up to the next line end is judged by its "*" as any other: a tail is no record.
  void Cut(bool midRecord);

private:
  void OnLine(const std::string &line, std::vector<Item> &out);
  void ClassifyMarked(const std::string &piece, std::vector<Item> &out);
  void FlushPartial(std::vector<Item> &out);
  void Emit(Item::Kind kind, const std::string &text, std::vector<Item> &out);

  const std::size_t messageLength;
  TarvoFramework::LineMachine lines;
  std::string partialRecord; // begins with "*" when not empty
};

} // namespace Magnetometer
} // namespace Brinewright
