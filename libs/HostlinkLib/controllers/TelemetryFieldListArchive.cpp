// The boost archive forms of the field library and the field lists.
#include "HostlinkLib/controllers/TelemetryFieldList.h"

#include "TarvoFramework/settings/SettingsXmlArchive.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include <cstddef>

namespace Brinewright::Hostlink {
namespace ArchiveForm {

// One library entry as the archive holds it: "first" the name, "second" the format.
struct LibraryItem {
  std::string &first;
  Tidings::EPVFormatConfig &second;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    archive &boost::serialization::make_nvp("first", first);
    archive &boost::serialization::make_nvp("second", second);
  }
};

} // namespace ArchiveForm
} // namespace Brinewright::Hostlink

// Items are saved by value from the stack: never tracked.
BOOST_CLASS_TRACKING(Brinewright::Hostlink::ArchiveForm::LibraryItem,
                     boost::serialization::track_never)

namespace Brinewright::Hostlink {

using boost::serialization::make_nvp;

template <class Archive>
void TelemetryFieldLibrary::serialize(Archive &archive, const unsigned int) {
  if constexpr (Archive::is_loading::value) {
    Entries loaded;
    std::size_t count = 0;
    archive >> make_nvp("count", count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name;
      auto format =
          boost::make_shared<Tidings::EPVFormatConfig>(*broker, Tidings::EPVFormatConfig::CA_RAW);
      ArchiveForm::LibraryItem item{name, *format};
      archive >> make_nvp("item", item);
      loaded[name] = format;
    }
    entries.swap(loaded);
  } else {
    std::size_t count = 0;
    for (const auto &entry : entries)
      count += entry.second ? 1 : 0;
    archive << make_nvp("count", count);
    for (const auto &entry : entries) {
      if (!entry.second)
        continue;
      std::string name = entry.first;
      const ArchiveForm::LibraryItem item{name, *entry.second};
      archive << make_nvp("item", item);
    }
  }
}

template <class Archive>
void TelemetryFieldList::ListEntry::serialize(Archive &archive, const unsigned int) {
  archive &make_nvp("libField", libField);
  bool literal = !eventField;
  archive &make_nvp("literal", literal);
  if (literal) {
    eventField.reset();
    return;
  }
  std::string name = eventField.value_or("");
  archive &make_nvp("eventField", name);
  eventField = name;
}

template <class Archive> void TelemetryFieldList::serialize(Archive &archive, const unsigned int) {
  archive &make_nvp("fields", entries);
}

template void TelemetryFieldLibrary::serialize(boost::archive::xml_oarchive &, const unsigned int);
template void TelemetryFieldLibrary::serialize(boost::archive::xml_iarchive &, const unsigned int);
template void TelemetryFieldLibrary::serialize(TarvoFramework::SettingsXmlIArchive &,
                                               const unsigned int);
template void TelemetryFieldList::serialize(boost::archive::xml_oarchive &, const unsigned int);
template void TelemetryFieldList::serialize(boost::archive::xml_iarchive &, const unsigned int);
template void TelemetryFieldList::serialize(TarvoFramework::SettingsXmlIArchive &,
                                            const unsigned int);

} // namespace Brinewright::Hostlink
