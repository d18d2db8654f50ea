/*
 * Exercises a Windows-style registry API whose hives are kept as .reg text files, one per root
 * key, in the folder that WINREG_DIR names. A test writes through the API or puts a hand-made hive
 * file in place, then checks the result through handles, through the raw file text, or both. To
 * prove that data really went through the text form, Reload copies the hive files to a new folder
 * and points the store there before reading. Handles are closed before such a switch. The last
 * test forks two processes that write to one hive, to show that updates are merged and not
 * overwritten.
 */
#include "platform/store/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scopedenv.h"
#include "support/testutil.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Bytes(std::string_view s) { return std::vector<BYTE>(s.begin(), s.end()); }
// The terminator counts as data: Sz("") is one zero byte while Bytes("") has no bytes, and
// comparisons in the tests tell the two apart.
std::vector<BYTE> Sz(std::string_view s) {
  std::vector<BYTE> b = Bytes(s);
  b.push_back(0);
  return b;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { UseFolder(dir_.File("winreg")); }

  // folder_ and the variable must change together: HiveFile builds its paths from the first, the
  // store finds its files through the second. If they differed, a test would inspect a file the
  // store does not use.
  void UseFolder(const std::string& folder) {
    folder_ = folder;
    winregDir_.Set(folder);
  }
  std::string HiveFile(const char* hive = "HKEY_LOCAL_MACHINE") const {
    return folder_ + "/" + hive + ".reg";
  }
  std::string HiveText() const {
    const std::vector<uint8_t> b = testutil::ReadFile(HiveFile());
    return std::string(b.begin(), b.end());
  }
  // Copies the hive files to a fresh folder and points the store at it, so
  // that every value afterwards comes from parsing the file.
  void Reload() {
    // The counter gives a new name at each call, since a test may reload several times. copy_file
    // throws if the target exists, so a folder name cannot be used twice.
    const std::string next = dir_.File("copy" + std::to_string(++copies_));
    fs::create_directories(next);
    // The extension of "HKEY_LOCAL_MACHINE.reg.lock" is ".lock", so lock files stay behind and
    // just the hive texts move on.
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().extension() == ".reg") fs::copy_file(e.path(), next + "/" + e.path().filename().string());
    UseFolder(next);
  }
  // Replaces the hive file as an editor that saves to a new file does.
  void WriteHive(const std::string& text) {
    // A test may place a hive before the store has written anything, so the folder may not exist
    // yet.
    fs::create_directories(folder_);
    // Writing beside the hive and renaming over it swaps the content in one step; the path does
    // not show a half-written text in between.
    testutil::WriteFile(HiveFile() + ".new", text);
    fs::rename(HiveFile() + ".new", HiveFile());
  }

  // Missing parent keys are created too. The check is EXPECT_EQ because ASSERT_EQ cannot be used
  // in a function that returns a value; after a failure the test therefore goes on with whatever
  // handle came back. The caller closes the handle.
  HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &k, nullptr),
              ERROR_SUCCESS)
        << RegLastErrorText();
    return k;
  }
  // Returns null on failure without failing the test, so callers can also use it to assert that a
  // key is absent. RegLastErrorText then still holds the reason.
  HKEY Open(const char* path, REGSAM access = KEY_READ) {
    HKEY k = nullptr;
    const LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, access, &k);
    return rc == ERROR_SUCCESS ? k : nullptr;
  }
  // An empty vector passes a size of 0, which must be accepted even if data() is null; the typed
  // cases with no data rely on that.
  static LONG Set(HKEY k, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueEx(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }
  // The value's type and bytes; type REG_NONE with "missing" data when absent.
  static std::pair<DWORD, std::vector<BYTE>> Get(HKEY k, const char* name) {
    // Asks twice: with a null buffer for the size, then for the bytes. An error in the first call,
    // not just an absent value, gives the "missing" result. That marker has no terminator, so it
    // cannot be confused with a stored Sz("missing"), nor with an empty REG_NONE value, whose data
    // is empty.
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return {REG_NONE, Bytes("missing")};
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueEx(k, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    return {type, data};
  }

  // Members are destroyed in reverse order, so dir_ must stay declared before winregDir_ to
  // outlive the setting that points into it.
  testutil::TempDir dir_;
  std::string folder_;
  testutil::ScopedEnv winregDir_{"WINREG_DIR", std::nullopt};
  int copies_ = 0;
};

struct TypedCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

// Called once for writing and again for comparing, so the list must come out the same at each
// call.
std::vector<TypedCase> TypedCases() {
  std::vector<BYTE> big(100);
  // The cast wraps modulo 256: index 36 gives 252, index 37 gives 259 - 256 = 3. At two digits and
  // a comma per byte, 100 bytes need about 300 characters and so force continuation lines.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
  // Several entries have data that a quoted string cannot express, such as text with no terminator
  // or with two. ED B2 80 in "NotUtf8" is the UTF-8 pattern of the surrogate U+DC80, which is not
  // valid UTF-8; its three bytes must come back as three and not shrink to one. The literals are
  // split before "e" because a hex escape would otherwise take that letter as another digit.
  return {
      {"", REG_SZ, Sz("the default value")},
      {"Text", REG_SZ, Sz("C:\\Program Files\\\"quoted\"")},
      {"Empty", REG_SZ, Sz("")},
      {"Umlauts", REG_SZ, Sz("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xAC")},
      {"NoTerminator", REG_SZ, Bytes("abc")},
      {"TwoTerminators", REG_SZ, Bytes(std::string_view("abc\0\0", 5))},
      {"LineBreaks", REG_SZ, Sz("one\r\ntwo\n")},
      {"NotUtf8", REG_SZ, Sz("caf\xE9 \xED\xB2\x80")},
      {"Expand", REG_EXPAND_SZ, Sz("%HOME%\\lang")},
      {"Multi", REG_MULTI_SZ, Bytes(std::string_view("a\0b\xC3\xA4\0\0", 7))},
      {"Dword", REG_DWORD, {0x2A, 0x00, 0x01, 0xFF}},
      {"ShortDword", REG_DWORD, {1, 2, 3}},
      {"Binary", REG_BINARY, big},
      {"EmptyBinary", REG_BINARY, {}},
      {"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"None", REG_NONE, {}},
      {"OddType", 0x1234, {9}},
  };
}

// Checks both directions: the values read back after a reload must equal the originals byte for
// byte, and the file text must have the expected spelling for each form looked at below.
TEST_F(Registry, EveryTypeSurvivesTheFile) {
  HKEY k = Create("Software\\Kelvidor");
  for (const TypedCase& c : TypedCases()) ASSERT_EQ(Set(k, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  RegCloseKey(k);

  Reload();
  k = Open("Software\\Kelvidor");
  ASSERT_NE(k, nullptr) << RegLastErrorText();
  for (const TypedCase& c : TypedCases()) {
    const auto [type, data] = Get(k, c.name);
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  RegCloseKey(k);

  // Texts the way regedit writes them: UTF-16LE for hex(2) and hex(7).
  const std::string text = HiveText();
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u);
  // The parent key gets a header of its own although it has no values, and it stands before its
  // child. The value with the empty name is written as @.
  EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n"
                      "@=\"the default value\"\n"),
            std::string::npos);
  // Backslashes and quotes are escaped, so the stored \" becomes \\\" in the file.
  EXPECT_NE(text.find("\n\"Text\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"Umlauts\"=\"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xAC\"\n"), std::string::npos);
  // Quoted text implies one terminator, so data without it falls back to hex(1): three characters
  // give six bytes and no closing 00,00.
  EXPECT_NE(text.find("\n\"NoTerminator\"=hex(1):61,00,62,00,63,00\n"), std::string::npos);
  // The seven stored bytes become six UTF-16 units, since C3 A4 is the single character U+00E4,
  // written e4,00.
  EXPECT_NE(text.find("\n\"Multi\"=hex(7):61,00,00,00,62,00,e4,00,00,00,00,00\n"), std::string::npos);
  // The bytes 2A 00 01 FF are read with the lowest first, giving 0xFF01002A.
  EXPECT_NE(text.find("\n\"Dword\"=dword:ff01002a\n"), std::string::npos);
  // Three bytes are no complete DWORD, so the bytes are listed under the type number instead of
  // being padded.
  EXPECT_NE(text.find("\n\"ShortDword\"=hex(4):01,02,03\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"EmptyBinary\"=hex:\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"OddType\"=hex(1234):09\n"), std::string::npos);
  // Long hex lists are continued, no line longer than 80 characters.
  EXPECT_NE(text.find(",\\\n  "), std::string::npos);
  // Measures each line without its line break; the hex prefix and the trailing backslash count
  // towards the 80.
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

// Matching ignores case beyond ASCII as well: C3 84 and C3 A4 are the capital and small forms of
// one letter.
TEST_F(Registry, NamesCompareWithoutCase) {
  HKEY k = Create("Software\\Kelvidor");
  ASSERT_EQ(Set(k, "Value", REG_SZ, Sz("first")), ERROR_SUCCESS);
  ASSERT_EQ(Set(k, "\xC3\x84rger", REG_SZ, Sz("umlaut")), ERROR_SUCCESS);  // Ärger
  RegCloseKey(k);

  HKEY other = Open("SOFTWARE\\kelvidor", KEY_ALL_ACCESS);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Get(other, "VALUE").second, Sz("first"));
  EXPECT_EQ(Get(other, "\xC3\xA4RGER").second, Sz("umlaut"));  // äRGER
  // A third spelling must overwrite the existing value. If it were added as a new one, the count
  // below would be 3 instead of 2.
  ASSERT_EQ(Set(other, "vALUE", REG_SZ, Sz("second")), ERROR_SUCCESS);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKey(other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                            nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 2u);
  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\KELVIDOR", 0, nullptr, 0, KEY_READ, nullptr,
                           &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
  RegCloseKey(other);

  // The name keeps the case it was first stored with.
  Reload();
  k = Open("Software\\Kelvidor");
  char name[32];
  DWORD size = sizeof name;
  // Index 0 is the value stored first. Its name is still "Value" although the last write said
  // "vALUE"; that write changed the data and not the spelling.
  ASSERT_EQ(RegEnumValue(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Value");
  EXPECT_EQ(Get(k, "value").second, Sz("second"));
  RegCloseKey(k);
  EXPECT_NE(HiveText().find("[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]"), std::string::npos);
}

// Uses names made of the format's own syntax. A key name with ] must not end its header early, and
// a value named "@" must not turn into the default value. The data of each value ends in a
// backslash, which stands right before the closing quote in the file and must not escape it.
TEST_F(Registry, OddNamesAndEscapesRoundTrip) {
  const char* keyNames[] = {"with ] bracket", "with \"quotes\" and [", " spaced ", "@", "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"};
  const char* valueNames[] = {"a\"b", "back\\slash\\", "=", "[x]", "@", " spaced ", "\"", "\\\"", ";comment"};
  for (const char* keyName : keyNames) {
    const std::string path = std::string("Software\\Odd\\") + keyName;
    HKEY k = Create(path.c_str());
    for (const char* v : valueNames) ASSERT_EQ(Set(k, v, REG_SZ, Sz(std::string(v) + "=\\\"x\"\\")), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  Reload();
  for (const char* keyName : keyNames) {
    const std::string path = std::string("Software\\Odd\\") + keyName;
    HKEY k = Open(path.c_str());
    ASSERT_NE(k, nullptr) << keyName << ": " << RegLastErrorText();
    for (const char* v : valueNames) EXPECT_EQ(Get(k, v).second, Sz(std::string(v) + "=\\\"x\"\\")) << v;
    RegCloseKey(k);
  }
  EXPECT_NE(HiveText().find("\n\"a\\\"b\"=\"a\\\"b=\\\\\\\"x\\\"\\\\\"\n"), std::string::npos);

  // Line breaks cannot stand in a name of the format.
  HKEY k = Create("Software\\Odd");
  // The refusal concerns names. Text data may contain line breaks, as the "LineBreaks" case shows.
  EXPECT_EQ(Set(k, "two\nlines", REG_SZ, Sz("x")), ERROR_INVALID_NAME);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(k, "two\rlines", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_INVALID_NAME);
  RegCloseKey(k);
}

// Widens each character with a zero high byte, which is right for ASCII alone. Pass bom as false
// for a piece that is appended to earlier UTF-16 text, so that the mark stays at the start of the
// file.
std::string Utf16Le(const std::string& ascii, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE") : std::string();
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Files written by regedit and by hand: UTF-16 with a byte-order mark, CR LF,
// continuation lines, comments, deletions, REGEDIT4.
TEST_F(Registry, ReadsRegeditFiles) {
  // The install path has single backslashes in the file, as people type them; a backslash before
  // an ordinary letter must be kept as it is. "Gone" and the key "Old" are set first and deleted
  // further down, so the lines have to take effect in file order.
  const std::string body =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; made by hand\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle]\r\n"
      "@=\"default\"\r\n"
      "\"InstallDir\"=\"C:\\Program Files\\Plumeview\"\r\n"
      "\"Count\"=dword:0000000A\r\n"
      "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,\\\r\n"
      "    00,00\r\n"
      "\"Gone\"=\"soon\"\r\n"
      "\"Gone\"=-\r\n"
      "  \"Spaced\" = \"ok\"\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Old]\r\n"
      "\"x\"=\"y\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brindle\\Old]\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-16LE with BOM, CR LF", Utf16Le(body, true)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + body},
      {"UTF-8, CR LF", body},
  };
  // Big-endian puts the zero high byte before the character, the reverse of Utf16Le.
  std::string be = "\xFE\xFF";
  for (char c : body) {
    be += '\0';
    be += c;
  }
  // The same expectations hold for four encodings of one text, so a difference between them points
  // at the decoding and not at the parser.
  for (const Case& c : {cases[0], cases[1], cases[2], Case{"UTF-16BE with BOM", be}}) {
    WriteHive(c.bytes);
    Reload();
    HKEY k = Open("Software\\Brindle");
    ASSERT_NE(k, nullptr) << c.what << ": " << RegLastErrorText();
    // A null name addresses the default value, the one written as @ in the file.
    EXPECT_EQ(Get(k, nullptr).second, Sz("default")) << c.what;
    EXPECT_EQ(Get(k, "InstallDir").second, Sz("C:\\Program Files\\Plumeview")) << c.what;
    EXPECT_EQ(Get(k, "Count"), std::make_pair(REG_DWORD, std::vector<BYTE>{10, 0, 0, 0})) << c.what;
    EXPECT_EQ(Get(k, "Path"), std::make_pair(REG_EXPAND_SZ, Sz("%HOME%"))) << c.what;
    EXPECT_EQ(Get(k, "Gone").second, Bytes("missing")) << c.what;
    EXPECT_EQ(Get(k, "Spaced").second, Sz("ok")) << c.what;
    EXPECT_EQ(Open("Software\\Brindle\\Old"), nullptr) << c.what;
    RegCloseKey(k);
  }

  WriteHive("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"e\"=hex(2):41,42,00\n");
  Reload();
  // The header line decides how hex(2) is read: here 41,42,00 is three single-byte characters,
  // whereas the version 5 text above needs two bytes for each.
  HKEY k = Open("A");
  ASSERT_NE(k, nullptr) << RegLastErrorText();
  EXPECT_EQ(Get(k, "e"), std::make_pair(REG_EXPAND_SZ, Sz("AB")));  // ANSI bytes in REGEDIT4
  RegCloseKey(k);

  // A file that is empty is an empty hive.
  WriteHive("");
  Reload();
  k = Create("Fresh");
  EXPECT_EQ(Set(k, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Each faulty text must make opening, creating and deleting fail with ERROR_INVALID_DATA, name the
// place, and leave the file's bytes alone. Writing back a partly understood hive would lose
// whatever the parser could not read.
TEST_F(Registry, DamagedFileIsReportedAndLeftUntouched) {
  const std::string good = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"REGEDIT5\n[HKEY_LOCAL_MACHINE\\A]\n", 1},
      {"\n\n<?xml version=\"1.0\"?>\n", 3},
      {good + "\"w\"=dword:123456789\n", 5},
      {good + "\"w\"=dword:xyz\n", 5},
      {good + "\"w\"=\"unterminated\n", 5},
      {good + "\"w=\"x\"\n", 5},
      {good + "\"w\" \"x\"\n", 5},
      {good + "\"w\"=word:1\n", 5},
      {good + "\"w\"=hex:01,2g\n", 5},
      {good + "\"w\"=hex:01,,02\n", 5},
      {good + "\"w\"=hex:01,\\\n  02,\\\n  123\n", 7},
      {good + "\"w\"=hex:01,\\", 5},
      {good + "\"w\"=hex(zz):01\n", 5},
      {good + "\"w\"=\"x\" trailing\n", 5},
      {good + "[HKEY_CURRENT_USER\\B]\n", 5},
      {good + "[HKEY_LOCAL_MACHINE\\B\n", 5},
      {good + "[HKEY_LOCAL_MACHINE\\B] x\n", 5},
      {good + "[-HKEY_LOCAL_MACHINE]\n", 5},
      {good + "garbage\n", 5},
      {"Windows Registry Editor Version 5.00\n\"v\"=\"outside\"\n", 2},
  };
  for (const Case& c : cases) {
    // No Reload here: the file is replaced under the same path, and the store has to notice the
    // new content by itself.
    WriteHive(c.text);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_ALL_ACCESS, &k), ERROR_INVALID_DATA) << c.text;
    const std::string expected = HiveFile() + ", line " + std::to_string(c.line) + ": ";
    // rfind with position 0 tests for a prefix, so the wording after the line number is left open.
    EXPECT_EQ(RegLastErrorText().rfind(expected, 0), 0u) << RegLastErrorText() << "\n" << c.text;
    // Changes are tried as well as reads, because a change is what would rewrite the file. The
    // comparison below shows that neither call touched it.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_INVALID_DATA);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "A"), ERROR_INVALID_DATA);
    const std::vector<uint8_t> after = testutil::ReadFile(HiveFile());
    EXPECT_EQ(std::string(after.begin(), after.end()), c.text);
  }

  // UTF-16 that stops in the middle of a character.
  WriteHive(Utf16Le("Windows Registry Editor Version 5.00\n", true) + "x");
  // The single extra byte makes the length after the mark odd. Just the file name is expected in
  // the message, not a line.
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &k), ERROR_INVALID_DATA);
  EXPECT_NE(RegLastErrorText().find(HiveFile()), std::string::npos);

  // A handle opened before the damage fails too, and works again once the
  // file is repaired; other hives are not affected.
  WriteHive(good);
  k = Open("A", KEY_ALL_ACCESS);
  ASSERT_NE(k, nullptr);
  WriteHive(good + "oops\n");
  EXPECT_EQ(Set(k, "v", REG_SZ, Sz("2")), ERROR_INVALID_DATA);
  // The other hive has its own file, so it must stay usable while this one is damaged.
  HKEY user = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Fine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(user);
  WriteHive(good);
  // The handle was not reopened: the same k that failed a moment ago must work against the
  // repaired file.
  EXPECT_EQ(Set(k, "v", REG_SZ, Sz("2")), ERROR_SUCCESS);
  EXPECT_EQ(Get(k, "v").second, Sz("2"));
  RegCloseKey(k);
}

// A UTF-16 surrogate without its partner has no UTF-8 form: read as U+FFFD,
// the next change would store that for good. In the file's own UTF-16 text or
// in a text value's UTF-16 data it makes the hive damaged; pairs, and the
// units that stand for bytes that are not UTF-8, read as before.
TEST_F(Registry, LoneSurrogateMakesTheHiveDamaged) {
  const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n";
  // 0x1F3AC - 0x10000 = 0xF3AC; its upper ten bits 0x3C give the high half D83C, its lower ten
  // bits 0x3AC the low half DFAC, here with the low byte first.
  const std::string high("\x3c\xd8", 2), low("\xac\xdf", 2);  // U+1F3AC as UTF-16LE
  struct Case {
    const char* what;
    std::string bytes;
    int line;
  } cases[] = {
      {"high half in a name", Utf16Le(head + "\"x", true) + high + Utf16Le("\"=\"1\"\n", false), 4},
      {"low half in a text", Utf16Le(head + "\"x\"=\"", true) + low + Utf16Le("\"\n", false), 4},
      {"halves swapped", Utf16Le(head + "\"x\"=\"", true) + low + high + Utf16Le("\"\n", false), 4},
      {"high half at the end of the file", Utf16Le(head + "\"x\"=\"1\"\n", true) + high, 5},
      {"in hex(1) data", head + "\"w\"=hex(1):3c,d8,41,00,00,00\n", 4},
      {"at the end of hex(2) data", head + "\"v\"=\"1\"\n\"w\"=hex(2):41,00,ac,df\n", 5},
      {"in hex(7) data", head + "\"w\"=hex(7):00,dc,00,00,00,00\n", 4},
  };
  for (const Case& c : cases) {
    WriteHive(c.bytes);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_ALL_ACCESS, &k), ERROR_INVALID_DATA) << c.what;
    const std::string fault =
        HiveFile() + ", line " + std::to_string(c.line) + ": a UTF-16 surrogate without its partner";
    EXPECT_EQ(RegLastErrorText().rfind(fault, 0), 0u) << c.what << ": " << RegLastErrorText();
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_INVALID_DATA)
        << c.what;
    const std::vector<uint8_t> after = testutil::ReadFile(HiveFile());
    EXPECT_EQ(std::string(after.begin(), after.end()), c.bytes) << c.what;
  }
  // Looks at the message left by the last case of the loop, the hex(7) one with 00,dc, so that
  // case has to stay last.
  EXPECT_NE(RegLastErrorText().find("(U+DC00)"), std::string::npos) << RegLastErrorText();

  // A pair in the file and in hex(1) data, and a unit for the byte 0xE9.
  WriteHive(Utf16Le(head + "\"x\"=\"", true) + high + low + Utf16Le("\"\n\"w\"=hex(1):3c,d8,ac,df,e9,dc,00,00\n", false));
  HKEY k = Open("A");
  ASSERT_NE(k, nullptr) << RegLastErrorText();
  // The two halves join to one character of four UTF-8 bytes. In "w" the unit e9,dc, U+DCE9, comes
  // back as the single byte E9: a low half of this kind is accepted alone, while DC00 above is
  // not.
  EXPECT_EQ(Get(k, "x"), std::make_pair(REG_SZ, Sz("\xF0\x9F\x8E\xAC")));
  EXPECT_EQ(Get(k, "w"), std::make_pair(REG_SZ, Sz("\xF0\x9F\x8E\xAC\xE9")));
  RegCloseKey(k);
}

