// Writing text output: files created or overwritten by name, free-form lines (one leading blank,
// items separated by blanks), fixed-width fields, and the 24-character local date-time form.
#pragma once

#include <cstdio>       // std::FILE
#include <string>       // std::string
#include <string_view>  // std::string_view

namespace textio {

// A text file created (or overwritten) by name. Lines are buffered; flush() makes everything
// written so far durable in the file, and the destructor flushes and closes.
class TextWriter {
 public:
  TextWriter() = default;
  explicit TextWriter(const std::string& path);  // InputError when it cannot be created
  TextWriter(TextWriter&& o) noexcept;
  TextWriter& operator=(TextWriter&& o) noexcept;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  bool is_open() const { return f_ != nullptr; }
  const std::string& name() const { return name_; }
  // Writes text and a newline.
  void line(std::string_view text);
  void write(std::string_view text);
  void flush();
  void close();

 private:
  std::FILE* f_ = nullptr;
  std::string name_;
};

// Builder of one free-form line: " item item ...". Reals are written in the shortest form that
// reads back as the same single- or double-precision value.
class FreeLine {
 public:
  FreeLine& operator<<(std::string_view s);
  FreeLine& operator<<(const char* s) { return *this << std::string_view(s); }
  FreeLine& operator<<(const std::string& s) { return *this << std::string_view(s); }
  FreeLine& operator<<(int v);
  FreeLine& operator<<(long v);
  FreeLine& operator<<(long long v);
  FreeLine& operator<<(float v);
  FreeLine& operator<<(double v);
  const std::string& str() const { return s_; }
  operator std::string_view() const { return s_; }

 private:
  std::string s_;
};

// Shortest text of a real that reads back as the same value; "Infinity", "-Infinity", "NaN".
std::string real_text(float v);
std::string real_text(double v);

// Fixed-width fields, right-justified; a value too wide for its field is a row of asterisks.
std::string fixed_int(long long v, int width);
std::string fixed_real(double v, int width, int decimals);  // rounded to `decimals`
std::string fixed_text(std::string_view s, int width);      // right-justified text

// Current local date and time as 24 characters, e.g. "Wed Dec 16 07:51:39 2026".
std::string local_time24();

}  // namespace textio
