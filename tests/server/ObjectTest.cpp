// Both classes made through the runtime as a host makes them: class objects, creation rules,
// identity, CTessel's dispatch, class and error information, connection points, unloading.
#include <gtest/gtest.h>

#include "ComChecks.h"
#include "FakeOuter.h"
#include "FakeSink.h"
#include "ModuleReleaseCheck.h"
#include "ServerErrors.h"
#include "ServerRegistry.h"
#include "kocom/typeinfo.h"
#include "kofw/KoFramework.h"
#include "kotessel/KoTessel.h"

using kocom::ComPtr;

namespace {

// Every test ends with each loaded module unloadable: no object or lock left behind.
static const bool kReleaseChecked = kotest::CheckModulesReleasedAfterEachTest();

std::u16string Str(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(reg_.RegisterAll(), S_OK);
    canUnload_ = reinterpret_cast<HRESULT (*)()>(reg_.Export("KoTessel.so", "DllCanUnloadNow"));
    getClassObject_ =
        reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(reg_.Export("KoTessel.so", "DllGetClassObject"));
    ASSERT_NE(canUnload_, nullptr);
    ASSERT_NE(getClassObject_, nullptr);
  }
  void TearDown() override {
    // Every test leaves no object alive behind it.
    if (canUnload_ != nullptr) {
      EXPECT_EQ(canUnload_(), S_OK);
    }
    CoUninitialize();
  }

  ComPtr<ITessel> MakeTessel() {
    ComPtr<ITessel> t;
    EXPECT_EQ(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void()), S_OK);
    return t;
  }

  kotest::ServerRegistry reg_;
  HRESULT (*canUnload_)() = nullptr;
  HRESULT (*getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
};

struct ClassRow {
  const char* name;
  const char16_t* progId;
  const CLSID* clsid;
  const IID* defaultIid;
  const IID* templateIid;
};

const ClassRow kClasses[] = {
    {"CDVDemuxer", u"KoTessel.DVDemuxer", &CLSID_CDVDemuxer, &IID_IDVDemuxer, &IID_IKoDemuxerTemplate},
    {"CTessel", u"KoTessel.Tessel", &CLSID_CTessel, &IID_ITessel, &IID_IKoVideoFileTemplate},
};

TEST_F(ObjectTest, BothClassesAreMadeByProgIdAndClassIdWithTheirInterfaces) {
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(c.name);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
    ComPtr<IUnknown> obj;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.put_void()), S_OK);
    ASSERT_TRUE(obj);

    EXPECT_TRUE(kotest::AnswersInterfaces(
        obj.get(),
        {&IID_IUnknown, c.defaultIid, c.templateIid, &IID_IDispatch, &IID_IConnectionPointContainer,
         &IID_ISupportErrorInfo, &IID_IProvideClassInfo2, &IID_IProvideClassInfo},
        {&IID_IClassFactory, &IID_IPropertyNotifySink, &IID_IErrorInfo, &IID_IConnectionPoint, &DIID__ITesselEvents,
         &IID_IKoVideoFormat}));
    // The default interface, its template and IDispatch are one pointer; IUnknown is the identity.
    ComPtr<IUnknown> d, t, disp, unk;
    obj->QueryInterface(*c.defaultIid, d.put_void());
    obj->QueryInterface(*c.templateIid, t.put_void());
    obj->QueryInterface(IID_IDispatch, disp.put_void());
    d->QueryInterface(IID_IUnknown, unk.put_void());
    EXPECT_EQ(d.get(), t.get());
    EXPECT_EQ(d.get(), disp.get());
    EXPECT_EQ(unk.get(), obj.get());
  }
}

