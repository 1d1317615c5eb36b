/*
 * Checks PayloadDescription and its list in the forms they take: printed text, ordering, IDL
 * entities and Boost XML. Make and ListOf build the samples, and most checks convert a sample and
 * compare the result with the original, so they lean on the equality that the ordering tests
 * cover. The list holds shared pointers, which is why sharing, cloning and null entries have tests
 * of their own.
 */
#include "TarvoFramework/values/PayloadDescriptionList.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fills every field with a value that differs from the default, so a field lost in a conversion
// makes the comparison fail.
PayloadDescription Make(unsigned char board, unsigned char task, const std::string &text = "d") {
  PayloadDescription description;
  description.SetBoardID(board);
  description.SetTaskID(task);
  description.SetDescription(text);
  description.SetIOR("IOR:00");
  description.SetReadableName("name");
  description.SetDescriptiveJSON("{\"a\":1}");
  return description;
}

template <class T> std::string Text(const T &value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// Each entry is a new heap copy, so two lists from separate calls share no pointers and can be
// equal only by content.
PayloadDescriptionList ListOf(std::initializer_list<PayloadDescription> descriptions) {
  PayloadDescriptionList list;
  for (const auto &d : descriptions)
    list.push_back(boost::make_shared<PayloadDescription>(d));
  return list;
}

} // namespace

TEST(PayloadDescriptionTest, TextForm) {
  // A default description has both IDs at 0xFF, not 0, and empty strings.
  EXPECT_EQ("BoardID=0xFF TaskID=0xFF Description='' IOR='' ReadableName='' DescriptiveJSON=''",
            Text(PayloadDescription()));
  EXPECT_EQ("BoardID=0x01 TaskID=0x0A Description='d' IOR='IOR:00' ReadableName='name' "
            "DescriptiveJSON='{\"a\":1}'",
            Text(Make(1, 10)));
  EXPECT_EQ("0 items { }", Text(PayloadDescriptionList()));
  EXPECT_EQ("2 items { { " + Text(Make(1, 2)) + "} { " + Text(Make(3, 4)) + "} }",
            Text(ListOf({Make(1, 2), Make(3, 4)})));
}

TEST(PayloadDescriptionTest, Ordering) {
  PayloadDescription a = Make(1, 1), b = Make(1, 1);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(0, a.compare(b));
  // The two now differ only in the last field, where one text is the other plus an "x".
  b.SetDescriptiveJSON(a.GetDescriptiveJSON() + "x");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a < b) << "a prefix is less";
  EXPECT_FALSE(b < a);

  EXPECT_TRUE(Make(0x7F, 0) < Make(0x80, 0)) << "IDs compare unsigned";
  EXPECT_TRUE(Make(1, 0x7F) < Make(1, 0x80));
  EXPECT_TRUE(Make(1, 0xFF) < Make(2, 0)) << "board ID first";
  // If char is signed, 0x80 is -128 and would sort before 0x7F, so a plain char comparison would
  // reverse this result.
  EXPECT_TRUE(Make(1, 1, "\x7F") < Make(1, 1, "\x80")) << "strings compare bytes unsigned";

  // Runs the same check on each string setter through a member pointer. The objects differ in that
  // one field, so a comparison that skipped it would return 0.
  const struct {
    void (PayloadDescription::*set)(const std::string &);
  } fields[] = {{&PayloadDescription::SetDescription},
                {&PayloadDescription::SetIOR},
                {&PayloadDescription::SetReadableName},
                {&PayloadDescription::SetDescriptiveJSON}};
  for (const auto &field : fields) {
    PayloadDescription low = Make(1, 1), high = Make(1, 1);
    (low.*field.set)("a");
    (high.*field.set)("b");
    EXPECT_LT(low.compare(high), 0);
    EXPECT_GT(high.compare(low), 0);
  }
}

TEST(PayloadDescriptionTest, IdlRoundTrip) {
  const PayloadDescription original = Make(0x12, 0x34);
  // The _var owns the returned entity and frees it at the end of the test. Passing entity.in()
  // only lends it, so it can be read several times below.
  Tarvo::PayloadDescription_var entity = original.GetEntity();
  EXPECT_EQ(0x12, entity->boardID);
  EXPECT_STREQ("IOR:00", entity->ior);
  EXPECT_STREQ("{\"a\":1}", entity->descriptiveJSON);
  EXPECT_EQ(original, PayloadDescription(entity.in()));

  PayloadDescription assigned;
  assigned = entity.in();
  EXPECT_EQ(original, assigned);
  PayloadDescription set;
  set.SetEntity(entity.in());
  EXPECT_EQ(original, set);
}

TEST(PayloadDescriptionTest, ListComparison) {
  const PayloadDescriptionList two = ListOf({Make(1, 1), Make(2, 2)});
  const PayloadDescriptionList one = ListOf({Make(1, 1)});
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_FALSE(one == two);
  EXPECT_TRUE(PayloadDescriptionList() == PayloadDescriptionList());
  // Both lists have two entries and the first pair is equal. In the second pair board 1 is less
  // than board 2, which settles it.
  EXPECT_TRUE(ListOf({Make(1, 1), Make(1, 2)}) < two) << "first unequal pair decides";
  EXPECT_TRUE(two == ListOf({Make(1, 1), Make(2, 2)}));
}

