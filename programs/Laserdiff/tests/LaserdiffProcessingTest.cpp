// The pure computations of the particle-size driver: the exponential number
// form, background scans and their check, the processing-file readers and the
// volume concentration and size of a sample.
#include "LaserdiffBackgroundScan.h"
#include "LaserdiffProcessingFixture.h"
#include "LaserdiffVolumeAndSize.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <sys/stat.h>

using namespace Brinewright::Laserdiff;
using namespace LaserdiffTesting;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;

namespace {

// Gives each scan the full forty values, so a test only has to alter the entries it is about.
std::vector<std::vector<std::string>> Scans(std::size_t count, const std::string &value) {
  return std::vector<std::vector<std::string>>(count, std::vector<std::string>(40, value));
}

TEST(LaserdiffExponentialFormTest, NumbersAreWrittenWithFiveDecimalsAndAThreeDigitExponent) {
  const struct {
    double value;
    const char *text;
  } cases[] = {
      {0, "0.000000e+000"},       {123.4567, "1.234560e+002"}, {-0.00012345678, "-1.234560e-004"},
      {10, "1.000000e+001"},      {1e100, "1.000000e+100"},    {9.9999999, "1.000000e+001"},
      {2.5e-300, "2.500000e-300"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DoubleToExponentialString(c.value), c.text);
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { DoubleToExponentialString(bad); }),
              "DoubleToExponentialString error");
}

// The last mantissa digit is dropped, not rounded: 1.2345678 is read as 1.234567. The expected
// values are written as a product with a power of ten because EXPECT_EQ is exact, and a plain
// decimal literal could differ in the last bit.
TEST(LaserdiffExponentialFormTest, TextsAreReadWithoutTheDigitBeforeTheE) {
  const struct {
    const char *text;
    double value;
  } cases[] = {{"1.234560e+002", 1.23456 * std::pow(10.0, 2)},
               {"2.500000e-003", 2.5 * std::pow(10.0, -3)},
               {"1.2345678e+002", 1.234567 * std::pow(10.0, 2)},
               {"-3.100000e-005", -3.1 * std::pow(10.0, -5)},
               {"1.000000e+000\r", 1.0}, // a CR after the exponent is not read
               {"1.000000e+1", 10.0}};   // a short exponent ends with the text
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExponentialStringToDouble(c.text), c.value);
  }
  // "1e+002" is refused because nothing is left of the mantissa once the digit before the "e" is
  // dropped. Blanks are refused in the mantissa and in the exponent alike.
  for (const char *bad : {"abc", "", "1.0", "1.000000e", "1.000000e+", "e+002", "1e+002",
                          " 1.00000e+002", "1.0 000e+002", "1.000000e+0x2", "1.000000e+ 02"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { ExponentialStringToDouble(bad); }),
              "ExponentialStringToDouble error");
  }
  // Every value the driver writes reads back to its five decimals.
  for (double value : {0.0, 123.4567, -0.00012345678, 6.02214e23})
    EXPECT_NEAR(ExponentialStringToDouble(DoubleToExponentialString(value)), value,
                std::fabs(value) * 1e-5);
}

