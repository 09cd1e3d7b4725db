// The pairwise RMSD tool: command line, list file, native and decoys, the pair loop and its report.
#include "skelvin/skelvin.h"

#include <algorithm>    // std::clamp, std::max, std::min
#include <atomic>       // std::atomic
#include <cmath>        // std::sqrt
#include <filesystem>   // std::filesystem::is_directory
#include <functional>   // std::ref
#include <map>          // std::map
#include <memory>       // std::unique_ptr
#include <new>          // std::bad_alloc
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <system_error> // std::system_error
#include <thread>       // std::thread
#include <vector>       // std::vector

#include "skelvin/norm.h"
#include "skelvin/structure.h"
#include "superpose/u3b.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace skelvin {

namespace {

// The tool's own early end after its message, with a non-zero status.
struct EarlyEnd {};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// dir and name, each with leading and trailing blanks removed, joined by "/".
std::string join(std::string_view dir, std::string_view name) {
  std::string p(trim(dir));
  p += '/';
  p += trim(name);
  return p;
}

// A structure path as the report prints it: padded with blanks to 500 characters.
std::string padded(const std::string& path) {
  std::string p = path;
  if (p.size() < 500) p.resize(500, ' ');
  return p;
}

// One free-form line: one leading blank, items separated by blanks.
void put(std::ostream& out, const textio::FreeLine& line) { out << line.str() << '\n'; }

// An empty line.
void put_empty(std::ostream& out) { out << '\n'; }

void usage(std::ostream& out) {
  const char* lines[] = {
      "",
      "This program aims to calculate pair-wise RMSD between pdbs",
      "in 'dir' with their list file 'list':",
      "  >skelvin dir list",
      "  >skelvin dir list cutoff(RMSD to Native)",
      "  >skelvin dir list [cutoff] --threads N",
      "",
      "Note:",
      "  1. Input structures must be in PDB format;",
      "  2. Only C-alpha coordinates are used;",
      "  3. Only decoys with RMSD below cutoff are considered;",
      "  4. First line in list will be treated as native when using cutoff;",
      "  5. Designed for calculating pair-wise RMSD between structure decoys;",
      "  6. norm.dat in the working directory gives the normalisation lengths.",
      "  7. --threads N: threads for the pairs (default: one per processor); the report is the same for any N.",
  };
  for (const char* l : lines) {
    if (*l)
      put(out, textio::FreeLine() << l);
    else
      put_empty(out);
  }
}

// Structure names of the list file, one per record, read free-form: the first value of the next
// record that holds one (blank records are passed over), ending at a blank or comma; a value in
// quotes may hold both.
class ListReader {
 public:
  explicit ListReader(textio::TextReader& in) : in_(in) {}
  std::optional<std::string> next() {
    while (!in_.at_end()) {
      const textio::Record rec = in_.record("a structure name");
      const std::string& t = rec.text();
      std::size_t p = 0;
      while (p < t.size() && (t[p] == ' ' || t[p] == '\t' || t[p] == ',' || t[p] == '\r')) ++p;
      if (p >= t.size()) continue;
      std::string name;
      const char q = t[p];
      if (q == '\'' || q == '"') {
        for (++p; p < t.size() && t[p] != q; ++p) name += t[p];
      } else {
        for (; p < t.size() && t[p] != ' ' && t[p] != ',' && t[p] != '\t' && t[p] != '\r'; ++p) name += t[p];
      }
      return name;
    }
    return std::nullopt;
  }

 private:
  textio::TextReader& in_;
};

// True when a list name names a decoy: more than 2 characters (trailing blanks removed), not
// beginning with "native" or "NAME".
bool names_decoy(std::string_view name) {
  std::size_t len = name.size();
  while (len > 0 && name[len - 1] == ' ') --len;
  return len > 2 && !starts_with(name, "native") && !starts_with(name, "NAME");
}

textio::TextReader open_list(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw textio::InputError(path, 0, "a list file, found a directory");
  return textio::TextReader(path);
}

// Room that grows by whole chunks that never move: a large set of traces then takes little more
// memory than its values, with no copy of everything read so far when the room runs out.
template <typename T>
class ChunkStore {
 public:
  // Copies n values and returns where they now stay.
  const T* add(const T* values, std::size_t n) {
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < n) {
      chunks_.emplace_back();
      chunks_.back().reserve(std::max(kChunk, n));
    }
    std::vector<T>& c = chunks_.back();
    const std::size_t at = c.size();
    c.insert(c.end(), values, values + n);
    return c.data() + at;
  }

