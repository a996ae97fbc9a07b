#include "ScenesCommand.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "CheckCommand.h"
#include "ClipReader.h"
#include "CommandOptions.h"
#include "JsonOutput.h"
#include "MetaReport.h"
#include "SceneOptions.h"

namespace kotessel::cli {

struct ScenesOptions {
  FileNames files;
  bool json = false;
  SceneOptions scene;
};

ScenesCommand::ScenesCommand(CLI::App& app, const GlobalOptions& global)
    : Command(app, "scenes", "List the recordings: where the date, the timecode or the format breaks", global),
      o_(std::make_unique<ScenesOptions>()) {
  options().files(o_->files);
  options().json(o_->json);
  options().scene(o_->scene);
}

ScenesCommand::~ScenesCommand() = default;

int ScenesCommand::run() {
  const ScenesOptions& o = *o_;
  bool first = true;
  const InputList files = o_->files.list();
  return files.forEach([&](const std::string& file) {
    ClipReader clip(file);
    OpenedFile& f = clip.file();
    // The damage scan finds the recordings by the same rules as findScenes, and counts their
    // damaged frames.
    const auto found = ScanDamage(f, file, 0, quiet(), nullptr, o.scene.rules(clip.is625())).recordings;
    if (o.json) {
      Json list = Json::array();
      for (size_t i = 0; i < found.size(); ++i) {
        Json scene = sceneJson(found[i].scene, static_cast<int>(i + 1), f.frameRate);
        scene["damaged_frames"] = found[i].damagedFrames;
        list.push_back(scene);
      }
      return jsonText(Json{{"file", nullptr}, {"frames", f.frames}, {"scenes", list}}, file);
    }
    // For many files, each block starts with the file's name.
    if (files.many()) std::printf("%s%s\n", first ? "" : "\n", file.c_str());
    first = false;
    for (size_t i = 0; i < found.size(); ++i)
      std::printf("%s  damaged %lld\n", sceneLine(found[i].scene, static_cast<int>(i + 1), f.frameRate).c_str(),
                  static_cast<long long>(found[i].damagedFrames));
    return std::string();
  });
}

}  // namespace kotessel::cli
