// Secondary-structure distance restraints from ssdis.dat: the pair list of the template in hand and
// the per-residue partner lists that the short-range energy walks.
#include "torvel/energy/restraints.h"

#include <string>  // std::string, std::to_string
#include <vector>  // std::vector

#include "textio/reader.h"
#include "textio/writer.h"

namespace torvel {

namespace {

using Pair = SsdisBlock::Pair;

Pair read_pair(textio::TextReader& in, int k, int p) {
  const std::string what = "block " + std::to_string(k) + ", pair " + std::to_string(p) + ": residue number";
  auto r = in.free();
  Pair q{};
  q.a = r.integer(what);
  q.b = r.integer(what);
  q.line = in.line_number();
  return q;
}

}  // namespace

void size_restraints(Restraints& rs, int L) {
  const auto cells = static_cast<std::size_t>(L + 1) * Restraints::kMaxPartners;
  rs.n_ss_partner.assign(static_cast<std::size_t>(L + 1), 0);
  rs.partner_data.assign(cells, 0);
  rs.dist_data.assign(cells, 0.0f);
}

SsdisBlock read_ssdis(textio::TextReader& in, int tmpuse, bool quiet) {
  in.rewind();
  SsdisBlock b;
  std::vector<Pair>& pairs = b.pairs;
  int n = 0, index = 0;
  for (int k = 1; k <= tmpuse; ++k) {
    {
      auto r = in.free();
      n = r.integer("header of block " + std::to_string(k) + ": number of pairs");
      index = r.integer("header of block " + std::to_string(k) + ": template index");
    }
    if (n < 0)
      throw textio::InputError(in.name(), in.line_number(),
                               "a number of pairs of 0 or more in the header of block " + std::to_string(k) +
                                   ", found " + std::to_string(n));
    int keep = n;
    if (n > Restraints::kMaxPairs) {
      if (!quiet) textio::stdout_line(textio::FreeLine() << "warning: too many tmp sec_str dist restr!");
      keep = Restraints::kMaxPairs;
    }
    pairs.clear();
    for (int p = 1; p <= keep; ++p) pairs.push_back(read_pair(in, k, p));
    // The surplus records are read past, so that the next header is taken from its own line.
    for (int p = keep + 1; p <= n; ++p) (void)read_pair(in, k, p);
    n = keep;
  }
  b.n = n;
  b.index = index;
  return b;
}

void set_partners(Restraints& rs, const SsdisBlock& b, const textio::TextReader& in, int L) {
  // Each pair makes either residue the other's partner, in the order of the pair list.
  auto add = [&](int i, int partner, const Pair& q) {
    int& count = rs.n_ss_partner[static_cast<std::size_t>(i)];
    if (count == Restraints::kMaxPartners)
      throw textio::InputError(in.name(), q.line,
                               "at most " + std::to_string(Restraints::kMaxPartners) +
                                   " restraint partners for residue " + std::to_string(i));
    ++count;
    rs.partner_data[Restraints::slot(i, count)] = partner;
  };
  for (const Pair& q : b.pairs) {
    if (q.a < 1 || q.a > L || q.b < 1 || q.b > L)
      throw textio::InputError(in.name(), q.line,
                               "residue numbers of a restraint pair in 1.." + std::to_string(L) + ", found " +
                                   std::to_string(q.a) + " " + std::to_string(q.b));
    add(q.a, q.b, q);
    add(q.b, q.a, q);
  }
}

void count_restrains(Restraints& rs) { rs.countres1[5] += 3; }

}  // namespace torvel
