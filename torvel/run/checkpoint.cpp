// Checkpoints of a run: one binary layout (a header with the format number and the torvel version,
// the length and checksum of what follows, then the input fingerprints, the processor time used,
// the output lengths and every record the rest of the run reads), written atomically and read
// back over a model set up from the same inputs.
#include "torvel/run/checkpoint.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // stat
#include <unistd.h>    // write, fsync, close

#include <cerrno>       // errno
#include <cstdio>       // std::fprintf, std::rename, std::remove
#include <cstdlib>      // std::strtod
#include <cstring>      // std::memcpy
#include <fstream>      // std::ifstream
#include <iterator>     // std::istreambuf_iterator
#include <type_traits>  // std::is_trivially_copyable_v

#include "textio/error.h"
#include "torvel/run/clock.h"
#include "torvel/run/command_line.h"
#include "torvel/run/driver.h"
#include "torvel/run/model.h"
#include "torvel/run/setup.h"
#include "torvel/core/stop.h"
#include "torvel/run/stop_request.h"
#include "torvel/template/template_output.h"

namespace torvel {

namespace {

constexpr char kMagic[8] = {'T', 'O', 'R', 'V', 'E', 'L', 'C', 'K'};
constexpr std::uint32_t kFormat = 1;
constexpr std::uint32_t kByteOrder = 0x01020304u;

constexpr std::uint64_t kMul = 0x100000001b3ull;

// A 64-bit checksum taken a word at a time. Every step is a bijection of the running value for a
// given word, so two texts that differ in one word always differ in their checksums.
std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ n;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h = (h ^ p[i]) * kMul;
    h ^= h >> 29;
  }
  return h;
}

std::string join(const std::string& dir, const std::string& name) { return dir == "." ? name : dir + "/" + name; }

// The whole file, or false when it does not exist.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void append(std::vector<unsigned char>& b, const void* p, std::size_t n) {
  if (n == 0) return;
  const std::size_t at = b.size();
  b.resize(at + n);
  std::memcpy(b.data() + at, p, n);
}

// Appends the fields of the records to a byte buffer.
class Put {
 public:
  explicit Put(std::vector<unsigned char>& b) : b_(b) {}
  void raw(const void* p, std::size_t n) { append(b_, p, n); }
  template <class T>
  void operator()(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof v);
  }
  template <class T>
  void operator()(std::vector<T>& v) {
    std::uint64_t n = v.size();
    raw(&n, sizeof n);
    if constexpr (std::is_trivially_copyable_v<T>)
      raw(v.data(), v.size() * sizeof(T));
    else
      for (auto& e : v) (*this)(e);
  }
  template <class T, std::size_t N>
  void operator()(std::array<T, N>& a) {
    if constexpr (std::is_trivially_copyable_v<T>)
      raw(a.data(), sizeof a);
    else
      for (auto& e : a) (*this)(e);
  }
  void operator()(std::string& s) {
    std::uint64_t n = s.size();
    raw(&n, sizeof n);
    raw(s.data(), s.size());
  }
  void operator()(Windows& w) {
    (*this)(w.win_start);
    (*this)(w.n_win);
  }
  // The line a reader has reached.
  void reader(textio::TextReader& r) {
    int line = r.line_number();
    (*this)(line);
  }

 private:
  std::vector<unsigned char>& b_;
};

// Reads the fields back, in the same order; running out of bytes means the records do not fit.
class Get {
 public:
  Get(const unsigned char* p, std::size_t n) : p_(p), left_(n) {}
  void raw(void* out, std::size_t n) {
    if (n == 0) return;
    if (n > left_) throw CheckpointRefused{"its records end early (damaged)"};
    std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
  }
  std::size_t left() const { return left_; }
  template <class T>
  void operator()(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    raw(&v, sizeof v);
  }
  template <class T>
  void operator()(std::vector<T>& v) {
    // A trivially copyable element takes its size; any other at least its own count or length.
    const std::size_t n = count(std::is_trivially_copyable_v<T> ? sizeof(T) : 8);
    if constexpr (std::is_trivially_copyable_v<T>) {
      v.resize(n);
      raw(v.data(), n * sizeof(T));
    } else {
      v.resize(n);
      for (auto& e : v) (*this)(e);
    }
  }
  template <class T, std::size_t N>
  void operator()(std::array<T, N>& a) {
    if constexpr (std::is_trivially_copyable_v<T>)
      raw(a.data(), sizeof a);
    else
      for (auto& e : a) (*this)(e);
  }
  void operator()(std::string& s) {
    const std::size_t n = count(1);
    s.resize(n);
    raw(s.data(), n);
  }
  void operator()(Windows& w) {
    (*this)(w.win_start);
    (*this)(w.n_win);
  }
  void reader(textio::TextReader& r) {
    int line = 0;
    (*this)(line);
    r.rewind();
    for (int k = 0; k < line; ++k) {
      if (r.at_end()) throw CheckpointRefused{"it places a reader beyond the end of " + r.name()};
      r.skip("line " + std::to_string(k + 1));
    }
  }

