/*
 * Splits one DV input into a file per recording found in it. The constructor binds the command
 * line to `SplitOptions`; `run` then finds the recordings in one pass, settles all output names,
 * and copies the frames in a second pass, each recording through a writer of its own. Frames are
 * copied as stored, so audio that differs from the stream's rate is only reported, at the end.
 */
#include "SplitCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ClipReader.h"
#include "CommandOptions.h"
#include "OutputFile.h"
#include "OutputFolder.h"
#include "ProgressBar.h"
#include "RecordingName.h"
#include "SceneOptions.h"
#include "UsageError.h"
#include "Wording.h"
#include "WriteFailure.h"
#include "dvmeta/AudioRuns.h"

namespace kotessel::cli {

struct SplitOptions {
  std::string input;
  std::string outputDir;
  std::string name;  // template of the file names; empty: by date
  SceneOptions scene;
};

using kocom::ComPtr;

// The options are bound to the fields of `*o_`, so it has to exist before the body runs and stay
// at the same address until parsing is over.
SplitCommand::SplitCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "split", "Write each recording into a DV file of its own, named by its date", global),
      o_(std::make_unique<SplitOptions>()) {
  options().inputAndOutput(o_->input, o_->outputDir, "Output folder");
  options().app()->add_option("--name", o_->name, "File names: {date}, {timecode}, {index}, {base} (default by date)");
  options().scene(o_->scene);
}

// Defined here because the header only declares `SplitOptions`, and `unique_ptr` needs the
// complete type to delete it.
SplitCommand::~SplitCommand() = default;

int SplitCommand::run() {
  const SplitOptions& o = *o_;
  try {
    // Checked before the input is opened, so a bad template fails without a pass over the whole
    // clip.
    CheckNameTemplate(o.name.empty() ? "{date}" : o.name);
  } catch (const std::invalid_argument& e) {
    throw UsageError("--name " + o.name + ": " + e.what());
  }
  ClipReader clip(o.input, spoolFolderFor(o.outputDir, true));
  OpenedFile& f = clip.file();
  dvmeta::AudioRunFinder formats;
  const auto found = clip.findScenes(quiet(), "split", o.scene.rules(clip.is625()), &formats);
  if (found.empty()) throw std::runtime_error(o.input + ": no frames to split");

  // Every name is made and checked before the first file is written.
  std::string base = std::filesystem::path(o.input).filename().string();
  // "tape.dv" gives "tape"; the match is case-sensitive, and a file called just ".dv" keeps its
  // name so that the base is never empty.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".dv") == 0) base.resize(base.size() - 3);
  std::vector<RecordingNameFields> fields;
  for (size_t i = 0; i < found.size(); ++i) {
    // Made anew for each recording: one without a date or timecode leaves that field empty rather
    // than taking its predecessor's.
    RecordingNameFields n;
    if (found[i].firstRecorded) n.date = dvmeta::FormatFileStem(*found[i].firstRecorded);
    if (found[i].firstTimecode) {
      n.timecode = dvmeta::FormatTimecode(*found[i].firstTimecode);
      // "01:02:03;04" becomes "01-02-03-04".
      std::replace_if(
          n.timecode.begin(), n.timecode.end(), [](char c) { return c == ':' || c == ';'; }, '-');
    }
    n.index = static_cast<int>(i + 1);
    n.base = base;
    fields.push_back(n);
  }
  std::vector<std::string> names = RecordingFileNames(o.name, fields);
  for (auto& name : names) name = o.outputDir + "/" + name;
  prepareFolder(o.outputDir, names, o.input, overwrite());

  ProgressBar progress("split", f.frames, quiet());
  long long done = 0;
  size_t written = 0;
  try {
    for (size_t i = 0; i < found.size(); ++i) {
      OutputFile file(names[i], {o.input}, overwrite(), false);
      auto out = ServerClient::createTessel();
      writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, names[i]);
      // Seek takes milliseconds: frame 250 at 25 frames a second is 10000. One seek per recording
      // is enough, as the reads that follow run on from there.
      ServerClient::check(f.tessel->Seek(found[i].firstFrame * 1000.0 / f.frameRate), o.input);
      for (long long n = 0; n < found[i].frames; ++n) {
        ComPtr<IUnknown> frame;
        ServerClient::check(f.tessel->ReadVideo(frame.put()), o.input);
        // A read can succeed and still give no frame. The number reported counts from the start of
        // the input, not of the recording.
        if (!frame)
          throw std::runtime_error(o.input + ": frame " + std::to_string(found[i].firstFrame + n) +
                                   " could not be read");
        clip.checkWholeFrame(frame.get(), found[i].firstFrame + n);
        writerCall([&] { return out->WriteVideo(frame.get()); }, names[i]);
        progress.update(++done);
      }
      writerCall([&] { return out->CloseFile(); }, names[i]);
      // Commit comes only after CloseFile has succeeded, so `written` counts finished files alone
      // and the message below can rely on it.
      file.commit();
      ++written;
    }
  } catch (...) {
    if (written > 0)
      std::fprintf(stderr, "kotessel: %zu of %s %s written to %s before the failure\n", written,
                   counted(static_cast<long long>(found.size()), "recording").c_str(), written == 1 ? "was" : "were",
                   o.outputDir.c_str());
    throw;
  }
  progress.finish();
  if (!quiet())
    std::fprintf(stderr, "%s written to %s\n", counted(static_cast<long long>(written), "recording").c_str(),
                 o.outputDir.c_str());
  noteTrailing(f, o.input);
  // What `audio` of the whole file converts to the stream's rate stays as recorded in the parts.
  LONG streamRate = 0;
  // Stays 0 when the input has no audio format.
  if (f.audio) f.audio->GetSampleRate(&streamRate);
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string rates = dvmeta::OtherRates(formats.runs(), found[i].firstFrame, found[i].frames, streamRate);
    if (!rates.empty())
      std::fprintf(stderr, "kotessel: %s keeps its own %s audio (the whole file's audio is %d Hz)\n", names[i].c_str(),
                   rates.c_str(), static_cast<int>(streamRate));
  }
  return 0;
}

}  // namespace kotessel::cli
