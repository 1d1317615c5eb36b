/*
 * Converts a list of shared descriptions to and from the IDL sequence, and copies, compares and
 * prints it by the entries' content rather than by their pointers. The operations that read
 * entries call RequireFilled first, because they then dereference every pointer they reach without
 * another test. Filling from the sequence needs no such check, as it makes a new description for
 * each element.
 */
#include "TarvoFramework/values/PayloadDescriptionList.h"

#include <boost/make_shared.hpp>

#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The entries start as null pointers, so RequireFilled throws until each one has been set.
PayloadDescriptionList::PayloadDescriptionList(size_type count) : Base(count) {}

PayloadDescriptionList::PayloadDescriptionList(const Tarvo::PayloadDescriptionList &entity) {
  SetEntity(entity);
}

PayloadDescriptionList &
PayloadDescriptionList::operator=(const Tarvo::PayloadDescriptionList &entity) {
  SetEntity(entity);
  return *this;
}

void PayloadDescriptionList::RequireFilled(const char *operation) const {
  for (const auto &entry : *this)
    if (!entry)
      throw std::logic_error(std::string("PayloadDescriptionList ") + operation +
                             ": an entry holds no description");
}

void PayloadDescriptionList::Clone(const PayloadDescriptionList &other) {
  if (&other == this)
    return;
  other.RequireFilled("Clone");
  Base copies;
  for (const auto &entry : other)
    copies.push_back(boost::make_shared<PayloadDescription>(*entry));
  // The copies are complete before the swap, so an exception while copying leaves this list as it
  // was; the former entries are released with the local list.
  swap(copies);
}

void PayloadDescriptionList::SetEntity(const Tarvo::PayloadDescriptionList &entity) {
  clear();
  for (CORBA::ULong index = 0; index < entity.length(); ++index)
    push_back(boost::make_shared<PayloadDescription>(entity[index]));
}

void PayloadDescriptionList::copy(const Tarvo::PayloadDescriptionList &entity) {
  SetEntity(entity);
}

Tarvo::PayloadDescriptionList_var PayloadDescriptionList::GetEntity() const {
  RequireFilled("GetEntity");
  Tarvo::PayloadDescriptionList_var entity = new Tarvo::PayloadDescriptionList;
  // The length must be set before the loop, which writes by index into existing elements.
  entity->length(static_cast<CORBA::ULong>(size()));
  CORBA::ULong index = 0;
  for (const auto &entry : *this)
    entry->FillEntity(entity[index++]);
  return Tarvo::PayloadDescriptionList_var(entity._retn());
}

int PayloadDescriptionList::compare(const PayloadDescriptionList &other) const {
  // Both lists are checked in full, so a null entry throws even when an earlier pair would already
  // have decided the order.
  RequireFilled("compare");
  other.RequireFilled("compare");
  auto mine = begin();
  auto theirs = other.begin();
  for (; mine != end() && theirs != other.end(); ++mine, ++theirs)
    if (int result = (*mine)->compare(**theirs))
      return result;
  if (mine != end())
    return 1;
  return theirs != other.end() ? -1 : 0;
}

std::ostream &operator<<(std::ostream &stream, const PayloadDescriptionList &list) {
  // Checked before the first output, so a refused list leaves nothing half printed.
  list.RequireFilled("print");
  stream << list.size() << " items {";
  for (const auto &entry : list)
    stream << " { " << *entry << "}";
  return stream << " }";
}

} // namespace TarvoFramework
} // namespace Brinewright