 private:
  // An element count, checked against the bytes left (each element takes at least `least` bytes).
  std::size_t count(std::size_t least) {
    std::uint64_t n = 0;
    raw(&n, sizeof n);
    if (least > 0 && n > left_ / least) throw CheckpointRefused{"its records end early (damaged)"};
    return static_cast<std::size_t>(n);
  }
  const unsigned char* p_;
  std::size_t left_;
};

// Every record the rest of a run reads and may change, in one fixed order. The tables read at
// set-up (lattice, two-bond alternatives, potentials, the configuration apart from the template in
// hand) are not here: a resumed run builds them again from the same inputs. Neither are the
// scratch arrays and caches that every use fills before it reads them: the pair-term memo, the
// side-chain cache and the gathered positions of the long-range loops, the fit arrays, the stretch
// buffer and the decoy store's fit scratch.
template <class Io>
void records(Io& io, Model& m) {
  Files& f = m.files;
  for (textio::TextReader* r : {&f.contact, &f.profile3, &f.quasi3, &f.sidechain, &f.r13, &f.r14, &f.r14h, &f.r14e,
                                &f.r15, &f.r15h, &f.r15e, &f.seq_stru, &f.ssdis, &f.rmsinp, &f.init, &f.in_dd})
    io.reader(*r);

  io(m.cfg.tmpuse);

  Rng& g = m.rng;
  io(g.ranzy), io(g.ix1), io(g.ix2), io(g.ix3), io(g.rm1), io(g.rm2), io(g.table);

  Sequence& s = m.seq;
  io(s.res_type), io(s.sec_pred), io(s.sec_tpl), io(s.aminoacid);

  Ladder& l = m.lad;
  io(l.t_rep), io(l.ats_rep), io(l.c), io(l.itemp), io(l.t_cur), io(l.ats_cur), io(l.ichos);

  DriverState& d = m.drv;
  io(d.nrepfile), io(d.e_rep), io(d.trackn), io(d.nswap_acc), io(d.nswap_try), io(d.n_sample), io(d.e_sum);
  io(d.e_sum2), io(d.e_min), io(d.esh_sum), io(d.icycle), io(d.ncycle_real), io(d.hour_real), io(d.clock_read);
  io(d.moves_made), io(d.budget_spent), io(d.n_sweep), io(d.n_local), io(d.n_since_update), io(d.t0);
  io(d.run), io(d.next_slot), io(d.cycle_done), io(d.loaded);

  io(m.chain1.ivec), io(m.chain1.x), io(m.chain1.y), io(m.chain1.z);
  io(m.sw2.L), io(m.sw2.n_slots), io(m.sw2.xs), io(m.sw2.ys), io(m.sw2.zs);
  io(m.echain1.ex), io(m.echain1.ey), io(m.echain1.ez);
  io(m.chainm.movable);
  io(m.excluded.L), io(m.excluded.flag);

  Restraints& r = m.rst;
  io(r.countres), io(r.countres1), io(r.n_ss_partner), io(r.partner_data), io(r.dist_data), io(r.nsdis);

  Bookkeeping& b = m.bk;
  io(b.L), io(b.center), io(b.n_env), io(b.backup1), io(b.n_cont), io(b.sum_sep), io(b.n_cont0), io(b.sum_sep0);
  io(b.de_co), io(b.e_env), io(b.e_env0), io(b.rfac), io(b.rfac_new), io(b.ehbenergy), io(b.ehbenergy1);
  io(b.eshortenergy1), io(b.eshortenergy2), io(b.eshortenergy3), io(b.eshortenergy4);
  io(b.best_xyz), io(b.rmsd_min0), io(b.itemp0), io(b.icycle0);
  io(m.esh.terms);

  Counters& c = m.cnt;
  io(c.nacc_type), io(c.ntry_type), io(c.nacc_rep), io(c.ntry_rep);

  Start& st = m.start;
  io(st.L), io(st.n_rep), io(st.aligned_data), io(st.ref_data), io(st.read_xyz), io(st.init_aligned);
  io(st.work_xyz), io(st.lat_xyz), io(st.mcheck_dis), io(st.gaps), io(st.n_gaps), io(st.last_attempts);
  io(st.last_c2), io(st.mov_list), io(st.n_mov), io(st.n_end_n), io(st.n_end_c), io(st.gapmove);

  TemplateRecords& t = m.tpl;
  io(t.n_frozen_pieces), io(t.fp_start), io(t.fp_end), io(t.cur_piece), io(t.n_local_per_bulk), io(t.esg);
  io(t.ebis), io(t.enrm), io(t.ecb), io(t.fr_piece), io(t.fr_xyz), io(t.e_defo), io(t.defo_rmsd);
  io(t.ref_cdis2), io(t.cur_cdis2), io(t.ref_radius), io(t.expand_pen), io(t.piece_shift), io(t.piece_angle);
  io(t.n_defo_acc), io(t.defo_rmsd_sum);

  TemplateInfo& ti = m.tinfo;
  io(ti.ref_xyz), io(ti.rms_first), io(ti.rms_last), io(ti.center), io(ti.tpl_aligned), io(ti.tmp_rmsd);
  io(ti.n_hb_ref), io(ti.n_hb), io(ti.hb_i), io(ti.hb_j), io(ti.hb_dist), io(ti.n_loop), io(ti.loop_start);
  io(ti.loop_end);

  TemplateReplicas& tr = m.trep;
  io(tr.L), io(tr.n_rep), io(tr.ivec), io(tr.e), io(tr.sg), io(tr.bis), io(tr.nrm), io(tr.cb);

  DecoyStore& ds = m.dcy;
  io(ds.L), io(ds.n_bins), io(ds.bin_width), io(ds.bin_edge), io(ds.n_all), io(ds.n_dcy), io(ds.cnt_col);
  io(ds.bin_rmsd_sum), io(ds.bin_npair), io(ds.ndcy), io(ds.coord0), io(ds.dcyrmsd), io(ds.energ), io(ds.dsec);
  io(ds.eva), io(ds.ncycl), io(ds.nhbond), io(ds.secdcy), io(ds.ndord0), io(ds.ndord), io(ds.i_tr);
  io(ds.dsec_max), io(ds.last_bin), io(ds.last_rmsd), io(ds.limit), io(ds.limit_told);
}