TEST(LaserdiffBackgroundScanTest, TwentyScansAreAveragedIntoFortyLines) {
  auto scans = Scans(20, "0");
  for (std::size_t i = 0; i < scans.size(); ++i) {
    // Ring 1 is 10 in all twenty scans and is written as 10: unlike the rings of a sample, those
    // of a background scan are not divided by ten here.
    scans[i][0] = "10";
    scans[i][32] = std::to_string(i); // 0 .. 19: average 9.5
  }
  const std::string text = ProcessBackgroundSamples(scans);
  EXPECT_EQ(text.substr(0, 14), "1.000000e+001\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40);
  EXPECT_NE(text.find("\n9.500000e+000\n"), std::string::npos);
  // The first line takes 13 characters, so its newline is at position 13 and the zeros must start
  // with the second line.
  EXPECT_EQ(text.find("\n0.000000e+000\n0.000000e+000\n"), 13u);
}

TEST(LaserdiffBackgroundScanTest, OnlyTheFirstTwentyScansAndFortyValuesAreRead) {
  auto scans = Scans(20, "10");
  const std::string twenty = ProcessBackgroundSamples(scans);
  // A 21st scan, short and not a number, and values past the 40th are not read.
  scans.push_back({"x"});
  // This text would not convert to a number, so the call below could not succeed if it were read.
  scans[0].push_back("not read");
  EXPECT_EQ(ProcessBackgroundSamples(scans), twenty);
}

TEST(LaserdiffBackgroundScanTest, MissingScansOrValuesAreLengthErrors) {
  EXPECT_EQ(ThrownText<std::length_error>([] { ProcessBackgroundSamples(Scans(19, "1")); }),
            "invalid number of background samples");
  EXPECT_EQ(ThrownText<std::length_error>([] { ProcessBackgroundSamples({}); }),
            "invalid number of background samples");
  auto scans = Scans(20, "1");
  // The message counts scans from one: index 2 is reported as #3.
  scans[2].resize(39);
  EXPECT_EQ(ThrownText<std::length_error>([&] { ProcessBackgroundSamples(scans); }),
            "background sample #3is invalid");
  // What an acquisition of too few scans leaves: empty values.
  scans = Scans(20, "1");
  // Forty empty texts pass both length checks and fail only at the conversion, hence the different
  // exception type.
  scans[19] = std::vector<std::string>(40, "");
  EXPECT_THROW(ProcessBackgroundSamples(scans), boost::bad_lexical_cast);
}

class LaserdiffProcessingFilesTest : public TempDirTest {
protected:
  // Returns the path, so a test can write a file and hand it to a reader in one expression.
  // Writing a name again replaces its content.
  std::string Write(const std::string &name, const std::string &text) {
    return tmp.Write(name, text);
  }

  // Puts the unit fixture in place, in which each corrected ring is 1; tests then overwrite the
  // one file they are about.
  void WriteAll() {
    WriteProcessingFiles([this](const std::string &n, const std::string &t) { Write(n, t); },
                         names);
  }

  // Looks the names up at each call, so it reads whatever was last written under them.
  std::string Result(const std::vector<std::string> &sample) {
    return SampleVolumeAndSizeToString(sample, tmp.File(names.background), tmp.File(names.factory),
                                       tmp.File(names.instrumentData), tmp.File(names.ringArea));
  }

  ProcessingFileNames names;
};

TEST_F(LaserdiffProcessingFilesTest, BackgroundFilesGiveTheirFirstFortyLines) {
  std::string text = ExponentialLines("2.000000e+001") + "garbage after the 40th line\n";
  // Replaces the 13 characters of the first line but not its newline, so there are still 40 lines
  // before the garbage.
  text.replace(0, 13, "1.500000e-002");
  const std::vector<double> values = GetZscatValues(Write("bg.asc", text));
  ASSERT_EQ(values.size(), 40u);
  EXPECT_EQ(values[0], 1.5 * std::pow(10.0, -2));
  EXPECT_EQ(values[39], 20.0);
  // Both readers take the same format and differ in the text of their error, which tells the user
  // which file is at fault.
  EXPECT_EQ(GetFactoryZscatValues(tmp.File("bg.asc")), values);

  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetZscatValues(tmp.File("none")); }),
            "Background File Error");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetFactoryZscatValues(tmp.File("none")); }),
            "Factory File Error");
  // An unset file name leaves the directory.
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetFactoryZscatValues(tmp.Path() + "/"); }),
            "Factory File Error");
  // On Linux a directory can be opened for reading and fails only at the first read, so a check of
  // the open alone would not give this error.
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetRingAreaValues(tmp.Path() + "/"); }),
            "Ring Area File Error");
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetVccValue(tmp.Path() + "/"); }),
            "VCC File Error");
  // 39 lines: the missing one does not convert.
  const std::string short39 = Write("short.asc", ExponentialLines().substr(14));
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetZscatValues(short39); }),
            "ExponentialStringToDouble error");
  // The line without an "e" takes the place of the first one, so the count of 40 is right and only
  // the number form is wrong.
  const std::string withoutE = Write("noe.asc", "12345\n" + ExponentialLines().substr(14));
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetFactoryZscatValues(withoutE); }),
            "ExponentialStringToDouble error");
}

