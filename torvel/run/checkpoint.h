// Checkpoints of a run and its exact continuation: everything the rest of a run depends on (the
// random stream, every slot's conformation and energies, the counters and statistics, the
// template-mode records with the decoy store, where the run stands, the processor time used and
// the length of every output file) written to torvel.ckpt in the run's directory, and read back by
// a torvel started in a directory that holds one.
#pragma once

#include <cstdint>  // std::uint64_t
#include <string>   // std::string
#include <utility>  // std::pair
#include <vector>   // std::vector

#include "textio/writer.h"  // textio::TextWriter

namespace torvel {

struct Model;

inline constexpr const char* kCheckpointName = "torvel.ckpt";
inline constexpr const char* kCheckpointTemp = "torvel.ckpt.tmp";
// Where earlier versions put the out.d lines of a resumed run's set-up; removed when found.
inline constexpr const char* kResumeSetUpOut = "torvel.ckpt.out";
inline constexpr double kDefaultCheckpointSeconds = 600.0;
// Exit status of a run stopped by SIGTERM or SIGINT after writing its checkpoint.
inline constexpr int kStoppedResumable = 5;

struct CheckpointPlan {
  bool on = false;              // whether the drivers write checkpoints (torvel's main turns it on)
  double interval = kDefaultCheckpointSeconds;  // processor seconds between checkpoints, 0 every cycle
  double last = 0.0;            // run seconds at the last checkpoint or at the start
  bool resumed = false;         // the records came from a checkpoint: the drivers go on from there
  std::vector<std::pair<std::string, std::uint64_t>> inputs;  // input files and their fingerprints
  std::vector<std::pair<std::string, long long>> outputs;    // of a resumed run: the recorded lengths
  std::vector<unsigned char> bytes;  // the checkpoint being written, kept for the next one
};

// Processor seconds between checkpoints from the text of TORVEL_CHECKPOINT_SECONDS (nullptr: the
// default). Returns false when the text is not a number of 0 or more.
bool parse_checkpoint_interval(const char* text, double& seconds);

// Fingerprints of every input file of the run in `dir`, in a fixed order.
std::vector<std::pair<std::string, std::uint64_t>> input_fingerprints(const std::string& dir);

// The checkpoint of the model as it stands, whole (header, length, checksum, records).
void encode_checkpoint(Model& m, std::vector<unsigned char>& out);

// What was found wrong with a checkpoint, for the one-line refusal.
struct CheckpointRefused {
  std::string what;
};

// Checks the header, length and checksum of a checkpoint's bytes (CheckpointRefused otherwise).
void check_checkpoint(const std::vector<unsigned char>& bytes);
// Restores the records of a checked checkpoint into a model that has been set up from the same
// inputs; fills plan.outputs. CheckpointRefused when the inputs differ or the records do not fit.
void decode_checkpoint(Model& m, const std::vector<unsigned char>& bytes);

// Writes torvel.ckpt in the run's directory: to torvel.ckpt.tmp, on the disk, renamed over the old
// one, and the directory on the disk, so that a kill at any instant leaves one whole checkpoint.
void write_checkpoint(Model& m);

// At the end of a cycle (with drv saying where the run stands): writes a checkpoint when the
// interval has passed or a stop was asked for, and after a stop request ends the run with
// status 5 (RunStop, the message written).
void checkpoint_after_cycle(Model& m);
// After a slot: on a stop request, writes a checkpoint and ends the run with status 5.
void stop_after_slot(Model& m);

// An output file of the run by name: when the run was resumed and the checkpoint recorded the
// file, it is continued from its recorded length; otherwise it is created (or emptied).
textio::TextWriter open_run_output(const Model& m, const std::string& name);

// torvel's whole run in `dir`: a fresh start, or the continuation of the checkpoint found there;
// checkpoints on the way, and the checkpoint removed at the normal end.
void run_with_checkpoints(Model& m, const std::string& dir, double interval);

}  // namespace torvel