// The output files of the run as they stand: out.d, the trajectories, the slot streams, and the
// statistics files of the templates already finished.
std::vector<std::pair<std::string, long long>> output_lengths(const Model& m) {
  std::vector<std::pair<std::string, long long>> v;
  const Files& f = m.files;
  auto add = [&](const textio::TextWriter& w, const std::string& name) {
    if (w.is_open()) v.emplace_back(name, w.size());
  };
  add(f.out, "out.d");
  for (std::size_t k = 1; k < f.streams.size(); ++k)
    add(f.streams[k], "trajs" + std::to_string(m.cfg.tfirst + static_cast<int>(k) - 1));
  for (std::size_t j = 0; j < f.extra_streams.size(); ++j)
    add(f.extra_streams[j], "fort." + std::to_string(30 + static_cast<int>(j)));
  // A slot stream that a resumed run has not written to yet keeps the length recorded before.
  if (m.ckpt.resumed)
    for (const auto& [name, size] : m.ckpt.outputs) {
      bool listed = false;
      for (const auto& o : v) listed = listed || o.first == name;
      if (!listed && name.rfind("fort.", 0) == 0) v.emplace_back(name, size);
    }
  if (m.cfg.initialinput > 1) {
    for (int k = m.cfg.tfirst; k < m.cfg.tmpuse; ++k) {
      const std::string name = trajinfo_name(k);
      struct stat sb {};
      if (::stat(f.path(name).c_str(), &sb) == 0) v.emplace_back(name, static_cast<long long>(sb.st_size));
    }
  }
  return v;
}

