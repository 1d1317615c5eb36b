#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Testing {

// The line was cut before reads[before]: it hung up and came back (midRecord false), or it was
// opened while talking, so that what follows begins inside a record (midRecord true). A framer
// learns of it from its listener's cut signal.
struct LineCut {
  std::size_t before;
  bool midRecord;
};

// One way a byte stream may arrive: the bytes of each read in turn, and where the line was cut.
struct FramerFeed {
  std::string name;
  std::vector<std::string> reads;
  std::vector<LineCut> cuts = {};
};

// Plays the feed: cut(midRecord) where the line is cut, read(bytes) for each read.
template <class Read, class Cut> void PlayFeed(const FramerFeed &feed, Read read, Cut cut) {
  for (std::size_t at = 0; at < feed.reads.size(); ++at) {
    for (const LineCut &c : feed.cuts)
      if (c.before == at)
        cut(c.midRecord);
    read(feed.reads[at]);
  }
}

// The messages back to back with no quiet at all, in reads of readSize bytes that end anywhere:
// a sender whose messages run longer than the time between them, read as the bytes come.
inline FramerFeed BackToBackFeed(const std::vector<std::string> &messages, std::size_t readSize) {
  std::string whole;
  for (const std::string &message : messages)
    whole += message;
  FramerFeed stream{"BackToBackNoQuiet", {}};
  for (std::size_t at = 0; at < whole.size(); at += readSize)
    stream.reads.push_back(whole.substr(at, readSize));
  return stream;
}

// The four ways a listener's framer must not tell apart, from whole messages as they travel:
// one byte per read; all messages in one read; a stream with no pause, cut into reads of
// streamRead bytes that ignore message bounds; and the garbage (line noise, a stray start of
// a message) before each message and after the last, each message in its own read.
inline std::vector<FramerFeed> FramerFeeds(const std::vector<std::string> &messages,
                                           const std::string &garbage, std::size_t streamRead = 7) {
  std::string whole;
  for (const std::string &message : messages)
    whole += message;
  FramerFeed bytes{"OneBytePerRead", {}};
  for (char c : whole)
    bytes.reads.push_back(std::string(1, c));
  FramerFeed stream = BackToBackFeed(messages, streamRead);
  stream.name = "StreamWithoutPause";
  FramerFeed noisy{"GarbageBetween", {}};
  for (const std::string &message : messages)
    noisy.reads.push_back(garbage + message);
  noisy.reads.push_back(garbage);
  return {bytes, {"ManyMessagesPerRead", {whole}}, stream, noisy};
}

// The messages with the line going quiet inside each: an empty read (the listener's empty
// block) after every pauseEvery bytes and after each message's end. Quiet inside a record does
// not end it; a framer that ends replies at quiet still ends them after the last piece.
inline FramerFeed PauseInsideFeed(const std::vector<std::string> &messages,
                                  std::size_t pauseEvery = 3) {
  FramerFeed paused{"PauseInside", {}};
  for (const std::string &message : messages) {
    for (std::size_t at = 0; at < message.size(); at += pauseEvery) {
      paused.reads.push_back(message.substr(at, pauseEvery));
      paused.reads.push_back(std::string());
    }
  }
  return paused;
}

// Each message cut after every end mark, each piece in its own read and no quiet between them:
// a sender that writes a message part by part (a GPS receiver that writes its burst sentence by
// sentence, a USB serial link that hands over a line per transfer).
inline FramerFeed PartPerReadFeed(const std::string &name, const std::vector<std::string> &messages,
                                  const std::string &end) {
  FramerFeed parts{name, {}};
  for (const std::string &message : messages) {
    for (std::size_t start = 0; start < message.size();) {
      const std::size_t found = message.find(end, start);
      const std::size_t stop = found == std::string::npos ? message.size() : found + end.size();
      parts.reads.push_back(message.substr(start, stop - start));
      start = stop;
    }
  }
  return parts;
}

// Each record in its own read with the line quiet after it (an empty read, the listener's empty
// block): a sender that hands over one record per transfer at its line time (a GPS receiver behind
// a USB adapter, a sentence every 70 ms at 9600 baud), or an instrument that pauses after each
// line of an answer. Records are cut after every end mark; the quiet ends no record.
inline FramerFeed RecordPerTransferFeed(const std::vector<std::string> &messages,
                                        const std::string &end) {
  FramerFeed parts = PartPerReadFeed("RecordPerTransferWithQuiet", messages, end);
  FramerFeed quiet{parts.name, {}};
  for (const std::string &read : parts.reads) {
    quiet.reads.push_back(read);
    quiet.reads.push_back(std::string());
  }
  return quiet;
}

