// Process set-up shared by the fuzz targets that go through the server: a private registry in
// a temporary folder with KoFramework.so and KoTessel.so registered, as a host would have it.
#pragma once

#include <string>

#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace kotessel::fuzz {

class FuzzHost {
 public:
  // Registers the built modules into a fresh registry; aborts when that fails.
  static FuzzHost& instance();
  const std::string& folder() const { return folder_; }
  // A media data object holding the given bytes as a DV frame.
  kocom::ComPtr<IKoMediaSample> frameSample(const uint8_t* data, size_t size) const;

 private:
  FuzzHost();
  std::string folder_;
};

}  // namespace kotessel::fuzz