template <class T>
void put_value(std::vector<unsigned char>& b, const T& v) {
  append(b, &v, sizeof v);
}

void put_text(std::vector<unsigned char>& b, const std::string& s) {
  put_value(b, static_cast<std::uint64_t>(s.size()));
  append(b, s.data(), s.size());
}

// The header: magic, format, byte order, version; then the payload's length and checksum.
constexpr std::size_t kFixedHeader = sizeof kMagic + 4 + 4;

[[noreturn]] void refuse(const std::string& what) {
  std::fprintf(stderr, "torvel: %s: %s; removing %s starts the run afresh\n", kCheckpointName, what.c_str(),
               kCheckpointName);
  throw RunStop{2};
}

void write_all(int fd, const unsigned char* p, std::size_t n, const std::string& name) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw textio::WriteError(name, "write", err);
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

// Payload fields after the header: where they begin.
std::size_t payload_start(const std::vector<unsigned char>& bytes) {
  std::size_t at = kFixedHeader;
  std::uint64_t n = 0;
  std::memcpy(&n, bytes.data() + at, sizeof n);
  return at + sizeof n + static_cast<std::size_t>(n) + 16;
}

// Stops the run after a checkpoint: every file closed, one line on standard error, status 5.
[[noreturn]] void stop_now(Model& m) {
  write_checkpoint(m);
  close_files(m.files);
  std::fprintf(stderr,
               "torvel: stopped on a signal after writing the checkpoint %s; running torvel again in this "
               "directory continues the run\n",
               kCheckpointName);
  throw RunStop{kStoppedResumable};
}

}  // namespace

bool parse_checkpoint_interval(const char* text, double& seconds) {
  seconds = kDefaultCheckpointSeconds;
  if (text == nullptr) return true;
  double v = 0.0;
  if (!textio::parse_real(text, v) || !(v >= 0.0) || v > 1e12) return false;
  seconds = v;
  return true;
}

std::vector<std::pair<std::string, std::uint64_t>> input_fingerprints(const std::string& dir) {
  std::vector<std::pair<std::string, std::uint64_t>> v;
  std::vector<unsigned char> bytes;
  for (const InputFile& in : kInputFiles) {
    // A missing file reads as empty: only fort.25 may be missing, and it then stands for no table.
    if (!read_file(join(dir, in.name), bytes)) bytes.clear();
    v.emplace_back(in.name, checksum(bytes.data(), bytes.size()));
  }
  return v;
}

void encode_checkpoint(Model& m, std::vector<unsigned char>& out) {
  out.clear();
  append(out, kMagic, sizeof kMagic);
  put_value(out, kFormat);
  put_value(out, kByteOrder);
  put_text(out, suite_version());
  const std::size_t length_at = out.size();
  put_value(out, std::uint64_t{0});  // payload length
  put_value(out, std::uint64_t{0});  // payload checksum
  const std::size_t start = out.size();

  put_value(out, static_cast<std::uint64_t>(m.ckpt.inputs.size()));
  for (const auto& [name, h] : m.ckpt.inputs) {
    put_text(out, name);
    put_value(out, h);
  }
  put_value(out, run_seconds(m));
  const auto outputs = output_lengths(m);
  put_value(out, static_cast<std::uint64_t>(outputs.size()));
  for (const auto& [name, size] : outputs) {
    put_text(out, name);
    put_value(out, size);
  }
  Put put(out);
  records(put, m);

  const std::uint64_t length = out.size() - start;
  const std::uint64_t sum = checksum(out.data() + start, out.size() - start);
  std::memcpy(out.data() + length_at, &length, sizeof length);
  std::memcpy(out.data() + length_at + sizeof length, &sum, sizeof sum);
}

