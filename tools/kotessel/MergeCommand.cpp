#include "MergeCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandOptions.h"
#include "HtmlReport.h"
#include "JsonOutput.h"
#include "MergeReport.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "StoredFrames.h"
#include "UsageError.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/BlockMerger.h"
#include "dvmeta/FrameDamage.h"
#include "dvmeta/TransferAligner.h"

namespace kotessel::cli {

struct MergeOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string html;  // a report in the style of check --html; empty: none
  bool json = false;
  bool csv = false;
};

namespace {

using kocom::ComPtr;

// What the first pass keeps of each frame: enough to align it and to choose between readings.
struct FrameFacts {
  dvmeta::TapeKey key;
  std::optional<dvmeta::Timecode> timecode;
  std::optional<dvmeta::RecordingTime> recorded;
  FrameCounts counts;
  int damagedBlocks = 0;  // to choose between readings
};

// One transfer, read through the server as stored; remembers where its reading position is so
// frames read in order need no seek.
class Transfer {
 public:
  explicit Transfer(std::string path) : path_(std::move(path)), file_(openForReading(path_)) {
    ServerClient::check(file_.tessel->put_CompressedVideo(VARIANT_TRUE), path_);
  }
  const std::string& path() const { return path_; }
  const OpenedFile& file() const { return file_; }

  // Whole frames only: a short one means the file shrank under the reader.
  bool next(std::vector<uint8_t>& bytes) {
    if (position_ >= file_.frames || !ServerClient::readStored(file_.tessel.get(), path_, bytes)) return false;
    if (bytes.size() < static_cast<size_t>(file_.frameSize)) throw cutShort(file_, path_, position_);
    ++position_;
    return true;
  }
  void read(int64_t frame, std::vector<uint8_t>& bytes) {
    if (frame != position_) {
      ServerClient::check(file_.tessel->Seek(static_cast<double>(frame) * 1000.0 / file_.frameRate), path_);
      position_ = frame;
    }
    if (!next(bytes)) throw std::runtime_error(path_ + ": frame " + std::to_string(frame) + " could not be read");
  }

 private:
  std::string path_;
  OpenedFile file_;
  int64_t position_ = 0;
};

// The report on `to`; JSON with every file name as its bytes say, its frames written one by one.
void printReport(const MergeReport& report, const MergeOptions& o, FILE* to) {
  if (!o.json) {
    std::fputs((o.csv ? report.csv() : report.text()).c_str(), to);
    return;
  }
  Json j = report.json();
  for (size_t i = 0; i < o.inputs.size(); ++i) j["inputs"][i]["file"] = jsonNameMark(i);
  const std::string text = jsonText(std::move(j), o.output, o.inputs);
  const std::string mark = Json(MergeReport::kFramesMark).dump();
  const size_t at = text.find(mark);
  std::fputs(text.substr(0, at).c_str(), to);
  report.writeFramesJson(to);
  std::fprintf(to, "%s\n", text.substr(at + mark.size()).c_str());
}

}  // namespace

MergeCommand::MergeCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "merge", "Merge transfers of one tape into one file with the fewest damaged blocks", global),
      o_(std::make_unique<MergeOptions>()) {
  options().inputsAndOutput(o_->inputs, "Transfers of the tape (DV files), two or more", o_->output);
  options().json(o_->json, "Report as one JSON object");
  options().app()->add_flag("--csv", o_->csv, "Report as CSV, one line a frame");
  options().app()->add_option("--html", o_->html, "Also write the report as a self-contained HTML file");
}

MergeCommand::~MergeCommand() = default;