 private:
  static constexpr std::size_t kChunk = (std::size_t{1} << 20) / sizeof(T);
  std::vector<std::vector<T>> chunks_;
};

// The kept decoys: paths, CA traces, and each one's RMSD to the native. Decoys numbered alike
// share one copy of their residue numbers.
struct Decoys {
  std::vector<std::string> path;
  std::vector<int> len;
  std::vector<const int*> resnum_at;
  std::vector<const double*> xyz_at;
  std::vector<double> rmsd_native;
  ChunkStore<int> numbers;
  ChunkStore<double> coordinates;
  std::map<std::vector<int>, const int*> numberings;

  std::size_t count() const { return path.size(); }
  int length(std::size_t d) const { return len[d]; }
  const int* resnum(std::size_t d) const { return resnum_at[d]; }
  const double* xyz(std::size_t d) const { return xyz_at[d]; }

  void keep(const std::string& p, const CaStore& ca, double rmsd) {
    const std::size_t n = ca.size();
    auto [at, fresh] = numberings.emplace(ca.resnum, nullptr);
    if (fresh) at->second = numbers.add(ca.resnum.data(), n);
    path.push_back(p);
    len.push_back(static_cast<int>(n));
    resnum_at.push_back(at->second);
    xyz_at.push_back(coordinates.add(ca.xyz.data(), 3 * n));
    rmsd_native.push_back(rmsd);
  }
};

// Columns taken by one thread at a time.
// Columns taken by one thread at a time.
constexpr std::size_t kColumnChunk = 16;

// Room for the pairing of one comparison, the unit weights of the superposition and the centred
// columns of one chunk of the pair loop (each also laid out twice side by side).
struct Scratch {
  std::vector<double> xa, xb, w, columns, columns_twice;
  std::size_t column_size = 0, twice_size = 0;
  long long common = 0;  // paired CA of the comparisons made with this room
  void fit(std::size_t n) {
    if (w.size() < n) {
      xa.resize(3 * n);
      xb.resize(3 * n);
      w.assign(n, 1.0);
      column_size = superpose::centred_size(static_cast<int>(n));
      twice_size = 16 * (n / 2);
      columns.resize(kColumnChunk * column_size);
      columns_twice.resize(kColumnChunk * twice_size);
    }
  }
};

// Residual of the superposition of the first set on the second, unit weights, as an RMSD.
double pair_rmsd(const double* x, const double* y, int m, const Scratch& s) {
  double rms, u[3][3], t[3];
  int ier;
  superpose::u3b(s.w.data(), x, y, m, 0, rms, u, t, ier);
  return std::sqrt(rms / m);
}

// Pairing aids, built once for the kept decoys: an id shared by decoys numbered identically, per
// numbering the first CA of each residue number, and per decoy its centroid-free trace. Two decoys
// with the same numbering and no number repeated pair CA for CA, so their traces go to the
// superposition as they are stored.
struct PairIndex {
  std::vector<std::vector<int>> tables;  // per numbering id
  std::vector<NumberLookup> lookup;      // per decoy, over its numbering's table
  std::vector<int> numbering;
  std::vector<char> distinct;
  int max_length = 0;

  explicit PairIndex(const Decoys& decoys) {
    const std::size_t N = decoys.count();
    lookup.resize(N);
    numbering.resize(N);
    distinct.resize(N);
    std::map<std::vector<int>, int> ids;
    for (std::size_t d = 0; d < N; ++d) {
      const int n = decoys.length(d);
      max_length = std::max(max_length, n);
      const int next_id = static_cast<int>(ids.size());
      const auto [at, fresh] = ids.emplace(std::vector<int>(decoys.resnum(d), decoys.resnum(d) + n), next_id);
      numbering[d] = at->second;
      if (fresh) tables.emplace_back();
      std::vector<int>& table = tables[static_cast<std::size_t>(numbering[d])];
      lookup[d] = build_lookup(decoys.resnum(d), n, table);
      int used = 0;
      for (int k : table) used += k >= 0;
      distinct[d] = used == n;
    }
  }
  // True when i and j pair CA for CA.
  bool aligned(std::size_t i, std::size_t j) const { return numbering[i] == numbering[j] && distinct[j]; }
};

