/*
 * Reads boost XML archives while keeping the names of the elements being read in path_, so that a
 * failed read can be placed. boost calls load_start and load_end around a named value and the load
 * functions in between; the start pushes the name and the end pops it once the closing tag has
 * matched. A refused value takes its own name off the path and carries it in the
 * SettingsValueError, so ElementPath then gives the enclosing elements.
 */
#include "TarvoFramework/settings/SettingsXmlArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>
#include <boost/archive/xml_archive_exception.hpp>

#include <cstring>

namespace boost {
namespace archive {
// The .ipp files above hold the member definitions of these boost templates; without the
// instantiations, users of this archive type would not link.
template class detail::archive_serializer_map<Brinewright::TarvoFramework::SettingsXmlIArchive>;
template class basic_xml_iarchive<Brinewright::TarvoFramework::SettingsXmlIArchive>;
template class xml_iarchive_impl<Brinewright::TarvoFramework::SettingsXmlIArchive>;
} // namespace archive
} // namespace boost

namespace Brinewright {
namespace TarvoFramework {

// The base class's own check is switched off; load_end makes it.
SettingsXmlIArchive::SettingsXmlIArchive(std::istream &stream, unsigned int flags)
    : xml_iarchive_impl<SettingsXmlIArchive>(stream, flags | boost::archive::no_xml_tag_checking) {
  if ((flags & boost::archive::no_header) == 0)
    init();
}

SettingsXmlIArchive::~SettingsXmlIArchive() = default;

void SettingsXmlIArchive::load_start(const char *name) {
  // Named before it is read, so that a failure to read its start tag names it too.
  if (name != nullptr)
    path_.emplace_back(name);
  basic_xml_iarchive<SettingsXmlIArchive>::load_start(name);
}

void SettingsXmlIArchive::load_end(const char *name) {
  basic_xml_iarchive<SettingsXmlIArchive>::load_end(name);
  if (name == nullptr)
    return;
  // The outermost element's name is the archive's own affair, as in boost.
  if (path_.size() > 1 && gimpl->rv.object_name != name)
    boost::serialization::throw_exception(boost::archive::xml_archive_exception(
        boost::archive::xml_archive_exception::xml_archive_tag_mismatch, name));
  // A mismatch throws before this line, so the failed element is still on the path for
  // ElementPath.
  if (!path_.empty())
    path_.pop_back();
}

std::string SettingsXmlIArchive::ValueText() {
  std::string text;
  // Peeking leaves the "<" in the stream, where load_end needs it to read the closing tag.
  while (is.peek() != std::char_traits<char>::eof() && is.peek() != '<')
    text += static_cast<char>(is.get());
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  // For " 8 " both searches give 1, so the length is 1 - 1 + 1 and the result "8".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void SettingsXmlIArchive::RefuseInteger(const std::string &text, const std::string &lowest,
                                        const std::string &highest) {
  RefuseValue("the value \"" + text + "\" is not a whole number from " + lowest + " to " + highest);
}

void SettingsXmlIArchive::RefuseValue(const std::string &why) {
  std::string element;
  if (!path_.empty()) {
    element = path_.back();
    path_.pop_back();
  }
  throw SettingsValueError(element, why);
}

bool SettingsXmlIArchive::LoadBool() {
  const std::string text = ValueText();
  if (text != "0" && text != "1")
    RefuseValue("the value \"" + text + "\" must be 0 (off) or 1 (on)");
  return text == "1";
}

std::string SettingsXmlIArchive::ElementPath() const {
  std::string path;
  for (const std::string &name : path_)
    path += (path.empty() ? "" : "/") + name;
  return path;
}

} // namespace TarvoFramework
} // namespace Brinewright
