/*
 * Judges log lines against token buckets that refill from the time the caller passes in. Admit
 * finds the line's source, asks its bucket and then a program bucket, and charges both only when
 * both have room. A refusal goes to LeaveOut, which opens or continues an episode on the limiter
 * that refused and lists it in `open`; TakeEnded closes the quiet ones and appends their counts.
 * Nothing here locks, so calls on one budget must not overlap.
 */
#include "TarvoFramework/logging/LogBudget.h"

#include "TarvoFramework/logging/Logger.h"

#include <algorithm>
#include <limits>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// In units of a billionth of a byte, bytes per second times elapsed nanoseconds is a whole number:
// 4096 bytes a second add 4096 units each nanosecond.
constexpr std::int64_t nano = 1000000000;
// The most characters of a text that name its source.
constexpr std::size_t beginningLength = 32;

bool InBeginning(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '(' || c == ')' ||
         c == '_' || c == '-';
}

// A number that Logger::ToString rejects still gets a name, such as "type 42", so that judging a
// line does not fail on it.
std::string TypeName(int type) {
  std::string name;
  try {
    Logger::ToString(static_cast<Logger::LogType>(type), name);
  } catch (const std::invalid_argument &) {
    name = "type " + std::to_string(type);
  }
  return name;
}

std::string Rated(const char *what, std::uint32_t value) {
  return std::to_string(value) + " " + what;
}

std::string Counted(std::uint64_t lines, std::uint64_t bytes) {
  return std::to_string(lines) + (lines == 1 ? " line (" : " lines (") + std::to_string(bytes) +
         " bytes)";
}

// FNV-1a over the type and the beginning.
std::uint64_t Key(int type, const char *beginning, std::size_t length) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 1099511628211ull;
  };
  mix(static_cast<unsigned char>(type));
  for (std::size_t i = 0; i < length; ++i)
    mix(static_cast<unsigned char>(beginning[i]));
  return hash;
}

// For "Converted sample 42" the scan stops at the 4 after 17 characters, and cutting the trailing
// blank leaves 16. The terminating null is not a beginning character, so the scan cannot run past
// the text.
std::size_t BeginningLength(const char *text) {
  std::size_t length = 0;
  while (length < beginningLength && InBeginning(text[length]))
    ++length;
  while (length > 0 && text[length - 1] == ' ')
    --length;
  return length;
}

} // namespace

// Before C++17 these members need a definition outside the class wherever they are bound to a
// reference, as sourceRate is when a Limiter is built.
constexpr LogBudget::Rate LogBudget::sourceRate;
constexpr LogBudget::Rate LogBudget::programRate;
constexpr LogBudget::Rate LogBudget::errorRate;
constexpr std::size_t LogBudget::maxSources;
constexpr LogBudget::Clock::duration LogBudget::quietToEnd;
constexpr LogBudget::Clock::duration LogBudget::retellAfter;

// A bucket starts full, so a new source can spend its whole burst at once.
LogBudget::Bucket::Bucket(const Rate &rate, Clock::time_point now)
    : rate(rate), nanobytes(rate.burstBytes * nano), refilled(now) {}

std::int64_t LogBudget::Bucket::Nanobytes(std::size_t bytes) {
  // Far above any line; keeps the product in range.
  constexpr std::size_t most = std::size_t(1) << 32;
  // At the cap the product is about 4.3 × 10^18, below the 9.2 × 10^18 that an int64 holds.
  return static_cast<std::int64_t>(std::min(bytes, most)) * nano;
}

void LogBudget::Bucket::Refill(Clock::time_point now) {
  if (now <= refilled)
    return;
  const std::int64_t elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - refilled).count();
  // Moved on even when the bucket is full, so that time spent full is not credited later.
  refilled = now;
  const std::int64_t full = rate.burstBytes * nano;
  const std::int64_t room = full - nanobytes;
  if (room <= 0)
    return;
  // Tested before multiplying, so that a long gap cannot overflow the product. An empty source
  // bucket of 16384 bytes at 4096 a second counts as full after 4 s.
  if (elapsed >= room / rate.bytesPerSecond + 1)
    nanobytes = full;
  else
    nanobytes = std::min(full, nanobytes + elapsed * rate.bytesPerSecond);
}