// The RMSD recorded for two decoys without a residue number in common (never an RMSD).
constexpr double kNothingInCommon = -1.0;

// A comparison by residue number, for pairs that do not pair CA for CA: their RMSD, or
// kNothingInCommon. The paired CA count into scratch.common.
double compare_by_number(const Decoys& decoys, const PairIndex& index, std::size_t i, std::size_t j,
                         Scratch& scratch) {
  const int m = pair_by_number(decoys.resnum(i), decoys.xyz(i), decoys.length(i), index.lookup[j], decoys.xyz(j),
                               scratch.xa.data(), scratch.xb.data());
  scratch.common += m;
  return m > 0 ? pair_rmsd(scratch.xa.data(), scratch.xb.data(), m, scratch) : kNothingInCommon;
}

// The comparisons of rows i0 .. i1 - 1 with every later column j, into block[(i - i0) * N + j]:
// the RMSD, or kNothingInCommon. The rows of the block come centred (row i0 + k at rows + k *
// stride), and each two rows i0 + 2h and i0 + 2h + 1 numbered alike also side by side (at pairs +
// h * pair_stride), so both are fitted to a column in one pass, and four rows from i0 + 4q
// numbered alike are solved together; each column that pairs CA for CA with a row is centred once
// here. The columns are taken in chunks from `next`, so any number of threads may share a block;
// each comparison is computed the same way whichever thread takes it.
struct BlockJob {
  const Decoys& decoys;
  const PairIndex& index;
  std::size_t i0, i1;
  const double* rows;
  std::size_t stride;
  const double* pairs;
  std::size_t pair_stride;
  double* block;
  std::atomic<std::size_t> next{0};
};

// The most threads the pair loop takes.
constexpr int kMaxThreads = 256;

// Takes "--threads N" or "--threads=N" out of the arguments and returns N (1 .. kMaxThreads);
// without it, the number of processors.
int take_threads(std::vector<std::string>& args) {
  int threads = static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), kMaxThreads));
  if (threads < 1) threads = 1;
  for (std::size_t k = 0; k < args.size(); ++k) {
    std::string value;
    if (args[k] == "--threads") {
      if (k + 1 >= args.size())
        throw textio::InputError("the --threads argument", 0, "a number of threads after it, found nothing");
      value = args[k + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k), args.begin() + static_cast<std::ptrdiff_t>(k + 2));
    } else if (starts_with(args[k], "--threads=")) {
      value = args[k].substr(10);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      continue;
    }
    if (!textio::parse_integer(trim(value), threads) || threads < 1 || threads > kMaxThreads)
      throw textio::InputError("the --threads argument", 0,
                               "a number of threads from 1 to " + std::to_string(kMaxThreads) + ", found '" + value + "'");
    --k;
  }
  return threads;
}

// The number of rows fitted together from row i of a block (k = i - i0): four from a row 4q and
// two from a row 2q when so many rows of the block follow, numbered alike; else one.
std::size_t group_size(const BlockJob& job, std::size_t i) {
  const std::vector<int>& numbering = job.index.numbering;
  const std::size_t k = i - job.i0;
  auto alike = [&](std::size_t count) {
    if (i + count > job.i1) return false;
    for (std::size_t h = 1; h < count; ++h)
      if (numbering[i + h] != numbering[i]) return false;
    return true;
  };
  if (k % 4 == 0 && alike(4)) return 4;
  if (k % 2 == 0 && alike(2)) return 2;
  return 1;
}

