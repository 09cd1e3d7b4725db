// Selection of a template's decoys: scored by hydrogen bonds and secondary structure, then per bin
// the best-scored ones that lie far enough apart from those already kept.
#pragma once

namespace torvel {

struct DecoyStore;
struct Model;

// eva = 20 nhbond / (n_hb + 0.00001) + 0.8 dsec for every decoy. Then per bin, through its decoys
// by decreasing eva (equal scores in collection order): stop at the first whose dsec is at most
// 0.618 dsec_max, or when per_bin are kept; keep a decoy that lies at least bin_edge(b) from every
// decoy kept before it in the bin. Kept decoys get running numbers i_tr over the bins; the bin's
// sum of accepted pair RMSDs becomes their mean when two or more are kept. A bin keeps at most
// kMaxKeptPerBin decoys (the store's limit is then set).
void select_decoys(DecoyStore& s, int per_bin, int n_hb);

// The same on the model's store with in.dd's per_bin; a bin stopped at the limit is reported once
// on standard error and in out.d.
void select_decoys(Model& m, int n_hb);

}  // namespace torvel
