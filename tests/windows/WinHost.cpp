// The Windows test host: drives KoTessel.dll and KoFramework.dll, registered with regsvr32 (by the
// installer), through the platform's own COM runtime only (ole32, oleaut32), the way a host on
// Windows does; the type library and resources are read from the registered server file.
//   kotessel_winhost.exe CLIPS
// CLIPS holds pal.dv and ntsc.dv written by ffmpeg, pal.pcm and ntsc.pcm (ffmpeg's s16le decode
// of their audio) and short.dv (less than one frame); the host writes copy.dv there.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kocom/ErrorInfoChannelHook.h"
#include "kocom/atl/BStr.h"
#include "kocom/atl/ComPtr.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

using kocom::BStr;
using kocom::ComPtr;

namespace {

// Plain counters are enough although client threads also check: the main thread waits for each
// client to end before it makes checks of its own again.
int g_passed = 0;
int g_failed = 0;
std::string g_context;

// Counts a failure and returns, so the test goes on. Callers must therefore test pointers
// themselves before using them after a failed check.
void Check(bool ok, const char* what, int line) {
  if (ok) {
    ++g_passed;
    return;
  }
  ++g_failed;
  std::printf("FAILED line %d [%s]: %s\n", line, g_context.c_str(), what);
}
#define CHECK(cond) Check((cond), #cond, __LINE__)
// Evaluates expr once into hr_, but want several times, so want must have no side effects. The
// do/while makes it one statement, usable after an if without braces.
#define CHECK_HR(expr, want)                                                                                        \
  do {                                                                                                              \
    const HRESULT hr_ = (expr);                                                                                     \
    if (hr_ != (want)) std::printf("  got 0x%08lX, expected 0x%08lX\n", (unsigned long)hr_, (unsigned long)(want)); \
    Check(hr_ == (want), #expr " == " #want, __LINE__);                                                             \
  } while (0)

// Names the checks that follow in failure messages, until it goes out of scope.
struct Context {
  // Replaces the current name instead of adding to it. The saved outer name comes back when an
  // inner Context in a loop ends.
  explicit Context(const std::string& name) : outer_(g_context) { g_context = name; }
  ~Context() { g_context = outer_; }
  std::string outer_;
};

// A null string gives an empty one, and each unit outside ASCII becomes '?'.
std::string Narrow(const wchar_t* s) {
  std::string r;
  for (; s && *s; ++s) r.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return r;
}

// A file that can't be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8_t> ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives an empty pointer both for a null object and for a refused interface; callers test the
// result rather than an HRESULT.
template <class T>
ComPtr<T> Query(IUnknown* p) {
  ComPtr<T> r;
  if (p) p->QueryInterface(uuidof<T>(), r.put_void());
  return r;
}

// Goes through the ProgID, so it depends on the registration as a script host would. Any failure
// on the way gives an empty pointer.
ComPtr<ITessel> NewTessel() {
  CLSID clsid{};
  ComPtr<ITessel> t;
  if (SUCCEEDED(CLSIDFromProgID(L"KoTessel.Tessel", &clsid)))
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITessel>(), t.put_void());
  return t;
}

// The defaults stand for an answer that never came: present stays false when the object is null or
// no IKoMediaSample, and time stays -1 if GetTime doesn't write it.
struct Sample {
  bool present = false;
  LONG mediaType = 0;
  std::vector<uint8_t> bytes;
  double time = -1;
};

Sample Inspect(IUnknown* unknown) {
  Sample s;
  ComPtr<IKoMediaSample> sample = Query<IKoMediaSample>(unknown);
  if (!sample) return s;
  s.present = true;
  sample->GetMediaType(&s.mediaType);
  BYTE* buffer = nullptr;
  LONG size = 0;
  sample->GetBuffer(&buffer);
  sample->GetSize(&size);
  // Copies the data, so the Sample stays usable after the COM object is released.
  if (buffer && size > 0) s.bytes.assign(buffer, buffer + size);
  sample->GetTime(&s.time);
  return s;
}

// ProbeFile sits in slot 68 of the table, behind IDispatch's 7 slots and the template's 61.
HRESULT CallProbe(ITessel* t, const std::wstring& path, VARIANT_BOOL* isDv) {
  using Probe = HRESULT(STDMETHODCALLTYPE*)(ITessel*, BSTR, VARIANT_BOOL*);
  // An object starts with the pointer to its table. Slots count from zero, so 7 + 61 = 68 is the
  // first entry after both groups. The object itself is passed as the explicit first argument.
  Probe probe = reinterpret_cast<Probe>((*reinterpret_cast<void***>(t))[68]);
  return probe(t, BStr(path.c_str()).get(), isDv);
}

VARIANT_BOOL ProbeBySlot(ITessel* t, const std::wstring& path) {
  VARIANT_BOOL isDv = VARIANT_FALSE;
  // A file that is not DV must also give S_OK, with isDv false. Cases that expect a failure code
  // call CallProbe directly.
  CHECK_HR(CallProbe(t, path, &isDv), S_OK);
  return isDv;
}

// Drops the HRESULT: the caller sees from present whether a frame came.
Sample NextVideo(ITessel* t) {
  ComPtr<IUnknown> video;
  t->ReadVideo(video.put());
  return Inspect(video.get());
}

// The thread's error information after a failed call: description and source.
void CheckErrorInfo(const wchar_t* description, const wchar_t* source) {
  // GetErrorInfo hands over the thread's error object and clears it. This check must therefore
  // come right after the failed call, and it works once per failure.
  ComPtr<IErrorInfo> info;
  CHECK_HR(GetErrorInfo(0, info.put()), S_OK);
  if (!info) return;
  BStr text, from;
  info->GetDescription(text.put());
  info->GetSource(from.put());
  CHECK(text.get() && std::wcscmp(text.get(), description) == 0);
  CHECK(from.get() && std::wcscmp(from.get(), source) == 0);
  // Prints the actual source, since the failed check shows only the expression.
  if (from.get() && std::wcscmp(from.get(), source) != 0) std::printf("  source: %s\n", Narrow(from.get()).c_str());
}

// A sink for _ITesselEvents that counts the calls it gets: it must get none.
class EventSink : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A dispinterface has no vtable of its own, so the event interface is answered with the same
    // IDispatch pointer.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__ITesselEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Only counts. Sinks live on the stack, so reaching zero must not delete them, and tests read
  // refs to see that every reference taken was given back.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Accepts any event, so an unexpected one shows up in calls and not as an error inside the
  // server.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ++calls;
    return S_OK;
  }
  ULONG refs = 1;  // the host's own, never released to 0
  int calls = 0;
};

