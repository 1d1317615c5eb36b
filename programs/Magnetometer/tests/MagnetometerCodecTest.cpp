/*
 * Feeds byte streams to MagnetometerLineClassifier and compares the items it returns, in kind,
 * text and order, with what the stream should give. A classifier carries unfinished input from one
 * Feed call to the next and appends items to the caller's vector, so a stream must go through one
 * instance, in order, and unrelated streams through separate ones. The tests vary where the reads
 * cut the stream, put noise between messages and break records off, then look at the parsed
 * columns and at Reset.
 */
#include "MagnetometerCodec.h"

#include "MagnetometerTesting.h"

#include "TarvoTesting/FramerFeeds.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <algorithm>

using namespace Brinewright::Magnetometer;
using Brinewright::Magnetometer::Testing::MakeRecord;
using Brinewright::Testing::FramerFeed;
using Brinewright::Testing::FramerFeeds;
using Item = MagnetometerLineClassifier::Item;
using namespace std::string_literals;

namespace {

// The two records differ only in one digit of the time, so a swapped, repeated or wrongly joined
// record shows up in the text comparison.
const std::string recordA = MakeRecord("14.123", "01:02:03.4");
const std::string recordB = MakeRecord("14.123", "01:02:04.4");

// Uses one classifier for the whole stream, so a line split between pieces is put together again.
// The piece size must not be zero, or the loop would never advance.
std::vector<Item> FeedInPieces(const std::string &stream, std::size_t pieceSize) {
  MagnetometerLineClassifier classifier(69);
  std::vector<Item> items;
  // substr shortens the last piece: 71 bytes in pieces of 7 give ten full pieces and one of a
  // single byte.
  for (std::size_t at = 0; at < stream.size(); at += pieceSize)
    classifier.Feed(stream.substr(at, pieceSize), items);
  return items;
}

// Items are expected in the order in which they are decided, which need not be the order of the
// bytes: a line that starts as a record but has the wrong length is held, and lines after it can
// come out first.
TEST(MagnetometerLineClassifierTest, SortsLinesWhateverTheBursts) {
  struct Case {
    const char *name;
    std::string stream;
    std::vector<Item> expected;
  };
  // A record has 69 characters. In the stray terminator case the first 40 are held and the other
  // 29, having no "*", come out as an answer line; the held part gives no item because no new
  // record follows. In the next case 40 and 29 would also add up to 69, but the second piece
  // starts with "*", so the first is given up as WrongLength and the second is held in its place.
  // The NUL case needs the s suffix, since a plain literal would end at the NUL; the expected text
  // is the line without it.
  const Case cases[] = {
      {"two records in one burst",
       recordA + "\r\n" + recordB + "\r\n",
       {{Item::DataRecord, recordA}, {Item::DataRecord, recordB}}},
      {"answers and records, any terminator",
       "Cycle at 1Hz\r" + recordA + "\n\n" + "Cycling off\r\n",
       {{Item::AnswerLine, "Cycle at 1Hz"},
        {Item::DataRecord, recordA},
        {Item::AnswerLine, "Cycling off"}}},
      {"a NUL garbles its line only",
       "Time: 14.123/01:0\0002:03.4\r\n"s + recordA + "\r\n",
       {{Item::Garbled, "Time: 14.123/01:02:03.4"}, {Item::DataRecord, recordA}}},
      {"70 characters are dropped when the next record comes",
       recordA + "x\r\nCycling off\r\n" + recordB + "\r\n",
       {{Item::AnswerLine, "Cycling off"},
        {Item::WrongLength, recordA + "x"},
        {Item::DataRecord, recordB}}},
      {"a stray terminator inside a record",
       recordA.substr(0, 40) + "\r" + recordA.substr(40) + "\r\n",
       {{Item::AnswerLine, recordA.substr(40)}}},
      {"a held part goes when the next record starts",
       recordA.substr(0, 40) + "\r\n" + "*" + recordA.substr(41) + "\r\n",
       {{Item::WrongLength, recordA.substr(0, 40)}}},
      {"two records run together",
       recordA + recordB + "\r\n",
       {{Item::DataRecord, recordA}, {Item::DataRecord, recordB}}},
      {"a stray character before a record",
       "~" + recordA + "\r\n" + "Cycle at 1Hz\r\n" + "\x7f#" + recordB + "\r\n",
       {{Item::AnswerLine, "~"},
        {Item::DataRecord, recordA},
        {Item::AnswerLine, "Cycle at 1Hz"},
        {Item::AnswerLine, "\x7f#"},
        {Item::DataRecord, recordB}}},
      {"noise before a short record is not cut",
       "~" + recordA.substr(0, 40) + "\r\n",
       {{Item::AnswerLine, "~" + recordA.substr(0, 40)}}},
      {"noise before a record drops a held part",
       recordA.substr(0, 40) + "\r\n~" + recordB + "\r\n",
       {{Item::WrongLength, recordA.substr(0, 40)},
        {Item::AnswerLine, "~"},
        {Item::DataRecord, recordB}}},
      {"noise before two records",
       "xx" + recordA + recordB + "\r\n",
       {{Item::AnswerLine, "xx"}, {Item::DataRecord, recordA}, {Item::DataRecord, recordB}}},
  };
  for (const Case &c : cases) {
    // The whole stream at once, single bytes, which part every "\r" from its "\n", and sevens,
    // which cut at shifting places in the lines.
    for (const std::size_t piece : {c.stream.size(), std::size_t(1), std::size_t(7)}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const std::vector<Item> items = FeedInPieces(c.stream, piece);
      // Must stop the test on a mismatch, as the loop below indexes both vectors by the same
      // count.
      ASSERT_EQ(items.size(), c.expected.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].kind, c.expected[i].kind) << i;
        EXPECT_EQ(items[i].text, c.expected[i].text) << i;
        if (items[i].kind == Item::DataRecord) {
          EXPECT_EQ(items[i].Record().getRawMessage(), items[i].text) << i;
        }
      }
    }
  }
}