// A ring fails from exactly twice the factory value on. A comma follows each number except 32, the
// last ring, so the list ends in a comma unless ring 32 is in it.
TEST_F(LaserdiffProcessingFilesTest, TheCheckListsTheRingsAtTwiceTheFactoryValue) {
  const std::vector<double> factory(40, 1.0);
  const struct {
    std::vector<int> twice; // rings at 2 × factory
    const char *list;
  } cases[] = {{{1, 32}, "1,32"}, {{3, 17}, "3,17,"}, {{}, ""}, {{32}, "32"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    // Keeps the other values just below the threshold, so that a slightly lower limit would
    // already list rings that must not be there.
    std::vector<double> background(40, 1.99);
    for (int ring : c.twice)
      background[ring - 1] = 2.0;
    EXPECT_EQ(FailedRingList(background, factory), c.list);
  }
}

TEST_F(LaserdiffProcessingFilesTest, TheCheckFileSitsBesideTheBackground) {
  std::string text = ExponentialLines("1.000000e+000");
  // Ring 5 at exactly twice, ring 6 at 1.99 times the factory value.
  text.replace(14 * 4, 13, "2.000000e+000");
  // A line takes 14 characters with its newline, so ring n starts at 14 * (n - 1): 56 for ring 5
  // and 70 for ring 6.
  text.replace(14 * 5, 13, "1.990000e+000");
  const std::string background = Write(names.background, text);
  const std::string factory = Write(names.factory, ExponentialLines());
  // Set by the check to tell whether it wrote its file. It is true by the time of the last call
  // below, which therefore has to set it back to false.
  bool written = false;
  EXPECT_EQ(CheckCalculatedBackgroundScan(background, factory, written),
            "num rings above thresh = 1 transmitted laser power OK");
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFile(tmp.File("background_SN-1234_2024-03-05-14-07-09_info.txt")),
            background + "\nfailedRingCount=1\n5,\ntransmitted laser power OK");

  // Laser power (value 33) below the factory's.
  Write(names.factory, ExponentialLines("3.000000e+000"));
  // With the factory at 3 a ring would need 6 to fail, so ring 5 with its 2 no longer counts.
  // Value 33 is 1 against 3, which brings the warning.
  EXPECT_EQ(CheckCalculatedBackgroundScan(background, factory, written),
            "num rings above thresh = 0 WARNING: transmitted laser power LOWER than factory!");

  // A background path without "." gets no check file.
  const std::string plain = Write("background", text);
  // The first 26 characters end with the ring count. The comparison is still made and returned
  // when there is no name for a check file.
  EXPECT_EQ(CheckCalculatedBackgroundScan(plain, factory, written).substr(0, 26),
            "num rings above thresh = 0");
  EXPECT_FALSE(written);
  EXPECT_EQ(BackgroundCheckFileName(plain), "");
}

TEST_F(LaserdiffProcessingFilesTest, TheCoefficientTablesSumAsPrinted) {
  const std::vector<double> area = ConstructAreaContVector();
  const std::vector<double> volume = ConstructVolContVector();
  ASSERT_EQ(area.size(), 32u);
  ASSERT_EQ(volume.size(), 32u);
  // The sums need a tolerance because decimal fractions add up with rounding errors. They would
  // not show two entries exchanged, so single entries are compared below as well.
  EXPECT_NEAR(std::accumulate(area.begin(), area.end(), 0.0), 39.957, 1e-9);
  EXPECT_NEAR(std::accumulate(volume.begin(), volume.end(), 0.0), 3623.102, 1e-9);
  EXPECT_EQ(area[11], -0.02);
  EXPECT_EQ(volume[4], -44.349);
  EXPECT_EQ(volume[31], 4.849);
}