// The line's size is capped at the burst for the test, while Take charges all of it. A line of
// 20000 bytes passes a full source bucket of 16384 and leaves it 3616 in debt, which takes about
// 0.9 s to refill.
bool LogBudget::Bucket::Fits(std::size_t bytes, Clock::time_point now, std::size_t kept) {
  Refill(now);
  return nanobytes >= Nanobytes(std::min<std::size_t>(bytes, rate.burstBytes) + kept);
}

bool LogBudget::Bucket::IsFull(Clock::time_point now) {
  Refill(now);
  return nanobytes >= rate.burstBytes * nano;
}

// For 60 s: bursts of 65536 + 32768 plus 14336 bytes a second make 958464 bytes. A negative span
// counts as zero and leaves the bursts alone.
std::uint64_t LogBudget::MostBytes(Clock::duration span) {
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(span).count()));
  return std::uint64_t(programRate.burstBytes) + errorRate.burstBytes +
         (std::uint64_t(programRate.bytesPerSecond) + errorRate.bytesPerSecond) * ms / 1000;
}

std::string LogBudget::Beginning(const char *text) {
  return std::string(text, BeginningLength(text));
}

bool LogBudget::Admit(int type, const char *text, std::size_t bytes, Clock::time_point now,
                      std::vector<Notice> &notices) {
  // nextEndCheck spares most lines the walk over the open episodes.
  if (!open.empty() && now >= nextEndCheck)
    TakeEnded(now, false, notices);
  bool pastBound = false;
  Limiter &source = Source(type, text, now, pastBound);
  source.lastSeen = now;
  if (!source.bucket.Fits(bytes, now)) {
    source.busyUntil = now + quietToEnd;
    LeaveOut(source, type, bytes, now, notices);
    return false;
  }
  Limiter *pool = &Pool(type);
  if (!pool->bucket.Fits(bytes, now, Kept(*pool, source, pastBound, now))) {
    // Only errors have a second bucket to try. If the program's refuses too, `pool` still points
    // to the errors' bucket, and the line counts in its episode.
    if (pool != &errors ||
        !program.bucket.Fits(bytes, now, Kept(program, source, pastBound, now))) {
      // Busy from the second line the program leaves out within a while: one line that met a
      // spent reserve does not shut out a source that writes now and then.
      if (now < source.leftOutByProgram + quietToEnd)
        source.busyUntil = now + quietToEnd;
      // Set after the test above, which needs the time of the refusal before this one: refusals at
      // 0 s and 3 s make the source busy until 8 s, at 0 s and 6 s they do not.
      source.leftOutByProgram = now;
      LeaveOut(*pool, type, bytes, now, notices);
      return false;
    }
    pool = &program;
  }
  source.bucket.Take(bytes);
  pool->bucket.Take(bytes);
  return true;
}

// Only the episodes of the two program buckets make a flood; a source refused by its own bucket
// does not. With both open, `since` is the earlier beginning.
bool LogBudget::Flooding(Clock::time_point &since) const {
  bool flooding = false;
  since = Clock::time_point::max();
  for (const Limiter *pool : {&errors, &program}) {
    if (pool->episode.open) {
      flooding = true;
      since = std::min(since, pool->episode.began);
    }
  }
  return flooding;
}

// In the program bucket of 65536 bytes, a busy source must leave 16384, one new in the flood 8192,
// and a quiet known one nothing.
std::size_t LogBudget::Kept(const Limiter &pool, const Limiter &source, bool pastBound,
                            Clock::time_point now) const {
  if (now < source.busyUntil)
    return pool.bucket.Reserve();
  Clock::time_point since;
  // New during the flood: what the known sources keep stays theirs.
  if (Flooding(since) && (pastBound || source.born >= since))
    return pool.bucket.Reserve() / 2;
  return 0;
}

void LogBudget::Charge(int type, std::size_t bytes, Clock::time_point now) {
  Limiter &pool = Pool(type);
  // Without this, the time before the charge would be credited after it and could cancel it.
  pool.bucket.Fits(0, now); // brings it up to now
  pool.bucket.Take(bytes);
}

void LogBudget::EndAll(Clock::time_point now, std::vector<Notice> &notices) {
  TakeEnded(now, true, notices);
}

