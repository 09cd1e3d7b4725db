// Text output: files by name, free-form lines, fixed-width fields and the date-time form.
#include "textio/writer.h"

#include <fcntl.h>   // open
#include <sys/uio.h>  // writev
#include <unistd.h>   // close, ftruncate, lseek

#include <cerrno>    // errno
#include <charconv>  // std::to_chars
#include <cmath>     // std::isnan, std::isinf
#include <cstdio>    // std::fwrite, std::fflush, std::snprintf
#include <cstring>   // std::strerror
#include <ctime>     // std::time, std::localtime, std::strftime
#include <utility>   // std::exchange

#include "textio/error.h"

namespace textio {

namespace {
// This builds, for example, "cannot create out.dat: " followed by the system's text for err.
std::string write_error_text(const std::string& file, const char* action, int err) {
  return std::string("cannot ") + action + " " + file + ": " + std::strerror(err);
}
}  // namespace

// The base is built before the members, so f is read before it is moved.
WriteError::WriteError(std::string f, const char* action, int e)
    : std::runtime_error(write_error_text(f, action, e)), file(std::move(f)), err(e) {}

TextWriter::TextWriter(const std::string& path) : name_(path) {
  // O_TRUNC empties an existing file, the mode 0666 is narrowed by the process umask, and
  // O_CLOEXEC keeps the descriptor from child programs.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw WriteError(path, "create", errno);
}

TextWriter TextWriter::continue_at(const std::string& path, long long size) {
  TextWriter w;
  w.name_ = path;
  // Without O_CREAT a missing file fails as "open". ftruncate also lengthens a shorter file with
  // zero bytes, and the lseek is needed because open positions at 0.
  w.fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (w.fd_ < 0) throw WriteError(path, "open", errno);
  if (::ftruncate(w.fd_, static_cast<off_t>(size)) != 0 || ::lseek(w.fd_, static_cast<off_t>(size), SEEK_SET) < 0)
    throw WriteError(path, "cut back", errno);
  // size_ starts at the kept length, so a later failed put cuts back to it.
  w.size_ = size;
  return w;
}

// The source is left with -1, so its destructor closes nothing.
TextWriter::TextWriter(TextWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), name_(std::move(o.name_)), size_(o.size_) {}

TextWriter& TextWriter::operator=(TextWriter&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    name_ = std::move(o.name_);
    size_ = o.size_;
  }
  return *this;
}

TextWriter::~TextWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// Writes a then b as one piece; on failure the file is cut back to its length before the piece
// (where the file system allows it) and the failure is thrown.
void TextWriter::put(std::string_view a, std::string_view b) {
  // A closed or moved-from writer drops the text without error.
  if (fd_ < 0) return;
  iovec v[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  std::size_t first = 0;
  std::size_t left = a.size() + b.size();
  std::size_t done = 0;
  while (left > 0) {
    while (v[first].iov_len == 0) ++first;
    const ssize_t n = ::writev(fd_, v + first, static_cast<int>(2 - first));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write with bytes still left is reported as ENOSPC.
      const int err = n < 0 ? errno : ENOSPC;
      // The file is cut back only when part of this piece reached it; size_ still holds the length
      // from before the piece.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) == 0)
        (void)::lseek(fd_, static_cast<off_t>(size_), SEEK_SET);
      throw WriteError(name_, "write", err);
    }
    auto k = static_cast<std::size_t>(n);
    done += k;
    left -= k;
    // The entries are advanced past the k bytes written: with a of 10 bytes and b of 1, n = 7
    // leaves 3 bytes of a, and a next n = 4 drains both.
    for (std::size_t i = first; i < 2 && k > 0; ++i) {
      const std::size_t t = k < v[i].iov_len ? k : v[i].iov_len;
      v[i].iov_base = static_cast<char*>(v[i].iov_base) + t;
      v[i].iov_len -= t;
      k -= t;
    }
  }
  // size_ grows only after the whole piece is written, so it never counts a partial piece.
  size_ += static_cast<long long>(done);
}

void TextWriter::write(std::string_view text) { put(text, {}); }

void TextWriter::line(std::string_view text) { put(text, "\n"); }

void TextWriter::sync() {
  // EINVAL, returned for a file that cannot be synchronised, is not treated as a failure.
  if (fd_ >= 0 && ::fdatasync(fd_) != 0 && errno != EINVAL) throw WriteError(name_, "write", errno);
}

void TextWriter::close() {
  if (fd_ < 0) return;
  // fd_ is cleared before the system close, so after a throw the writer is closed and the
  // destructor does not close again. EINTR is not reported.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) throw WriteError(name_, "write", errno);
}

void stdout_write(std::string_view text) {
  // errno is cleared so that a failure which sets none is reported as EIO. ferror also catches an
  // error left over from an earlier write.
  errno = 0;
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 &&
                  !std::ferror(stdout);
  if (!ok) throw WriteError("standard output", "write", errno != 0 ? errno : EIO);
}

void stdout_line(std::string_view text) {
  errno = 0;
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!ok) throw WriteError("standard output", "write", errno != 0 ? errno : EIO);
}

namespace {
template <typename T>
std::string shortest(T v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  // std::to_chars with no format gives the shortest text that reads back to the same value, and 64
  // bytes hold any float or double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string real_text(float v) { return shortest(v); }
std::string real_text(double v) { return shortest(v); }

FreeLine& FreeLine::operator<<(std::string_view s) {
  // Each item gets one blank before it, so the items 3 and 1.5f make " 3 1.5".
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
  // fixed_int(-123, 3) gives "***" because "-123" needs 4 columns, while fixed_int(42, 5) gives "
  // 42".
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string fixed_real(double v, int width, int decimals) {
  std::string s;
  if (std::isnan(v)) {
    s = "NaN";
  } else if (std::isinf(v)) {
    s = v < 0 ? "-Infinity" : "Infinity";
    // Narrow fields fall back to the short form, so width 4 gives "-Inf"; NaN in width 2 becomes
    // "**" below.
    if (static_cast<int>(s.size()) > width) s = v < 0 ? "-Inf" : "Inf";
  } else {
    char buf[512];
    // %.*f rounds to `decimals`, so fixed_real(3.14159, 8, 3) is "   3.142". Text that does not
    // fit the buffer becomes width + 1 asterisks, so the check below stars it.
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    s = n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf, static_cast<std::size_t>(n))
                                                   : std::string(static_cast<std::size_t>(width) + 1, '*');
  }
  if (static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string fixed_text(std::string_view s, int width) {
  // Unlike numbers, text that is too long is cut to its first `width` characters: "abcdef" at
  // width 3 is "abc".
  if (static_cast<int>(s.size()) >= width) return std::string(s.substr(0, static_cast<std::size_t>(width)));
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + std::string(s);
}

std::string local_time24() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills tm without a shared static buffer. %e pads a one-digit day with a blank,
  // which keeps the layout fixed.
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return std::string(buf).substr(0, 24);
}

}  // namespace textio
