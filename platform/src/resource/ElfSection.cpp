/*
 * Copies one named section out of an ELF image through a read callback, so a large file costs only
 * a few small reads. The callback overload checks the identification bytes and picks the 32-bit or
 * 64-bit instantiation of FindSection, which walks the section headers. The memory and path
 * overloads only supply a callback that refuses any range it cannot fill, and the search relies on
 * that refusal for its bounds.
 */
#include "ElfSection.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kocom::detail {
namespace {

// The fields both classes share, widened.
struct SectionHeader {
  uint32_t name = 0, type = 0;
  uint64_t offset = 0, size = 0;
};

template <class Ehdr, class Shdr>
bool FindSection(const ElfReadFn& read, const char* name, size_t maxSize, std::vector<uint8_t>& out) {
  Ehdr eh;
  if (!read(0, sizeof eh, &eh)) return false;
  if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx == SHN_UNDEF || eh.e_shstrndx >= eh.e_shnum)
    return false;  // no section headers, or ones of an unknown layout (extended numbering is not used)
  auto header = [&](unsigned i, SectionHeader& h) {
    Shdr sh;
    // The index is widened before multiplying, so the product is computed in 64 bits. With headers
    // at 1000 and 64-byte entries, header 3 is read at 1192.
    if (!read(uint64_t(eh.e_shoff) + uint64_t(i) * sizeof(Shdr), sizeof sh, &sh)) return false;
    h.name = sh.sh_name;
    h.type = sh.sh_type;
    h.offset = sh.sh_offset;
    h.size = sh.sh_size;
    return true;
  };
  SectionHeader strtab;
  if (!header(eh.e_shstrndx, strtab) || strtab.type != SHT_STRTAB) return false;
  const size_t nameLength = std::strlen(name);
  std::vector<char> candidate(nameLength + 1);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    SectionHeader h;
    if (!header(i, h)) return false;
    // The name and its terminator must lie inside the string table.
    if (h.name >= strtab.size || strtab.size - h.name < nameLength + 1) continue;
    if (!read(strtab.offset + h.name, nameLength + 1, candidate.data())) return false;
    // The terminator is compared too, so ".text" does not match ".text.hot".
    if (std::memcmp(candidate.data(), name, nameLength + 1) != 0) continue;
    // A NOBITS section occupies no bytes in the file, so there is nothing to return. The size
    // limit must come before the resize, since the size is taken from the file.
    if (h.type == SHT_NOBITS || h.size > maxSize) return false;
    out.resize(size_t(h.size));
    return read(h.offset, size_t(h.size), out.data());
  }
  return false;
}

}  // namespace

bool ReadElfSection(const ElfReadFn& read, const char* name, size_t maxSize, std::vector<uint8_t>& out) {
  out.clear();
  unsigned char ident[EI_NIDENT];
  // Headers are copied straight into structs without byte swapping, hence the little-endian
  // requirement.
  if (!read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
    return false;
  bool found = ident[EI_CLASS] == ELFCLASS64   ? FindSection<Elf64_Ehdr, Elf64_Shdr>(read, name, maxSize, out)
               : ident[EI_CLASS] == ELFCLASS32 ? FindSection<Elf32_Ehdr, Elf32_Shdr>(read, name, maxSize, out)
                                               : false;
  // FindSection may have resized the buffer before its last read failed, so a failure must not
  // leave those bytes behind.
  if (!found) out.clear();
  return found;
}

bool ReadElfSection(const uint8_t* file, size_t size, const char* name, size_t maxSize, std::vector<uint8_t>& out) {
  return ReadElfSection(
      [&](uint64_t offset, size_t n, void* to) {
        // Written without offset + n, which could wrap.
        if (offset > size || size - offset < n) return false;
        if (n) std::memcpy(to, file + offset, n);  // an empty section reads into no buffer at all
        return true;
      },
      name, maxSize, out);
}

bool ReadElfSection(const std::string& path, const char* name, size_t maxSize, std::vector<uint8_t>& out) {
  // Non-blocking, so a FIFO in the module's place cannot hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  bool found = ReadElfSection(
      [fd](uint64_t offset, size_t n, void* to) {
        auto* p = static_cast<uint8_t*>(to);
        while (n > 0) {
          // off_t is signed, so a larger offset would turn negative in the cast.
          if (offset > uint64_t(INT64_MAX)) return false;
          ssize_t got = ::pread(fd, p, n, off_t(offset));
          if (got < 0 && errno == EINTR) continue;
          // Zero means the file ended before n bytes arrived, which counts as failure like an
          // error does.
          if (got <= 0) return false;
          p += got;
          n -= size_t(got);
          offset += uint64_t(got);
        }
        return true;
      },
      name, maxSize, out);
  ::close(fd);
  return found;
}

}  // namespace kocom::detail
