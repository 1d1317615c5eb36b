#pragma once

#include <boost/archive/archive_exception.hpp>

#include "TarvoFramework/values/RunTimeTypeName.h"
#include <typeinfo>

namespace Brinewright::Hostlink {

// Boost's archive reads a class version newer than the program's without complaint; a
// settings file from a newer program is refused instead of being read wrongly.
template <class T> void RefuseNewerVersion(unsigned int version, unsigned int current) {
  if (version > current)
    throw boost::archive::archive_exception(
        boost::archive::archive_exception::unsupported_class_version,
        TarvoFramework::RunTimeTypeName(typeid(T)).c_str());
}

} // namespace Brinewright::Hostlink
