#include "TarvoFramework/settings/SettingsElements.h"

#include <pugixml.hpp>

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {

typedef std::pair<std::string, std::string> FileText;

// Settings are read by the main thread at start-up, but a controller may read its own file
// later on a worker: one lock keeps the record whole.
std::mutex recordMutex;
std::vector<FileText> recordedFiles;

std::vector<FileText> RecordedFiles() {
  std::lock_guard<std::mutex> guard(recordMutex);
  return recordedFiles;
}

bool IsLeaf(const pugi::xml_node &node) {
  return node.type() == pugi::node_element && !node.find_child([](const pugi::xml_node &child) {
    return child.type() == pugi::node_element;
  });
}

// The path from "rootlevel" down, as the archive names the elements it reads; boost's own
// document element above it is left out.
std::string PathOf(pugi::xml_node node) {
  std::string path = node.name();
  for (node = node.parent(); node.parent().type() == pugi::node_element; node = node.parent())
    path = std::string(node.name()) + "/" + path;
  return path;
}

// Calls visit(leaf) for every element without element children, in document order.
template <class Visit> void ForEachLeaf(const pugi::xml_node &node, Visit &visit) {
  for (const pugi::xml_node &child : node.children()) {
    if (child.type() != pugi::node_element)
      continue;
    if (IsLeaf(child))
      visit(child);
    else
      ForEachLeaf(child, visit);
  }
}

bool Parse(pugi::xml_document &document, const std::string &text) {
  return static_cast<bool>(document.load_string(text.c_str()));
}

bool EndsWithNoCase(const std::string &text, const char *tail) {
  return boost::algorithm::iends_with(text, tail);
}

// The placeholders the defaults hold where an installation must give a real value.
bool IsPlaceholder(const std::string &value) {
  return value == "name" || value == "kind" || value == "event-name";
}

bool InsideEventFilter(const pugi::xml_node &leaf) {
  const pugi::xml_node parent = leaf.parent();
  return std::string(parent.name()) == "eventNameFilter" ||
         std::string(parent.parent().name()) == "eventTypeFilter";
}

// Why a leaf's value cannot be run with, or the empty text when it can.
std::string LeafProblem(const pugi::xml_node &leaf) {
  const std::string name = leaf.name();
  const std::string value = leaf.text().get();
  if (IsPlaceholder(value) && !InsideEventFilter(leaf))
    return "is the placeholder \"" + value + "\"";
  // A logger without a file name writes to its descriptor: that is a choice, not a gap.
  if (!value.empty() || std::string(leaf.parent().name()) == "loggerSettings")
    return "";
  if (EndsWithNoCase(name, "portName"))
    return "is empty: no serial port is set";
  if (EndsWithNoCase(name, "fileName") || EndsWithNoCase(name, "file"))
    return "is empty: no file name is set";
  return "";
}

// A name filter switched on that holds nothing but placeholders passes no real event.
bool FilterDropsEverything(const pugi::xml_node &enabled) {
  if (std::string(enabled.text().get()) != "1")
    return false;
  const pugi::xml_node names = enabled.parent().child("eventNameFilter");
  if (!names)
    return false;
  for (const pugi::xml_node &item : names.children("item"))
    if (std::string(item.text().get()) != "event-name")
      return false;
  return true;
}

void AddProblems(const FileText &file, bool receivesEvents, std::vector<std::string> &lines) {
  pugi::xml_document document;
  if (!Parse(document, file.second))
    return;
  auto visit = [&](const pugi::xml_node &leaf) {
    const std::string prefix = "Settings " + file.first + ": " + PathOf(leaf) + " ";
    if (std::string(leaf.name()) == "eventFilterEnabled") {
      if (receivesEvents && FilterDropsEverything(leaf))
        lines.push_back(prefix + "is on with only its placeholder entries in eventNameFilter: it "
                                 "drops every event, the Shutdown event included");
      return;
    }
    const std::string problem = LeafProblem(leaf);
    if (!problem.empty())
      lines.push_back(prefix + problem);
  };
  ForEachLeaf(document, visit);
}

} // namespace

void RecordSettingsFile(const std::string &fileName, const std::string &text) {
  std::lock_guard<std::mutex> guard(recordMutex);
  const auto same = [&fileName](const FileText &file) { return file.first == fileName; };
  const auto found = std::find_if(recordedFiles.begin(), recordedFiles.end(), same);
  if (found != recordedFiles.end())
    found->second = text;
  else
    recordedFiles.emplace_back(fileName, text);
}

std::string LocateSettingsElement(const std::string &element, const std::string &value) {
  for (const FileText &file : RecordedFiles()) {
    pugi::xml_document document;
    if (!Parse(document, file.second))
      continue;
    std::string path;
    auto visit = [&](const pugi::xml_node &leaf) {
      if (path.empty() && leaf.name() == element && leaf.text().get() == value)
        path = PathOf(leaf);
    };
    ForEachLeaf(document, visit);
    if (!path.empty())
      return file.first + ": " + path;
  }
  return "";
}

std::vector<std::string> UnusableSettings(bool receivesEvents) {
  std::vector<std::string> lines;
  for (const FileText &file : RecordedFiles())
    AddProblems(file, receivesEvents, lines);
  return lines;
}

} // namespace TarvoFramework
} // namespace Brinewright
