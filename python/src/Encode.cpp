/*
 * Encodes Python pictures, with optional sound, into a DV file. Each picture is checked, copied
 * into a sample and submitted to a pool of workers, whose frames go through one write callback to
 * the writer. The first picture fixes the TV system, so the reader, dresser, encoding, writer and
 * workers are created when it arrives, and later pictures must match its size. The GIL is held
 * while Python objects are read and released around the work that needs none. The output is
 * committed only after all pictures are finished and the writer is closed.
 */
#include "Encode.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "ArraySound.h"
#include "UsageError.h"
#include "EncodeWorkers.h"
#include "FrameWriter.h"
#include "OutputFile.h"
#include "PictureEncoding.h"
#include "PictureReader.h"
#include "ServerClient.h"
#include "dvformat/DVFrame.h"
#include "dvmeta/FrameDresser.h"

namespace kotessel::python {

namespace py = pybind11;
using kocom::ComPtr;

namespace {

using Picture = py::array_t<uint8_t, py::array::c_style>;

// One picture as encode takes it: uint8, height x 720 x 3, of the system the first one set.
Picture pictureOf(const py::handle& item, long long index, const cli::PictureReader* first) {
  const std::string what = "picture " + std::to_string(index);
  // The type test refuses other element types outright; without it, ensure below would convert
  // them, for example floats to bytes.
  if (!py::isinstance<py::array>(item) || !py::isinstance<py::array_t<uint8_t>>(item))
    throw std::invalid_argument(what + ": not a NumPy uint8 array");
  // A sliced or flipped array may not be contiguous; ensure then makes a packed copy, so Encode
  // can copy the pixels with a single memcpy.
  auto picture = Picture::ensure(item);
  const bool shaped = picture.ndim() == 3 && picture.shape(1) == kotessel::dvformat::kWidth && picture.shape(2) == 3 &&
                      (picture.shape(0) == kotessel::dvformat::kHeight625 ||
                       picture.shape(0) == kotessel::dvformat::TvSystemOf(false).height);
  if (!shaped)
    throw std::invalid_argument(what + ": not a picture of 576 x 720 x 3 (625/50) or 480 x 720 x 3 (525/60)");
  // Width and channels are already checked, so only the rows can differ: 480 rows make 1036800
  // bytes and 576 make 1244160. For the first picture there is no reader yet and the test is
  // skipped.
  if (first && picture.shape(0) * picture.shape(1) * 3 != first->pictureBytes())
    throw std::invalid_argument(what + ": " + std::to_string(picture.shape(0)) +
                                " rows, not those of the first picture");
  return picture;
}

// The sound as interleaved stereo: (samples,) or (samples, 1) is mono, (samples, 2) stereo.
std::vector<int16_t> stereoOf(const py::object& audio) {
  if (!py::isinstance<py::array_t<int16_t>>(audio)) throw std::invalid_argument("audio: not a NumPy int16 array");
  // Packed row order lets the loop below index the samples through one flat pointer.
  auto a = py::array_t<int16_t, py::array::c_style>::ensure(audio);
  const bool mono = a.ndim() == 1 || (a.ndim() == 2 && a.shape(1) == 1);
  if (!mono && !(a.ndim() == 2 && a.shape(1) == 2))
    throw std::invalid_argument("audio: not of shape (samples,) or (samples, channels) with 1 or 2 channels");
  const auto n = static_cast<size_t>(a.shape(0));
  std::vector<int16_t> stereo(n * 2);
  const int16_t* from = a.data();
  // Mono samples 5, 7 become 5, 5, 7, 7; stereo pairs are copied as they are.
  for (size_t i = 0; i < n; ++i) {
    stereo[2 * i] = from[mono ? i : 2 * i];
    stereo[2 * i + 1] = from[mono ? i : 2 * i + 1];
  }
  return stereo;
}

// None means the current local time. A string is parsed as given, and any other object must have
// strftime, as a datetime does, so both end up in the same parser and range check.
dvmeta::RecordingTime recordingTimeOf(const py::object& date) {
  if (date.is_none()) {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  }
  std::string text;
  if (py::isinstance<py::str>(date))
    text = date.cast<std::string>();
  else
    text = py::str(date.attr("strftime")("%Y-%m-%d %H:%M:%S")).cast<std::string>();
  const auto t = dvmeta::ParseRecordingTime(text);
  if (!t) throw std::invalid_argument("date " + text + ": not a date and time (YYYY-MM-DD HH:MM:SS, 1970 to 2069)");
  return *t;
}

}  // namespace

long long Encode(const EncodeOptions& o) {
  // Every picture, one at a time: an array of them along its first axis, or any iterable.
  py::iterator pictures;
  // A three-dimensional array is one picture. It is wrapped in a tuple, since iterating over it
  // directly would yield its rows.
  if (py::isinstance<py::array>(o.pictures) && py::array(o.pictures).ndim() == 3)
    pictures = py::iter(py::make_tuple(o.pictures));
  else
    pictures = py::iter(o.pictures);

  std::unique_ptr<cli::OutputFile> file;
  {
    py::gil_scoped_release unlocked;
    cli::ServerClient::ensureRegistered();
    file = std::make_unique<cli::OutputFile>(o.path, std::vector<std::string>{}, o.overwrite, false);
  }
  std::unique_ptr<ArraySound> sound;
  if (!o.audio.is_none()) sound = std::make_unique<ArraySound>(stereoOf(o.audio), o.rate);

  // Set up by the first picture, which decides the TV system; the writer opens only then.
  std::unique_ptr<cli::PictureReader> reader;
  // Declaration order matters here, because destruction runs in reverse: the workers go first,
  // then the writer, the dresser and the encoding they use, and the sound and file last. That
  // holds when an exception leaves the function too.
  std::unique_ptr<cli::PictureEncoding> encoding;
  std::unique_ptr<dvmeta::FrameDresser> dresser;
  std::unique_ptr<cli::FrameWriter> writer;
  std::unique_ptr<cli::EncodeWorkers> workers;
  // Captures the pointer by reference, since the writer doesn't exist until the first picture has
  // been read.
  const auto write = [&writer](IUnknown* frame) { writer->write(frame); };
  long long submitted = 0;
  for (py::handle item : pictures) {
    const Picture picture = pictureOf(item, submitted, reader.get());
    if (!reader) {
      const bool is625 = picture.shape(0) == kotessel::dvformat::kHeight625;
      reader = std::make_unique<cli::PictureReader>(kotessel::dvformat::kWidth, picture.shape(0));
      dvmeta::Timecode start;
      if (o.timecode) {
        const auto tc = dvmeta::ParseTimecode(*o.timecode, is625);
        if (!tc) throw std::invalid_argument("timecode " + *o.timecode + ": not a timecode of this TV system");
        start = *tc;
      }
      dresser = std::make_unique<dvmeta::FrameDresser>(is625, start, recordingTimeOf(o.date), sound.get());
      encoding = std::make_unique<cli::PictureEncoding>(is625, o.wide);
      // Released just for the rest of this block; the GIL is back before the picture's data is
      // read below.
      py::gil_scoped_release unlocked;
      writer = std::make_unique<cli::FrameWriter>(*file, o.path, *dresser);
      const cli::PictureEncoding* e = encoding.get();
      workers = std::make_unique<cli::EncodeWorkers>(std::max(1u, std::thread::hardware_concurrency()),
                                                     [e] { return e->makeConverter(); });
    }
    BYTE* buf = nullptr;
    auto sample = reader->newPicture(&buf);
    // The pixels are copied while the GIL is held, so the caller may reuse or free its array while
    // a worker still encodes the sample.
    std::memcpy(buf, picture.data(), static_cast<size_t>(reader->pictureBytes()));
    py::gil_scoped_release unlocked;
    // The lambda holds its own reference to the sample, which outlives this turn of the loop. The
    // label counts from 0, like the messages of pictureOf.
    workers->submit(
        "picture " + std::to_string(submitted), [sample] { return sample; }, write);
    ++submitted;
  }
  // An empty input creates no workers and ends here, before anything is committed.
  if (!workers) throw std::invalid_argument("encode needs at least one picture");
  py::gil_scoped_release unlocked;
  // This order is needed: finish passes the remaining frames to the writer, so it must come before
  // close, and commit must follow close so that the file is complete. An exception at any step
  // skips the commit.
  workers->finish(write);
  workers.reset();
  writer->close();
  file->commit();
  return writer->written();
}

}  // namespace kotessel::python
