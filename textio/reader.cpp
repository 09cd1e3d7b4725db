// Free-form and fixed-column reading of text files held in memory.
#include "textio/reader.h"

#include <cctype>    // std::isdigit
#include <charconv>  // std::from_chars
#include <cmath>     // std::fabs
#include <fstream>   // std::ifstream
#include <sstream>   // std::ostringstream
#include <utility>   // std::move

namespace textio {

namespace {

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// What a reader expected of a value beyond its limit: the limit and the reason for it.
std::string beyond_limit(std::string_view what, float limit, std::string_view found) {
  // The limit is printed with the stream's default six significant digits, so a limit of 3.0e30
  // appears as 3e+30.
  std::ostringstream o;
  o << limit;
  // The found text is trimmed of blanks at both ends, so a fixed-column field "   1e31" is quoted
  // as '1e31'.
  std::string t(found);
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return "a value of magnitude at most " + o.str() + " (" + std::string(what) +
         "; larger values overflow the run's sums in single precision), found " + quoted(t);
}

// Unquoted tokens end at these characters; a quote mark inside a token is not a separator and
// stays part of it.
bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// Normalises a real token (Fortran D exponents) and checks its shape: sign, digits with at most
// one point, optional exponent with sign and digits.
bool real_shape(std::string_view t, std::string& norm, bool& has_point, bool& has_exp) {
  // The outputs are reset first, so a caller may reuse them across tokens. Traced: "-1.5D3" gives
  // norm "-1.5e3" with has_point and has_exp set, and "+.5" gives ".5".
  norm.clear();
  has_point = has_exp = false;
  std::size_t i = 0;
  // A leading '+' is dropped from norm because std::from_chars rejects it; a '-' is kept.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') norm += '-';
    ++i;
  }
  int digits = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      norm += c;
      ++digits;
    } else if (c == '.' && !has_point) {
      has_point = true;
      norm += c;
    } else {
      break;
    }
  }
  // The mantissa needs at least one digit, so ".", "-" and "e5" fail.
  if (digits == 0) return false;
  if (i < t.size()) {
    char c = t[i];
    // Anything after the mantissa other than an exponent letter fails the whole token, including a
    // second point as in "1.2.3".
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return false;
    has_exp = true;
    norm += 'e';
    ++i;
    // The exponent sign, '+' included, is kept, since std::from_chars accepts a signed exponent.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    int ed = 0;
    for (; i < t.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
      norm += t[i];
      ++ed;
    }
    if (ed == 0) return false;
  }
  return true;
}

template <typename T>
bool to_real(const std::string& norm, T& out) {
  std::string_view s = norm;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // This succeeds only when every character is consumed with no error. A value outside the type's
  // range, such as 1e50 for float, reports result_out_of_range and so counts as malformed. Text
  // like "inf" never gets here because real_shape demands digits.
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A real field without a decimal point carries `decimals` implied decimals.
std::string imply_decimals(const std::string& norm, int decimals) {
  // This inserts a point `decimals` digits from the right of the mantissa and leaves the exponent
  // as it is: "-12" with 1 gives "-1.2", and "12e3" with 1 gives "1.2e3". Zero or negative
  // decimals leave the digits unchanged.
  const std::size_t e = norm.find('e');
  const std::size_t mant_end = e == std::string::npos ? norm.size() : e;
  const bool neg = mant_end > 0 && norm[0] == '-';
  const std::size_t d0 = neg ? 1 : 0;
  const std::size_t nd = mant_end - d0;
  const auto dec = static_cast<std::size_t>(decimals > 0 ? decimals : 0);
  std::string out;
  if (neg) out.push_back('-');
  if (dec > 0) {
    // Short mantissas get leading zeros: "5" with 2 decimals becomes "005", giving "0.05".
    std::string digits(nd <= dec ? dec + 1 - nd : 0, '0');  // so that a digit precedes the point
    digits.append(norm, d0, nd);
    out.append(digits, 0, digits.size() - dec);
    out.push_back('.');
    out.append(digits, digits.size() - dec, dec);
  } else {
    out.append(norm, d0, nd);
  }
  if (e != std::string::npos) out.append(norm, e, std::string::npos);
  return out;
}

}  // namespace

namespace {
std::string error_text(const std::string& file, int line, const std::string& expected) {
  std::string t = file;
  if (line > 0) {
    t.push_back(':');
    t.append(std::to_string(line));
  }
  t.append(": expected ");
  t.append(expected);
  return t;
}
}  // namespace