// Here the caller chooses the read boundaries. Called with a single message it gives that
// message's items from a fresh classifier, which the tests below use as their reference.
std::vector<Item> FeedReads(const std::vector<std::string> &reads) {
  MagnetometerLineClassifier classifier(69);
  std::vector<Item> items;
  for (const std::string &read : reads)
    classifier.Feed(read, items);
  return items;
}

// However the reads cut the stream, the items are those of the messages fed one by one; line
// noise between them comes out as answer lines of its own, never inside a record, whether the
// noise ends its own line or runs into the record's "*".
TEST(MagnetometerLineClassifierTest, FourFeedsGiveTheItemsOfTheMessages) {
  struct Case {
    const char *name;
    std::vector<std::string> messages;
    std::string garbage;
    std::string noise; // the answer line each garbage gives
  };
  const Case cases[] = {
      {"noise on its own line",
       {recordA + "\r\n", "Cycle at 1Hz\r", recordB + "\n", "Time: 14.123/01:02:05.4\r\n",
        recordA + "\r\n"},
       "\x7f~ noise\r\n",
       "\x7f~ noise"},
      {"one stray character before each record",
       {recordA + "\r\n", recordB + "\n", recordA + "\r\n"},
       "~",
       "~"},
      {"noise without a line end before each record",
       {recordA + "\r\n", recordB + "\r\n", recordB + "\r"},
       "\x7f~ no\x11ise",
       "\x7f~ no\x11ise"},
  };
  for (const Case &c : cases) {
    std::vector<Item> expected;
    for (const std::string &message : c.messages)
      for (const Item &item : FeedReads({message}))
        expected.push_back(item);
    // One item for each message: a message that gave nothing would otherwise weaken the comparison
    // unnoticed.
    ASSERT_EQ(expected.size(), c.messages.size()) << c.name;
    std::vector<FramerFeed> feeds = FramerFeeds(c.messages, c.garbage);
    feeds.push_back(Brinewright::Testing::RecordPerTransferFeed(c.messages, "\n"));
    feeds.push_back(Brinewright::Testing::AdapterTransferFeed(c.messages));
    for (const FramerFeed &feed : feeds) {
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      std::vector<Item> items = FeedReads(feed.reads);
      // This feed's noise items are counted and then taken out, so that what remains can be
      // compared with the same expected list as for the other feeds.
      if (feed.name == "GarbageBetween") {
        const Item noise{Item::AnswerLine, c.noise};
        // The garbage after the last message waits for its line end unless it brings one.
        const bool endsItsLine = c.garbage.back() == '\n';
        // With five messages and garbage that ends its own line, six noise items are due; with
        // three messages and garbage without a line end, three, as each is closed only by the "*"
        // of the record after it.
        EXPECT_EQ(std::count(items.begin(), items.end(), noise),
                  std::ptrdiff_t(c.messages.size() + (endsItsLine ? 1 : 0)));
        items.erase(std::remove(items.begin(), items.end(), noise), items.end());
      }
      EXPECT_EQ(items, expected);
    }
  }
}