void check_checkpoint(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < kFixedHeader + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    throw CheckpointRefused{"it is not a torvel checkpoint, or its start is damaged"};
  std::uint32_t format = 0, order = 0;
  std::memcpy(&format, bytes.data() + 8, 4);
  std::memcpy(&order, bytes.data() + 12, 4);
  if (order != kByteOrder) throw CheckpointRefused{"it was written on a machine of another byte order"};
  if (format != kFormat)
    throw CheckpointRefused{"it is in checkpoint format " + std::to_string(format) + ", this torvel reads format " +
                            std::to_string(kFormat)};
  std::uint64_t n = 0;
  std::memcpy(&n, bytes.data() + kFixedHeader, sizeof n);
  const std::size_t after_version = kFixedHeader + 8 + static_cast<std::size_t>(n);
  if (n > 256 || bytes.size() < after_version + 16) throw CheckpointRefused{"it is truncated"};
  const std::string version(reinterpret_cast<const char*>(bytes.data()) + kFixedHeader + 8, static_cast<std::size_t>(n));
  if (version != suite_version())
    throw CheckpointRefused{"it was written by torvel " + version + ", this is torvel " + suite_version()};
  std::uint64_t length = 0, sum = 0;
  std::memcpy(&length, bytes.data() + after_version, 8);
  std::memcpy(&sum, bytes.data() + after_version + 8, 8);
  const std::size_t start = after_version + 16;
  if (bytes.size() - start < length) throw CheckpointRefused{"it is truncated"};
  if (bytes.size() - start > length) throw CheckpointRefused{"it has bytes beyond its recorded length (damaged)"};
  if (checksum(bytes.data() + start, static_cast<std::size_t>(length)) != sum)
    throw CheckpointRefused{"its checksum does not match (damaged)"};
}

namespace {

// Compares the fingerprints a checkpoint recorded with those of the inputs in hand.
void check_inputs(const std::vector<unsigned char>& bytes,
                  const std::vector<std::pair<std::string, std::uint64_t>>& inputs) {
  const std::size_t start = payload_start(bytes);
  Get get(bytes.data() + start, bytes.size() - start);
  std::uint64_t n = 0;
  get(n);
  std::vector<std::pair<std::string, std::uint64_t>> recorded;
  for (std::uint64_t k = 0; k < n && k < 1000; ++k) {
    std::string name;
    std::uint64_t h = 0;
    get(name);
    get(h);
    recorded.emplace_back(name, h);
  }
  for (const auto& [name, h] : inputs) {
    bool found = false;
    for (const auto& [rname, rh] : recorded) {
      if (rname != name) continue;
      found = true;
      if (rh != h) throw CheckpointRefused{"it was written for other inputs: " + name + " differs"};
    }
    if (!found) throw CheckpointRefused{"it was written for other inputs: it does not record " + name};
  }
}

}  // namespace

void decode_checkpoint(Model& m, const std::vector<unsigned char>& bytes) {
  const std::size_t start = payload_start(bytes);
  Get get(bytes.data() + start, bytes.size() - start);
  std::uint64_t n = 0;
  get(n);
  for (std::uint64_t k = 0; k < n; ++k) {
    std::string name;
    std::uint64_t h = 0;
    get(name);
    get(h);
  }
  double used = 0.0;
  get(used);
  m.drv.seconds_before = used;
  m.ckpt.last = used;
  get(n);
  m.ckpt.outputs.clear();
  for (std::uint64_t k = 0; k < n; ++k) {
    std::string name;
    long long size = 0;
    get(name);
    get(size);
    m.ckpt.outputs.emplace_back(name, size);
  }
  records(get, m);
  if (get.left() != 0) throw CheckpointRefused{"its records do not fit this run (damaged)"};
}