TEST_F(ObjectTest, ClassObjectIsKeptAndUnknownClassesAreRefused) {
  ComPtr<IClassFactory> a, b;
  ASSERT_EQ(getClassObject_(CLSID_CTessel, IID_IClassFactory, a.put_void()), S_OK);
  ASSERT_EQ(getClassObject_(CLSID_CTessel, IID_IClassFactory, b.put_void()), S_OK);
  EXPECT_EQ(a.get(), b.get());
  ComPtr<IClassFactory> demux;
  ASSERT_EQ(getClassObject_(CLSID_CDVDemuxer, IID_IClassFactory, demux.put_void()), S_OK);
  EXPECT_NE(demux.get(), a.get());

  ComPtr<IUnknown> none;
  EXPECT_EQ(getClassObject_(CLSID_KoVideoFormat, IID_IClassFactory, none.put_void()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(none);

  // A class object holds no lock of its own; LockServer does.
  EXPECT_EQ(canUnload_(), S_OK);
  EXPECT_EQ(a->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnload_(), S_FALSE);
  EXPECT_EQ(a->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(ObjectTest, AggregationNeedsIUnknownAndDelegatesToTheOuter) {
  for (const ClassRow& c : kClasses) {
    SCOPED_TRACE(c.name);
    kotest::FakeOuter outer;
    ComPtr<IUnknown> refused;
    EXPECT_EQ(CoCreateInstance(*c.clsid, &outer, CLSCTX_INPROC_SERVER, *c.defaultIid, refused.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(refused);
    EXPECT_EQ(canUnload_(), S_OK);

    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(*c.clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    ASSERT_NE(inner, nullptr);
    outer.inner = inner;
    EXPECT_EQ(canUnload_(), S_FALSE);

    IUnknown* iface = nullptr;
    ASSERT_EQ(inner->QueryInterface(*c.defaultIid, reinterpret_cast<void**>(&iface)), S_OK);
    EXPECT_EQ(outer.refs, 2u);  // the interface's reference is the outer's
    IUnknown* back = nullptr;
    ASSERT_EQ(iface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, &outer);
    back->Release();
    iface->Release();
    EXPECT_EQ(outer.refs, 1u);

    outer.inner = nullptr;
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(canUnload_(), S_OK);
  }
}

TEST_F(ObjectTest, CanUnloadOnlyWhenNoObjectLives) {
  ComPtr<IDVDemuxer> demux;
  ASSERT_EQ(CoCreateInstance(CLSID_CDVDemuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDemuxer, demux.put_void()), S_OK);
  EXPECT_EQ(canUnload_(), S_FALSE);
  demux = nullptr;
  EXPECT_EQ(canUnload_(), S_OK);

  ComPtr<ITessel> tessel = MakeTessel();
  EXPECT_EQ(canUnload_(), S_FALSE);
  tessel = nullptr;
  EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(ObjectTest, FreshTesselIsClosedAndClosesWithoutEffect) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  LONG status = -1;
  EXPECT_EQ(t->get_Status(&status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t->CloseFile(), S_OK);
  EXPECT_EQ(t->CloseFile(), S_OK);
  status = -1;
  EXPECT_EQ(t->get_Status(&status), S_OK);
  EXPECT_EQ(status, 0);
  // A null out pointer is refused, not written through.
  EXPECT_EQ(t->get_Status(nullptr), kotest::kInvalidArgument);
}

TEST_F(ObjectTest, TesselWithoutTheFrameworkIsRefusedWithErrorInformation) {
  ASSERT_EQ(reg_.Unregister("KoFramework.so"), S_OK);
  SetErrorInfo(0, nullptr);
  ComPtr<ITessel> t;
  EXPECT_EQ(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void()),
            kotest::kControlNotInstalled);
  EXPECT_FALSE(t);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ASSERT_TRUE(info);
  kocom::BStr description, source;
  GUID iid{};
  EXPECT_EQ(info->GetDescription(description.put()), S_OK);
  EXPECT_EQ(info->GetSource(source.put()), S_OK);
  EXPECT_EQ(info->GetGUID(&iid), S_OK);
  EXPECT_EQ(Str(description.get()), u"Control not installed.");
  EXPECT_EQ(Str(source.get()), u"KoTessel.Tessel.1");
  EXPECT_EQ(iid, IID_ITessel);
}

TEST_F(ObjectTest, TesselWithoutTheDemuxerClassIsRefused) {
  // The private demuxer is made through the registry, like any client's.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + kotest::GuidString(CLSID_CDVDemuxer)).c_str()),
            ERROR_SUCCESS);
  ComPtr<ITessel> t;
  EXPECT_EQ(CoCreateInstance(CLSID_CTessel, nullptr, CLSCTX_INPROC_SERVER, IID_ITessel, t.put_void()),
            kotest::kControlNotInstalled);
  EXPECT_FALSE(t);
}

TEST_F(ObjectTest, TesselDispatchReachesNothing) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  IDispatch* disp = t.get();

  for (const char16_t* name : {u"OpenFile", u"Status", u"ProbeFile", u"openfile"}) {
    SCOPED_TRACE(kotest::Narrow(name));
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 12345;
    EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }

  const DISPID openFile = 0x000493E2;
  EXPECT_EQ(disp->Invoke(openFile, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_BADVARTYPE);

  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 1;
  DISPPARAMS one{&arg, nullptr, 1, 0};
  EXPECT_EQ(disp->Invoke(openFile, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);

  VARIANT result;
  VariantInit(&result);
  result.vt = VT_BSTR;
  result.bstrVal = SysAllocString(u"left over");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp->Invoke(0x000493E1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(disp->Invoke(openFile, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST_F(ObjectTest, TesselTypeInformationComesFromTheServerFile) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  UINT count = 0;
  EXPECT_EQ(t->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(t->GetTypeInfoCount(nullptr), E_POINTER);

  ComPtr<ITypeInfo> info;
  ASSERT_EQ(t->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_ITessel);
  info->ReleaseTypeAttr(attr);
  ComPtr<ITypeInfo> bad;
  EXPECT_EQ(t->GetTypeInfo(1, 0, bad.put()), DISP_E_BADINDEX);
  EXPECT_FALSE(bad);
}

TEST_F(ObjectTest, TesselClassInfoAndErrorInfoSupport) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  auto pci = t.try_query<IProvideClassInfo2>();
  ASSERT_TRUE(pci);
  GUID g{};
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_EQ(g, DIID__ITesselEvents);
  g = DIID__ITesselEvents;
  EXPECT_EQ(pci->GetGUID(2, &g), E_INVALIDARG);
  EXPECT_EQ(g, GUID_NULL);
  EXPECT_EQ(pci->GetGUID(1, nullptr), E_POINTER);

  ComPtr<ITypeInfo> cls;
  ASSERT_EQ(pci->GetClassInfo(cls.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_CTessel);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  cls->ReleaseTypeAttr(attr);

  auto sei = t.try_query<ISupportErrorInfo>();
  ASSERT_TRUE(sei);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ITessel), S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IKoVideoFileTemplate), S_FALSE);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST_F(ObjectTest, TesselConnectionPoints) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  auto cpc = t.try_query<IConnectionPointContainer>();
  ASSERT_TRUE(cpc);

  ComPtr<IConnectionPoint> wrong;
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__IDVDemuxerEvents, wrong.put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(wrong);

  // Enumerated in order: property-change sink, then the source dispinterface.
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  points->Next(3, got, &fetched);
  ASSERT_EQ(fetched, 2u);
  IID first{}, second{};
  got[0]->GetConnectionInterface(&first);
  got[1]->GetConnectionInterface(&second);
  EXPECT_EQ(first, IID_IPropertyNotifySink);
  EXPECT_EQ(second, DIID__ITesselEvents);
  got[0]->Release();
  got[1]->Release();

  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__ITesselEvents, cp.put()), S_OK);
  ComPtr<IConnectionPointContainer> owner;
  ASSERT_EQ(cp->GetConnectionPointContainer(owner.put()), S_OK);
  EXPECT_EQ(owner.get(), cpc.get());

  kotest::FakeSink a({DIID__ITesselEvents}), b({DIID__ITesselEvents}), dispatchOnly;
  DWORD ca = 0, cb = 0, cd = 7;
  ASSERT_EQ(cp->Advise(static_cast<IDispatch*>(&a), &ca), S_OK);
  ASSERT_EQ(cp->Advise(static_cast<IDispatch*>(&b), &cb), S_OK);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(cb, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(cp->Advise(static_cast<IDispatch*>(&dispatchOnly), &cd), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cd, 0u);

  // Closing does not raise an event.
  EXPECT_EQ(t->CloseFile(), S_OK);
  EXPECT_EQ(a.calls, 0);

  EXPECT_EQ(cp->Unadvise(ca), S_OK);
  EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_GT(b.refs, 1u);  // still connected, held by one reference
  // Releasing the object lets go of the sink still connected.
  cp = nullptr;
  owner = nullptr;
  cpc = nullptr;
  points = nullptr;
  t = nullptr;
  EXPECT_EQ(b.refs, 1u);
}

TEST_F(ObjectTest, ProbeFileSitsAtSlot68OfTheTable) {
  ComPtr<ITessel> t = MakeTessel();
  ASSERT_TRUE(t);
  using ProbeFn = HRESULT (*)(ITessel*, BSTR, VARIANT_BOOL*);
  auto table = *reinterpret_cast<void***>(t.get());
  auto raw = reinterpret_cast<ProbeFn>(table[68]);
  kocom::BStr missing(u"/nonexistent/kotessel/probe.dv");
  VARIANT_BOOL viaSlot = 7, viaCall = 7;
  HRESULT hrSlot = raw(t.get(), missing.get(), &viaSlot);
  HRESULT hrCall = t->ProbeFile(missing.get(), &viaCall);
  EXPECT_EQ(hrSlot, hrCall);
  EXPECT_EQ(viaSlot, viaCall);
  // Status is slot 7 of the same table.
  using StatusFn = HRESULT (*)(ITessel*, LONG*);
  LONG status = -1;
  EXPECT_EQ(reinterpret_cast<StatusFn>(table[7])(t.get(), &status), S_OK);
  EXPECT_EQ(status, 0);
}

}  // namespace
