#pragma once

#include "TarvoFramework/values/PayloadDescription.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The registry's list and its rules, free of CORBA so that tests can drive it
// directly. The list is the truth: a change is made whole first, then each of
// its removals and its addition is announced through the announcer while the
// lock is held, so announcements leave in the order the list changes. An
// announcer that throws changes nothing: the change stands, the remaining
// announcements still go, and the first failure is raised to the caller.
class PayloadRegistry {
public:
  using Entry = std::shared_ptr<Brinewright::TarvoFramework::PayloadDescription>;
  enum class Change { Added, Removed };
  using Announcer =
      std::function<void(Change, const Brinewright::TarvoFramework::PayloadDescription &)>;

  // Raised when a registration collides and overwrite is off.
  struct AlreadyRegistered : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // Raised when Unregister finds no entry with the ior.
  struct NotRegistered : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  explicit PayloadRegistry(Announcer announcer);

  // Returns the number of entries replaced.
  std::size_t Register(const Brinewright::TarvoFramework::PayloadDescription &description,
                       bool overwrite);
  void Unregister(const std::string &ior);
  std::vector<Brinewright::TarvoFramework::PayloadDescription> Entries() const;
  std::string Dump() const;
  // Appends the dump to text.
  void AppendDump(std::string &text) const;
  // At least the length of the dump as it stands.
  std::size_t DumpSizeHint() const;

  // The text form of one entry, as used in DUMP.
  static std::string EntryText(const Brinewright::TarvoFramework::PayloadDescription &entry);
  // Whether a command text asks for DUMP (blanks around it and case ignored).
  static bool IsDumpCommand(const std::string &command);

private:
  using Announcement = std::pair<Change, Entry>;
  void Announce(const std::vector<Announcement> &announcements);

  Announcer announce;
  mutable std::recursive_mutex lock;
  std::list<Entry> entries;
};

} // namespace Tidings
} // namespace Brinewright
