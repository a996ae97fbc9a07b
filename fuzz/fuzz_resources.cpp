// A module file of any content read for its resources as the runtime reads it without loading it:
// the resource section found through the ELF section headers, then the resource directory parsed
// and every entry's bytes touched. The bytes are also parsed as a directory on their own, so the
// directory parser is reached when the file around it is garbage.
#include <cstdint>
#include <vector>

#include "ElfSection.h"
#include "GuardedInput.h"
#include "ResourceDirectory.h"

using kocom::detail::ResourceDirectory;

namespace {

void touch(const ResourceDirectory* dir) {
  if (!dir) return;
  volatile uint8_t sum = 0;
  for (const KoResourceEntry& e : dir->entries()) {
    const auto* bytes = static_cast<const uint8_t*>(e.data);
    for (DWORD i = 0; i < e.size; ++i) sum = sum + bytes[i];
    for (const WCHAR* s : {e.type, e.name})
      if (reinterpret_cast<uintptr_t>(s) > 0xFFFF)  // a name, not a numeric id
        for (; *s; ++s) sum = sum + static_cast<uint8_t>(*s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kotessel::fuzz::GuardedInput input(1 << 20);
  if (size > (1u << 20)) return 0;
  const uint8_t* bytes = input.place(data, size);
  std::vector<uint8_t> section;
  if (kocom::detail::ReadElfSection(bytes, size, KOCOM_RESOURCE_SECTION, ResourceDirectory::kMaxSize, section))
    touch(ResourceDirectory::Own(std::move(section)).get());
  touch(ResourceDirectory::Over(bytes, size).get());
  return 0;
}