TEST_F(Registry, DeletesValuesAndKeys) {
  HKEY k = Create("Software\\Brindle\\Plumeview\\Installed Plugins");
  ASSERT_EQ(Set(k, "Deferred", REG_SZ, Sz("/a||/b")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(k, "DEFERRED"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(k, "Deferred"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Get(k, "Deferred").second, Bytes("missing"));

  HKEY brindle = Open("Software\\Brindle", KEY_ALL_ACCESS);
  EXPECT_EQ(RegDeleteKey(brindle, "Plumeview"), ERROR_ACCESS_DENIED);  // has a sub-key
  EXPECT_EQ(RegDeleteKey(brindle, "Missing"), ERROR_FILE_NOT_FOUND);
  // The path may have several parts and another case; just its last key goes. k still refers to
  // that key, which is what the next checks need.
  EXPECT_EQ(RegDeleteKey(brindle, "plumeview\\installed plugins"), ERROR_SUCCESS);
  // The handle of a deleted key refuses everything.
  EXPECT_EQ(Set(k, "x", REG_SZ, Sz("y")), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(k);

  // The previous deletion left the parent in place, and the new keys go below it.
  HKEY deep = Create("Software\\Brindle\\Plumeview\\A\\B\\C");
  ASSERT_EQ(Set(deep, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(deep);
  HKEY plumeview = Open("Software\\Brindle\\Plumeview", KEY_ALL_ACCESS);
  ASSERT_EQ(Set(plumeview, "InstallDir", REG_SZ, Sz("/opt/pv")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(plumeview, nullptr), ERROR_SUCCESS);  // the contents, not the key
  EXPECT_EQ(Get(plumeview, "InstallDir").second, Bytes("missing"));
  EXPECT_EQ(Open("Software\\Brindle\\Plumeview\\A"), nullptr);
  // With a name given, the key itself goes along with its contents, unlike the call with a null
  // name above.
  EXPECT_EQ(RegDeleteTree(brindle, "Plumeview"), ERROR_SUCCESS);
  EXPECT_EQ(Open("Software\\Brindle\\Plumeview"), nullptr);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);  // the hive stays
  RegCloseKey(plumeview);
  RegCloseKey(brindle);

  // Repeats the checks on a parsed copy, to show that the deletions reached the file.
  Reload();
  HKEY kept = Open("Software\\Brindle");
  EXPECT_NE(kept, nullptr);
  RegCloseKey(kept);
  EXPECT_EQ(Open("Software\\Brindle\\Plumeview"), nullptr);
  EXPECT_EQ(HiveText().find("Plumeview"), std::string::npos);
}

TEST_F(Registry, Enumerates) {
  HKEY k = Create("Software\\Classes");
  // Keys are created out of order to show that enumeration sorts them. "_under" is expected last,
  // which fits comparison in upper case: '_' (0x5F) follows 'Z' (0x5A) but precedes 'a' (0x61).
  for (const char* sub : {"zeta", "Alpha", "_under", "beta", "Beta2"}) RegCloseKey(Create((std::string("Software\\Classes\\") + sub).c_str()));
  for (const char* v : {"second", "first", "third"}) ASSERT_EQ(Set(k, v, REG_SZ, Sz(v)), ERROR_SUCCESS);

  std::vector<std::string> keys;
  char name[16];
  DWORD size = sizeof name;
  LONG rc;
  for (DWORD i = 0; (rc = RegEnumKeyEx(k, i, name, &size, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS; ++i) {
    EXPECT_EQ(size, std::strlen(name));
    keys.push_back(name);
    // The size is both input and output: the call sets it to the name's length without terminator,
    // 5 for "Alpha". Without this reset the next call would take 5 as the buffer's capacity.
    size = sizeof name;
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "Beta2", "zeta", "_under"}));

  size = 5;  // "Alpha" and its terminator need 6
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);

  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    char vname[16];
    DWORD vsize = sizeof vname, type = 0;
    BYTE data[16];
    DWORD dsize = sizeof data;
    rc = RegEnumValue(k, i, vname, &vsize, nullptr, &type, data, &dsize);
    if (rc != ERROR_SUCCESS) break;
    EXPECT_EQ(type, REG_SZ);
    // The data of each value is its own name, so a mismatch would mean that name and data come
    // from different entries.
    EXPECT_STREQ(reinterpret_cast<char*>(data), vname);
    values.push_back(vname);
  }
  EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
  // Values keep the order in which they were stored; unlike keys, they are not sorted.
  EXPECT_EQ(values, (std::vector<std::string>{"second", "first", "third"}));

  // Name lengths leave out the terminator while data sizes count it: "second" gives 6 as the
  // longest name and 7 as the largest data.
  DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &count, &maxName,
                            &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 5u);
  EXPECT_EQ(maxSub, 6u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 7u);
  RegCloseKey(k);
}

TEST_F(Registry, ErrorCodes) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Missing", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(RegLastErrorText(), "The system cannot find the file specified.");
  EXPECT_FALSE(fs::exists(HiveFile()));  // reading creates nothing

  k = Create("Software\\Plumeview");
  // A successful call clears the text that the failed open left behind.
  EXPECT_TRUE(RegLastErrorText().empty());
  ASSERT_EQ(Set(k, "Pending", REG_BINARY, {1, 2, 3, 4, 5}), ERROR_SUCCESS);
  BYTE buf[4];
  DWORD size = sizeof buf, type = 0;
  // Five bytes do not fit into four, so the call fails but reports the size needed.
  EXPECT_EQ(RegQueryValueEx(k, "Pending", nullptr, &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(RegQueryValueEx(k, "Absent", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(k, "Pending", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
  // Null data is refused when the count is not zero.
  EXPECT_EQ(RegSetValueEx(k, "x", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
  // k keeps its old value after closing, so these calls show that a stale handle is recognised and
  // reported.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(k, "Pending", nullptr, &type, buf, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(nullptr, "Pending", nullptr, &type, buf, &size), ERROR_INVALID_HANDLE);

  // Access rights of the handle.
  HKEY ro = Open("Software\\Plumeview", KEY_READ);
  EXPECT_EQ(Set(ro, "x", REG_DWORD, {0, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(ro, "Pending"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(ro, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(ro);
  HKEY wo = Open("Software\\Plumeview", KEY_SET_VALUE);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(wo, "Pending", nullptr, &type, buf, &size), ERROR_ACCESS_DENIED);
  char name[8];
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(wo, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Set(wo, "x", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(wo);

  // Nothing but the hive, its lock and no left-over temporary files.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder_)) files.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order, so they are sorted before comparing.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
}

TEST_F(Registry, HiveFilesLieInTheConfiguredFolder) {
  HKEY k = nullptr;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER}) {
    ASSERT_EQ(RegCreateKeyEx(hive, "Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  EXPECT_EQ(RegHiveFile(HKEY_CLASSES_ROOT), HiveFile("HKEY_CLASSES_ROOT"));
  for (const char* hive : {"HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER"}) {
    const std::vector<uint8_t> b = testutil::ReadFile(HiveFile(hive));
    // Compares the whole text: the hive's root has no header of its own, and a blank line follows
    // each key, the last one too.
    EXPECT_EQ(std::string(b.begin(), b.end()),
              std::string("Windows Registry Editor Version 5.00\n\n[") + hive + "\\Software]\n\n[" + hive +
                  "\\Software\\Test]\n\n");
  }

  // With WINREG_DIR out of the way, the folder is expected to be winreg below XDG_CONFIG_HOME.
  winregDir_.Set(std::nullopt);
  const std::string config = dir_.File("config");
  const testutil::ScopedEnv configHome("XDG_CONFIG_HOME", config);
  EXPECT_EQ(RegistryFolder(), config + "/winreg");
}

// Two processes change different values of one hive at the same time, many
// times: every value of both is there at the end.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 150;
  int go[2];
  // The pipe serves as a starting gate: both children block reading it until its last write end is
  // closed, so that their writes overlap as far as possible.
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      char c;
      // The child must close its own copy of the write end, or read would wait for itself and not
      // see the end of the pipe.
      close(go[1]);
      if (read(go[0], &c, 1) != 0) _exit(3);  // starts when the pipe closes
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        HKEY k = nullptr;
        // Either process may come first, so both create the key or open the one already there.
        // Failures are counted rather than asserted because test results recorded in a child do
        // not reach the parent.
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                           nullptr) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        const DWORD v = static_cast<DWORD>(i);
        if (RegSetValueEx(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS)
          ++failures;
        RegCloseKey(k);
      }
      // _exit skips destructors and the rest of the test run, which belong to the parent. The
      // status carries the outcome: 0 for success, 1 for failed writes, 3 for a gate that did not
      // work.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  close(go[0]);
  // Releases both children at once; it has to come after both forks and before the waiting below.
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  HKEY k = Open("Software\\Race");
  ASSERT_NE(k, nullptr) << RegLastErrorText();
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  // 2 * 150 = 300 names, none shared. A process that wrote back a hive read before the other's
  // change would drop that change and lower the count.
  EXPECT_EQ(count, 2u * kWrites);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
      const DWORD v = static_cast<DWORD>(i);
      // Compares the four bytes as they lie in memory, the same way the child passed them.
      EXPECT_EQ(Get(k, name.c_str()), std::make_pair(REG_DWORD, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&v),
                                                                                   reinterpret_cast<const BYTE*>(&v) + 4)))
          << name;
    }
  }
  RegCloseKey(k);
}

}  // namespace