// A record the line cuts short (gone and back, opened inside it, or cut by the next record's
// "*") gives no record, and every other record is whole, however the reads fall.
TEST(MagnetometerLineClassifierTest, ACutRecordIsDroppedNeverJoined) {
  // The middle record, index 1, is the one cut; it differs from its neighbours, so losing the
  // wrong one would be noticed.
  const std::vector<std::string> messages = {recordA + "\r\n", recordB + "\r\n", recordA + "\r\n"};
  std::vector<Item> expected;
  for (const std::string &message : messages)
    for (const Item &item : FeedReads({message}))
      expected.push_back(item);
  ASSERT_EQ(expected.size(), 3u);
  // Just behind the "*", well inside the record, and at 68, one character short of a whole record.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(20), recordB.size() - 1}) {
    for (const FramerFeed &feed :
         Brinewright::Testing::CutRecordFeedsInPieces(messages, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      MagnetometerLineClassifier classifier(69);
      std::vector<Item> items;
      // Reads and cuts go to the same classifier in the feed's order, so Cut acts on whatever part
      // the reads before it left pending.
      Brinewright::Testing::PlayFeed(
          feed, [&](const std::string &read) { classifier.Feed(read, items); },
          [&](bool midRecord) { classifier.Cut(midRecord); });
      // What the cut record left, if anything, is an answer line, never a record.
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [](const Item &item) { return item.kind != Item::DataRecord; }),
                  items.end());
      EXPECT_EQ(items, Brinewright::Testing::AllBut(expected, 1));
    }
  }
}

TEST(MagnetometerLineClassifierTest, HeldRecordPartsJoinOnlyWithAMarkedPiece) {
  MagnetometerLineClassifier classifier(69);
  std::vector<Item> items;
  // The second part holds a marker of its own inside: it completes the record.
  const std::string part1 = recordA.substr(0, 30);
  std::string part2 = recordA.substr(30);
  // Index 5 here is index 35 of the joined record. The piece does not start with "*", so it does
  // not begin a new record, and 30 + 39 characters make the full 69.
  part2[5] = '*';
  classifier.Feed(part1 + "\r\n" + part2 + "\r\n", items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, Item::DataRecord);
  EXPECT_EQ(items[0].text, part1 + part2);
}

// A record's columns are parsed where it is classified, once; columns that do not parse keep
// the parser's exception for the reader, and lines that are no record have no columns.
TEST(MagnetometerLineClassifierTest, DataRecordsComeWithTheirColumnsParsed) {
  // Ten blanks take the place of a field ten characters wide, so the length stays right and the
  // line still counts as a record, though its number cannot be parsed.
  const std::string blankField = MakeRecord("14.123", "01:02:05.4", "          ");
  MagnetometerLineClassifier classifier(69);
  std::vector<Item> items;
  classifier.Feed(recordA + "\r\n" + blankField + "\r\nCycling off\r\n", items);
  ASSERT_EQ(items.size(), 3u);

  ASSERT_EQ(items[0].kind, Item::DataRecord);
  const MagnetometerData &record = items[0].Record();
  EXPECT_TRUE(record.isInitialized());
  EXPECT_EQ(record.getRawMessage(), recordA);
  EXPECT_DOUBLE_EQ(record.getMagField(), 52123.4567);
  EXPECT_TRUE(record.hasValidTime());
  EXPECT_EQ(record.getTime(), MagnetometerData::getTime("14.123", "01:02:03.4"));
  // The ".4" of the time column, in microseconds.
  EXPECT_EQ(record.getMicroseconds(), 400000);

  ASSERT_EQ(items[1].kind, Item::DataRecord);
  EXPECT_EQ(items[1].text, blankField);
  // The exception comes out here and not from Feed, which went on to classify the line after this
  // record.
  EXPECT_THROW(items[1].Record(), boost::bad_lexical_cast);

  ASSERT_EQ(items[2].kind, Item::AnswerLine);
  // Asking a line that is no record for its columns does not throw; it gives an uninitialized
  // MagnetometerData.
  EXPECT_FALSE(items[2].Record().isInitialized());
}

// Even 69 complete characters give no item until a line end or the next record's "*" shows that
// the record stops there.
TEST(MagnetometerLineClassifierTest, UnterminatedTailWaitsAndResetForgetsIt) {
  MagnetometerLineClassifier classifier(69);
  std::vector<Item> items;
  classifier.Feed(recordA, items);
  EXPECT_TRUE(items.empty());
  classifier.Reset();
  // The leading "\r\n" is the real check: without the Reset it would end the pending recordA and
  // give two items. After it, it ends an empty line, which gives none.
  classifier.Feed("\r\n" + recordB + "\r\n", items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, recordB);
}

} // namespace
