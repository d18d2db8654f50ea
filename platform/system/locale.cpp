/*
 * Turns locale names into Windows LCIDs and compares texts in the collation order that the
 * environment asks for. The first half splits a name into language and territory and looks it up
 * in two fixed tables, falling back from the pair to the language and then to US English. The
 * second half keeps one process-wide locale object behind a mutex and rebuilds it when the name
 * found in the environment differs from the remembered one. Both halves read the environment anew
 * on each call, so a changed variable takes effect without a restart.
 */
#include "platform/system/locale.h"

#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

struct LocaleLcid {
  // Find compares exactly, so entries need a lower-case language, an underscore and an upper-case
  // territory, the form LcidForLocaleName builds.
  std::string_view name;  // language_TERRITORY, or a language alone
  // The low ten bits are the primary language and the bits above them the sublanguage: 0x0C07 is
  // language 0x07 with sublanguage 3.
  uint32_t lcid;
};

// Locales by language and territory.
constexpr LocaleLcid kTerritories[] = {
    {"ar_SA", 0x0401}, {"ar_IQ", 0x0801}, {"ar_EG", 0x0C01}, {"ar_LY", 0x1001}, {"ar_DZ", 0x1401},
    {"ar_MA", 0x1801}, {"ar_TN", 0x1C01}, {"ar_OM", 0x2001}, {"ar_YE", 0x2401}, {"ar_SY", 0x2801},
    {"ar_JO", 0x2C01}, {"ar_LB", 0x3001}, {"ar_KW", 0x3401}, {"ar_AE", 0x3801}, {"ar_BH", 0x3C01},
    {"ar_QA", 0x4001}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403}, {"zh_TW", 0x0404}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"el_GR", 0x0408}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809},
    {"en_TT", 0x2C09}, {"en_ZW", 0x3009}, {"en_PH", 0x3409}, {"en_IN", 0x4009}, {"en_MY", 0x4409},
    {"en_SG", 0x4809}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A},
    {"es_PA", 0x180A}, {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A},
    {"es_AR", 0x2C0A}, {"es_EC", 0x300A}, {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A},
    {"es_BO", 0x400A}, {"es_SV", 0x440A}, {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A},
    {"es_US", 0x540A}, {"fi_FI", 0x040B}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"fr_MC", 0x180C}, {"he_IL", 0x040D}, {"hu_HU", 0x040E},
    {"is_IS", 0x040F}, {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"nb_NO", 0x0414}, {"no_NO", 0x0414}, {"nn_NO", 0x0814},
    {"pl_PL", 0x0415}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"ro_RO", 0x0418}, {"ro_MD", 0x0818},
    {"ru_RU", 0x0419}, {"ru_MD", 0x0819}, {"hr_HR", 0x041A}, {"hr_BA", 0x101A}, {"sr_RS", 0x281A},
    {"sr_ME", 0x301A}, {"bs_BA", 0x141A}, {"sk_SK", 0x041B}, {"sq_AL", 0x041C}, {"sv_SE", 0x041D},
    {"sv_FI", 0x081D}, {"th_TH", 0x041E}, {"tr_TR", 0x041F}, {"ur_PK", 0x0420}, {"id_ID", 0x0421},
    {"uk_UA", 0x0422}, {"be_BY", 0x0423}, {"sl_SI", 0x0424}, {"et_EE", 0x0425}, {"lv_LV", 0x0426},
    {"lt_LT", 0x0427}, {"fa_IR", 0x0429}, {"vi_VN", 0x042A}, {"hy_AM", 0x042B}, {"az_AZ", 0x042C},
    {"eu_ES", 0x042D}, {"mk_MK", 0x042F}, {"af_ZA", 0x0436}, {"ka_GE", 0x0437}, {"fo_FO", 0x0438},
    {"hi_IN", 0x0439}, {"mt_MT", 0x043A}, {"ga_IE", 0x083C}, {"ms_MY", 0x043E}, {"kk_KZ", 0x043F},
    {"sw_KE", 0x0441}, {"bn_IN", 0x0445}, {"ta_IN", 0x0449}, {"cy_GB", 0x0452}, {"gl_ES", 0x0456},
};

// Languages alone: the primary language with its default sublanguage.
constexpr LocaleLcid kLanguages[] = {
    {"ar", 0x0401}, {"bg", 0x0402}, {"ca", 0x0403}, {"zh", 0x0404}, {"cs", 0x0405}, {"da", 0x0406},
    {"de", 0x0407}, {"el", 0x0408}, {"en", 0x0409}, {"es", 0x040A}, {"fi", 0x040B}, {"fr", 0x040C},
    {"he", 0x040D}, {"hu", 0x040E}, {"is", 0x040F}, {"it", 0x0410}, {"ja", 0x0411}, {"ko", 0x0412},
    {"nl", 0x0413}, {"nb", 0x0414}, {"no", 0x0414}, {"nn", 0x0814}, {"pl", 0x0415}, {"pt", 0x0416},
    {"ro", 0x0418}, {"ru", 0x0419}, {"hr", 0x041A}, {"sr", 0x0C1A}, {"bs", 0x141A}, {"sk", 0x041B},
    {"sq", 0x041C}, {"sv", 0x041D}, {"th", 0x041E}, {"tr", 0x041F}, {"ur", 0x0420}, {"id", 0x0421},
    {"uk", 0x0422}, {"be", 0x0423}, {"sl", 0x0424}, {"et", 0x0425}, {"lv", 0x0426}, {"lt", 0x0427},
    {"fa", 0x0429}, {"vi", 0x042A}, {"hy", 0x042B}, {"az", 0x042C}, {"eu", 0x042D}, {"mk", 0x042F},
    {"af", 0x0436}, {"ka", 0x0437}, {"fo", 0x0438}, {"hi", 0x0439}, {"mt", 0x043A}, {"ga", 0x083C},
    {"ms", 0x043E}, {"kk", 0x043F}, {"sw", 0x0441}, {"bn", 0x0445}, {"ta", 0x0449}, {"cy", 0x0452},
    {"gl", 0x0456},
};