void write_checkpoint(Model& m) {
  CheckpointPlan& p = m.ckpt;
  encode_checkpoint(m, p.bytes);
  // The outputs the checkpoint measures reach the disk before the checkpoint that relies on them.
  Files& f = m.files;
  f.out.sync();
  for (auto& w : f.streams) w.sync();
  for (auto& w : f.extra_streams) w.sync();

  const std::string tmp = f.path(kCheckpointTemp);
  const std::string final_path = f.path(kCheckpointName);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw textio::WriteError(tmp, "create", errno);
  write_all(fd, p.bytes.data(), p.bytes.size(), tmp);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw textio::WriteError(tmp, "write", err);
  }
  if (::close(fd) != 0 && errno != EINTR) throw textio::WriteError(tmp, "write", errno);
  if (std::rename(tmp.c_str(), final_path.c_str()) != 0) throw textio::WriteError(final_path, "write", errno);
  // The rename itself reaches the disk with the directory.
  const int dfd = ::open(f.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

void checkpoint_after_cycle(Model& m) {
  CheckpointPlan& p = m.ckpt;
  if (!p.on) return;
  const bool stop = stop_requested();
  const double now = run_seconds(m);
  if (stop) stop_now(m);
  if (now - p.last >= p.interval) {
    write_checkpoint(m);
    p.last = now;
  }
}

void stop_after_slot(Model& m) {
  if (m.ckpt.on && stop_requested()) stop_now(m);
}

textio::TextWriter open_run_output(const Model& m, const std::string& name) {
  const std::string path = m.files.path(name);
  if (m.ckpt.resumed)
    for (const auto& [rname, size] : m.ckpt.outputs)
      if (rname == name) return textio::TextWriter::continue_at(path, size);
  return textio::TextWriter(path);
}

namespace {

void run_or_resume(Model& m, const std::string& dir, double interval) {
  CheckpointPlan& p = m.ckpt;
  p.on = true;
  p.interval = interval;
  install_stop_handlers();
  const std::string path = join(dir, kCheckpointName);
  std::vector<unsigned char> bytes;
  const bool found = read_file(path, bytes);
  // What a kill during a checkpoint write left (and, from earlier versions, during the set-up of a
  // continuation).
  std::remove(join(dir, kCheckpointTemp).c_str());
  std::remove(join(dir, kResumeSetUpOut).c_str());
  if (!found) {
    run_setup(m, dir);
    p.inputs = input_fingerprints(dir);
    p.last = run_seconds(m);
  } else {
    try {
      check_checkpoint(bytes);
      p.inputs = input_fingerprints(dir);
      check_inputs(bytes, p.inputs);
    } catch (const CheckpointRefused& r) {
      refuse(r.what);
    }
    // The set-up writes its part of out.d again; the real out.d holds it already.
    run_setup(m, dir);
    m.files.held.clear();
    try {
      decode_checkpoint(m, bytes);
      // Every recorded output must still hold what the checkpoint measured.
      for (const auto& [name, size] : p.outputs) {
        struct stat sb {};
        if (::stat(m.files.path(name).c_str(), &sb) != 0)
          throw CheckpointRefused{"it records " + std::to_string(size) + " bytes of " + name + ", which is missing"};
        if (static_cast<long long>(sb.st_size) < size)
          throw CheckpointRefused{"it records " + std::to_string(size) + " bytes of " + name + ", which now holds " +
                                  std::to_string(static_cast<long long>(sb.st_size))};
      }
    } catch (const CheckpointRefused& r) {
      refuse(r.what);
    }
    p.resumed = true;
    m.files.out = open_run_output(m, "out.d");
    m.files.committed = true;
    // Outputs the run writes later and that a killed process may have begun are removed, so that
    // no part of them outlives the continuation; the recorded ones are cut back as they are opened.
    auto recorded = [&](const std::string& name) {
      for (const auto& o : p.outputs)
        if (o.first == name) return true;
      return false;
    };
    std::vector<std::string> later;
    if (m.cfg.initialinput > 1)
      for (int k = m.cfg.tmpuse; k <= m.cfg.tlast; ++k) later.push_back(trajinfo_name(k));
    if (m.cfg.stick1.m3 == 1 && m.cfg.initialinput <= 1) later.emplace_back("stick.pdb");
    // Slots beyond the trajectories named by template index write to fort.31 .. fort.38.
    if (m.cfg.initialinput <= 1)
      for (int j = m.cfg.tlast - m.cfg.tfirst + 2; j <= m.drv.nrepfile; ++j)
        if (j >= 1) later.push_back("fort." + std::to_string(30 + j));
    for (const auto& name : later)
      if (!recorded(name)) std::remove(m.files.path(name).c_str());
  }
  run_simulation(m);
  close_files(m.files);
  // A finished run holds no checkpoint.
  std::remove(path.c_str());
}

}  // namespace

void run_with_checkpoints(Model& m, const std::string& dir, double interval) {
  try {
    run_or_resume(m, dir, interval);
  } catch (const RunStop&) {
    // A stop before out.d was opened (by the inputs, during set-up) leaves the outputs of an
    // earlier run untouched; a reason meant for out.d alone would otherwise go nowhere.
    if (!m.files.committed && !m.files.held.empty()) {
      std::string why = m.files.last_shown ? "" : m.files.last_line;
      while (!why.empty() && why.front() == ' ') why.erase(0, 1);
      std::fprintf(stderr, "torvel: stopped before the run began%s%s; no output of an earlier run was changed\n",
                   why.empty() ? "" : ": ", why.c_str());
    }
    throw;
  }
}

}  // namespace torvel
