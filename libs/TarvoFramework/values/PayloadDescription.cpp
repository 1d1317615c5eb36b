/*
 * Carries a payload's IDs and texts between the IDL struct and a value with its own strings, and
 * gives that value an order and a printed form. Construction and assignment from the struct both
 * run through SetEntity, and GetEntity builds on FillEntity, so a new field has to be added in
 * those two places, in compare and in the printing.
 */
#include "TarvoFramework/values/PayloadDescription.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <ostream>

namespace Brinewright {
namespace TarvoFramework {

PayloadDescription::PayloadDescription(const Tarvo::PayloadDescription &entity) {
  SetEntity(entity);
}

PayloadDescription &PayloadDescription::operator=(const Tarvo::PayloadDescription &entity) {
  SetEntity(entity);
  return *this;
}

void PayloadDescription::SetEntity(const Tarvo::PayloadDescription &entity) {
  // Build the strings first so that a failed allocation leaves this value unchanged.
  std::string newDescription(entity.description.in());
  std::string newIor(entity.ior.in());
  std::string newReadableName(entity.readableName.in());
  std::string newDescriptiveJSON(entity.descriptiveJSON.in());
  // From here on only byte assignments and swaps follow, which cannot throw.
  boardID = entity.boardID;
  taskID = entity.taskID;
  description.swap(newDescription);
  ior.swap(newIor);
  readableName.swap(newReadableName);
  descriptiveJSON.swap(newDescriptiveJSON);
}

void PayloadDescription::FillEntity(Tarvo::PayloadDescription &entity) const {
  entity.boardID = boardID;
  entity.taskID = taskID;
  // c_str() gives a const char *, which an IDL string member copies; a plain char * would be
  // adopted and later freed by the struct.
  entity.description = description.c_str();
  entity.ior = ior.c_str();
  entity.readableName = readableName.c_str();
  entity.descriptiveJSON = descriptiveJSON.c_str();
}

Tarvo::PayloadDescription_var PayloadDescription::GetEntity() const {
  Tarvo::PayloadDescription_var entity = new Tarvo::PayloadDescription;
  FillEntity(entity.inout());
  // _retn() passes the pointer on, so the struct is not copied a second time; until then the _var
  // frees it if filling throws.
  return Tarvo::PayloadDescription_var(entity._retn());
}

// The first field that differs decides: board 1 sorts before board 2 whatever the texts say, and
// an unset ID (255) sorts last.
int PayloadDescription::compare(const PayloadDescription &other) const {
  if (boardID != other.boardID)
    return boardID < other.boardID ? -1 : 1;
  if (taskID != other.taskID)
    return taskID < other.taskID ? -1 : 1;
  if (int result = description.compare(other.description))
    return result;
  if (int result = ior.compare(other.ior))
    return result;
  if (int result = readableName.compare(other.readableName))
    return result;
  return descriptiveJSON.compare(other.descriptiveJSON);
}

std::ostream &operator<<(std::ostream &stream, const PayloadDescription &description) {
  return stream << "BoardID=0x" << HexText(description.GetBoardID(), 2) << " TaskID=0x"
                << HexText(description.GetTaskID(), 2) << " Description='"
                << description.GetDescription() << "' IOR='" << description.GetIOR()
                << "' ReadableName='" << description.GetReadableName() << "' DescriptiveJSON='"
                << description.GetDescriptiveJSON() << "'";
}

} // namespace TarvoFramework
} // namespace Brinewright
