#pragma once

// The XML archive that settings files are read with: boost's xml_iarchive, except that an
// element's closing tag is compared with the expected name safely. Boost 1.74 indexes the
// expected name by the length of the name in the file, so a longer name in a hand-edited
// file reads past the end of the expected one.

#include <boost/archive/detail/register_archive.hpp>
#include <boost/archive/xml_iarchive.hpp>

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

class SettingsXmlIArchive : public boost::archive::xml_iarchive_impl<SettingsXmlIArchive> {
public:
  explicit SettingsXmlIArchive(std::istream &stream, unsigned int flags = 0);
  ~SettingsXmlIArchive() override;

  // Called by boost's name-value pair loading, in place of the base class's.
  void load_start(const char *name);
  // A closing tag other than the expected name throws
  // boost::archive::xml_archive_exception (xml_archive_tag_mismatch).
  void load_end(const char *name);

  // The elements being read, outermost first and joined by "/": after a failed read, the
  // element that failed.
  std::string ElementPath() const;

private:
  friend class boost::archive::detail::interface_iarchive<SettingsXmlIArchive>;
  friend class boost::archive::basic_xml_iarchive<SettingsXmlIArchive>;
  friend class boost::archive::load_access;

  std::vector<std::string> path_;
};

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Brinewright::TarvoFramework::SettingsXmlIArchive)
