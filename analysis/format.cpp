/*
 * Formats text printf-style from typed arguments, checking the format before snprintf sees it.
 * Parse splits the format into conversions and Matches compares them with the argument kinds;
 * FormatAccepts stops there. FormatText goes on to rebuild each conversion with a length modifier
 * that fits the value passed. When the check fails it returns the format unchanged, followed by
 * the arguments.
 */
#include "analysis/format.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace analysis {
namespace {

// One accepted conversion. The length is kept apart from head because FormatText narrows the value
// itself and then prints with a modifier of its own choosing.
struct Conversion {
  std::size_t begin = 0;  // offset of '%'
  std::size_t end = 0;    // one past the conversion character
  std::string head;       // flags, width and precision, without '%' and length
  int length = 0;         // 0 none, 1 h, 2 hh, 3 l, 4 ll
  char conv = 0;
  ArgKind kind = ArgKind::Int;
};

// Splits fmt into its conversions; nullopt when any conversion is not one we
// accept. "%%" is not a conversion.
std::optional<std::vector<Conversion>> Parse(std::string_view fmt) {
  std::vector<Conversion> out;
  std::size_t i = 0;
  while (i < fmt.size()) {
    if (fmt[i] != '%') {
      ++i;
      continue;
    }
    Conversion c;
    c.begin = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      ++i;
      continue;
    }
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos)
      c.head += fmt[i++];
    int digits = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      c.head += fmt[i++];
      // A fourth digit refuses the format, so width and precision stay at 999 or less and bound
      // the padding one conversion can produce.
      if (++digits > 3) return std::nullopt;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      c.head += fmt[i++];
      digits = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        c.head += fmt[i++];
        if (++digits > 3) return std::nullopt;
      }
    }
    if (i < fmt.size() && fmt[i] == 'h') {
      ++i;
      c.length = 1;
      if (i < fmt.size() && fmt[i] == 'h') ++i, c.length = 2;
    } else if (i < fmt.size() && fmt[i] == 'l') {
      ++i;
      c.length = 3;
      if (i < fmt.size() && fmt[i] == 'l') ++i, c.length = 4;
    }
    // The format ended in the middle of a conversion, as in "50%" or "%-5l".
    if (i >= fmt.size()) return std::nullopt;
    c.conv = fmt[i++];
    c.end = i;
    switch (c.conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
        c.kind = ArgKind::Int;
        break;
      case 's':
        // "%ls" is accepted but printed as "%s": the modifier is dropped when the conversion is
        // rebuilt.
        if (c.length != 0 && c.length != 3) return std::nullopt;
        c.kind = ArgKind::String;
        break;
      case 'f': case 'e': case 'E': case 'g': case 'G':
        if (c.length != 0 && c.length != 3) return std::nullopt;
        c.kind = ArgKind::Double;
        break;
      default:
        return std::nullopt;  // %n, %p, %*, positional and unknown conversions
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Kinds must agree in number and order, which lets FormatText advance through the arguments
// without a bounds check.
bool Matches(const std::vector<Conversion>& convs, std::span<const ArgKind> kinds) {
  if (convs.size() != kinds.size()) return false;
  for (std::size_t i = 0; i < convs.size(); ++i)
    if (convs[i].kind != kinds[i]) return false;
  return true;
}

// The head was built by Parse from accepted pieces only, with the length
// modifier chosen to match the value's type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void AppendPrintf(std::string& out, const std::string& head, auto value) {
  // The first call only measures. A result of 0, such as "%s" with an empty string, adds nothing,
  // and neither does an error.
  const int n = std::snprintf(nullptr, 0, head.c_str(), value);
  if (n <= 0) return;
  const std::size_t at = out.size();
  // One byte more than the text, for the terminating zero that snprintf writes; the last resize
  // removes it.
  out.resize(at + static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, head.c_str(), value);
  out.resize(at + static_cast<std::size_t>(n));
}
#pragma GCC diagnostic pop

std::string ArgText(const FormatArg& a) {
  switch (a.kind()) {
    case ArgKind::Int: return std::to_string(a.intValue());
    case ArgKind::Double: return std::to_string(a.doubleValue());
    case ArgKind::String: return std::string(a.stringValue());
  }
  return {};
}

// Appends text up to the next conversion, turning "%%" into "%".
void AppendLiteral(std::string& out, std::string_view text) {
  // Parse has consumed the real conversions, so a '%' in this text is half of a pair: the first is
  // copied and the second skipped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
}

}  // namespace

bool FormatAccepts(std::string_view fmt, std::span<const ArgKind> kinds) {
  auto convs = Parse(fmt);
  return convs && Matches(*convs, kinds);
}

std::string FormatText(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return FormatText(fmt, std::span<const FormatArg>(args.begin(), args.size()));
}

std::string FormatText(std::string_view fmt, std::span<const FormatArg> args) {
  std::vector<ArgKind> kinds;
  for (const FormatArg& a : args) kinds.push_back(a.kind());
  auto convs = Parse(fmt);
  // A mismatch still shows the data: "%d" with the string "abc" gives "%d abc".
  if (!convs || !Matches(*convs, kinds)) {
    std::string out(fmt);
    for (const FormatArg& a : args) {
      out += ' ';
      out += ArgText(a);
    }
    return out;
  }
  std::string out;
  std::size_t pos = 0;
  auto arg = args.begin();
  for (const Conversion& c : *convs) {
    AppendLiteral(out, fmt.substr(pos, c.begin - pos));
    pos = c.end;
    std::string head = "%" + c.head;
    switch (c.kind) {
      case ArgKind::Int: {
        const int64_t v = arg->intValue();
        const bool isSigned = c.conv == 'd' || c.conv == 'i';
        if (c.conv == 'c') {
          // Cut to one byte first, so 321 prints as 65, the letter A in ASCII.
          AppendPrintf(out, head + "c", static_cast<int>(static_cast<unsigned char>(v)));
        } else if (c.length == 4) {
          if (isSigned) AppendPrintf(out, head + "ll" + c.conv, static_cast<long long>(v));
          else AppendPrintf(out, head + "ll" + c.conv, static_cast<unsigned long long>(v));
        } else {
          // Cuts the value to the width the format names, then prints it as long long: 300 with
          // "%hhd" gives 44, and -1 with "%x" gives ffffffff, not sixteen digits. No modifier and
          // a single l both mean 32 bits here.
          int64_t narrowed;
          if (c.length == 1) narrowed = isSigned ? int64_t{static_cast<int16_t>(v)} : int64_t{static_cast<uint16_t>(v)};
          else if (c.length == 2) narrowed = isSigned ? int64_t{static_cast<int8_t>(v)} : int64_t{static_cast<uint8_t>(v)};
          else narrowed = isSigned ? int64_t{static_cast<int32_t>(v)} : int64_t{static_cast<uint32_t>(v)};
          if (isSigned) AppendPrintf(out, head + "ll" + c.conv, static_cast<long long>(narrowed));
          else AppendPrintf(out, head + "ll" + c.conv, static_cast<unsigned long long>(narrowed));
        }
        break;
      }
      case ArgKind::String: {
        // The copy provides the terminating zero that "%s" relies on.
        const std::string s(arg->stringValue());
        AppendPrintf(out, head + "s", s.c_str());
        break;
      }
      case ArgKind::Double:
        AppendPrintf(out, head + c.conv, arg->doubleValue());
        break;
    }
    ++arg;
  }
  // Text after the last conversion, or the whole format when there is none, still needs its "%%"
  // pairs reduced.
  AppendLiteral(out, fmt.substr(pos));
  return out;
}

}  // namespace analysis
