#include "ScenesCommand.h"

#include <cstdio>

#include "CheckCommand.h"
#include "ClipReader.h"
#include "JsonOutput.h"
#include "MetaReport.h"

namespace kotessel::cli {

ScenesCommand::ScenesCommand(const GlobalOptions& global)
    : Command("scenes", "List the recordings: where the date, the timecode or the format breaks", global) {}

void ScenesCommand::addOptions(CommandOptions& options) {
  options.files(files_);
  options.json(o_.json);
  options.scene(o_.scene);
}

int ScenesCommand::run() {
  const ScenesOptions& o = o_;
  bool first = true;
  const InputList files = files_.list();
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
