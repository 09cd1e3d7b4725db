// Text output: files by name, free-form lines, fixed-width fields and the date-time form.
#include "textio/writer.h"

#include <charconv>  // std::to_chars
#include <cmath>     // std::isnan, std::isinf
#include <cstdio>    // std::fopen, std::snprintf
#include <ctime>     // std::time, std::localtime, std::strftime
#include <utility>   // std::exchange

#include "textio/error.h"

namespace textio {

TextWriter::TextWriter(const std::string& path) : name_(path) {
  f_ = std::fopen(path.c_str(), "w");
  if (!f_) throw InputError(path, 0, "a file that can be created in the working directory");
}

TextWriter::TextWriter(TextWriter&& o) noexcept : f_(std::exchange(o.f_, nullptr)), name_(std::move(o.name_)) {}

TextWriter& TextWriter::operator=(TextWriter&& o) noexcept {
  if (this != &o) {
    close();
    f_ = std::exchange(o.f_, nullptr);
    name_ = std::move(o.name_);
  }
  return *this;
}

TextWriter::~TextWriter() { close(); }

void TextWriter::write(std::string_view text) {
  if (f_) std::fwrite(text.data(), 1, text.size(), f_);
}

void TextWriter::line(std::string_view text) {
  write(text);
  if (f_) std::fputc('\n', f_);
}

void TextWriter::flush() {
  if (f_) std::fflush(f_);
}

void TextWriter::close() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
}

namespace {
template <typename T>
std::string shortest(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string real_text(float v) { return shortest(v); }
std::string real_text(double v) { return shortest(v); }

FreeLine& FreeLine::operator<<(std::string_view s) {
  s_ += ' ';
  s_ += s;
  return *this;
}
FreeLine& FreeLine::operator<<(int v) { return *this << std::to_string(v); }
FreeLine& FreeLine::operator<<(long v) { return *this << std::to_string(v); }
FreeLine& FreeLine::operator<<(long long v) { return *this << std::to_string(v); }
FreeLine& FreeLine::operator<<(float v) { return *this << real_text(v); }
FreeLine& FreeLine::operator<<(double v) { return *this << real_text(v); }

std::string fixed_int(long long v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string fixed_real(double v, int width, int decimals) {
  std::string s;
  if (std::isnan(v)) {
    s = "NaN";
  } else if (std::isinf(v)) {
    s = v < 0 ? "-Infinity" : "Infinity";
    if (static_cast<int>(s.size()) > width) s = v < 0 ? "-Inf" : "Inf";
  } else {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    s = n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n))
                                                   : std::string(static_cast<std::size_t>(width) + 1, '*');
  }
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string fixed_text(std::string_view s, int width) {
  if (static_cast<int>(s.size()) >= width) return std::string(s.substr(0, static_cast<std::size_t>(width)));
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + std::string(s);
}

std::string local_time24() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return std::string(buf).substr(0, 24);
}

}  // namespace textio