TEST_F(LaserdiffProcessingFilesTest, TheUnitFixtureGivesTheCoefficientSums) {
  WriteAll();
  EXPECT_EQ(Result(UnitSample()), "Volume=3623.102ul/l Size=90.675um");
  const std::vector<double> result =
      ProcessSampleVolumeAndSize(UnitSample(), tmp.File(names.background), tmp.File(names.factory),
                                 tmp.File(names.instrumentData), tmp.File(names.ringArea));
  // The result holds the volume first and the size second, unrounded; the text form above gives
  // both with three decimals.
  EXPECT_NEAR(result[0], 3623.102, 1e-9);
  EXPECT_NEAR(result[1], 3623.102 / 39.957, 1e-9);
}

// Background, factory and sample differ where the formulas tell them apart: d33 = 2, d36 = 4;
// background rings 0.5, z33 = 1, z36 = 2; factory 1 but f36 = 8; VCC 2; ring areas 1 on odd
// rings and 2 on even ones. Then the transmission is (2 / (1 / 2)) / 4 = 1, the scaled VCC
// (2 * 4) / 8 = 1, every corrected ring 4 / 1 - (0.5 * 4) / 2 = 3, the volume
// 3 * 3623.102 = 10869.306 and the size 3623.102 / (19.340 + 2 * 20.617) = 59.813 (the area
// coefficients of the odd rings sum to 19.340, of the even ones to 20.617). Swapping d33 and
// d36 would give a volume of 3623.102, swapping background and factory 452.888, and ring
// areas one ring off a size of 61.101.
TEST_F(LaserdiffProcessingFilesTest, ANonUniformFixtureTellsEveryInputApart) {
  std::string background, factory;
  for (int line = 1; line <= 40; ++line) {
    background += line <= 32   ? "5.000000e-001\n"
                  : line == 36 ? "2.000000e+000\n"
                               : "1.000000e+000\n";
    factory += line == 36 ? "8.000000e+000\n" : "1.000000e+000\n";
  }
  Write(names.background, background);
  Write(names.factory, factory);
  Write(names.instrumentData, InstrumentData("2"));
  std::string areas = "  ";
  for (int ring = 1; ring <= 32; ++ring)
    areas += ring % 2 ? "1.0000000e+000  " : "2.0000000e+000  ";
  Write(names.ringArea, areas + "\n");
  std::vector<std::string> sample(40, "0");
  // Rings are divided by ten when the sample is read, so "40" is the 4 of the formulas, while
  // values 33 and 36 at indices 32 and 35 are taken as they stand.
  for (int ring = 0; ring < 32; ++ring)
    sample[ring] = "40";
  sample[32] = "2";
  sample[35] = "4";
  EXPECT_EQ(Result(sample), "Volume=10869.306ul/l Size=59.813um");
}

TEST_F(LaserdiffProcessingFilesTest, ConcentrationsOutsideTheRangeBecomeZero) {
  WriteAll();
  // Only ring 5 (negative volume, positive area coefficient) is left.
  std::vector<std::string> sample = UnitSample("10");
  // With "10" a ring is 1 after the division and 1 - 1 = 0 after the background is taken off. Ring
  // 5 alone stays at 1 and gives a volume of -44.349; this and the negative size that follows from
  // it both become 0.
  sample[4] = "20";
  EXPECT_EQ(Result(sample), "Volume=0.000ul/l Size=0.000um");
  // Only ring 12 (negative area coefficient): no size.
  sample = UnitSample("10");
  // Ring 12 alone gives the volume 38.648 and an area total of -0.02. A total that is not positive
  // cannot give a size, which is shown as -1.
  sample[11] = "20";
  EXPECT_EQ(Result(sample), "Volume=38.648ul/l Size=-1.000um");
  // Nothing left: area 0.
  EXPECT_EQ(Result(UnitSample("10")), "Volume=0.000ul/l Size=-1.000um");
  // A tiny VCC value puts both above a million.
  Write(names.instrumentData, InstrumentData("0.000001"));
  // 3623.102 / 0.000001 is about 3.6e9 and 39.957 / 0.000001 about 4.0e7. The volume becomes 0,
  // and the area total out of range gives -1 for the size.
  EXPECT_EQ(Result(UnitSample()), "Volume=0.000ul/l Size=-1.000um");
  // Scaled by the VCC value.
  Write(names.instrumentData, InstrumentData("2"));
  // The volume is halved, 3623.102 / 2 = 1811.551. The area total is halved too, so their
  // quotient, the size, stays the same.
  EXPECT_EQ(Result(UnitSample()), "Volume=1811.551ul/l Size=90.675um");
}

