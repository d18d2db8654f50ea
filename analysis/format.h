#pragma once
// The one formatter for texts that come from files users edit (language
// files). A format is used only when its conversions match the arguments given
// in count and kind; otherwise the text is shown with the arguments appended,
// so no format text can read or write memory it should not.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace analysis {

enum class ArgKind { Int, String, Double };

class FormatArg {
 public:
  template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : kind_(ArgKind::Int), int_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind_(ArgKind::Double), double_(v) {}
  FormatArg(const char* s) : kind_(ArgKind::String), str_(s ? s : "") {}
  FormatArg(std::string_view s) : kind_(ArgKind::String), str_(s) {}
  FormatArg(const std::string& s) : kind_(ArgKind::String), str_(s) {}

  ArgKind kind() const { return kind_; }
  int64_t intValue() const { return int_; }
  double doubleValue() const { return double_; }
  std::string_view stringValue() const { return str_; }

 private:
  ArgKind kind_;
  int64_t int_ = 0;
  double double_ = 0;
  std::string_view str_;
};

// True when fmt's conversions are exactly kinds, in order. Accepted
// conversions: %d %i %u %x %X %o %c (Int), %s (String), %f %e %E %g %G
// (Double), with flags "-+ #0", a width and a precision of at most three
// digits, and the length modifiers h, hh, l, ll; "%%" is a literal percent.
bool FormatAccepts(std::string_view fmt, std::span<const ArgKind> kinds);

// Formats like printf when FormatAccepts holds for the arguments' kinds;
// otherwise returns fmt followed by each argument, separated by blanks.
// Integer conversions work on 32 bits (signed for %d and %i), as the record's
// fields are 32-bit; "ll" takes all 64 bits.
std::string FormatText(std::string_view fmt, std::initializer_list<FormatArg> args);
// The same over arguments gathered at run time.
std::string FormatText(std::string_view fmt, std::span<const FormatArg> args);

}  // namespace analysis