// Takes chunks of columns until the block has none left. Within a chunk each group of rows is
// fitted to every column of the chunk in turn, so the rows stay in the nearest cache while the
// chunk's columns, each centred once when first needed, come from the next one.
void compare_block(BlockJob& job, Scratch& scratch) {
  const Decoys& decoys = job.decoys;
  const PairIndex& index = job.index;
  const std::size_t N = decoys.count();
  for (;;) {
    const std::size_t j0 = job.i0 + 1 + kColumnChunk * job.next.fetch_add(1, std::memory_order_relaxed);
    if (j0 >= N) return;
    const std::size_t j1 = std::min(j0 + kColumnChunk, N);
    bool centred[kColumnChunk] = {};
    // Column j centred, and laid out twice side by side.
    auto column = [&](std::size_t j, int m) {
      const std::size_t c = j - j0;
      double* one = scratch.columns.data() + c * scratch.column_size;
      double* two = scratch.columns_twice.data() + c * scratch.twice_size;
      if (!centred[c]) {
        superpose::centre_unit(decoys.xyz(j), m, one);
        superpose::interleave_pair(one, one, m, two);
        centred[c] = true;
      }
      return std::pair<const double*, const double*>(one, two);
    };
    // Row i against column j alone.
    auto compare_one = [&](std::size_t i, std::size_t j) {
      double& c = job.block[(i - job.i0) * N + j];
      if (!index.aligned(i, j)) {
        c = compare_by_number(decoys, index, i, j, scratch);
        return;
      }
      const int m = decoys.length(i);
      if (m == 0) {
        c = kNothingInCommon;
        return;
      }
      const double* row = job.rows + (i - job.i0) * job.stride;
      c = std::sqrt(superpose::residual_centred(row, column(j, m).first, m) / m);
      scratch.common += m;
    };
    const std::size_t rows_end = std::min(job.i1, j1 - 1);
    for (std::size_t i = job.i0; i < rows_end;) {
      const std::size_t g = group_size(job, i);
      const std::size_t k = i - job.i0;
      const int m = decoys.length(i);
      const double* row = job.rows + k * job.stride;
      const double* ab = job.pairs + k / 2 * job.pair_stride;
      for (std::size_t j = std::max(j0, i + 1); j < j1; ++j) {
        if (g == 1 || i + g > j || m == 0 || !index.aligned(i, j)) {
          for (std::size_t h = 0; h < g && i + h < j; ++h) compare_one(i + h, j);
          continue;
        }
        const auto [one, two] = column(j, m);
        double rms[4];
        if (g == 4) {
          const double* const first[4] = {row, row + job.stride, row + 2 * job.stride, row + 3 * job.stride};
          superpose::residual_centred_quad(ab, ab + job.pair_stride, first, two, one, m, rms);
        } else {
          superpose::residual_centred_pair(ab, row, row + job.stride, two, one, m, rms);
        }
        for (std::size_t h = 0; h < g; ++h) job.block[(k + h) * N + j] = std::sqrt(rms[h] / m);
        scratch.common += static_cast<long long>(g) * m;
      }
      i += g;
    }
  }
}

