/*
 * Writes the queued messages to a boost XML archive and reads them back, in either of two element
 * forms. The archive is not probed for its form: the caller must load with the form used for
 * saving. Failures in the archive calls pass through as exceptions, whereas a failed rename is
 * reported by an empty string.
 */
#include "HostlinkLib/shore/MessageQueueBackup.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <cstdio>

#include <boost/serialization/vector.hpp>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;

namespace {

const int ownerOnly = 0600;

typedef std::vector<std::vector<unsigned char>> ByteItems;

} // namespace

void SaveMessageQueueBackup(const std::string &path, const std::vector<ByteArray> &messages,
                            MessageBackupForm form) {
  if (form == MessageBackupForm::ByteArrayText) {
    TarvoFramework::SaveBoostXml(path, messages, ownerOnly);
    return;
  }
  // Copied into plain vectors of unsigned char so that boost's own vector serialization writes the
  // bytes, not ByteArray's.
  ByteItems items;
  for (const ByteArray &message : messages)
    items.emplace_back(message.begin(), message.end());
  TarvoFramework::SaveBoostXml(path, items, ownerOnly);
}

std::vector<ByteArray> LoadMessageQueueBackup(const std::string &path, MessageBackupForm form) {
  std::vector<ByteArray> messages;
  if (form == MessageBackupForm::ByteArrayText) {
    TarvoFramework::LoadBoostXml(path, messages, false);
    return messages;
  }
  ByteItems items;
  TarvoFramework::LoadBoostXml(path, items, false);
  for (const auto &item : items)
    messages.emplace_back(item.begin(), item.end());
  return messages;
}

std::string KeepUnreadableBackupAside(const std::string &path) {
  const std::string aside = TarvoFramework::UnusedFileName(path + ".unreadable");
  return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
}

} // namespace Brinewright::Hostlink
