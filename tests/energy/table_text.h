// Small writers of table-file text for the energy-table tests, and a Model sized for a short chain.
// Each writer takes a function giving the value at each place, so a test writes exactly the
// entries it wants to pin and can cut or spoil the text to test the errors.
#pragma once

#include <cstdio>      // std::snprintf
#include <functional>  // std::function
#include <string>      // std::string
#include <vector>      // std::vector

#include "textio/reader.h"
#include "torvel/run/model.h"

namespace tabletest {

// Real written the way a table file holds it: shortest form that reads back as the same float.
inline std::string num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
  return b;
}

// Appends one value after a blank.
inline void put(std::string& s, float v) {
  s += ' ';
  s += num(v);
}

// profile3.comm: per type a title, then 9 blocks of 9 records (antiparallel count a) of 9 values
// (parallel count p), each block (perpendicular count m) followed by a separator; then a closing record.
inline std::string profile_text(const std::function<float(int t, int p, int m, int a)>& v) {
  std::string s;
  for (int t = 0; t < 20; ++t) {
    s += "type " + std::to_string(t) + "\n";
    for (int m = 0; m <= 8; ++m) {
      for (int a = 0; a <= 8; ++a) {
        for (int p = 0; p <= 8; ++p) put(s, v(t, p, m, a));
        s += "\n";
      }
      s += "\n";
    }
    s += "end of type\n";
  }
  return s;
}

// quasi3.comm: six tables (energies of classes 1..3, distances of classes 1..3), each two titles and
// 20 rows "LBL " + twenty 5-wide fields. `field` returns the field text (at most 5 characters).
inline std::string quasi_text(const std::function<std::string(int table, int r, int c)>& field) {
  std::string s;
  for (int k = 0; k < 6; ++k) {
    s += "table " + std::to_string(k) + "\n  title\n";
    for (int r = 0; r < 20; ++r) {
      s += "AAA ";
      for (int c = 0; c < 20; ++c) {
        std::string f = field(k, r, c);
        s += std::string(5 - f.size(), ' ') + f;
      }
      s += "\n";
    }
  }
  return s;
}

// Files of 400 groups (r13, r14*, r15*): a title, then `records` records of `per_record` values;
// v(r, s, k) is value k (0-based, file order) of group (r, s).
inline std::string groups_text(int records, int per_record, const std::function<float(int r, int s, int k)>& v) {
  std::string s;
  for (int r = 0; r < 20; ++r)
    for (int q = 0; q < 20; ++q) {
      s += "group " + std::to_string(r) + " " + std::to_string(q) + "\n";
      for (int rec = 0; rec < records; ++rec) {
        for (int i = 0; i < per_record; ++i) put(s, v(r, q, rec * per_record + i));
        s += "\n";
      }
    }
  return s;
}

// sidechain.comm: part 0 (centres) then part 1 (C-beta), per type a title and six values.
inline std::string sidechain_text(const std::function<float(int part, int t, int k)>& v) {
  std::string s;
  for (int part = 0; part < 2; ++part)
    for (int t = 0; t < 20; ++t) {
      s += "type " + std::to_string(t) + "\n";
      for (int k = 0; k < 6; ++k) put(s, v(part, t, k));
      s += "\n";
    }
  return s;
}

// contact.comm: title, 20 labelled rows of means, title, 20 labelled rows of deviations.
inline std::string contact_text() {
  std::string s;
  for (int part = 0; part < 2; ++part) {
    s += "title\n";
    for (int r = 0; r < 20; ++r) {
      s += "ALA";
      for (int c = 0; c < 20; ++c) put(s, 5.0f + 0.1f * static_cast<float>(r + c));
      s += "\n";
    }
  }
  return s;
}

// A model of an L-residue chain with the given types and codes (1-based lists; missing entries are
// type 0 and code 1). Table files are attached by the tests themselves.
inline void size_chain(torvel::Model& m, int L, const std::vector<int>& type = {}, const std::vector<int>& pred = {},
                       const std::vector<int>& tpl = {}) {
  m.cfg.L = L;
  const auto n = static_cast<std::size_t>(L) + 1;
  m.seq.res_type.assign(n, 0);
  m.seq.sec_pred.assign(n, 1);
  m.seq.sec_tpl.assign(n, 1);
  m.seq.aminoacid.assign(n, "GLY");
  for (std::size_t i = 0; i < type.size() && i + 1 < n; ++i) m.seq.res_type[i + 1] = type[i];
  for (std::size_t i = 0; i < pred.size() && i + 1 < n; ++i) m.seq.sec_pred[i + 1] = pred[i];
  for (std::size_t i = 0; i < tpl.size() && i + 1 < n; ++i) m.seq.sec_tpl[i + 1] = tpl[i];
}

inline textio::TextReader text(const std::string& name, const std::string& body) {
  return textio::TextReader::from_text(name, body);
}

// The text with its last `n` lines removed.
inline std::string drop_last_lines(std::string s, int n) {
  for (int k = 0; k < n; ++k) {
    s.pop_back();  // the final newline
    s.erase(s.rfind('\n') + 1);
  }
  return s;
}

// The text with line `line` (1-based) replaced.
inline std::string replace_line(const std::string& s, int line, const std::string& with) {
  std::size_t start = 0;
  for (int k = 1; k < line; ++k) start = s.find('\n', start) + 1;
  const std::size_t end = s.find('\n', start);
  return s.substr(0, start) + with + s.substr(end);
}

}  // namespace tabletest