// The stream in transfers of a few bytes with the line quiet after each: a USB serial adapter
// that hands over what its latency timer gathered (15 bytes every 16 ms at 9600 baud).
inline FramerFeed AdapterTransferFeed(const std::vector<std::string> &messages,
                                      std::size_t transfer = 15) {
  FramerFeed stream = BackToBackFeed(messages, transfer);
  FramerFeed adapter{"AdapterTransfersWithQuiet", {}};
  for (const std::string &read : stream.reads) {
    adapter.reads.push_back(read);
    adapter.reads.push_back(std::string());
  }
  return adapter;
}

// The four feeds and the paused one.
inline std::vector<FramerFeed> FramerFeedsWithPauses(const std::vector<std::string> &messages,
                                                     const std::string &garbage,
                                                     std::size_t streamRead = 7,
                                                     std::size_t pauseEvery = 3) {
  std::vector<FramerFeed> feeds = FramerFeeds(messages, garbage, streamRead);
  feeds.push_back(PauseInsideFeed(messages, pauseEvery));
  return feeds;
}

// The ways a record is cut short, each with messages[cut] cut after cutAt bytes (0 < cutAt <
// its size) and every other message whole; a framer gives every message but the cut one, and
// nothing made of the cut one's bytes:
// - "CutLineGoneAndBack": the record cut, the line gone and back, then the next record;
// - "CutNextRecordBegins": the record cut, then the next record begins (an instrument that
//   reset in the middle, a start mark before the last record ended), no cut of the line;
// - "OpenedInsideRecord": the line opened while the cut record's tail still comes.
inline FramerFeed CutLineGoneAndBackFeed(const std::vector<std::string> &messages, std::size_t cut,
                                         std::size_t cutAt) {
  FramerFeed feed{"CutLineGoneAndBack", {}};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i != cut) {
      feed.reads.push_back(messages[i]);
      continue;
    }
    feed.reads.push_back(messages[i].substr(0, cutAt));
    feed.cuts.push_back({feed.reads.size(), false});
  }
  return feed;
}

inline FramerFeed CutNextRecordBeginsFeed(const std::vector<std::string> &messages, std::size_t cut,
                                          std::size_t cutAt) {
  FramerFeed feed{"CutNextRecordBegins", {}};
  for (std::size_t i = 0; i < messages.size(); ++i)
    feed.reads.push_back(i == cut ? messages[i].substr(0, cutAt) : messages[i]);
  return feed;
}

inline FramerFeed OpenedInsideRecordFeed(const std::vector<std::string> &messages, std::size_t cut,
                                         std::size_t cutAt) {
  FramerFeed feed{"OpenedInsideRecord", {}};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i != cut) {
      feed.reads.push_back(messages[i]);
      continue;
    }
    feed.cuts.push_back({feed.reads.size(), true});
    feed.reads.push_back(messages[i].substr(cutAt));
  }
  return feed;
}

// The three, for a framer that can tell where a record starts (a start mark, a header).
inline std::vector<FramerFeed> CutRecordFeeds(const std::vector<std::string> &messages,
                                              std::size_t cut, std::size_t cutAt) {
  return {CutLineGoneAndBackFeed(messages, cut, cutAt),
          CutNextRecordBeginsFeed(messages, cut, cutAt),
          OpenedInsideRecordFeed(messages, cut, cutAt)};
}

// The feed with each read handed over in pieces of at most size bytes (an empty read stays one),
// each cut still before the same bytes: the same stream as other reads would bring it.
inline FramerFeed InPieces(const FramerFeed &feed, std::size_t size) {
  FramerFeed pieces{feed.name + " in pieces of " + std::to_string(size), {}};
  for (std::size_t at = 0; at < feed.reads.size(); ++at) {
    for (const LineCut &c : feed.cuts)
      if (c.before == at)
        pieces.cuts.push_back({pieces.reads.size(), c.midRecord});
    const std::string &read = feed.reads[at];
    if (read.empty())
      pieces.reads.push_back(read);
    for (std::size_t start = 0; start < read.size(); start += size)
      pieces.reads.push_back(read.substr(start, size));
  }
  return pieces;
}

// The three cut feeds whole, a byte per read and in reads of 7 bytes.
inline std::vector<FramerFeed> CutRecordFeedsInPieces(const std::vector<std::string> &messages,
                                                      std::size_t cut, std::size_t cutAt) {
  std::vector<FramerFeed> feeds;
  for (const FramerFeed &feed : CutRecordFeeds(messages, cut, cutAt))
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(7)})
      feeds.push_back(size == 0 ? feed : InPieces(feed, size));
  return feeds;
}

// The messages but the cut one: what a framer gives from a cut feed.
template <class Message>
std::vector<Message> AllBut(std::vector<Message> messages, std::size_t cut) {
  messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(cut));
  return messages;
}

} // namespace Testing
} // namespace Brinewright
