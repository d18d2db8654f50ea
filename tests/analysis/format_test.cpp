#include "analysis/format.h"

#include <gtest/gtest.h>

#include <string>

using analysis::ArgKind;
using analysis::FormatAccepts;
using analysis::FormatText;

TEST(FormatText, FormatsMatchingConversions) {
  EXPECT_EQ(FormatText("%s: %s", {"error", "a.avi"}), "error: a.avi");
  EXPECT_EQ(FormatText("%4d-%02d-%02d", {2004, 12, 31}), "2004-12-31");
  EXPECT_EQ(FormatText("%d kbit/s", {128u}), "128 kbit/s");
  EXPECT_EQ(FormatText("0x%04X", {0x55}), "0x0055");
  EXPECT_EQ(FormatText("%ld * %ld", {720, -576}), "720 * -576");
  EXPECT_EQ(FormatText("%d %%", {56}), "56 %");
  EXPECT_EQ(FormatText("100%% done", {}), "100% done");
  EXPECT_EQ(FormatText("%.2f", {1.5}), "1.50");
}

TEST(FormatText, IntegersWorkOn32Bits) {
  EXPECT_EQ(FormatText("%d", {3000000000u}), "-1294967296");
  EXPECT_EQ(FormatText("%u", {-1}), "4294967295");
  EXPECT_EQ(FormatText("%lld", {5368709120LL}), "5368709120");
}

// Hostile formats from a language file never reach printf: the text is shown
// with the arguments appended.
TEST(FormatText, RejectsFormatsThatDoNotMatchTheirArguments) {
  struct Case {
    const char* fmt;
    std::string expected;
  } cases[] = {
      {"%s %s %s", "%s %s %s x y"},        // more conversions than arguments
      {"%s", "%s x y"},                    // fewer
      {"%d", "%d x y"},                    // integer conversion for a text
      {"%n%s", "%n%s x y"},                // writes memory
      {"%p %s", "%p %s x y"},
      {"%*d%s", "%*d%s x y"},              // width from the argument list
      {"%1$s %2$s", "%1$s %2$s x y"},      // positional
      {"%99999s %s", "%99999s %s x y"},    // giant width
      {"trailing %", "trailing % x y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatText(c.fmt, {"x", "y"}), c.expected) << c.fmt;
  }
  EXPECT_EQ(FormatText("%s", {42}), "%s 42");
}

TEST(FormatAccepts, ChecksCountAndKind) {
  const ArgKind two[] = {ArgKind::String, ArgKind::String};
  const ArgKind ints[] = {ArgKind::Int, ArgKind::Int};
  EXPECT_TRUE(FormatAccepts("Error %s in %s", two));
  EXPECT_FALSE(FormatAccepts("Error %s", two));
  EXPECT_TRUE(FormatAccepts("%d.%03d fps", ints));
  EXPECT_FALSE(FormatAccepts("%d.%03s fps", ints));
  EXPECT_TRUE(FormatAccepts("no conversions", {}));
}
