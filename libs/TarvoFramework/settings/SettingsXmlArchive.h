#pragma once

// The XML archive that settings files are read with: boost's xml_iarchive, except that an
// element's closing tag is compared with the expected name safely. Boost 1.74 indexes the
// expected name by the length of the name in the file, so a longer name in a hand-edited
// file reads past the end of the expected one.

#include "TarvoFramework/values/SettingsValueError.h"

#include <boost/archive/detail/register_archive.hpp>
#include <boost/archive/xml_iarchive.hpp>

#include <charconv>
#include <cstddef>
#include <istream>
#include <limits>
#include <string>
#include <type_traits>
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

  // Called by boost for every primitive value. An integer is read whole and within its
  // type's range: the stream boost reads with takes "-1" for the largest unsigned number and
  // keeps only the low bits of a number too large for a narrow type. Anything out of range,
  // a sign on an unsigned value or a text that is no decimal integer throws
  // SettingsValueError with the range. A bool is written 0 or 1 and read as nothing else.
  using xml_iarchive_impl<SettingsXmlIArchive>::load;
  template <class T> void load(T &value) {
    if constexpr (std::is_same<T, bool>::value)
      value = LoadBool();
    else if constexpr (std::is_integral<T>::value)
      value = LoadInteger<T>();
    else
      xml_iarchive_impl<SettingsXmlIArchive>::load(value);
  }

private:
  // The element's text up to its closing tag, without blanks around it.
  std::string ValueText();
  // Both leave the element being read, so that the loader names it once.
  [[noreturn]] void RefuseValue(const std::string &why);
  [[noreturn]] void RefuseInteger(const std::string &text, const std::string &lowest,
                                  const std::string &highest);
  bool LoadBool();

  template <class T> T LoadInteger() {
    // Wide enough for every integer type; char types are numbers in a settings file.
    using Wide =
        typename std::conditional<std::is_signed<T>::value, long long, unsigned long long>::type;
    const std::string text = ValueText();
    // An explicit plus sign is a number as the stream reads it; from_chars takes none.
    const std::size_t from = !text.empty() && text[0] == '+' ? 1 : 0;
    Wide wide = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data() + from, end, wide);
    if (read.ec != std::errc() || read.ptr != end || from == text.size() ||
        (from == 1 && text[1] == '-') || wide < static_cast<Wide>(std::numeric_limits<T>::min()) ||
        wide > static_cast<Wide>(std::numeric_limits<T>::max()))
      RefuseInteger(text, std::to_string(+std::numeric_limits<T>::min()),
                    std::to_string(+std::numeric_limits<T>::max()));
    return static_cast<T>(wide);
  }

  friend class boost::archive::detail::interface_iarchive<SettingsXmlIArchive>;
  friend class boost::archive::basic_xml_iarchive<SettingsXmlIArchive>;
  friend class boost::archive::load_access;

  std::vector<std::string> path_;
};

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_SERIALIZATION_REGISTER_ARCHIVE(Brinewright::TarvoFramework::SettingsXmlIArchive)