LogBudget::Limiter &LogBudget::Source(int type, const char *text, Clock::time_point now,
                                      bool &pastBound) {
  std::size_t length = BeginningLength(text);
  std::uint64_t key = Key(type, text, length);
  auto found = sources.find(key);
  if (found != sources.end())
    return found->second;
  if (sources.size() >= maxSources) {
    Sweep(now);
    if (sources.size() >= maxSources) {
      // The lines of new kinds share the source of those that begin with no letter.
      pastBound = true;
      length = 0;
      key = Key(type, text, 0);
      found = sources.find(key);
      if (found != sources.end())
        return found->second;
    }
  }
  const std::string what =
      length == 0 ? "other " + TypeName(type) + " lines"
                  : TypeName(type) + " lines that begin \"" + std::string(text, length) + "\"";
  // The shared sources are added even when the table is at its bound, so it can exceed maxSources
  // by one per type. References to elements of an unordered_map survive a rehash, so the result
  // stays valid as others are added.
  Limiter &source = sources.emplace(key, Limiter(sourceRate, what, now)).first->second;
  Clock::time_point since;
  source.bornInFlood = Flooding(since);
  return source;
}

void LogBudget::Sweep(Clock::time_point now) {
  if (now < noSweepBefore)
    return;
  const std::size_t before = sources.size();
  // A source that has had no line for a while, has none to tell of and is not busy can go;
  // while a flood lasts, only one first seen in a flood, so that a flood of new kinds cannot
  // make the budget forget the program's own sources (and let them back in as new ones).
  Clock::time_point since;
  const bool flooding = Flooding(since);
  for (auto entry = sources.begin(); entry != sources.end();) {
    Limiter &source = entry->second;
    // A source that comes back starts with a full bucket, so one is forgotten only when its bucket
    // is full; otherwise forgetting it would hand it a new burst. One with an open episode must
    // stay because `open` points to it.
    if ((source.bornInFlood || !flooding) && now - source.lastSeen >= quietToEnd &&
        !source.episode.open && now >= source.busyUntil && source.bucket.IsFull(now))
      entry = sources.erase(entry);
    else
      ++entry;
  }
  // Every source busy: the next sweep waits, so that a flood of new kinds costs no sweep
  // per line.
  if (sources.size() == before)
    noSweepBefore = now + std::chrono::seconds(1);
}

void LogBudget::LeaveOut(Limiter &limiter, int type, std::size_t bytes, Clock::time_point now,
                         std::vector<Notice> &notices) {
  Episode &episode = limiter.episode;
  if (!episode.open) {
    // Clears the counts of the episode before, which TakeEnded leaves in place when it closes one.
    episode = Episode();
    episode.open = true;
    episode.began = now;
    episode.worstType = type;
    episode.lastTold = now;
    open.push_back(&limiter);
    // Keeps the earliest possible end. The first open episode sets it outright, since the value
    // left from before means nothing when none was open.
    if (open.size() == 1 || now + quietToEnd < nextEndCheck)
      nextEndCheck = now + quietToEnd;
    notices.push_back({type, "Log budget: leaving out " + limiter.what + " (more than " +
                                 Rated("bytes a second", limiter.rate.bytesPerSecond) +
                                 " after a burst of " + Rated("bytes", limiter.rate.burstBytes) +
                                 ")"});
  } else if (type > 0 && type < episode.worstType) {
    episode.worstType = type; // lower numbers are the more severe
  }
  ++episode.lines;
  episode.bytes += bytes;
  episode.lastLeftOut = now;
  if (now - episode.lastTold >= retellAfter) {
    episode.lastTold = now;
    notices.push_back({episode.worstType, "Log budget: still leaving out " + limiter.what + ": " +
                                              Counted(episode.lines, episode.bytes) + " so far"});
  }
}

// With `all`, episodes end even if they left a line out just now.
void LogBudget::TakeEnded(Clock::time_point now, bool all, std::vector<Notice> &notices) {
  Clock::time_point next = Clock::time_point::max();
  for (auto entry = open.begin(); entry != open.end();) {
    Episode &episode = (*entry)->episode;
    if (all || now - episode.lastLeftOut >= quietToEnd) {
      notices.push_back({episode.worstType, "Log budget: left out " +
                                                Counted(episode.lines, episode.bytes) + " of " +
                                                (*entry)->what});
      // The flag and the list entry go together: Sweep relies on the flag to know that no pointer
      // to the source is left in `open`.
      episode.open = false;
      entry = open.erase(entry);
    } else {
      next = std::min(next, episode.lastLeftOut + quietToEnd);
      ++entry;
    }
  }
  // Later refusals only push an end back, so this can be too early but not too late; an early
  // check ends nothing and sets it anew.
  nextEndCheck = next;
}

} // namespace TarvoFramework
} // namespace Brinewright
