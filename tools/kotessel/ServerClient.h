// The CLI's way into the server, as any host would go: the registry, CoCreateInstance by ProgID,
// and calls through the vtable. Failures become ServerError carrying the server's own message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

namespace kotessel::cli {

// What the server said of a failed call: the HRESULT and the thread's error information.
struct ServerFault {
  HRESULT hr = S_OK;
  std::string description;  // empty when the call left no error information
  std::string source;       // the ProgID or name the error information gives as its source
  // "Description. (0x80040303)", or "error 0x80040303" without a description.
  std::string text() const;
};

class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ServerError(const std::string& what, ServerFault fault) : std::runtime_error(what), fault_(std::move(fault)) {}
  // S_OK for a failure of the host's own (a module not found, a damaged registry store).
  const ServerFault& fault() const { return fault_; }

 private:
  ServerFault fault_;
};

class ServerClient {
 public:
  // Registers KoFramework.so and KoTessel.so from the executable's folder (or unregisters them);
  // returns the modules acted on: unregistering a module that is not registered is nothing to do.
  static std::vector<std::string> registerModules(bool unregister);
  // Makes the classes come from the modules beside the executable: registers them when the
  // registry names no module for a class, or another file (saying so in one line on standard
  // error). Throws, naming the store and the way out, when the registry store is damaged.
  static void ensureRegistered();
  // Moves a damaged registry store aside (kept, never deleted) so registering starts afresh;
  // returns where it went, or "" when the store is sound.
  static std::string moveDamagedStoreAside();

  // A new CTessel made by ProgID.
  static kocom::ComPtr<ITessel> createTessel();
  // A new CDVDemuxer made by ProgID.
  static kocom::ComPtr<IDVDemuxer> createDemuxer();
  // A new framework sample (IKoMediaSample) for handing frames or pictures to the server.
  static kocom::ComPtr<IUnknown> createSample();
  // The next frame as stored (CompressedVideo on) into `out`; false at the end of the file.
  // Throws ServerError naming `path` when the read fails.
  static bool readStored(ITessel* tessel, const std::string& path, std::vector<uint8_t>& out);
  // The same without the copy: the frame where the server put it, valid while the returned
  // sample lives; null (and nothing set) at the end of the file.
  [[nodiscard]] static kocom::ComPtr<IKoMediaSample> readStoredInPlace(ITessel* tessel, const std::string& path,
                                                                       const uint8_t*& data, size_t& size);

  // Throws ServerError "<subject>: <message>" when hr failed; the message comes from the thread's
  // error information, or names the HRESULT when there is none.
  static void check(HRESULT hr, const std::string& subject);
  static std::string describe(HRESULT hr);
  // hr with the thread's error information, which it takes (it is there once).
  static ServerFault fault(HRESULT hr);

  static std::u16string toUtf16(const std::string& s);
  static std::string toUtf8(std::u16string_view s);
  // A file name's bytes as the server's CreateFileW reads them back, whatever the bytes.
  static std::u16string fileNameToWide(const std::string& name);
  // $KOTESSEL_MODULE_DIR, else the executable's folder when the modules are there (a build tree),
  // else the installed module folder of the executable's prefix; a host that is no executable of
  // ours (the Python module) names its own folder instead of the executable's.
  static std::string moduleFolder();
  static void setOwnFolder(std::string folder);
};

}  // namespace kotessel::cli