TEST(PayloadDescriptionTest, ListIdlRoundTrip) {
  const PayloadDescriptionList list = ListOf({Make(2, 2), Make(1, 1)});
  Tarvo::PayloadDescriptionList_var entity = list.GetEntity();
  // The assertion stops the test on a wrong length, because the next lines index entries 0 and 1.
  ASSERT_EQ(2u, entity->length());
  // Board 2 stays ahead of board 1: the conversion keeps the list's order and does not sort.
  EXPECT_EQ(2, entity[0].boardID);
  EXPECT_EQ(1, entity[1].boardID);

  EXPECT_TRUE(PayloadDescriptionList(entity.in()) == list);
  // The targets start with an entry of their own, which shows that assignment and copy replace the
  // content instead of appending to it.
  PayloadDescriptionList assigned = ListOf({Make(9, 9)});
  assigned = entity.in();
  EXPECT_TRUE(assigned == list);
  PayloadDescriptionList copied = ListOf({Make(9, 9)});
  copied.copy(entity.in());
  EXPECT_TRUE(copied == list);
  copied.SetEntity(Tarvo::PayloadDescriptionList());
  EXPECT_TRUE(copied.empty());
}

TEST(PayloadDescriptionTest, CopiesShareEntriesAndClonesDoNot) {
  const PayloadDescriptionList original = ListOf({Make(1, 1)});
  PayloadDescriptionList shared;
  shared = original;
  // The assignment copied pointers, so the change is seen through original too. Its const protects
  // the list, not the descriptions it points to.
  shared.front()->SetDescription("changed");
  EXPECT_EQ("changed", original.front()->GetDescription());

  PayloadDescriptionList clone = ListOf({Make(7, 7), Make(8, 8)});
  clone.Clone(original);
  ASSERT_EQ(1u, clone.size());
  clone.front()->SetDescription("independent");
  EXPECT_EQ("changed", original.front()->GetDescription());
  // Cloning a list onto itself must keep its entries. Emptying the target before reading the
  // source would lose them.
  clone.Clone(clone);
  EXPECT_EQ("independent", clone.front()->GetDescription());
}

TEST(PayloadDescriptionTest, ListWithEmptyEntriesIsRefused) {
  // The size constructor makes two null pointers, not two default descriptions. Printing,
  // comparing, converting or cloning such a list throws std::logic_error until the entries are
  // filled.
  PayloadDescriptionList unfilled(2);
  ASSERT_EQ(2u, unfilled.size());
  EXPECT_FALSE(unfilled.front());
  const PayloadDescriptionList filled = ListOf({Make(1, 1), Make(2, 2)});
  std::ostringstream stream;
  EXPECT_THROW(stream << unfilled, std::logic_error);
  // Comparison refuses null entries on either side, hence the check in both directions.
  EXPECT_THROW(unfilled.compare(filled), std::logic_error);
  EXPECT_THROW(filled.compare(unfilled), std::logic_error);
  EXPECT_THROW(unfilled.GetEntity(), std::logic_error);
  // A failed Clone must not leave the target half replaced, so the source has to be found bad
  // before the target is altered.
  PayloadDescriptionList target = filled;
  EXPECT_THROW(target.Clone(unfilled), std::logic_error);
  EXPECT_TRUE(target == filled) << "left unchanged";

  // The loop variable is a reference, so the assignment fills the list's own pointers and not
  // copies of them.
  for (auto &entry : unfilled)
    entry = boost::make_shared<PayloadDescription>(Make(1, 1));
  EXPECT_EQ(2u, unfilled.GetEntity()->length());
}

namespace {
std::string ToXml(const PayloadDescription &description) {
  std::ostringstream xml;
  {
    // The archive writes its closing root tag in its destructor, so this scope must end before the
    // text is taken. Without it the XML would be incomplete.
    boost::archive::xml_oarchive out(xml);
    out << boost::serialization::make_nvp("payload", description);
  }
  return xml.str();
}

PayloadDescription FromXml(const std::string &text) {
  std::istringstream xml(text);
  boost::archive::xml_iarchive in(xml);
  PayloadDescription description;
  in >> boost::serialization::make_nvp("payload", description);
  return description;
}
} // namespace

TEST(PayloadDescriptionTest, BoostXmlRoundTrip) {
  // The markup characters and quotes must be escaped on saving and restored on loading. Board 0x80
  // must appear as the number 128, not as a raw character.
  const PayloadDescription original = Make(0x80, 3, "with <markup> & \"quotes\"");
  const std::string xml = ToXml(original);
  for (const char *element :
       {"<boardID>128</boardID>", "<taskID>3</taskID>", "<description>", "<ior>IOR:00</ior>",
        "<readableName>name</readableName>", "<descriptiveJSON>", "version=\"2\""})
    EXPECT_THAT(xml, HasSubstr(element));
  EXPECT_EQ(original, FromXml(xml));
}

// Loading has to go by the version attribute of the payload element: at version 1 there is no
// descriptiveJSON element to read, and the field stays empty. The version on the root element
// belongs to the Boost archive format.
TEST(PayloadDescriptionTest, BoostXmlVersionOneHasNoJson) {
  const std::string versionOne =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
      "<!DOCTYPE boost_serialization>\n"
      "<boost_serialization signature=\"serialization::archive\" version=\"17\">\n"
      "<payload class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
      "\t<boardID>1</boardID>\n"
      "\t<taskID>10</taskID>\n"
      "\t<description>old</description>\n"
      "\t<ior>IOR:01</ior>\n"
      "\t<readableName>legacy</readableName>\n"
      "</payload>\n"
      "</boost_serialization>\n";
  const PayloadDescription loaded = FromXml(versionOne);
  EXPECT_EQ("BoardID=0x01 TaskID=0x0A Description='old' IOR='IOR:01' ReadableName='legacy' "
            "DescriptiveJSON=''",
            Text(loaded));
  // Saving again writes the current layout, so the element appears even though its text is empty.
  EXPECT_THAT(ToXml(loaded), HasSubstr("<descriptiveJSON></descriptiveJSON>"));
}