TEST_F(LaserdiffProcessingFilesTest, TheVccValueIsTheFieldBeforeTheLastCommaOfTheLastLine) {
  // The line that counts is the last one with at least two commas: "last line, one comma" is
  // passed over and 2.5 is taken from the line before it. Without such a line the value is 0 and
  // there is no error. A CR belongs to the field after the last comma and does no harm.
  const struct {
    const char *text;
    double value;
  } cases[] = {{"a,1.5,b\nx,y\na,2.5,b\nlast line, one comma\n", 2.5},
               {"first,7,x\n", 7},
               {"no commas\nx,y\n", 0},
               {"", 0},
               {"a,b,c,4.25,d\r\n", 4.25},
               {"a,2.5,b", 2.5}}; // no line end after the last line
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GetVccValue(Write("vcc.txt", c.text)), c.value);
  }
  // The last text has a good value in its first line, but the reader does not fall back to it when
  // the later line fails to convert.
  for (const char *bad : {"a,2.5x,b\n", "a,,b\n", "a, 2.5,b\n", "1,2,3\na,x,b\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetVccValue(Write("vcc.txt", bad)); }),
              "VCC File Error: bad lexical cast");
  }
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetVccValue(tmp.File("none")); }),
            "VCC File Error");
}

TEST_F(LaserdiffProcessingFilesTest, RingAreasAreFixedFieldsOfTheFirstLine) {
  // The fields are found by position: 14 characters each, 16 apart, after two blanks. Ring n
  // starts at 2 + 16 * (n - 1), which is 498 for ring 32.
  std::string line = RingAreaLine();
  line.replace(2 + 16 * 31, 14, "2.5000000e-001"); // ring 32
  line += "ignored second line\n";
  const std::vector<double> areas = GetRingAreaValues(Write("rings.txt", line));
  ASSERT_EQ(areas.size(), 32u);
  EXPECT_EQ(areas[0], 1.0);
  EXPECT_EQ(areas[31], 2.5 * std::pow(10.0, -1));

  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetRingAreaValues(tmp.File("none")); }),
            "Ring Area File Error");
  // One character short of the last field.
  const std::string shortLine = RingAreaLine().substr(0, 2 + 16 * 31 + 13) + "\n";
  // The line has 511 characters before its newline, and the last field needs 512. rfind() with
  // position 0 tests only how the message begins, so its end may vary.
  EXPECT_EQ(ThrownText<std::runtime_error>([&] {
              GetRingAreaValues(Write("short.txt", shortLine));
            }).rfind("Ring Area File Error", 0),
            0u);
  // A blank inside a field.
  std::string blank = RingAreaLine();
  // Position 54 is the fifth character of ring 4's field. The line keeps its length, so the field
  // is found and the number reader refuses it, hence the other error text.
  blank[2 + 16 * 3 + 4] = ' ';
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { GetRingAreaValues(Write("blank.txt", blank)); }),
            "ExponentialStringToDouble error");
}

