#include "platform/system/locale.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/language.h"
#include "support/scopedenv.h"

namespace {

// Sets the locale variables for one case and puts the old values back.
class LocaleEnv {
 public:
  LocaleEnv() = default;
  LocaleEnv(const LocaleEnv&) = delete;
  LocaleEnv& operator=(const LocaleEnv&) = delete;

  // nullptr leaves the variable unset.
  static void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }

 private:
  // All unset to begin with.
  testutil::ScopedEnv all_{"LC_ALL", std::nullopt}, messages_{"LC_MESSAGES", std::nullopt},
      collate_{"LC_COLLATE", std::nullopt}, lang_{"LANG", std::nullopt};
};

TEST(LcidForLocaleName, MapsLanguageAndTerritory) {
  const struct {
    const char* name;
    uint32_t lcid;
    const char* language;  // what the language choice makes of it
  } cases[] = {
      {"de_DE.UTF-8", 0x0407, "Deutsch"},
      {"de_AT", 0x0C07, "Deutsch"},
      {"de_CH.utf8", 0x0807, "Deutsch"},
      {"de_DE@euro", 0x0407, "Deutsch"},
      {"de_IT.UTF-8", 0x0407, "Deutsch"},  // territory not in the table
      {"de", 0x0407, "Deutsch"},
      {"pt_BR.UTF-8", 0x0416, "Brasileiro"},
      {"pt_PT.UTF-8", 0x0816, "Português"},
      {"es_ES.UTF-8", 0x0C0A, "Español"},
      {"es_AR.UTF-8", 0x2C0A, "Español-SudA"},
      {"es_MX", 0x080A, "Español"},
      {"es_CL", 0x340A, "Español"},
      {"es", 0x040A, "Español"},
      {"zh_CN.UTF-8", 0x0804, "Chinese simplified"},
      {"zh_TW.UTF-8", 0x0404, "Chinese simplified"},
      {"nl_BE.UTF-8", 0x0813, "Nederlands"},
      {"nl_NL", 0x0413, "Nederlands"},
      {"fr_CA.UTF-8", 0x0C0C, "Français"},
      {"fr_FR", 0x040C, "Français"},
      {"en_GB.UTF-8", 0x0809, "English"},
      {"en_US.UTF-8", 0x0409, "English"},
      {"cs_CZ", 0x0405, "Czech"},
      {"da_DK", 0x0406, "Danish"},
      {"el_GR", 0x0408, "Greek"},
      {"hu_HU", 0x040E, "Hungarian"},
      {"it_IT", 0x0410, "Italiano"},
      {"ko_KR", 0x0412, "Korean"},
      {"pl_PL", 0x0415, "Polski"},
      {"ro_RO", 0x0418, "Romana"},
      {"ru_RU.UTF-8", 0x0419, "Russian"},
      {"tr_TR.UTF-8", 0x041F, "Türkçe"},
      {"uk_UA.UTF-8", 0x0422, "Ukrainian"},
      {"ja_JP.UTF-8", 0x0411, "Japanese"},
      {"DE_de", 0x0407, "Deutsch"},  // case of either part does not matter
      {"pt-BR", 0x0416, "Brasileiro"},
      {"C", 0x0409, "English"},
      {"C.UTF-8", 0x0409, "English"},
      {"POSIX", 0x0409, "English"},
      {"xx_YY.UTF-8", 0x0409, "English"},
      {"", 0x0409, "English"},
  };
  for (const auto& c : cases) {
    const uint32_t lcid = platform::LcidForLocaleName(c.name);
    EXPECT_EQ(lcid, c.lcid) << c.name;
    EXPECT_EQ(app::LanguageForLocale(lcid), c.language) << c.name;
  }
}

TEST(GetUserDefaultLCID, TakesTheFirstVariableSetAndNotEmpty) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    uint32_t lcid;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0x0409},
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", 0x040C},
      {"pt_BR.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", 0x0416},
      {"", "", "es_AR.UTF-8", 0x2C0A},         // empty counts as unset
      {"C", nullptr, "de_DE.UTF-8", 0x0409},   // "C" is set: it wins
      {nullptr, nullptr, "", 0x0409},
  };
  for (const auto& c : cases) {
    LocaleEnv env;
    LocaleEnv::Set("LC_ALL", c.lcAll);
    LocaleEnv::Set("LC_MESSAGES", c.lcMessages);
    LocaleEnv::Set("LANG", c.lang);
    LocaleEnv::Set("LC_COLLATE", "de_DE.UTF-8");  // not a messages variable
    EXPECT_EQ(platform::GetUserDefaultLCID(), c.lcid)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(CompareLocaleText, CLocaleComparesBytesCaseSensitively) {
  const std::locale& c = std::locale::classic();
  EXPECT_EQ(platform::CompareLocaleText("a", "b", c), -1);
  EXPECT_EQ(platform::CompareLocaleText("b", "a", c), 1);
  EXPECT_EQ(platform::CompareLocaleText("B", "a", c), -1);
  EXPECT_EQ(platform::CompareLocaleText("same", "same", c), 0);
  EXPECT_EQ(platform::CompareLocaleText("", "a", c), -1);
  EXPECT_EQ(platform::CompareLocaleText("abc", "abz", c), -1);  // only the sign
  EXPECT_EQ(platform::CompareLocaleText("a\xC3\xA4", "az", c), 1);
}

TEST(CompareLocaleText, UsesTheUsersCollationOrTheCLocale) {
  {
    LocaleEnv env;
    LocaleEnv::Set("LANG", "xx_YY.UTF-8");  // not installed anywhere: the "C" locale
    EXPECT_EQ(platform::CompareLocaleText("B", "a"), -1);
    EXPECT_EQ(platform::CompareLocaleText("a", "A"), 1);
    // The "C" collation, compared byte by byte without the facet: the same
    // order as the facet's, bytes above 0x7F and a zero byte inside included.
    using namespace std::string_view_literals;
    const std::string_view texts[] = {""sv, "a"sv, "a\0"sv, "a\0b"sv, "ab"sv, "\xC3\xA4"sv, "z"sv, "\xFF"sv, "a/b"sv};
    for (const std::string_view x : texts)
      for (const std::string_view y : texts)
        EXPECT_EQ(platform::CompareLocaleText(x, y), platform::CompareLocaleText(x, y, std::locale::classic()))
            << testing::PrintToString(std::string(x)) << " " << testing::PrintToString(std::string(y));
  }
  // With a real locale the order is linguistic but still case-sensitive.
  for (const char* name : {"en_US.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8"}) {
    try {
      std::locale probe(name);
    } catch (const std::runtime_error&) {
      continue;
    }
    LocaleEnv env;
    LocaleEnv::Set("LC_COLLATE", name);
    EXPECT_EQ(platform::CompareLocaleText("a", "B"), -1) << name;
    EXPECT_NE(platform::CompareLocaleText("a", "A"), 0) << name;
    EXPECT_EQ(platform::CompareLocaleText("\xC3\xA4", "b"), -1) << name;  // "ä" before "b"
    LocaleEnv::Set("LC_ALL", "C");  // LC_ALL overrides LC_COLLATE
    EXPECT_EQ(platform::CompareLocaleText("a", "B"), 1) << name;
    return;
  }
  GTEST_SKIP() << "no en_US, de_DE or en_GB locale installed";
}

}  // namespace
