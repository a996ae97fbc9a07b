// The Python module kotessel: DV files read and written through the server, as the CLI does it.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>

#include "Clip.h"
#include "Encode.h"
#include "FrameIterator.h"
#include "HostError.h"
#include "ServerClient.h"

namespace py = pybind11;
using kotessel::python::Clip;
using kotessel::python::FrameIterator;

namespace {

// The modules are looked for where this file is (the build tree), in kotessel.libs beside it
// (what pip installs), else in an installed prefix's module folder, unless $KOTESSEL_MODULE_DIR
// names one.
void setOwnFolder() {
  Dl_info where;
  if (!dladdr(reinterpret_cast<void*>(&setOwnFolder), &where) || !where.dli_fname) return;
  const std::filesystem::path own = std::filesystem::path(where.dli_fname).parent_path();
  std::error_code ec;
  const std::filesystem::path libs = own / "kotessel.libs";
  kotessel::cli::ServerClient::setOwnFolder(std::filesystem::is_directory(libs, ec) ? libs.string() : own.string());
}

}  // namespace

PYBIND11_MODULE(kotessel, m) {
  m.doc() =
      "DV files (DV25) read and written through the KoTessel server: audio as NumPy int16 arrays, pictures "
      "as NumPy uint8 arrays, the stored frames, recordings and damage. Times are seconds, exact to the "
      "sample as decimals.";
  m.attr("__version__") = KOTESSEL_VERSION;
  setOwnFolder();
  kotessel::python::RegisterErrors(m);

  py::class_<FrameIterator>(m, "FrameIterator", "The frames of a clip from a start, one per step.")
      .def("__iter__", [](FrameIterator& it) -> FrameIterator& { return it; })
      .def("__next__", &FrameIterator::next);

  py::class_<Clip, std::shared_ptr<Clip>>(m, "Clip", "A DV file opened for reading; a context manager closing it.")
      .def_property_readonly("path", &Clip::path)
      .def_property_readonly("info", &Clip::info,
                             "What `kotessel info --json` says of the file, as a dict with its keys (every frame is "
                             "read once, the first time).")
      .def_property_readonly("duration", &Clip::duration, "Seconds: frames / frame rate.")
      .def_property_readonly("frame_count", &Clip::frameCount)
      .def_property_readonly("frame_rate", &Clip::frameRate)
      .def_property_readonly("closed", &Clip::closed)
      .def("audio", &Clip::audio, py::arg("start") = 0.0, py::arg("duration") = py::none(),
           "The sound from `start` seconds for `duration` seconds (None: to the end), as int16 of shape "
           "(samples, channels). `start` names the sample that holds it.")
      .def(
          "frames",
          [](std::shared_ptr<Clip> clip, double start, std::optional<long long> count, bool stored) {
            return FrameIterator(std::move(clip), start, count, stored);
          },
          py::arg("start") = 0.0, py::arg("count") = py::none(), py::arg("stored") = false,
          "The frames from the one that holds `start` seconds, `count` of them (None: to the end): RGB pictures as "
          "uint8 arrays of (height, width, 3), or with stored=True the DV frames as stored, as bytes. A frame that "
          "does not decode raises kotessel.Error; stored=True hands out every frame.")
      .def("scenes", &Clip::scenes, "The recordings, as `kotessel scenes --json` gives them.")
      .def("check", &Clip::check,
           "The damage analysis of `kotessel check --json`: every frame, the runs of like qualities and the summary.")
      .def("close", &Clip::close)
      .def("__enter__", [](std::shared_ptr<Clip> clip) { return clip; })
      .def("__exit__", [](Clip& clip, py::args) { clip.close(); })
      .def("__repr__",
           [](const Clip& clip) { return "<kotessel.Clip " + clip.path() + (clip.closed() ? " (closed)>" : ">"); });

  m.def(
      "open", [](const std::string& path) { return std::make_shared<Clip>(path); }, py::arg("path"),
      "Opens a DV file; raises kotessel.Error with the server's message when it cannot.");

  m.def(
      "encode",
      [](std::string path, py::object pictures, py::object audio, int rate, std::optional<std::string> timecode,
         py::object date, bool wide, bool overwrite) {
        return kotessel::python::Encode({std::move(path), std::move(pictures), std::move(audio), rate,
                                         std::move(timecode), std::move(date), wide, overwrite});
      },
      py::arg("path"), py::arg("pictures"), py::arg("audio") = py::none(), py::arg("rate") = 48000,
      py::arg("timecode") = py::none(), py::arg("date") = py::none(), py::arg("wide") = false,
      py::arg("overwrite") = false,
      "Encodes pictures (uint8 arrays of 576 x 720 x 3 for 625/50 or 480 x 720 x 3 for 525/60, RGB; an array of "
      "them, or any iterable) into a new DV file, with the sound of `audio` (int16, (samples,) or (samples, "
      "channels), at `rate` Hz: padded with silence or cut to the pictures' length), a running timecode from "
      "`timecode` (HH:MM:SS:FF) and a recording date and time from `date` (\"YYYY-MM-DD HH:MM:SS\" or a datetime; "
      "None: now). The file is written under a temporary name and renamed when complete; an existing file is "
      "replaced only with overwrite=True. Returns the number of frames.");
}