// Helper threads that work on one block beside the calling thread; they are joined when the
// object goes (also when the run ends early while they work).
class Helpers {
 public:
  ~Helpers() { join(); }
  // Starts work(scratches[k]) for k = 1 .. size - 1. When the system gives fewer threads, those it
  // gave (and the caller) share the work.
  template <typename Work>
  void start(std::vector<Scratch>& scratches, const Work& work) {
    try {
      for (std::size_t k = 1; k < scratches.size(); ++k) threads_.emplace_back(work, std::ref(scratches[k]));
    } catch (const std::system_error&) {
    }
  }
  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

int run_tool(std::vector<std::string> args, const std::string& workdir, std::ostream& out) {
  // Command line.
  const int threads = take_threads(args);
  if (args.empty() || trim(args[0]).empty() || args[0] == "?" || args[0] == "-h" || args[0] == "--help") {
    usage(out);
    return 0;
  }
  if (args.size() == 1) {
    put(out, textio::FreeLine() << "Error, please enter both 'dir' and 'list'");
    return 1;
  }
  const std::string& dir = args[0];
  float cutoff = -1.0f;
  if (args.size() >= 3) {
    const std::string_view c = trim(args[2]);
    if (!textio::parse_real(c, cutoff))
      throw textio::InputError("the cutoff argument", 0, "a real RMSD to the native, found '" + args[2] + "'");
  }
  const bool use_cutoff = cutoff > 0.0f;

  const NormTable norm = read_norm(workdir + "/norm.dat");

  // The list: the native (cutoff mode) and the decoys.
  textio::TextReader list = open_list(join(dir, args[1]));
  ListReader names(list);
  CaStore native;
  std::vector<int> native_table;
  NumberLookup native_lookup;
  Decoys decoys;
  CaStore read;  // the decoy being read
  Scratch scratch;
  long long length_sum = 0;
  long long n_far = 0;  // kept decoys more than 5 Angstrom from the native

  std::optional<std::string> first = names.next();
  bool have_list = first.has_value();
  if (have_list && use_cutoff) {
    if (starts_with(*first, "NAME")) first = names.next();
    have_list = first.has_value();
    if (have_list) {
      read_ca_atoms(join(dir, *first), native);
      native_lookup = build_lookup(native.resnum.data(), static_cast<int>(native.size()), native_table);
    }
  }
  while (have_list) {
    const std::optional<std::string> name = names.next();
    if (!name) break;
    if (!names_decoy(*name)) continue;
    const std::string path = join(dir, *name);
    read.truncate(0);
    const int n = read_ca_atoms(path, read);
    double rmsd = 0.0;  // without a cutoff there is no native: every decoy counts as on it
    if (use_cutoff) {
      scratch.fit(static_cast<std::size_t>(n));
      const int m = pair_by_number(read.resnum.data(), read.xyz.data(), n, native_lookup, native.xyz.data(),
                                   scratch.xa.data(), scratch.xb.data());
      if (m == 0) {
        put(out, textio::FreeLine() << "There is no common residues between:");
        put(out, textio::FreeLine() << "native " << padded(path));
        throw EarlyEnd{};
      }
      rmsd = pair_rmsd(scratch.xa.data(), scratch.xb.data(), m, scratch);
    }
    if (use_cutoff && !(rmsd <= cutoff)) continue;  // not kept
    decoys.keep(path, read, rmsd);
    length_sum += n;
    if (rmsd > 5.0) ++n_far;
  }

  const std::size_t N = decoys.count();
  if (N <= 3) {
    put(out, textio::FreeLine() << "Number of PDB is lower than required: " << static_cast<long long>(N));
    throw EarlyEnd{};
  }
  const int lb = length_bin(use_cutoff ? static_cast<int>(native.size()) : 0);

  const PairIndex index(decoys);

  long long P = 0, C = 0, Q_pairs = 0;
  double S = 0.0, Q = 0.0, largest = -1.0, smallest = 10000.0;
  long long n_close_far = 0;  // pairs within 1 Angstrom of each other, both at least 5 Angstrom from the native

  // Per decoy its RMSD bin and whether it is at least 5 Angstrom from the native; per two bins the
  // divisor of the normalised sum, real(n) * 0.5 in single precision (0: no normalisation length).
  std::vector<int> bin(N);
  std::vector<char> far(N);
  for (std::size_t d = 0; d < N; ++d) bin[d] = rmsd_bin(decoys.rmsd_native[d]), far[d] = decoys.rmsd_native[d] >= 5.0;
  constexpr int B = NormTable::kRmsdBins;
  std::vector<double> divisor(B * B);
  for (int b1 = 1; b1 <= B; ++b1)
    for (int b2 = 1; b2 <= B; ++b2) {
      int nl = norm.at(b1, b2, lb);
      if (nl <= 0) nl = norm.at(b1, b2, 1);
      divisor[static_cast<std::size_t>((b1 - 1) * B + (b2 - 1))] =
          nl > 0 ? static_cast<double>(static_cast<float>(nl) * 0.5f) : 0.0;
    }

  // Pairs are compared a block of rows i at a time, column j by column, so that decoy j is read
  // (and centred) once per block rather than once per pair; the threads share the columns of a
  // block. The statistics then take the pairs of the block in row order, i < j, as if compared one
  // after another, on this thread alone: the same sums in the same order for any thread count.
  // While this thread sums one block, the other threads already compare the next one (two sets of
  // block room, used in turn); then this thread joins them.
  const std::size_t rows = std::clamp<std::size_t>((std::size_t{1} << 19) / N, 1, 256);
  const std::size_t stride = superpose::centred_size(index.max_length);
  const std::size_t pair_stride = 16 * static_cast<std::size_t>(index.max_length / 2);
  struct BlockRoom {
    std::vector<double> rmsd, rows, pairs;
  };
  BlockRoom room[2];
  for (BlockRoom& r : room) {
    r.rmsd.resize(rows * N);
    r.rows.resize(rows * stride);
    r.pairs.resize((rows + 1) / 2 * pair_stride);
  }
  std::vector<Scratch> scratches(static_cast<std::size_t>(threads));
  for (Scratch& s : scratches) s.fit(static_cast<std::size_t>(index.max_length));

  // The job of the block from row i0, its rows centred into `r`.
  auto prepare = [&](std::size_t i0, BlockRoom& r) {
    const std::size_t i1 = std::min(i0 + rows, N - 1);
    for (std::size_t i = i0; i < i1; ++i) {
      const std::size_t k = i - i0;
      double* row = r.rows.data() + k * stride;
      superpose::centre_unit(decoys.xyz(i), decoys.length(i), row);
      if (k % 2 == 1 && index.numbering[i] == index.numbering[i - 1])
        superpose::interleave_pair(row - stride, row, decoys.length(i), r.pairs.data() + k / 2 * pair_stride);
    }
    return std::unique_ptr<BlockJob>(new BlockJob{decoys, index, i0, i1, r.rows.data(), stride, r.pairs.data(),
                                                  pair_stride, r.rmsd.data()});
  };
  auto work_on = [](BlockJob& job) { return [&job](Scratch& s) { compare_block(job, s); }; };

  std::unique_ptr<BlockJob> job = prepare(0, room[0]);
  {
    Helpers helpers;
    helpers.start(scratches, work_on(*job));
    compare_block(*job, scratches[0]);
  }
  for (std::size_t i0 = 0, b = 0; i0 + 1 < N; i0 += rows, b ^= 1) {
    const std::size_t i1 = job->i1;
    const double* block = room[b].rmsd.data();
    std::unique_ptr<BlockJob> next;
    Helpers helpers;
    if (i1 + 1 < N) {
      next = prepare(i1, room[b ^ 1]);
      helpers.start(scratches, work_on(*next));
    }
    for (std::size_t i = i0; i < i1; ++i) {
      const int bi = bin[i];
      const double* row = block + (i - i0) * N;
      const double* div = divisor.data() + static_cast<std::size_t>((bi - 1) * B) - 1;  // by bin bj
      for (std::size_t j = i + 1; j < N; ++j) {
        const double r = row[j];
        if (r == kNothingInCommon) {
          put(out, textio::FreeLine() << "There is no common residues between:");
          put(out, textio::FreeLine() << padded(decoys.path[i]) << padded(decoys.path[j]));
          throw EarlyEnd{};
        }
        S += r;
        if (r > largest) largest = r;
        if (r < smallest) smallest = r;
        if (far[i] && far[j] && r <= 1.0) ++n_close_far;
        const double d = div[bin[j]];
        if (d > 0.0) {  // a pair without a normalisation length stays out of the normalised average
          Q += r / d;
          ++Q_pairs;
        }
        ++P;
      }
    }
    if (next) {
      compare_block(*next, scratches[0]);
      helpers.join();
      job = std::move(next);
    }
  }
  for (const Scratch& s : scratches) C += s.common;

  const double average = S / static_cast<double>(P);
  const double normalised = Q_pairs > 0 ? Q / static_cast<double>(Q_pairs) : 0.0;
  put_empty(out);
  out << "Number of PDBs: " << textio::fixed_int(static_cast<long long>(N), 5) << '\n';
  out << "ave_Length= " << textio::fixed_int(length_sum / static_cast<long long>(N), 4)
      << "  ave_Common= " << textio::fixed_int(C / P, 4) << '\n';
  out << "Nor_pair_wise_RMSD= " << textio::fixed_real(normalised, 8, 3) << '\n';
  out << "Ave_pair_wise_RMSD= " << textio::fixed_real(average, 8, 3) << '\n';
  out << "Max_pair_wise_RMSD= " << textio::fixed_real(largest, 8, 3) << '\n';
  out << "Min_pair_wise_RMSD= " << textio::fixed_real(smallest, 8, 3) << '\n';
  out << "N_RMSD_5Angst_More= " << textio::fixed_int(n_far, 8) << '\n';
  out << "N_1Less_pwRM_5Both= " << textio::fixed_int(n_close_far, 8) << '\n';
  put_empty(out);
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& workdir, std::ostream& out, std::ostream& err) {
  try {
    return run_tool(args, workdir, out);
  } catch (const EarlyEnd&) {
    return 1;
  } catch (const textio::InputError& e) {
    err << "skelvin: " << e.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    err << "skelvin: not enough memory for these structures\n";
    return 3;
  }
}

}  // namespace skelvin