int MergeCommand::run() {
  const MergeOptions& o = *o_;
  if (o.inputs.size() < 2) throw UsageError("merge needs at least two transfers of the tape");
  if (o.json && o.csv) throw UsageError("--json and --csv: choose one");
  OutputFile file(o.output, o.inputs, overwrite());
  std::optional<OutputFile> html;
  if (!o.html.empty()) {
    if (o.html == o.output) throw UsageError("--html " + o.html + ": the same name as the DV output");
    html.emplace(o.html, o.inputs, overwrite());
  }

  std::vector<std::unique_ptr<Transfer>> transfers;
  int64_t total = 0;
  for (const auto& path : o.inputs) {
    transfers.push_back(std::make_unique<Transfer>(path));
    const auto& f = transfers.back()->file();
    if (f.frameSize != transfers.front()->file().frameSize)
      throw std::runtime_error(path + ": " + (f.frameSize == kotessel::dvformat::kFrameSize625 ? "625/50" : "525/60") +
                               ", but " + o.inputs.front() + " is not: transfers of one tape share the TV system");
    total += f.frames;
  }
  const int frameSize = transfers.front()->file().frameSize;

  // First pass: what every frame carries and how damaged it is.
  MergeReport report;
  report.output = o.output;
  report.frameRate = transfers.front()->file().frameRate;
  std::vector<std::vector<FrameFacts>> facts(transfers.size());
  dvmeta::TransferAligner aligner;
  std::vector<uint8_t> bytes;
  {
    ProgressBar progress("merge: reading", total, quiet());
    int64_t done = 0;
    for (size_t t = 0; t < transfers.size(); ++t) {
      MergeInput in;
      in.file = transfers[t]->path();
      std::vector<dvmeta::TapeKey> keys;
      while (transfers[t]->next(bytes)) {
        const dvmeta::FrameDamage d = dvmeta::AnalyseFrame(bytes.data(), bytes.size());
        FrameFacts f{dvmeta::TapeKeyOf(d), d.packs.timecode, d.packs.recorded, FrameCounts::Of(d),
                     dvmeta::DamagedBlocks(d)};
        in.damagedFrames += f.counts.damaged;
        keys.push_back(f.key);
        facts[t].push_back(std::move(f));
        progress.update(++done);
      }
      in.frames = static_cast<int64_t>(keys.size());
      const int64_t met = aligner.AddTransfer(keys);
      if (t > 0 && met == 0)
        throw std::runtime_error(
            in.file + ": nothing aligns with " + (t == 1 ? o.inputs.front() : "the transfers before it") + ": 0 of " +
            std::to_string(in.frames) + " frames share a timecode and recording date with it (no recording in common)");
      report.inputs.push_back(in);
    }
    progress.finish();
  }
  const auto& aligned = aligner.frames();
  for (const auto& a : aligned) {
    bool shared = false;
    for (const auto& r : a.readings) shared = shared || r.transfer != a.readings.front().transfer;
    if (!shared) continue;
    std::vector<bool> counted(transfers.size());
    for (const auto& r : a.readings)
      if (!counted[r.transfer]) ++report.inputs[r.transfer].alignedFrames, counted[r.transfer] = true;
  }

  // Second pass: each frame of the tape from its readings, written through the server's writer.
  file.reserve(static_cast<off_t>(aligned.size()) * frameSize);
  auto out = ServerClient::createTessel();
  ServerClient::check(out->CreateVideoFile(fileName(file.writerPath()).get()), o.output);
  auto sampleUnk = ServerClient::createSample();
  auto sample = sampleUnk.try_query<IKoMediaSample>();
  if (!sample) throw ServerError("KoFramework.KoMediaData: no media sample");
  dvmeta::BlockMerger merger;
  std::vector<std::vector<uint8_t>> readings;
  std::vector<uint8_t> merged(static_cast<size_t>(frameSize));
  ProgressBar progress("merge: writing", static_cast<int64_t>(aligned.size()), quiet());
  for (const auto& a : aligned) {
    MergedFrameRow row;
    row.before.resize(transfers.size());
    std::vector<int> bestOf(transfers.size());  // of a transfer that holds the frame more than once
    // The fewest damaged blocks, the first input on a tie; a clean reading needs no other.
    auto factsOf = [&](const dvmeta::Reading& r) -> const FrameFacts& { return facts[r.transfer][r.frame]; };
    size_t best = 0;
    for (size_t i = 0; i < a.readings.size(); ++i) {
      const FrameFacts& f = factsOf(a.readings[i]);
      auto& before = row.before[a.readings[i].transfer];
      if (!before || f.damagedBlocks < bestOf[a.readings[i].transfer]) {
        before = f.counts;
        bestOf[a.readings[i].transfer] = f.damagedBlocks;
      }
      if (f.damagedBlocks < factsOf(a.readings[best]).damagedBlocks) best = i;
    }
    std::vector<dvmeta::Reading> used;
    if (factsOf(a.readings[best]).damagedBlocks == 0 && !factsOf(a.readings[best]).counts.damaged)
      used.push_back(a.readings[best]);
    else
      used = a.readings;
    readings.resize(used.size());
    std::vector<const uint8_t*> pointers;
    for (size_t i = 0; i < used.size(); ++i) {
      transfers[used[i].transfer]->read(used[i].frame, readings[i]);
      pointers.push_back(readings[i].data());
    }
    const dvmeta::MergeResult result = merger.Merge(pointers, merged.size(), merged.data());
    const dvmeta::Reading& base = used[result.base];
    row.source = base.transfer;
    row.sourceFrame = base.frame;
    row.timecode = facts[base.transfer][base.frame].timecode;
    row.recorded = facts[base.transfer][base.frame].recorded;
    row.replacedBlocks = result.replacedBlocks;
    row.after = FrameCounts::Of(dvmeta::AnalyseFrame(merged.data(), merged.size()));
    report.frames.push_back(std::move(row));

    stampAsDV(sample.get(), merged.data(), frameSize);
    ServerClient::check(out->WriteVideo(sample.get()), o.output);
    file.relay();
    progress.update(static_cast<int64_t>(report.frames.size()));
  }
  ServerClient::check(out->CloseFile(), o.output);
  file.commit();
  progress.finish();
  for (const auto& t : transfers) noteTrailing(t->file(), t->path());
  if (html) {
    const std::string doc = HtmlReport::document("Merge report: " + o.output, {report.htmlSection()});
    html->write(doc.data(), doc.size());
    html->commit();
  }

  // The report goes where the frames do not.
  printReport(report, o, file.isStream() && o.output == "-" ? stderr : stdout);
  return 0;
}

}  // namespace kotessel::cli