// The base is built before the members, so error_text still sees f and e before they are moved.
InputError::InputError(std::string f, int l, std::string e)
    : std::runtime_error(error_text(f, l, e)),
      file(std::move(f)),
      line(l),
      expected(std::move(e)) {}

// The whole token must parse, so "+" alone, "12a" and values outside int fail. A leading '+' is
// stripped because from_chars rejects it.
bool parse_integer(std::string_view t, int& out) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Free-form tokens take no implied decimals: the token is shape-checked, normalised and converted
// as written.
bool parse_real(std::string_view t, double& out) {
  std::string norm;
  bool p, e;
  return real_shape(t, norm, p, e) && to_real(norm, out);
}

bool parse_real(std::string_view t, float& out) {
  std::string norm;
  bool p, e;
  return real_shape(t, norm, p, e) && to_real(norm, out);
}

// ---- TextReader ----

TextReader::TextReader(std::string path) : name_(std::move(path)) {
  // Binary mode keeps carriage returns, so from_text alone decides how line ends are stripped.
  std::ifstream in(name_, std::ios::binary);
  if (!in) throw InputError(name_, 0, "an existing readable file");
  std::ostringstream ss;
  ss << in.rdbuf();
  *this = from_text(name_, ss.str());
}

// Lines are split at '\n', and one trailing '\r' is removed from each. A final newline adds no
// empty line, because the loop stops once start reaches the end. "a\n\nb" gives three lines with
// an empty middle one, and empty text gives none.
TextReader TextReader::from_text(std::string name, std::string_view text) {
  TextReader r;
  r.name_ = std::move(name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    r.lines_.push_back(std::move(line));
    start = end + 1;
  }
  return r;
}

// The line reported is one past the last line, where more text was expected.
void TextReader::fail_eof(std::string_view what) const {
  throw InputError(name_, static_cast<int>(lines_.size()) + 1,
                   std::string(what) + ", found the end of the file");
}

// next_ is advanced first, so its new value is the 1-based number of the line returned. The Record
// keeps a pointer to name_, so it must not outlive this reader.
Record TextReader::record(std::string_view what) {
  if (at_end()) fail_eof(what);
  ++next_;
  return Record(lines_[next_ - 1], &name_, static_cast<int>(next_));
}

void TextReader::skip(std::string_view what) {
  if (at_end()) fail_eof(what);
  ++next_;
}

// ---- Record ----

std::string Record::field(int c1, int c2) const {
  // Columns c1..c2 are copied one by one, with blanks past the end of the line; c2 < c1 gives an
  // empty field.
  std::string f;
  for (int c = c1; c <= c2; ++c) {
    std::size_t i = static_cast<std::size_t>(c - 1);
    f += i < text_.size() ? text_[i] : ' ';
  }
  return f;
}

std::string Record::chars(int c1, int c2) const { return field(c1, c2); }

int Record::integer(int c1, int c2, std::string_view what) const {
  // Blanks are removed anywhere in the field, so "1 2" reads as 12. The error quotes the field as
  // written, blanks and all.
  std::string f = field(c1, c2), t;
  for (char c : f)
    if (c != ' ') t += c;
  if (t.empty()) return 0;
  int v;
  if (!parse_integer(t, v))
    throw InputError(*file_, line_,
                     "an integer in columns " + std::to_string(c1) + "-" + std::to_string(c2) + " (" +
                         std::string(what) + "), found " + quoted(f));
  return v;
}

float Record::real_within(int c1, int c2, int decimals, float limit, std::string_view what) const {
  const float v = real(c1, c2, decimals, what);
  // The negated comparison also rejects NaN, which fails every <= test.
  if (!(std::fabs(v) <= limit)) throw InputError(*file_, line_, beyond_limit(what, limit, field(c1, c2)));
  return v;
}

double Record::real64(int c1, int c2, int decimals, std::string_view what) const {
  std::string f = field(c1, c2), t;
  for (char c : f)
    if (c != ' ') t += c;
  if (t.empty()) return 0.0;
  std::string norm;
  bool point, exp;
  double v;
  // Only a token without a point takes implied decimals, even when it has an exponent: "12e3" with
  // 1 decimal reads as 1200.
  if (!real_shape(t, norm, point, exp) || !to_real(point ? norm : imply_decimals(norm, decimals), v))
    throw InputError(*file_, line_,
                     "a real in columns " + std::to_string(c1) + "-" + std::to_string(c2) + " (" +
                         std::string(what) + "), found " + quoted(f));
  return v;
}

