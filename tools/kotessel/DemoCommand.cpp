#include "DemoCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "CommandOptions.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "ServerClient.h"
#include "StoredFrames.h"
#include "Wording.h"
#include "WriteFailure.h"
#include "dvformat/DVFrame.h"
#include "dvsynth/DvSynth.h"

namespace kotessel::cli {

struct DemoOptions {
  std::string output;
  double seconds = 10.0;
  bool ntsc = false;
  bool wide = false;
  int rate = 48000;
};

DemoCommand::DemoCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "demo", "Write a sample clip: a moving test picture and a tone", global),
      o_(std::make_unique<DemoOptions>()) {
  CLI::App* cmd = options().app();
  cmd->add_option("OUT", o_->output, "Output DV file")->required();
  cmd->add_option("--seconds", o_->seconds, "Length in seconds")->check(CLI::Range(0.04, 36000.0));
  cmd->add_flag("--ntsc", o_->ntsc, "525/60 instead of 625/50");
  cmd->add_flag("--wide", o_->wide, "16:9 instead of 4:3");
  cmd->add_option("--rate", o_->rate, "Audio sample rate")->check(CLI::IsMember({48000, 44100, 32000}));
}

DemoCommand::~DemoCommand() = default;

int DemoCommand::run() {
  const DemoOptions& o = *o_;
  dvsynth::ClipOptions clip;
  clip.system = o.ntsc ? dvsynth::TvSystem::k525_60 : dvsynth::TvSystem::k625_50;
  clip.displaySelect = o.wide ? 2 : 0;
  clip.audio = dvsynth::AudioKind::Tone;
  clip.sampleRate = o.rate;
  clip.toneHz[0] = clip.toneHz[1] = 440.0;
  clip.picture = dvsynth::PictureKind::MovingPattern;
  const double rate = kotessel::dvformat::TvSystemOf(!o.ntsc).frameRate;
  const long long total = std::max(1LL, std::llround(o.seconds * rate));

  OutputFile file(o.output, {}, overwrite());
  dvsynth::Synthesizer synth(clip);
  std::vector<uint8_t> frame(static_cast<size_t>(synth.frameSize()));
  file.reserve(static_cast<off_t>(total) * synth.frameSize());
  auto out = ServerClient::createTessel();
  writerCall([&] { return out->CreateVideoFile(fileName(file.writerPath()).get()); }, o.output);
  ProgressBar progress("demo", total, quiet());
  for (long long n = 0; n < total; ++n) {
    synth.Encode(frame.data());
    auto unk = ServerClient::createSample();
    auto sample = unk.query<IKoMediaSample>();
    stampAsDV(sample.get(), frame.data(), static_cast<LONG>(frame.size()));
    writerCall([&] { return out->WriteVideo(sample.get()); }, o.output);
    file.relay();
    progress.update(n + 1);
  }
  writerCall([&] { return out->CloseFile(); }, o.output);
  file.commit();
  progress.finish();
  if (!quiet())
    std::fprintf(stderr, "%s: %s of %s, %d Hz tone\n", o.output.c_str(), counted(total, "frame").c_str(),
                 o.ntsc ? "525/60" : "625/50", o.rate);
  return 0;
}

}  // namespace kotessel::cli