// Linear search returning the first match, or null. The result points into the static table, so it
// stays valid and the caller does not own it.
template <std::size_t N>
const LocaleLcid* Find(const LocaleLcid (&table)[N], std::string_view name) {
  for (const LocaleLcid& e : table)
    if (e.name == name) return &e;
  return nullptr;
}

// ASCII only, so the lookup keys do not depend on the C library's locale; other bytes pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// First of the variables that is set and not empty, or empty.
std::string_view FirstSet(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // The view points into the environment's own storage, so it holds only until that variable is
    // changed; Follow copies the name it keeps.
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

// "de-ch.UTF-8" loses its codeset, becomes "de_CH" and gives 0x0807. "de_BE" is not among the
// territories, so "de" alone gives 0x0407.
uint32_t LcidForLocaleName(std::string_view name) {
  // Drop the codeset and the modifier.
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t sep = name.find_first_of("_-");
  std::string language;
  for (char c : name.substr(0, sep)) language += Lower(c);
  // An empty language also comes from a name such as "_US" or ".UTF-8". "C.UTF-8" arrives here as
  // "c", its codeset already cut off.
  if (language.empty() || language == "c" || language == "posix") return kLcidEnglishUS;
  if (sep != std::string_view::npos) {
    // The key gets an underscore whichever separator the name had.
    std::string full = language + '_';
    for (char c : name.substr(sep + 1)) full += Upper(c);
    if (const LocaleLcid* e = Find(kTerritories, full)) return e->lcid;
  }
  if (const LocaleLcid* e = Find(kLanguages, language)) return e->lcid;
  return kLcidEnglishUS;
}

uint32_t GetUserDefaultLCID() {
  const std::string_view name = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  return name.empty() ? kLcidEnglishUS : LcidForLocaleName(name);
}

// Reduces the result to -1, 0 or 1. The texts are passed as ranges, so they need no terminating
// zero.
int CompareLocaleText(std::string_view a, std::string_view b, const std::locale& loc) {
  const auto& coll = std::use_facet<std::collate<char>>(loc);
  const int r = coll.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
  return (r > 0) - (r < 0);
}

namespace {

// The collation locale, built once per locale name: sorting compares often,
// and the file list compares each new row with the last.
struct Collation {
  std::mutex mutex;
  // The empty name pairs with the classic locale and bytes = true below. These defaults must
  // agree, because Follow returns at once when the name is unchanged, as on a first call with no
  // variable set.
  std::string name;
  std::locale locale = std::locale::classic();
  bool bytes = true;  // the "C" locale's collation: the order of the bytes
};

// Under c.mutex: c made to follow the locale variables now.
void Follow(Collation& c, std::string_view name) {
  if (name == c.name) return;
  // Remembered before the locale is built, so a name that is not installed fails once and is not
  // tried again on each comparison.
  c.name = name;
  try {
    c.locale = name.empty() ? std::locale::classic() : std::locale(c.name);
  } catch (const std::runtime_error&) {
    // The failed constructor left the previous name's locale in place; it must not be used under
    // the new name.
    c.locale = std::locale::classic();  // not installed
  }
  // Also true when the variables name "C" outright or when the fallback was taken.
  c.bytes = c.locale == std::locale::classic();
}

Collation& TheCollation() {
  static Collation c;
  return c;
}

}  // namespace

// Returns a copy that later changes of the variables do not affect. A caller with many comparisons
// can pass it to the three-argument CompareLocaleText and so read the environment and take the
// lock once.
std::locale CollationLocale() {
  const std::string_view name = FirstSet({"LC_ALL", "LC_COLLATE", "LANG"});
  Collation& c = TheCollation();
  std::lock_guard<std::mutex> lock(c.mutex);
  Follow(c, name);
  return c.locale;
}

int CompareLocaleText(std::string_view a, std::string_view b) {
  const std::string_view name = FirstSet({"LC_ALL", "LC_COLLATE", "LANG"});
  Collation& c = TheCollation();
  std::locale loc;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    Follow(c, name);
    if (c.bytes) {
      // What the "C" collation gives, without copying the texts for it.
      const int r = a.compare(b);
      // string_view compares bytes as unsigned values, so UTF-8 lead bytes sort after ASCII; a
      // text that is a prefix of the other comes first.
      return (r > 0) - (r < 0);
    }
    // Copying a std::locale shares its facets, so this is cheap, and the slower collation below
    // runs without holding the mutex even if another thread replaces c.locale meanwhile.
    loc = c.locale;
  }
  return CompareLocaleText(a, b, loc);
}

}  // namespace platform
