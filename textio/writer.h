// Writing text output: files created or overwritten by name, free-form lines (one leading blank,
// items separated by blanks), fixed-width fields, and the 24-character local date-time form.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view

namespace textio {

// A text file created (or overwritten) by name. Every write() and line() goes to the file at once
// and is checked: a failure is a WriteError naming the file and the system's reason, and the file
// is cut back to where that call began, so it never ends in part of what one call wrote (a
// trajectory frame written by one call stays whole or is absent). flush() has nothing left to do
// and is kept for callers that mark where their output must have reached the file. close() checks
// the system's close; the destructor closes without a check.
class TextWriter {
 public:
  TextWriter() = default;
  explicit TextWriter(const std::string& path);  // WriteError when it cannot be created
  // Continues an existing file of a run taken up again: the file is cut back to `size` bytes and
  // written on from there (WriteError when it cannot be opened or cut).
  static TextWriter continue_at(const std::string& path, long long size);
  TextWriter(TextWriter&& o) noexcept;
  TextWriter& operator=(TextWriter&& o) noexcept;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  // Writes text and a newline, as one piece.
  void line(std::string_view text);
  void write(std::string_view text);
  void flush() {}
  // Bytes written so far (or kept by continue_at): the file's length as this writer left it.
  long long size() const { return size_; }
  // Asks the system to put what was written on the disk (fdatasync); WriteError on failure.
  void sync();
  void close();

 private:
  void put(std::string_view a, std::string_view b);
  int fd_ = -1;
  std::string name_;
  long long size_ = 0;  // bytes written so far, all of them whole
};

// Standard output, checked: writes text (and, for stdout_line, a newline) and flushes; a failure is
// a WriteError naming "standard output" and the system's reason.
void stdout_write(std::string_view text);
void stdout_line(std::string_view text);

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
