#pragma once

#include "TarvoFramework/values/PayloadDescription.h"

#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <list>

namespace Brinewright {
namespace TarvoFramework {

// A list of shared descriptions. Copies share the entries; Clone makes independent ones.
// Comparing, printing, cloning and converting need every entry to hold a description and
// throw std::logic_error otherwise.
class PayloadDescriptionList : public std::list<boost::shared_ptr<PayloadDescription>> {
public:
  using Base = std::list<boost::shared_ptr<PayloadDescription>>;

  PayloadDescriptionList() = default;
  // count empty entries, for the caller to fill.
  explicit PayloadDescriptionList(size_type count);
  PayloadDescriptionList(const PayloadDescriptionList &) = default;
  PayloadDescriptionList &operator=(const PayloadDescriptionList &) = default;
  explicit PayloadDescriptionList(const Tarvo::PayloadDescriptionList &entity);
  PayloadDescriptionList &operator=(const Tarvo::PayloadDescriptionList &entity);

  // Makes this list a deep copy of other.
  void Clone(const PayloadDescriptionList &other);

  void SetEntity(const Tarvo::PayloadDescriptionList &entity);
  void copy(const Tarvo::PayloadDescriptionList &entity);
  // A new IDL sequence of the entries in list order; the caller owns it.
  Tarvo::PayloadDescriptionList_var GetEntity() const;

  // Entry by entry; when one list runs out first, it is the lesser.
  int compare(const PayloadDescriptionList &other) const;
  bool operator<(const PayloadDescriptionList &other) const { return compare(other) < 0; }
  bool operator==(const PayloadDescriptionList &other) const { return compare(other) == 0; }

  // Throws std::logic_error naming operation when an entry holds no description.
  void RequireFilled(const char *operation) const;
};

// "2 items { { BoardID=...} { BoardID=...} }"
std::ostream &operator<<(std::ostream &stream, const PayloadDescriptionList &list);

} // namespace TarvoFramework
} // namespace Brinewright
