// The last step of encode: each DV frame the converters make gets its timecode, its recording date
// and its sound (dvmeta's FrameDresser) and goes to the server's writer, in input order.
#pragma once

#include <string>

#include "OutputFile.h"
#include "kotessel/KoTessel.h"

namespace dvmeta {
class FrameDresser;
}

namespace kotessel::cli {

class FrameWriter {
 public:
  // Creates the server's writer on `file`'s temporary; `output` names it in messages. Both
  // `file` and `dresser` must outlive the writer.
  FrameWriter(OutputFile& file, std::string output, dvmeta::FrameDresser& dresser);
  void write(IUnknown* frame);
  // Closes the server's writer; the caller commits the file.
  void close();
  long long written() const { return written_; }

 private:
  OutputFile& file_;
  std::string output_;
  dvmeta::FrameDresser& dresser_;
  kocom::ComPtr<ITessel> out_;
  long long written_ = 0;
};

}  // namespace kotessel::cli
