// Sequential reading of text files: free-form records (blank- or comma-separated values that may
// run over several lines) and fixed-column records, with rewind. Every failure is an InputError.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "textio/error.h"

namespace textio {

class TextReader;

// One fixed-column record (one line). Columns count from 1 and are inclusive; a line shorter than
// a field reads as if padded with blanks.
class Record {
 public:
  Record(std::string text, const std::string* file, int line) : text_(std::move(text)), file_(file), line_(line) {}
  const std::string& text() const { return text_; }
  int line() const { return line_; }
  // Integer field: blanks inside are ignored, an all-blank field is 0.
  int integer(int c1, int c2, std::string_view what) const;
  // Real field: blanks ignored, blank field 0; without a decimal point the field carries
  // `decimals` implied decimals ("-12" in a field with 1 decimal is -1.2).
  float real(int c1, int c2, int decimals, std::string_view what) const;
  // A real field whose magnitude must not exceed `limit` (a value that is not finite never fits).
  float real_within(int c1, int c2, int decimals, float limit, std::string_view what) const;
  double real64(int c1, int c2, int decimals, std::string_view what) const;
  // Character field, exactly as written (padded with blanks to the field width).
  std::string chars(int c1, int c2) const;

 private:
  std::string field(int c1, int c2) const;
  std::string text_;
  const std::string* file_;
  int line_;
};

// One free-form read: values are taken from the current line and, when it runs out, from the next
// ones; whatever follows the last value on the last line used is dropped when the read ends
// (explicitly with finish() or when the object goes away).
class FreeRead {
 public:
  explicit FreeRead(TextReader& r) : r_(&r) {}
  FreeRead(const FreeRead&) = delete;
  FreeRead& operator=(const FreeRead&) = delete;
  ~FreeRead() { finish(); }
  int integer(std::string_view what);
  float real(std::string_view what);
  // A real whose magnitude must not exceed `limit` (a value that is not finite never fits).
  float real_within(float limit, std::string_view what);
  double real64(std::string_view what);
  // Character value: ends at the first blank or comma unless quoted; cut or padded to `width`.
  std::string chars(std::size_t width, std::string_view what);
  // Ends the read: the rest of the line used last is dropped.
  void finish();

 private:
  std::string next_token(std::string_view what);
  TextReader* r_;
  bool started_ = false;
  std::size_t pos_ = 0;  // position inside the current line
  bool done_ = false;
};

class TextReader {
 public:
  TextReader() = default;  // an empty, unnamed reader
  // Opens and reads the whole file; a missing or unreadable file is an InputError.
  explicit TextReader(std::string path);
  // A reader over text held in memory (for callers that build input themselves).
  static TextReader from_text(std::string name, std::string_view text);

  const std::string& name() const { return name_; }
  void rewind() { next_ = 0; }
  bool at_end() const { return next_ >= lines_.size(); }
  // Number of the line read last (1-based), 0 before the first read.
  int line_number() const { return static_cast<int>(next_); }

  // Next line as a fixed-column record; the end of the file is an InputError naming `what`.
  Record record(std::string_view what);
  // Skips one record whatever it holds (it may be empty).
  void skip(std::string_view what);
  // Starts a free-form read.
  FreeRead free() { return FreeRead(*this); }

 private:
  friend class FreeRead;
  [[noreturn]] void fail_eof(std::string_view what) const;
  std::string name_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;  // index of the next unread line
};

// Parses a whole token as a free-form integer or real; used by the readers and by callers that
// read command-line values. Returns false when the token is malformed.
bool parse_integer(std::string_view token, int& out);
bool parse_real(std::string_view token, double& out);
bool parse_real(std::string_view token, float& out);

}  // namespace textio