TEST_F(LaserdiffProcessingFilesTest, EachMissingFileNamesItself) {
  WriteAll();
  // The pointers to members let one loop replace each name in turn while the other three files
  // stay in place, so the error can come only from the missing one.
  const struct {
    std::string ProcessingFileNames::*file;
    const char *error;
  } cases[] = {{&ProcessingFileNames::background, "Background File Error"},
               {&ProcessingFileNames::factory, "Factory File Error"},
               {&ProcessingFileNames::instrumentData, "VCC File Error"},
               {&ProcessingFileNames::ringArea, "Ring Area File Error"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.error);
    ProcessingFileNames missing = names;
    missing.*c.file = "missing";
    EXPECT_EQ(ThrownText<std::runtime_error>([&] {
                SampleVolumeAndSizeToString(
                    UnitSample(), tmp.File(missing.background), tmp.File(missing.factory),
                    tmp.File(missing.instrumentData), tmp.File(missing.ringArea));
              }),
              c.error);
  }
  std::vector<std::string> shortSample = UnitSample();
  // With all the files present, a short sample still fails with the error of the sample
  // conversion.
  shortSample.resize(39);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { Result(shortSample); }), "ProcessSample error");
}

// Files older than any file system's time resolution are read once; every kind of change
// gives the new result at the next sample, the same as a first read of the files.
TEST_F(LaserdiffProcessingFilesTest, FilesAreReadOnceAndAgainWhenTheyChange) {
  WriteAll();
  const timespec hourAgo{std::time(nullptr) - 3600, 0};
  // Sets access and modification time together. The change time of the file cannot be set this way
  // and moves to the present.
  const auto age = [&](const std::string &name) {
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.File(name).c_str(), times, 0), 0) << name;
  };
  for (const std::string &name :
       {names.background, names.factory, names.instrumentData, names.ringArea})
    age(name);
  ProcessingFileCache cache;
  // Takes the names by reference, so the last case below, which alters one of them, makes the next
  // call ask for another path.
  const auto result = [&](ProcessingFileCache &from) {
    return ProcessSampleVolumeAndSize(
        UnitSample(), from.Get(tmp.File(names.background), tmp.File(names.factory),
                               tmp.File(names.instrumentData), tmp.File(names.ringArea)));
  };
  std::vector<double> before = result(cache);
  EXPECT_NEAR(before[0], 3623.102, 1e-9);
  // One read for each of the four files; the second sample must not add any.
  EXPECT_EQ(cache.Reads(), 4u);
  EXPECT_EQ(result(cache), before);
  EXPECT_EQ(cache.Reads(), 4u);

  // The changes build on one another: each case starts from the files the one before it left.
  const struct {
    const char *name;
    std::function<void()> change;
  } cases[] = {
      {"same size and modification time",
       [&] {
         // The text is as long as the old one and age() restores the modification time, so size
         // and modification time alone would not show this change.
         Write(names.instrumentData, InstrumentData("2"));
         age(names.instrumentData);
       }},
      {"a new modification time",
       [&] {
         std::string background = ExponentialLines();
         // Background rings at 0.5 raise each corrected ring from 1 to 2 - 0.5 = 1.5, which
         // changes the volume.
         for (int ring = 0; ring < 32; ++ring)
           background.replace(ring * 14, 13, "5.000000e-001");
         Write(names.background, background);
       }},
      {"another file renamed into its place",
       [&] {
         std::string factory = ExponentialLines();
         factory.replace(35 * 14, 13, "8.000000e+000");
         Write("factory.new", factory);
         // Ageing the file before the rename gives it the size and modification time of the one it
         // replaces, because a rename keeps both. What differs is the file itself.
         age("factory.new");
         std::filesystem::rename(tmp.File("factory.new"), tmp.File(names.factory));
       }},
      {"another path",
       [&] {
         // Doubled ring areas halve the size and leave the volume as it was.
         names.ringArea = "RingArea2.txt";
         Write(names.ringArea, RingAreaLine("2.0000000e+000"));
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const std::vector<double> after = result(cache);
    EXPECT_NE(after, before);
    // Differing from the earlier result shows that the change was noticed; agreeing with an empty
    // cache shows that nothing old was mixed in from the other files.
    ProcessingFileCache fresh;
    EXPECT_EQ(after, result(fresh));
    // The next change is compared with this state, not with the first one.
    before = after;
  }
}

} // namespace
