#include "Tidings/registry/PayloadRegistry.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::PayloadDescription;

namespace {

void AppendEntryText(std::string &text, const PayloadDescription &entry) {
  text += "BoardID=0x";
  text += Brinewright::TarvoFramework::HexText(entry.GetBoardID(), 2);
  text += " TaskID=0x";
  text += Brinewright::TarvoFramework::HexText(entry.GetTaskID(), 2);
  text += " Description='";
  text += entry.GetDescription();
  text += "' IOR='";
  text += entry.GetIOR();
  text += "' ReadableName='";
  text += entry.GetReadableName();
  text += "' DescriptiveJSON='";
  text += entry.GetDescriptiveJSON();
  text += '\'';
}

// Four digits: ior, readable name, board and task equal. A 255 in the new
// entry switches its ID digit off.
std::string CollisionDigits(const PayloadDescription &existing, const PayloadDescription &added) {
  std::string digits;
  digits += existing.GetIOR() == added.GetIOR() ? '1' : '0';
  digits += existing.GetReadableName() == added.GetReadableName() ? '1' : '0';
  digits += added.GetBoardID() != PayloadDescription::UnsetID &&
                    existing.GetBoardID() == added.GetBoardID()
                ? '1'
                : '0';
  digits +=
      added.GetTaskID() != PayloadDescription::UnsetID && existing.GetTaskID() == added.GetTaskID()
          ? '1'
          : '0';
  return digits;
}

bool Collides(const PayloadDescription &existing, const PayloadDescription &added) {
  if (existing.GetIOR() == added.GetIOR() || existing.GetReadableName() == added.GetReadableName())
    return true;
  return added.GetBoardID() != PayloadDescription::UnsetID &&
         added.GetTaskID() != PayloadDescription::UnsetID &&
         existing.GetBoardID() == added.GetBoardID() && existing.GetTaskID() == added.GetTaskID();
}

} // namespace

PayloadRegistry::PayloadRegistry(Announcer announcer) : announce(std::move(announcer)) {}

std::size_t PayloadRegistry::Register(const PayloadDescription &description, bool overwrite) {
  const Entry added = std::make_shared<PayloadDescription>(description);
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!overwrite) {
    for (const Entry &existing : entries)
      if (Collides(*existing, *added))
        throw AlreadyRegistered("Duplicates entry { " + EntryText(*existing) + " } " +
                                CollisionDigits(*existing, *added) + " !");
  }
  std::vector<Announcement> announcements;
  for (auto it = entries.begin(); it != entries.end();) {
    if (!Collides(**it, *added)) {
      ++it;
      continue;
    }
    announcements.emplace_back(Change::Removed, *it);
    it = entries.erase(it);
  }
  entries.push_back(added);
  announcements.emplace_back(Change::Added, added);
  Announce(announcements);
  return announcements.size() - 1;
}

void PayloadRegistry::Unregister(const std::string &ior) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry &entry) { return entry->GetIOR() == ior; });
  if (it == entries.end())
    throw NotRegistered("Unregister ior=" + ior + " -- not found!");
  const std::vector<Announcement> announcements{{Change::Removed, *it}};
  entries.erase(it);
  Announce(announcements);
}

void PayloadRegistry::Announce(const std::vector<Announcement> &announcements) {
  // The list has changed already: one announcement that fails neither undoes the change nor
  // keeps the others back.
  std::exception_ptr failure;
  for (const Announcement &announcement : announcements) {
    try {
      announce(announcement.first, *announcement.second);
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  }
  if (failure)
    std::rethrow_exception(failure);
}

std::vector<PayloadDescription> PayloadRegistry::Entries() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::vector<PayloadDescription> copy;
  for (const Entry &entry : entries)
    copy.push_back(*entry);
  return copy;
}

std::string PayloadRegistry::EntryText(const PayloadDescription &entry) {
  std::string text;
  AppendEntryText(text, entry);
  return text;
}

std::string PayloadRegistry::Dump() const {
  std::string text;
  text.reserve(DumpSizeHint());
  AppendDump(text);
  return text;
}

void PayloadRegistry::AppendDump(std::string &text) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  text += std::to_string(entries.size());
  text += " items {";
  for (const Entry &entry : entries) {
    text += " { ";
    AppendEntryText(text, *entry);
    text += '}';
  }
  text += " }";
}

std::size_t PayloadRegistry::DumpSizeHint() const {
  // The fixed text of an entry with its hexadecimal IDs is under 100 characters.
  std::lock_guard<std::recursive_mutex> guard(lock);
  std::size_t size = 32;
  for (const Entry &entry : entries)
    size += 100 + entry->GetDescription().size() + entry->GetIOR().size() +
            entry->GetReadableName().size() + entry->GetDescriptiveJSON().size();
  return size;
}

bool PayloadRegistry::IsDumpCommand(const std::string &command) {
  const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(command.begin(), command.end(), isBlank);
  auto last = std::find_if_not(command.rbegin(), command.rend(), isBlank).base();
  if (first >= last)
    return false;
  std::string word(first, last);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return word == "DUMP";
}

} // namespace Tidings
} // namespace Brinewright
