/*
 * Borrows the OutputFile constructor's checks for each name, then makes the folder and its missing
 * parents.
 */
#include "OutputFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "OutputFile.h"

namespace kotessel::cli {

void prepareFolder(const std::string& dir, const std::vector<std::string>& files, const std::string& input,
                   bool overwrite) {
  // "-" names standard output everywhere else; a folder cannot be streamed.
  if (dir == "-")
    throw std::runtime_error("-: these files need a folder, not standard output (./- names a folder called -)");
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw std::runtime_error(dir + ": is not a folder");
  // Each object dies at once without open(), so only its constructor's throw matters; the final
  // false refuses streams.
  for (const auto& name : files) OutputFile(name, {input}, overwrite, false);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The outcome decides, not ec: a folder that already existed is success too.
  if (!std::filesystem::is_directory(dir))
    throw std::runtime_error(dir + ": cannot create the folder" + (ec ? " (" + ec.message() + ")" : ""));
}

}  // namespace kotessel::cli
