#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Decides which lines a logger writes, so that no input at any rate grows a log past a
// bound in bytes. Every line is charged twice, in token buckets of bytes:
// - to its source: the lines of one type whose texts begin alike (the letters, blanks and
//   brackets before the first digit or other sign, as "Converted sample" or "TRX"), which is
//   what one call site writes, whatever it appends;
// - to the program: errors (LT_ERROR and more severe) to a share of their own, which a flood
//   of other lines cannot take, and to the rest when their own is spent; all other lines to
//   the rest.
// A line passes when both have room for it (a line longer than a burst needs a full bucket
// and leaves it in debt, so that it is written whole and the rate still holds). The last
// quarter of each of the program's buckets is kept for quiet sources: sources that flood (a
// line left out by their own bucket, or a second one within a while by the program's),
// errors among them, cannot take it, so the lines of the others still pass during a flood;
// one line that met a spent reserve does not make a source busy. Of that quarter, the last
// half is kept for the quiet sources known before the flood began (a program's bucket
// leaving lines out): a flood whose every line begins anew is a stream of new quiet sources,
// and these share only the first half, so they cannot use up what the program's other
// sources have. A line left out is counted in an episode of the bucket that refused it,
// which is told when it begins, again at least once a minute while lines are still left out,
// and at its end with the lines and bytes left out. The budget's own lines always pass and
// are charged to the program. No clock and no thread of its own: the caller passes the time,
// and the ends of episodes go out with the next line.
class LogBudget {
public:
  typedef std::chrono::steady_clock Clock;

  struct Rate {
    std::uint32_t bytesPerSecond;
    std::uint32_t burstBytes;
  };
  // Each source: above what one call site writes at work (Laserdiff logs each line of its
  // sample, 42 lines a second, about 3.1 KB; a program's start), far below a flood's rate (a
  // received line holds up to 1000 characters).
  static constexpr Rate sourceRate{4096, 16384};
  // The program's lines other than errors: about twice what the busiest program writes in
  // normal running at its default level (the GPS listener at 1 Hz, 13 sentences a burst:
  // 6.4 KB a second), and with the errors' share a log grows by at most 936 KiB in a minute
  // (its bound is 1 MB) and 376 KiB in 20 s, the budget's own lines aside.
  static constexpr Rate programRate{12288, 65536};
  // Errors and more severe, before they take from the rest.
  static constexpr Rate errorRate{2048, 32768};
  // How many sources are told apart; past it, the lines of new kinds share one source per
  // type, so that texts that outside input begins cannot fill memory. A source makes room
  // once it has had no line for `quietToEnd`; while a flood lasts, only the sources first seen
  // in a flood do: those known before it keep their place.
  static constexpr std::size_t maxSources = 256;
  // An episode ends once its bucket has left nothing out for this long.
  static constexpr Clock::duration quietToEnd = std::chrono::seconds(5);
  // While it lasts, an episode is told again after this long, at its next line left out: with
  // the quiet that ends it, at least once a minute.
  static constexpr Clock::duration retellAfter = std::chrono::seconds(50);

  // The most bytes a log grows by in `span`, the budget's own lines aside: both shares of the
  // program, their bursts and their rates.
  static std::uint64_t MostBytes(Clock::duration span);

  // A line of the budget's own, to be written before the line judged.
  struct Notice {
    int type;
    std::string text;
  };

  // Whether a line of the type, with the text, that costs `bytes` in the log, is written at
  // `now`. Appends the lines to write first: episodes that have ended, one that begins, one
  // that is told again.
  bool Admit(int type, const char *text, std::size_t bytes, Clock::time_point now,
             std::vector<Notice> &notices);
  // Charges a line that always passes (the budget's own) to the program.
  void Charge(int type, std::size_t bytes, Clock::time_point now);
  // Appends the end lines of the episodes still open, and ends them (a stop).
  void EndAll(Clock::time_point now, std::vector<Notice> &notices);

  // How many sources are told apart now.
  std::size_t Sources() const { return sources.size(); }
  // The beginning of a text that names its source.
  static std::string Beginning(const char *text);

private:
  class Bucket {
  public:
    Bucket(const Rate &rate, Clock::time_point now);
    // Whether a line of `bytes` fits at `now`, leaving `kept` bytes in the bucket.
    bool Fits(std::size_t bytes, Clock::time_point now, std::size_t kept = 0);
    // What the program's buckets keep for quiet sources.
    std::size_t Reserve() const { return rate.burstBytes / 4; }
    bool IsFull(Clock::time_point now);
    void Take(std::size_t bytes) { nanobytes -= Nanobytes(bytes); }

  private:
    static std::int64_t Nanobytes(std::size_t bytes);
    void Refill(Clock::time_point now);

    Rate rate;
    std::int64_t nanobytes; // bytes × 10^9, so that refills are exact
    Clock::time_point refilled;
  };

  struct Episode {
    bool open = false;
    Clock::time_point began;
    int worstType = 0;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    Clock::time_point lastLeftOut;
    Clock::time_point lastTold;
  };

  struct Limiter {
    Limiter(const Rate &rate, std::string what, Clock::time_point now)
        : bucket(rate, now), what(std::move(what)), rate(rate), born(now), lastSeen(now) {}
    Bucket bucket;
    std::string what; // as the budget's lines name it
    Rate rate;
    Episode episode;
    // A source is busy until then: it had a line left out by itself, or more than one by the
    // program.
    Clock::time_point busyUntil;
    Clock::time_point leftOutByProgram = Clock::time_point::min(); // the last time
    // When a source was first seen, and whether a flood was on then; when it last had a line.
    Clock::time_point born;
    bool bornInFlood = false;
    Clock::time_point lastSeen;
  };

  // pastBound: the text is of a new kind that the table has no room for, so that it shares
  // the source of the texts that begin with no letter.
  Limiter &Source(int type, const char *text, Clock::time_point now, bool &pastBound);
  // Whether a program's bucket is leaving lines out, and since when.
  bool Flooding(Clock::time_point &since) const;
  // What a line of the source leaves in a program's bucket when it takes from it.
  std::size_t Kept(const Limiter &pool, const Limiter &source, bool pastBound,
                   Clock::time_point now) const;
  void Sweep(Clock::time_point now);
  void LeaveOut(Limiter &limiter, int type, std::size_t bytes, Clock::time_point now,
                std::vector<Notice> &notices);
  void TakeEnded(Clock::time_point now, bool all, std::vector<Notice> &notices);
  Limiter &Pool(int type) { return IsError(type) ? errors : program; }
  static bool IsError(int type) { return type >= 1 && type <= 4; }

  Limiter program{programRate, "lines below LT_ERROR", Clock::time_point()};
  Limiter errors{errorRate, "LT_ERROR lines and more severe", Clock::time_point()};
  std::unordered_map<std::uint64_t, Limiter> sources; // by type and beginning
  Clock::time_point noSweepBefore;
  std::vector<Limiter *> open;    // the limiters with an open episode
  Clock::time_point nextEndCheck; // no open episode can end before it
};

} // namespace TarvoFramework
} // namespace Brinewright