void Identity() {
  Context c("identity and interfaces");
  CLSID clsid{};
  // Both forms of ProgID are looked up, one without a version and one with it.
  CHECK_HR(CLSIDFromProgID(L"KoTessel.Tessel", &clsid), S_OK);
  CHECK(clsid == CLSID_CTessel);
  CHECK_HR(CLSIDFromProgID(L"KoTessel.DVDemuxer.1", &clsid), S_OK);
  CHECK(clsid == CLSID_CDVDemuxer);

  ComPtr<ITessel> t = NewTessel();
  CHECK(bool(t));
  if (!t) return;
  // The default interface, its template and IDispatch are one pointer.
  CHECK(Query<IKoVideoFileTemplate>(t.get()).get() == static_cast<IKoVideoFileTemplate*>(t.get()));
  CHECK(Query<IDispatch>(t.get()).get() == static_cast<IDispatch*>(t.get()));
  CHECK(bool(Query<IConnectionPointContainer>(t.get())));
  CHECK(bool(Query<ISupportErrorInfo>(t.get())));
  CHECK(bool(Query<IProvideClassInfo>(t.get())));
  // An interface the object must refuse, so that QueryInterface is seen to fail properly as well
  // as to succeed.
  ComPtr<IPersist> none;
  CHECK_HR(t->QueryInterface(IID_IPersist, none.put_void()), E_NOINTERFACE);

  ComPtr<IProvideClassInfo2> info = Query<IProvideClassInfo2>(t.get());
  CHECK(bool(info));
  if (!info) return;
  GUID source{};
  CHECK_HR(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  CHECK(source == DIID__ITesselEvents);
  // GUIDKIND_DEFAULT_SOURCE_DISP_IID is 1, so 2 is a kind the object must reject.
  CHECK_HR(info->GetGUID(2, &source), E_INVALIDARG);
  // The class information comes from the registered library, looked up under its own locale.
  ComPtr<ITypeInfo> coclass;
  CHECK_HR(info->GetClassInfo(coclass.put()), S_OK);
  CHECK(bool(coclass));
  if (coclass) {
    TYPEATTR* attr = nullptr;
    CHECK_HR(coclass->GetTypeAttr(&attr), S_OK);
    // The GUID and the kind together show that this is the class itself and not one of its
    // interfaces.
    if (attr) {
      CHECK(attr->guid == CLSID_CTessel);
      CHECK(attr->typekind == TKIND_COCLASS);
      coclass->ReleaseTypeAttr(attr);
    }
  }

  // Aggregation asks for IUnknown; anything else is refused.
  ComPtr<IClassFactory> factory;
  CHECK_HR(CoGetClassObject(CLSID_CDVDemuxer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()),
           S_OK);
  if (factory) {
    // Stands in for the controlling object of an aggregate; its reference count shows what the
    // inner object does with it.
    EventSink outer;
    ComPtr<IUnknown> inner;
    CHECK_HR(factory->CreateInstance(&outer, uuidof<IDVDemuxer>(), inner.put_void()), CLASS_E_NOAGGREGATION);
    CHECK_HR(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
    // The inner object goes first, while outer still exists. The count must then be back at
    // outer's own 1: an aggregated object may not keep a reference to its outer.
    inner.reset();
    CHECK(outer.refs == 1);
  }
}

// Each class's interfaces, in order, with their flags: the references of the library's classes
// to its own interfaces, wherever the interfaces' records stand.
void ClassInterfaces(ITypeLib* lib) {
  static const struct {
    GUID clsid;
    const wchar_t* names[3];
  } kClasses[] = {{CLSID_CDVDemuxer, {L"IDVDemuxer", L"IKoDemuxerTemplate", L"_IDVDemuxerEvents"}},
                  {CLSID_CTessel, {L"ITessel", L"IKoVideoFileTemplate", L"_ITesselEvents"}}};
  // Goes by position with names in each row: index 0 is the default interface, 1 is the template
  // without flags, and 2 is the default event source.
  const INT kFlags[3] = {IMPLTYPEFLAG_FDEFAULT, 0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE};
  for (const auto& c : kClasses) {
    Context context(Narrow(c.names[0]) + "'s class");
    ComPtr<ITypeInfo> coclass;
    CHECK_HR(lib->GetTypeInfoOfGuid(c.clsid, coclass.put()), S_OK);
    if (!coclass) continue;
    for (UINT i = 0; i < 3; ++i) {
      HREFTYPE ref = 0;
      // No expected value is -1, so flags that were never written fail the comparison.
      INT flags = -1;
      ComPtr<ITypeInfo> iface;
      BStr name;
      CHECK_HR(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
      CHECK_HR(coclass->GetImplTypeFlags(i, &flags), S_OK);
      CHECK(flags == kFlags[i]);
      // If the reference doesn't resolve, name stays null and the check below fails without
      // reading through it.
      if (SUCCEEDED(coclass->GetRefTypeInfo(ref, iface.put())) && iface)
        iface->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
      CHECK(name.get() && std::wcscmp(name.get(), c.names[i]) == 0);
    }
  }
}

void TypeLibrary(const std::wstring& serverPath) {
  Context c("type library");
  ComPtr<ITypeLib> lib;
  CHECK_HR(LoadTypeLib(serverPath.c_str(), lib.put()), S_OK);
  if (!lib) return;
  TLIBATTR* attr = nullptr;
  CHECK_HR(lib->GetLibAttr(&attr), S_OK);
  if (attr) {
    CHECK(attr->guid == LIBID_KoTessel);
    CHECK(attr->wMajorVerNum == 1 && attr->wMinorVerNum == 0);
    CHECK(attr->lcid == 0x0409);
    lib->ReleaseTLibAttr(attr);
  }
  BStr name, doc;
  // Index -1 asks for the documentation of the library itself and not of one of its types.
  CHECK_HR(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
  CHECK(name.get() && std::wcscmp(name.get(), L"KoTessel") == 0);
  CHECK(doc.get() && std::wcscmp(doc.get(), L"KoTessel 1.0 Type Library") == 0);

  static const struct {
    const wchar_t* name;
    TYPEKIND kind;
    int funcs;
  } kTypes[] = {{L"_IDVDemuxerEvents", TKIND_DISPATCH, 0}, {L"CDVDemuxer", TKIND_COCLASS, 0},
                {L"IDVDemuxer", TKIND_DISPATCH, 3},        {L"IKoDemuxerTemplate", TKIND_DISPATCH, 12},
                {L"_ITesselEvents", TKIND_DISPATCH, 1},    {L"CTessel", TKIND_COCLASS, 0},
                {L"ITessel", TKIND_DISPATCH, 0},           {L"IKoVideoFileTemplate", TKIND_DISPATCH, 61}};
  // The types in the order of the Linux library, by index: a host walking them sees one library.
  CHECK(lib->GetTypeInfoCount() == 8);
  // A wrong type count doesn't stop the walk. An index without a type leaves typeName null, which
  // is recorded under the name that was expected there.
  for (UINT n = 0; n < std::size(kTypes); ++n) {
    const auto& want = kTypes[n];
    Context typeContext(Narrow(want.name).c_str());
    ComPtr<ITypeInfo> info;
    BStr typeName;
    CHECK_HR(lib->GetTypeInfo(n, info.put()), S_OK);
    if (info) info->GetDocumentation(MEMBERID_NIL, typeName.put(), nullptr, nullptr, nullptr);
    CHECK(typeName.get() && std::wcscmp(typeName.get(), want.name) == 0);
    if (typeName.get() && std::wcscmp(typeName.get(), want.name) != 0)
      std::printf("  type %u is %s\n", n, Narrow(typeName.get()).c_str());
    TYPEKIND kind{};
    lib->GetTypeInfoType(n, &kind);
    CHECK(kind == want.kind);
    // Classes have no functions to count, so the 0 in their table rows is never compared.
    if (!info || kind == TKIND_COCLASS) continue;
    TYPEATTR* ta = nullptr;
    info->GetTypeAttr(&ta);
    if (!ta) continue;
    // Read before ta is released. The dispatch view of a dual interface also counts the members
    // inherited from IDispatch, so its cFuncs can't be compared with the table.
    const bool dual = (ta->wTypeFlags & TYPEFLAG_FDUAL) != 0;
    // A pure dispinterface lists its members itself.
    if (!dual) CHECK(ta->cFuncs == want.funcs);
    info->ReleaseTypeAttr(ta);
    if (!dual) continue;
    // The vtable side of a dual interface holds exactly its own members.
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> vtable;
    // Index -1 asks a dual dispinterface for its vtable counterpart. The call fails for a pure
    // dispinterface, which is why those have left the loop by now.
    CHECK_HR(info->GetRefTypeOfImplType(-1, &ref), S_OK);
    CHECK_HR(info->GetRefTypeInfo(ref, vtable.put()), S_OK);
    if (!vtable) continue;
    TYPEATTR* va = nullptr;
    vtable->GetTypeAttr(&va);
    if (va) {
      CHECK(va->cFuncs == want.funcs);
      vtable->ReleaseTypeAttr(va);
    }
  }

  ClassInterfaces(lib.get());

  // Member dispatch ids as oleaut32 maps the names.
  static const struct {
    GUID iid;
    const wchar_t* name;
    MEMBERID id;
  } kMembers[] = {{IID_IDVDemuxer, L"ReceiveVideo", 1001},           {IID_IDVDemuxer, L"ReceiveAudioSamples", 1003},
                  {IID_IKoDemuxerTemplate, L"Restart", 0x7A12A},     {IID_IKoVideoFileTemplate, L"OpenFile", 0x493E2},
                  {IID_IKoVideoFileTemplate, L"ReadVideo", 0x493E7}, {DIID__ITesselEvents, L"ProcessVideoFile", 1}};
  for (const auto& m : kMembers) {
    ComPtr<ITypeInfo> info;
    CHECK_HR(lib->GetTypeInfoOfGuid(m.iid, info.put()), S_OK);
    if (!info) continue;
    // One entry asks for the member name alone, without parameter names. The cast is there because
    // the API takes non-const strings.
    LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
    MEMBERID id = 0;
    CHECK_HR(info->GetIDsOfNames(names, 1, &id), S_OK);
    CHECK(id == m.id);
  }
}

void Resources(const std::wstring& serverPath) {
  Context c("resources");
  // Mapped as data: DllMain doesn't run and imports aren't resolved, which is enough to find
  // resources.
  HMODULE data = LoadLibraryExW(serverPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  CHECK(data != nullptr);
  if (!data) return;
  for (int id : {101, 102, 103}) CHECK(FindResourceW(data, MAKEINTRESOURCEW(id), L"REGISTRY") != nullptr);
  // Asks for the language explicitly; it is the same 0x0409 that TypeLibrary expects as the
  // library's lcid.
  CHECK(FindResourceExW(data, L"TYPELIB", MAKEINTRESOURCEW(1), 0x0409) != nullptr);
  wchar_t text[32] = {};
  // LoadStringW returns the length without the terminator, and "KoTessel" has 8 characters.
  CHECK(LoadStringW(data, 100, text, 32) == 8 && std::wcscmp(text, L"KoTessel") == 0);
  FreeLibrary(data);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(serverPath.c_str(), &ignored);
  CHECK(size > 0);
  // The pointers VerQueryValueW returns below point into this block, so it must outlive every
  // check that reads them.
  std::vector<BYTE> block(size);
  // Check returns void, so a void test can record a failure and leave in one statement. The other
  // tests use the same form.
  if (!size || !GetFileVersionInfoW(serverPath.c_str(), 0, size, block.data())) return CHECK(false);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
  if (fixed) {
    CHECK(fixed->dwFileVersionMS == 0x00010001 && fixed->dwFileVersionLS == 0x0000006F);
    CHECK(fixed->dwProductVersionMS == 0x00010001 && fixed->dwProductVersionLS == 0x0000006F);
  }
  static const struct {
    const wchar_t* key;
    const wchar_t* value;
  } kStrings[] = {{L"FileDescription", L"KoTessel   ActiveX DLL"},
                  {L"ProductName", L"KoTessel Module"},
                  {L"InternalName", L"KoTessel.dll"},
                  {L"OriginalFilename", L"KoTessel.dll"},
                  {L"FileVersion", L"1.1.0.111"},
                  {L"ProductVersion", L"1.1.0.111"},
                  {L"CompanyName", L""},
                  {L"LegalCopyright", L""}};
  for (const auto& want : kStrings) {
    Context k(Narrow(want.key));
    wchar_t* value = nullptr;
    // The block name is the language and the code page in hex: 0409 and 04B0, which is 1200. The
    // Translation entry checked below must name the same pair, or readers that follow it would
    // look for another block.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + want.key;
    CHECK(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value);
    CHECK(value && std::wcscmp(value, want.value) == 0);
  }
  WORD* translation = nullptr;
  // The length is in bytes: one pair of 16-bit words is 4.
  CHECK(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        length == 4 && translation[0] == 0x0409 && translation[1] == 1200);
}

void DemuxerDispatch(const std::wstring& clips) {
  Context c("demuxer dispatch");
  ComPtr<IDispatch> d;
  CHECK_HR(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.put_void()), S_OK);
  if (!d) return;
  UINT count = 0;
  CHECK_HR(d->GetTypeInfoCount(&count), S_OK);
  CHECK(count == 1);
  // Written in lower case on purpose: names must be found whatever their case.
  LPOLESTR lower[] = {const_cast<LPOLESTR>(L"receiveaudiosamples")};
  DISPID id = 0;
  CHECK_HR(d->GetIDsOfNames(IID_NULL, lower, 1, 0x0409, &id), S_OK);
  CHECK(id == 1003);
  // Restart is in the type library, but as a member of IKoDemuxerTemplate. The object's IDispatch
  // answers only for the members of IDVDemuxer, so the name is unknown here and its id is refused
  // by Invoke further down.
  LPOLESTR restart[] = {const_cast<LPOLESTR>(L"Restart")};
  CHECK_HR(d->GetIDsOfNames(IID_NULL, restart, 1, 0x0409, &id), DISP_E_UNKNOWNNAME);

  // Three frames in, then 40 ms out by dispatch: frame 0's 1920 samples, as ffmpeg decodes them.
  const std::vector<uint8_t> file = ReadAll(clips + L"pal.dv");
  const std::vector<uint8_t> pcm = ReadAll(clips + L"pal.pcm");
  ComPtr<IDVDemuxer> demuxer = Query<IDVDemuxer>(d.get());
  // A 625/50 frame takes 144000 bytes. The first 40 ms of audio are 1920 samples of 2 channels and
  // 2 bytes, which makes 7680 bytes.
  CHECK(file.size() >= 3 * 144000 && pcm.size() >= 7680 && demuxer);
  if (file.size() < 3 * 144000 || pcm.size() < 7680 || !demuxer) return;
  for (int i = 0; i < 3; ++i) {
    // Each frame gets a media object of its own; the host's reference to it ends with the loop
    // pass.
    ComPtr<IKoMediaData> frame;
    CHECK_HR(
        CoCreateInstance(CLSID_KoMediaData, nullptr, CLSCTX_INPROC_SERVER, uuidof<IKoMediaData>(), frame.put_void()),
        S_OK);
    if (!frame) return;
    frame->Allocate(144000);
    BYTE* buffer = nullptr;
    frame->GetBuffer(&buffer);
    if (!buffer) return CHECK(false);
    std::memcpy(buffer, file.data() + i * 144000, 144000);
    frame->SetSize(144000);
    // The same type that ReadVideo reports for compressed frames in VideoAndCopy.
    frame->SetMediaType(202);
    LONG streams = 0;
    CHECK_HR(demuxer->SendData(frame.get(), &streams), S_OK);
  }
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 40;
  // One positional argument and no named ones. It points at arg, so changing arg later changes the
  // next call without building a new DISPPARAMS.
  DISPPARAMS one{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  CHECK_HR(d->Invoke(1002, IID_NULL, 0x0409, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
  CHECK(result.vt == VT_UNKNOWN);
  if (result.vt == VT_UNKNOWN) {
    const Sample block = Inspect(result.punkVal);
    // The block carries 18 bytes ahead of the samples. They count in the size but are left out of
    // the comparison.
    CHECK(block.bytes.size() == 18 + 7680 && std::memcmp(block.bytes.data() + 18, pcm.data(), 7680) == 0);
  }
  // Releases the returned object; without this, reusing result for the next call would leak it.
  VariantClear(&result);
  // A double must be converted to the sample count the method takes: 10 samples of 4 bytes make
  // the 40 bytes expected after the 18 leading ones.
  arg.vt = VT_R8;
  arg.dblVal = 10.0;
  CHECK_HR(d->Invoke(1003, IID_NULL, 0x0409, DISPATCH_METHOD, &one, &result, nullptr, nullptr), S_OK);
  CHECK(result.vt == VT_UNKNOWN && Inspect(result.punkVal).bytes.size() == 18 + 40);
  VariantClear(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CHECK_HR(d->Invoke(0x7A12A, IID_NULL, 0x0409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
           DISP_E_MEMBERNOTFOUND);
  // An argument list that is too short and no argument list at all are told apart by their error
  // codes.
  CHECK_HR(d->Invoke(1002, IID_NULL, 0x0409, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  CHECK_HR(d->Invoke(1001, IID_NULL, 0x0409, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADVARTYPE);

  ComPtr<ITessel> t = NewTessel();
  if (t) {
    // The same rule as for the demuxer: OpenFile belongs to IKoVideoFileTemplate, so it can be
    // called through the vtable but isn't known by name to IDispatch.
    LPOLESTR open[] = {const_cast<LPOLESTR>(L"OpenFile")};
    CHECK_HR(t->GetIDsOfNames(IID_NULL, open, 1, 0x0409, &id), DISP_E_UNKNOWNNAME);
  }
}

void Formats(const std::wstring& clips, const wchar_t* name, LONG height, double rate) {
  // The clip's first letter picks the label: pal.dv is 625/50, and any other name counts as
  // 525/60.
  Context c(name[0] == L'p' ? "formats 625/50" : "formats 525/60");
  ComPtr<ITessel> t = NewTessel();
  if (!t) return CHECK(false);
  CHECK_HR(t->OpenFile(BStr((clips + name).c_str()).get()), S_OK);
  ComPtr<IUnknown> video, audio;
  // The getters hand out plain IUnknown pointers, so the format interfaces have to be queried for.
  t->get_videoFormat(video.put());
  t->get_audioFormat(audio.put());
  ComPtr<IKoVideoFormat> v = Query<IKoVideoFormat>(video.get());
  ComPtr<IKoAudioFormat> a = Query<IKoAudioFormat>(audio.get());
  CHECK(v && a);
  if (!v || !a) return;
  LONG width = 0, h = 0, sampleRate = 0, channels = 0, bits = 0;
  double frameRate = 0;
  ULONG fourCC = 0;
  v->GetWidth(&width);
  v->GetHeight(&h);
  v->GetFrameRate(&frameRate);
  v->GetFourCC(&fourCC);
  a->GetSampleRate(&sampleRate);
  a->GetChannels(&channels);
  a->GetBitsPerSample(&bits);
  CHECK(width == 720 && h == height);
  // The margin is narrow enough to tell 30000/1001, about 29.97, from a rounded 30.
  CHECK(frameRate > rate - 0.01 && frameRate < rate + 0.01);
  // The first letter sits in the lowest byte, so "dvsd" is 0x64737664.
  CHECK(fourCC == (ULONG('d') | ULONG('v') << 8 | ULONG('s') << 16 | ULONG('d') << 24));
  CHECK(sampleRate == 48000 && channels == 2 && bits == 16);
}

void Audio(const std::wstring& clips, const wchar_t* clip, const wchar_t* pcm) {
  Context c(clip[0] == L'p' ? "audio 625/50" : "audio 525/60");
  const std::vector<uint8_t> ref = ReadAll(clips + pcm);
  CHECK(!ref.empty());
  ComPtr<ITessel> t = NewTessel();
  if (!t) return CHECK(false);
  CHECK_HR(t->OpenFile(BStr((clips + clip).c_str()).get()), S_OK);
  std::vector<uint8_t> ours;
  // The bound only keeps a reader that never reports the end from looping forever; normally the
  // break ends the loop.
  for (int i = 0; i < 100000; ++i) {
    ComPtr<IUnknown> block;
    // 1234 doesn't divide the 1920 samples of a 625/50 frame, so blocks begin and end inside
    // frames. The second block covers samples 1234 to 2467 and crosses the first frame boundary.
    t->ReadAudioSamples(1234, block.put());
    const Sample s = Inspect(block.get());
    if (!s.present || s.bytes.size() <= 18) break;
    // The 18 leading bytes are cut from every block, so the joined rest must equal ffmpeg's output
    // byte for byte.
    ours.insert(ours.end(), s.bytes.begin() + 18, s.bytes.end());
  }
  // Checked apart from the content, so that a missing or surplus tail can be told from wrong
  // samples.
  CHECK(ours.size() == ref.size());
  CHECK(ours == ref);
}

void VideoAndCopy(const std::wstring& clips) {
  Context c("video, seeking and writing");
  const std::vector<uint8_t> file = ReadAll(clips + L"pal.dv");
  const size_t frames = file.size() / 144000;
  CHECK(frames >= 25 && file.size() % 144000 == 0);

  ComPtr<ITessel> t = NewTessel();
  ComPtr<ITessel> out = NewTessel();
  if (!t || !out) return CHECK(false);
  ComPtr<IConnectionPointContainer> points = Query<IConnectionPointContainer>(t.get());
  ComPtr<IConnectionPoint> events, notify, other;
  // Two sinks at once show that the connection point keeps several connections and gives each its
  // own cookie.
  EventSink sink, second;
  DWORD cookie = 0, cookie2 = 0;
  if (points) {
    CHECK_HR(points->FindConnectionPoint(DIID__ITesselEvents, events.put()), S_OK);
    CHECK_HR(points->FindConnectionPoint(IID_IPropertyNotifySink, notify.put()), S_OK);
    // The other class's event interface must be refused, though it comes from the same library.
    CHECK_HR(points->FindConnectionPoint(DIID__IDVDemuxerEvents, other.put()), CONNECT_E_NOCONNECTION);
  }
  if (events) {
    CHECK_HR(events->Advise(&sink, &cookie), S_OK);
    CHECK_HR(events->Advise(&second, &cookie2), S_OK);
    CHECK(cookie != 0 && cookie2 != 0 && cookie != cookie2);
  }

  CHECK(ProbeBySlot(t.get(), clips + L"pal.dv") == VARIANT_TRUE);
  CHECK(ProbeBySlot(t.get(), clips + L"pal.pcm") == VARIANT_FALSE);
  // Set before OpenFile, so ReadVideo returns the frames as they are stored and they can be
  // compared with the file's bytes.
  CHECK_HR(t->put_CompressedVideo(VARIANT_TRUE), S_OK);
  CHECK_HR(t->OpenFile(BStr((clips + L"pal.dv").c_str()).get()), S_OK);
  const std::wstring copy = clips + L"copy.dv";
  CHECK_HR(out->CreateVideoFile(BStr(copy.c_str()).get()), S_OK);
  size_t read = 0;
  bool same = true;
  // Runs until ReadVideo gives no sample; the number of frames read is then compared with the
  // number in the file.
  for (;;) {
    ComPtr<IUnknown> video;
    t->ReadVideo(video.put());
    const Sample s = Inspect(video.get());
    if (!s.present) break;
    // Collects the result over all frames, so a bad stream gives one failure and not one per
    // frame. The size is tested before memcmp reads the bytes. At 25 frames a second each frame
    // lasts 40 ms, so frame 3 must carry the time 120.
    same = same && s.mediaType == 202 && s.bytes.size() == 144000 &&
           std::memcmp(s.bytes.data(), file.data() + read * 144000, 144000) == 0 && s.time == read * 40.0;
    // The object just read goes straight to the writer, without a copy made by the host.
    CHECK_HR(out->WriteVideo(video.get()), S_OK);
    ++read;
  }
  CHECK(read == frames);
  CHECK(same);
  // The copy is closed before its size is read back.
  CHECK_HR(out->CloseFile(), S_OK);
  CHECK(ReadAll(copy).size() == file.size());

  // The reader has just run to the end, so this also shows that seeking back works. 1000 ms at 40
  // ms a frame is frame 25, whose bytes are compared below.
  CHECK_HR(t->Seek(1000.0), S_OK);
  const Sample after = NextVideo(t.get());
  CHECK(after.present && after.time == 1000.0);
  CHECK(after.bytes.size() == 144000 && std::memcmp(after.bytes.data(), file.data() + 25 * 144000, 144000) == 0);

  // The clip is opened again after the switch, and the same frame now comes decoded: type 201,
  // with 2 bytes a pixel, 829440 bytes in all.
  CHECK_HR(t->put_CompressedVideo(VARIANT_FALSE), S_OK);
  CHECK_HR(t->OpenFile(BStr((clips + L"pal.dv").c_str()).get()), S_OK);
  const Sample picture = NextVideo(t.get());
  CHECK(picture.present && picture.mediaType == 201 && picture.bytes.size() == 720u * 576u * 2u);
  CHECK_HR(t->CloseFile(), S_OK);

  // Opening, reading, seeking and closing have all happened by now, and none of them may have
  // fired an event.
  CHECK(sink.calls == 0 && second.calls == 0);
  if (events) {
    CHECK_HR(events->Unadvise(cookie), S_OK);
    // A cookie is good for one Unadvise only, and using it twice must not disturb the second
    // sink's connection.
    CHECK_HR(events->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    CHECK_HR(events->Unadvise(cookie2), S_OK);
  }
  // Only the host's own reference is left on each sink, so the connection point has given up both
  // before they leave the stack.
  CHECK(sink.refs == 1 && second.refs == 1);
}

void Errors(const std::wstring& clips) {
  Context c("error rows");
  ComPtr<ITessel> t = NewTessel();
  if (!t) return CHECK(false);
  // Each failing call is followed at once by CheckErrorInfo, since reading the error object also
  // takes it off the thread.
  CHECK_HR(t->OpenFile(BStr((clips + L"missing.dv").c_str()).get()), (HRESULT)0x80040303);
  CheckErrorInfo(L"File access error.", L"KoTessel.Tessel.1");
  CHECK_HR(t->OpenFile(BStr((clips + L"short.dv").c_str()).get()), (HRESULT)0x80040304);
  CheckErrorInfo(L"File format error.", L"KoTessel.Tessel.1");
  ComPtr<IDVDemuxer> d;
  CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, uuidof<IDVDemuxer>(), d.put_void());
  if (!d) return CHECK(false);
  CHECK_HR(d->StreamIDGetAt(0, nullptr), (HRESULT)0x80040308);
  // The source is the versioned ProgID of the class that failed, so a demuxer error must not name
  // KoTessel.Tessel.1.
  CheckErrorInfo(L"Invalid argument.", L"KoTessel.DVDemuxer.1");
}

// The server file as registered for CTessel in this process's view of the registry: the host
// checks the installed file, wherever the installer put it.
std::wstring RegisteredServerPath() {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  wchar_t clsid[40] = {};
  StringFromGUID2(CLSID_CTessel, clsid, 40);
  const std::wstring key = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  wchar_t path[MAX_PATH] = {};
  // RegQueryValueW counts in bytes and not in characters.
  LONG size = sizeof(path);
  // An empty result tells main that the server isn't registered, which ends the run before any
  // test.
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), path, &size) != ERROR_SUCCESS) return std::wstring();
  return path;
}

// ---- share modes ---------------------------------------------------------------------------------
// Two objects on one file: what the second may do while the first reads or writes it. The Linux
// suite's dvfile Sharing test holds the same table.
void SharingCases(const std::wstring& clips) {
  Context c("sharing");
  enum First { Reads, Writes };
  enum Second { Probes, Opens, Creates };
  // isDv is written only by a probe, so the rows that open or create expect it to keep its initial
  // VARIANT_FALSE.
  static const struct {
    const char* what;
    First first;
    Second second;
    HRESULT hr;
    VARIANT_BOOL isDv;
  } kCases[] = {
      {"written then probed", Writes, Probes, (HRESULT)0x80040303, VARIANT_FALSE},
      {"read then probed", Reads, Probes, S_OK, VARIANT_TRUE},
      {"read then opened", Reads, Opens, S_OK, VARIANT_FALSE},
      {"read then created", Reads, Creates, S_OK, VARIANT_FALSE},
      {"written then created", Writes, Creates, S_OK, VARIANT_FALSE},
  };
  const std::wstring shared = clips + L"shared.dv";
  for (const auto& k : kCases) {
    Context inner(k.what);
    // FALSE lets the copy replace an existing file. Every case thus starts from a whole clip, even
    // after one that created the file anew, and the copy also needs the previous pair to have let
    // go of it.
    CHECK(CopyFileW((clips + L"pal.dv").c_str(), shared.c_str(), FALSE));
    ComPtr<ITessel> first = NewTessel(), second = NewTessel();
    if (!first || !second) return CHECK(false);
    const BStr name(shared.c_str());
    CHECK_HR(k.first == Reads ? first->OpenFile(name.get()) : first->CreateVideoFile(name.get()), S_OK);
    VARIANT_BOOL isDv = VARIANT_FALSE;
    // Calls the slot directly because the expected HRESULT differs by row: S_OK while the first
    // object reads, 0x80040303 while it writes.
    if (k.second == Probes) {
      CHECK_HR(CallProbe(second.get(), shared, &isDv), k.hr);
    } else {
      CHECK_HR(k.second == Opens ? second->OpenFile(name.get()) : second->CreateVideoFile(name.get()), k.hr);
    }
    CHECK(isDv == k.isDv);
    CHECK_HR(first->CloseFile(), S_OK);
    // In the probe rows this object never opened a file, and closing it must still succeed.
    CHECK_HR(second->CloseFile(), S_OK);
  }
  // Closed objects hold nothing: the file may be probed and replaced again.
  CHECK(CopyFileW((clips + L"pal.dv").c_str(), shared.c_str(), FALSE));
  ComPtr<ITessel> t = NewTessel();
  if (t) CHECK(ProbeBySlot(t.get(), shared) == VARIANT_TRUE);
}

// ---- another apartment ---------------------------------------------------------------------------
// The record the channel hook carries: read back whole, and refused when cut anywhere short.
void ErrorRecord() {
  Context c("error record");
  ComPtr<ICreateErrorInfo> create;
  CHECK_HR(CreateErrorInfo(create.put()), S_OK);
  if (!create) return;
  // Every field is set but the help file, so the decoded record must give back four values and an
  // empty or null help file.
  create->SetGUID(uuidof<ITessel>());
  create->SetSource(const_cast<LPOLESTR>(L"KoTessel.Tessel.1"));
  create->SetDescription(const_cast<LPOLESTR>(L"File access error."));
  create->SetHelpContext(7);
  ComPtr<IErrorInfo> info = Query<IErrorInfo>(create.get());
  if (!info) return CHECK(false);
  const std::vector<BYTE> record = kocom::win::EncodeErrorRecord(info.get());
  ComPtr<IErrorInfo> back;
  *back.put() = kocom::win::DecodeErrorRecord(record.data(), static_cast<ULONG>(record.size()));
  CHECK(bool(back));
  if (back) {
    GUID iid{};
    DWORD context = 0;
    BStr source, description, helpFile;
    back->GetGUID(&iid);
    back->GetHelpContext(&context);
    back->GetSource(source.put());
    back->GetDescription(description.put());
    back->GetHelpFile(helpFile.put());
    CHECK(iid == uuidof<ITessel>() && context == 7);
    CHECK(source.get() && std::wcscmp(source.get(), L"KoTessel.Tessel.1") == 0);
    CHECK(description.get() && std::wcscmp(description.get(), L"File access error.") == 0);
    CHECK(!helpFile.get() || !*helpFile.get());
  }
  int refused = 0;
  // Tries each length from 0 to one byte short of the whole. All of them must be refused, so the
  // count has to equal the record's size.
  for (size_t n = 0; n < record.size(); ++n) {
    IErrorInfo* cut = kocom::win::DecodeErrorRecord(record.data(), static_cast<ULONG>(n));
    // Should a cut record decode after all, the object is still released; the count then reports
    // the failure.
    if (cut) cut->Release();
    refused += cut == nullptr;
  }
  CHECK(refused == static_cast<int>(record.size()));
  // A count past the record's end.
  std::vector<BYTE> lying = record;
  // The record keeps its full length, so only this changed byte can be the reason for the refusal.
  lying[20] = 0xFF;
  CHECK(kocom::win::DecodeErrorRecord(lying.data(), static_cast<ULONG>(lying.size())) == nullptr);
}

// A client thread in the multithreaded apartment: the classes are apartment-threaded, so COM makes
// them in a host apartment of its own and hands this thread proxies built from the registered type
// library. A failed call's error information must cross back with the HRESULT.
void ProxyCalls(const std::wstring& clips) {
  Context c("multithreaded client through proxies");
  ComPtr<ITessel> t;
  CHECK_HR(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITessel>(), t.put_void()), S_OK);
  if (!t) return;
  // A proxy answers the proxy manager's own interfaces; the object itself does not.
  ComPtr<IMultiQI> manager;
  CHECK_HR(t->QueryInterface(IID_IMultiQI, manager.put_void()), S_OK);
  // Status must go from 0 to 1 when a file is opened; starting at -1 shows that the proxy really
  // wrote the value back.
  LONG status = -1;
  CHECK_HR(t->get_Status(&status), S_OK);
  CHECK(status == 0);
  CHECK_HR(t->OpenFile(BStr((clips + L"pal.dv").c_str()).get()), S_OK);
  CHECK_HR(t->get_Status(&status), S_OK);
  CHECK(status == 1);
  ComPtr<IUnknown> video;
  CHECK_HR(t->ReadVideo(video.put()), S_OK);
  CHECK(bool(video));
  ComPtr<IUnknown> audio;
  CHECK_HR(t->ReadAudioSamples(1920, audio.put()), S_OK);
  CHECK(bool(audio));
  CHECK_HR(t->Seek(1000.0), S_OK);
  ComPtr<ISupportErrorInfo> supports = Query<ISupportErrorInfo>(t.get());
  CHECK(bool(supports));
  if (supports) CHECK_HR(supports->InterfaceSupportsErrorInfo(uuidof<ITessel>()), S_OK);
  // Clears what earlier calls may have left on this thread, so the error found below can only have
  // come across with the next failure.
  SetErrorInfo(0, nullptr);
  CHECK_HR(t->OpenFile(BStr((clips + L"missing.dv").c_str()).get()), (HRESULT)0x80040303);
  CheckErrorInfo(L"File access error.", L"KoTessel.Tessel.1");
  CHECK_HR(t->CloseFile(), S_OK);

  ComPtr<IDVDemuxer> d;
  CHECK_HR(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, uuidof<IDVDemuxer>(), d.put_void()), S_OK);
  if (!d) return;
  CHECK_HR(d->Restart(), S_OK);
  LONG streams = -1;
  CHECK_HR(d->get_StreamsCount(&streams), S_OK);
  CHECK(streams == 0);
  ComPtr<IUnknown> none;
  // Nothing has been sent to this demuxer, and asking it for samples must still succeed.
  CHECK_HR(d->ReceiveAudioSamples(100, none.put()), S_OK);
  // An object that is no media data: the demuxer refuses it.
  SetErrorInfo(0, nullptr);
  // What is passed here is the proxy of another object, so an interface pointer also travels in
  // the other direction, as an argument.
  CHECK_HR(d->SendData(t.get(), &streams), (HRESULT)0x80040308);
  CheckErrorInfo(L"Invalid argument.", L"KoTessel.DVDemuxer.1");
}

// An object of this thread's apartment, called from a thread of a single-threaded apartment of its
// own: this thread serves the calls while it waits.
struct StaClient {
  // Holds the marshaled reference. The client thread takes it over: unmarshaling also releases the
  // stream, so it can be used only once.
  IStream* stream = nullptr;
  std::wstring missing;
};

DWORD WINAPI StaClientThread(void* param) {
  Context c("single-threaded client through a proxy");
  StaClient* client = static_cast<StaClient*>(param);
  // This thread needs an apartment of its own before it can unmarshal anything.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  {
    // The inner block makes t release its proxy before CoUninitialize closes the apartment.
    ComPtr<ITessel> t;
    CHECK_HR(CoGetInterfaceAndReleaseStream(client->stream, uuidof<ITessel>(), t.put_void()), S_OK);
    if (t) {
      SetErrorInfo(0, nullptr);
      CHECK_HR(t->OpenFile(BStr(client->missing.c_str()).get()), (HRESULT)0x80040303);
      CheckErrorInfo(L"File access error.", L"KoTessel.Tessel.1");
    }
  }
  CoUninitialize();
  return 0;
}

// Runs ProxyCalls on a thread of the multithreaded apartment, then calls an object of this
// apartment from another single-threaded one.
void OtherApartment(const std::wstring& clips) {
  // Comes first because it needs no second apartment: if the record itself is broken, that shows
  // before the calls that depend on it.
  ErrorRecord();
  std::thread client([&clips] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return CHECK(false);
    // A function of its own, so all its pointers are released by the time CoUninitialize runs.
    ProxyCalls(clips);
    CoUninitialize();
  });
  // A plain join is enough here: COM keeps these objects in a host apartment, so no call needs
  // this thread to answer.
  client.join();

  ComPtr<ITessel> t = NewTessel();
  if (!t) return CHECK(false);
  StaClient sta;
  sta.missing = clips + L"missing.dv";
  // An interface pointer can't simply be handed to another apartment; the stream carries it in a
  // form the other thread can turn into a proxy.
  CHECK_HR(CoMarshalInterThreadInterfaceInStream(uuidof<ITessel>(), t.get(), &sta.stream), S_OK);
  if (!sta.stream) return;
  HANDLE thread = CreateThread(nullptr, 0, StaClientThread, &sta, 0, nullptr);
  CHECK(thread != nullptr);
  if (!thread) return;
  DWORD index = 0;
  // Serves incoming COM calls while it waits. The client's OpenFile runs on this thread, so a wait
  // that didn't dispatch would leave both threads stuck. Waiting without a limit also keeps sta
  // and t alive for as long as the client uses them.
  CHECK_HR(CoWaitForMultipleHandles(0, INFINITE, 1, &thread, &index), S_OK);
  CloseHandle(thread);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kotessel_winhost CLIPS\n");
    return 2;
  }
  std::wstring clips;
  // The cast through unsigned char keeps bytes above 127 from being sign-extended. Only ASCII
  // paths come through unchanged in meaning.
  for (const char* p = argv[1]; *p; ++p) clips.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  // The tests append file names directly, so the folder must end in a backslash.
  if (!clips.empty() && clips.back() != L'\\') clips.push_back(L'\\');
  const std::wstring server = RegisteredServerPath();
  if (server.empty()) {
    std::fprintf(stderr, "kotessel_winhost: KoTessel.Tessel is not registered\n");
    return 2;
  }
  std::printf("server: %s\n", Narrow(server.c_str()).c_str());

  // The main thread is single-threaded like the classes, so until OtherApartment the objects are
  // called directly and not through proxies.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  Identity();
  TypeLibrary(server);
  Resources(server);
  DemuxerDispatch(clips);
  Formats(clips, L"pal.dv", 576, 25.0);
  Formats(clips, L"ntsc.dv", 480, 30000.0 / 1001.0);
  Audio(clips, L"pal.dv", L"pal.pcm");
  Audio(clips, L"ntsc.dv", L"ntsc.pcm");
  VideoAndCopy(clips);
  Errors(clips);
  SharingCases(clips);
  {
    // Every object is released, so both modules answer DllCanUnloadNow with S_OK and COM frees them.
    Context c("modules unloaded");
    // Shows that the server was loaded under this name; without it, the null results below would
    // prove nothing.
    CHECK(GetModuleHandleW(L"KoTessel.dll") != nullptr);
    // The delay of 0 asks COM to free unused modules without its usual waiting time.
    for (int i = 0; i < 3; ++i) CoFreeUnusedLibrariesEx(0, 0);
    CHECK(GetModuleHandleW(L"KoTessel.dll") == nullptr);
    CHECK(GetModuleHandleW(L"KoFramework.dll") == nullptr);
  }
  // Last: carrying error information between apartments keeps the server loaded from then on.
  OtherApartment(clips);
  CoUninitialize();
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  // 0 means that every check passed and 1 that some failed; 2 is kept for runs that could not
  // start.
  return g_failed == 0 ? 0 : 1;
}
