/*
 * Checks the registrar client's settings: their defaults and text form, a round trip through an
 * XML file, and what loading does with a missing, broken or empty file. Changed() builds one set
 * of non-default values, and the file tests compare whole objects against fresh calls of it, so a
 * single comparison covers the fields together. The files live in the fixture's temporary
 * directory.
 */
#include "Tidings/registry/RegistrarClientSettings.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Brinewright;
using Brinewright::Tidings::RegistrarClientSettings;

namespace {

class RegistrarClientSettingsTest : public Brinewright::Testing::TempDirTest {};

RegistrarClientSettings Changed() {
  RegistrarClientSettings settings;
  settings.SetServiceName("Registry2");
  settings.SetServiceKind("k");
  settings.SetDeviceAddedEventName("Added");
  // An empty name replaces the default 'PayloadDeviceChanged', so the round trip also shows that
  // an empty element loads as empty and does not fall back to the default.
  settings.SetDeviceChangedEventName("");
  settings.SetDeviceRemovedEventName("Removed");
  settings.SetCommonEventType("Type");
  settings.SetCommonEventDomain("Domain");
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(4);
  description.SetTaskID(7);
  description.SetReadableName("Mag");
  description.SetDescriptiveJSON("{\"a\":1}");
  settings.SetPayloadDescription(description);
  return settings;
}

} // namespace

TEST_F(RegistrarClientSettingsTest, DefaultsAndTextForm) {
  const RegistrarClientSettings settings;
  EXPECT_EQ(settings.GetPayloadDescription().GetBoardID(), 255);
  EXPECT_EQ(settings.GetPayloadDescription().GetTaskID(), 255);
  std::ostringstream text;
  text << settings;
  EXPECT_EQ(text.str(),
            "serviceName='Registrar' serviceKind='' deviceAddedEventnName='PayloadDeviceAdded' "
            "deviceChangedEventName='PayloadDeviceChanged' "
            "deviceRemovedEventName='PayloadDeviceRemoved' "
            "commonEventTye='PayloadRegistrationEvent' commonEventDomain='Brinewright-Pelm'");
}

TEST_F(RegistrarClientSettingsTest, SaveAndLoadKeepEveryFieldInElementOrder) {
  const std::string path = tmp.File("registrar.xml");
  Changed().Save(path);
  const std::string text = Brinewright::Testing::ReadFile(path);
  std::size_t position = 0;
  for (const char *element :
       {"<rootlevel", "<serviceName>", "<serviceKind>", "<deviceAddedEventName>",
        "<deviceChangedEventName>", "<deviceRemovedEventName>", "<commonEventType>",
        "<commonEventDomain>", "<payloadDescription"}) {
    // The search resumes where the previous element was found, so an element that stands too early
    // in the file counts as missing.
    const std::size_t found = text.find(element, position);
    ASSERT_NE(found, std::string::npos) << element << " missing or out of order in\n" << text;
    position = found;
  }
  RegistrarClientSettings loaded;
  loaded.Load(path);
  EXPECT_EQ(loaded, Changed());
  // Shows that the comparison tells settings apart; equality alone would prove nothing if it held
  // for any two objects.
  EXPECT_NE(loaded, RegistrarClientSettings());
}

TEST_F(RegistrarClientSettingsTest, LoadFailuresAndEmptyFile) {
  // Starts from non-default values, so that a failed load that reset even one of them would show
  // in the comparisons below.
  RegistrarClientSettings settings = Changed();
  const std::string missing = tmp.File("missing.xml");
  try {
    settings.Load(missing);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()), "RegistrarClientSettings::Load: could not stat '" + missing +
                                         "' (errno=2 'No such file or directory')");
  }
  EXPECT_EQ(settings, Changed());

  const std::string broken = tmp.Write("broken.xml", "<not an archive");
  EXPECT_ANY_THROW(settings.Load(broken));
  EXPECT_EQ(settings, Changed()) << "a broken file changes nothing";

  // An empty file is no failure: the load resets the settings to the defaults and also writes them
  // into the file, which the last check reads back.
  const std::string empty = tmp.Write("empty.xml", "");
  settings.Load(empty);
  EXPECT_EQ(settings, RegistrarClientSettings());
  EXPECT_NE(Brinewright::Testing::ReadFile(empty).find("<serviceName>Registrar</serviceName>"),
            std::string::npos);

  EXPECT_THROW(settings.Save(tmp.File("no-such-dir/file.xml")), std::invalid_argument);
}