float Record::real(int c1, int c2, int decimals, std::string_view what) const {
  std::string f = field(c1, c2), t;
  for (char c : f)
    if (c != ' ') t += c;
  if (t.empty()) return 0.0f;
  std::string norm;
  bool point, exp;
  float v;
  // This follows the same path as real64 but converts straight to float, so a field beyond float's
  // range fails as malformed rather than being narrowed from a double.
  if (!real_shape(t, norm, point, exp) || !to_real(point ? norm : imply_decimals(norm, decimals), v))
    throw InputError(*file_, line_,
                     "a real in columns " + std::to_string(c1) + "-" + std::to_string(c2) + " (" +
                         std::string(what) + "), found " + quoted(f));
  return v;
}

// ---- FreeRead ----

std::string FreeRead::next_token(std::string_view what) {
  for (;;) {
    // started_ false means this read has taken no line yet, so a FreeRead always begins on the
    // next unread line, never on the rest of one read before. The short-circuit also avoids
    // indexing with next_ - 1 before any line is taken.
    if (!started_ || pos_ >= r_->lines_[r_->next_ - 1].size()) {
      // Need a (further) line: the read continues on the next one.
      if (r_->at_end()) r_->fail_eof(what);
      ++r_->next_;
      pos_ = 0;
      started_ = true;
    }
    const std::string& ln = r_->lines_[r_->next_ - 1];
    while (pos_ < ln.size() && (ln[pos_] == ' ' || ln[pos_] == '\t' || ln[pos_] == '\r')) ++pos_;
    // Runs of commas are skipped one by one, so ",,7" yields 7 and no empty value.
    if (pos_ < ln.size() && ln[pos_] == ',') {  // a separator comma (null values are not used here)
      ++pos_;
      continue;
    }
    // A blank or exhausted line is passed over by looping back for the next line.
    if (pos_ >= ln.size()) continue;
    std::string tok;
    char q = ln[pos_];
    // A quoted value is taken up to the matching quote, with the quotes removed. Blanks and commas
    // inside are kept, '' gives an empty token, and a missing closing quote takes the rest of the
    // line.
    if (q == '\'' || q == '"') {
      ++pos_;
      while (pos_ < ln.size() && ln[pos_] != q) tok += ln[pos_++];
      if (pos_ < ln.size()) ++pos_;
    } else {
      while (pos_ < ln.size() && !is_sep(ln[pos_])) tok += ln[pos_++];
    }
    // Swallow one trailing comma so that "1, 2" and "1 2" read alike.
    while (pos_ < ln.size() && (ln[pos_] == ' ' || ln[pos_] == '\t' || ln[pos_] == '\r')) ++pos_;
    if (pos_ < ln.size() && ln[pos_] == ',') ++pos_;
    return tok;
  }
}

int FreeRead::integer(std::string_view what) {
  // next_token has already advanced next_, so line_number() names the line the bad token came
  // from.
  std::string t = next_token(what);
  int v;
  if (!parse_integer(t, v))
    throw InputError(r_->name_, r_->line_number(), "an integer (" + std::string(what) + "), found " + quoted(t));
  return v;
}

float FreeRead::real(std::string_view what) {
  std::string t = next_token(what);
  float v;
  if (!parse_real(t, v))
    throw InputError(r_->name_, r_->line_number(), "a real (" + std::string(what) + "), found " + quoted(t));
  return v;
}

float FreeRead::real_within(float limit, std::string_view what) {
  std::string t = next_token(what);
  float v;
  if (!parse_real(t, v))
    throw InputError(r_->name_, r_->line_number(), "a real (" + std::string(what) + "), found " + quoted(t));
  if (!(std::fabs(v) <= limit)) throw InputError(r_->name_, r_->line_number(), beyond_limit(what, limit, t));
  return v;
}

double FreeRead::real64(std::string_view what) {
  std::string t = next_token(what);
  double v;
  if (!parse_real(t, v))
    throw InputError(r_->name_, r_->line_number(), "a real (" + std::string(what) + "), found " + quoted(t));
  return v;
}

std::string FreeRead::chars(std::size_t width, std::string_view what) {
  std::string t = next_token(what);
  // The value is cut or padded with blanks: "abc" at width 5 is "abc  ".
  t.resize(width, ' ');
  return t;
}

// The rest of the line needs no discarding: next_ already points past it, so a later record() or
// FreeRead begins on the following line. A read that took no value consumed no line.
void FreeRead::finish() { done_ = true; }

}  // namespace textio
