#include "MagnetometerCodec.h"

#include <algorithm>
#include <utility>

namespace Brinewright {
namespace Magnetometer {

namespace {
const char recordMarker = '*';
} // namespace

MagnetometerLineClassifier::MagnetometerLineClassifier(std::size_t messageLength)
    : messageLength(messageLength) {}

void MagnetometerLineClassifier::Feed(const std::string &bytes, std::vector<Item> &out) {
  std::vector<std::string> finished;
  std::string opening;
  // A record begins at its "*" and has its length: the opening's line, which may be a tail, is
  // judged as any other, and a tail (no "*" before it) is an answer line at most.
  if (lines.Feed(TarvoFramework::ByteArray(bytes.begin(), bytes.end()), finished, &opening))
    OnLine(opening, out);
  for (const std::string &line : finished)
    OnLine(line, out);
}

void MagnetometerLineClassifier::Reset() {
  lines.Reset();
  partialRecord.clear();
}

void MagnetometerLineClassifier::Cut(bool midRecord) {
  lines.Cut(midRecord);
  partialRecord.clear();
}

const MagnetometerData &MagnetometerLineClassifier::Item::Record() const {
  if (fault)
    std::rethrow_exception(fault);
  return record;
}

void MagnetometerLineClassifier::Emit(Item::Kind kind, const std::string &text,
                                      std::vector<Item> &out) {
  Item item{kind, text};
  if (kind == Item::DataRecord) {
    try {
      item.record = MagnetometerData(text);
    } catch (...) {
      // Kept for the reader, which fails on the record as it would on its own parse.
      item.fault = std::current_exception();
    }
  }
  out.push_back(std::move(item));
}

void MagnetometerLineClassifier::OnLine(const std::string &line, std::vector<Item> &out) {
  if (line.empty())
    return;
  if (line.find('\0') != std::string::npos) {
    std::string shown(line);
    shown.erase(std::remove(shown.begin(), shown.end(), '\0'), shown.end());
    Emit(Item::Garbled, shown, out);
    return;
  }

  const auto markers = std::count(line.begin(), line.end(), recordMarker);
  if (markers == 0) {
    // An answer goes out at once, even while a partial record is held.
    Emit(Item::AnswerLine, line, out);
    return;
  }
  if (markers == 1) {
    ClassifyMarked(line, out);
    return;
  }
  // Records run together where a terminator was lost: cut before every
  // marker, so that each record keeps its "*" and is taken on its own.
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t next = line.find(recordMarker, start + 1);
    const std::string piece = line.substr(start, next == std::string::npos ? next : next - start);
    if (piece.front() == recordMarker)
      ClassifyMarked(piece, out);
    else
      Emit(Item::AnswerLine, piece, out);
    start = next;
  }
}

void MagnetometerLineClassifier::ClassifyMarked(const std::string &piece, std::vector<Item> &out) {
  if (piece.front() == recordMarker) {
    FlushPartial(out);
    if (piece.size() == messageLength)
      Emit(Item::DataRecord, piece, out);
    else
      partialRecord = piece;
    return;
  }
  // Line noise without a line end runs into the record that follows it: a whole record after
  // the "*" is taken as one, the noise before it as an answer line of its own.
  const std::size_t marker = piece.find(recordMarker);
  if (piece.size() - marker == messageLength) {
    FlushPartial(out);
    Emit(Item::AnswerLine, piece.substr(0, marker), out);
    Emit(Item::DataRecord, piece.substr(marker), out);
    return;
  }
  if (partialRecord.empty()) {
    Emit(Item::AnswerLine, piece, out);
    return;
  }
  // The rest of a record that a stray terminator cut in two.
  partialRecord += piece;
  if (partialRecord.size() == messageLength) {
    Emit(Item::DataRecord, partialRecord, out);
    partialRecord.clear();
  } else if (partialRecord.size() > messageLength) {
    Emit(Item::WrongLength, partialRecord, out);
    partialRecord.clear();
  }
}

void MagnetometerLineClassifier::FlushPartial(std::vector<Item> &out) {
  if (partialRecord.empty())
    return;
  Emit(Item::WrongLength, partialRecord, out);
  partialRecord.clear();
}

} // namespace Magnetometer
} // namespace Brinewright
