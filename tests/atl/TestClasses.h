// Small COM classes compiled into the test executable, which is a module of its own.
#pragma once

#include "kocom/atl/Atl.h"

struct IFoo : IDispatch {
  static constexpr IID iid{0x6A1C0F01, 0x2B3C, 0x4D5E, {0x8F, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01}};
  virtual HRESULT STDMETHODCALLTYPE Foo(LONG* out) = 0;
};

struct IBar : IUnknown {
  static constexpr IID iid{0x6A1C0F02, 0x2B3C, 0x4D5E, {0x8F, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}};
  virtual HRESULT STDMETHODCALLTYPE Bar(LONG* out) = 0;
};

inline constexpr IID IID_IFoo = IFoo::iid;
inline constexpr IID IID_IBar = IBar::iid;
inline constexpr IID DIID_TestEvents{0x6A1C0F03, 0x2B3C, 0x4D5E, {0x8F, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03}};
inline constexpr IID IID_Unrelated{0x6A1C0F04, 0x2B3C, 0x4D5E, {0x8F, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x04}};
inline constexpr CLSID CLSID_ExeFoo{0x6A1C0F10, 0x2B3C, 0x4D5E, {0x8F, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x10}};

// What the classes do in FinalConstruct/FinalRelease, and how many instances are alive.
struct Behaviour {
  HRESULT finalConstruct = S_OK;
  bool addRefPairInFinalConstruct = false;
  bool addRefPairInFinalRelease = false;
  int alive = 0;
  int destroyed = 0;
  void reset() { *this = Behaviour{}; }
};
inline Behaviour g_behaviour;

template <class TM>
class FooBar : public kocom::atl::ComObjectRoot<TM>, public kocom::atl::DispatchNothingImpl<IFoo>, public IBar {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(FooBar)
  KOCOM_INTERFACE_ENTRY(IFoo)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IFoo)
  KOCOM_INTERFACE_ENTRY(IBar)
  KOCOM_END_INTERFACE_MAP()
  KOCOM_DECLARE_NO_REGISTRY()

  FooBar() { ++g_behaviour.alive; }
  ~FooBar() {
    --g_behaviour.alive;
    ++g_behaviour.destroyed;
  }

  HRESULT FinalConstruct() {
    if (g_behaviour.addRefPairInFinalConstruct) {
      GetUnknown()->AddRef();
      GetUnknown()->Release();
    }
    return g_behaviour.finalConstruct;
  }
  void FinalRelease() {
    if (g_behaviour.addRefPairInFinalRelease) {
      GetUnknown()->AddRef();
      GetUnknown()->Release();
    }
  }

  HRESULT STDMETHODCALLTYPE Foo(LONG* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Bar(LONG* out) override {
    *out = 2;
    return S_OK;
  }
};
using CFoo = FooBar<kocom::atl::SingleThreadModel>;
using CFooMulti = FooBar<kocom::atl::MultiThreadModel>;

class CSolo : public kocom::atl::ComObjectRootSingle, public IBar {
 public:
  static constexpr bool kAggregatable = false;
  KOCOM_BEGIN_INTERFACE_MAP(CSolo)
  KOCOM_INTERFACE_ENTRY(IBar)
  KOCOM_END_INTERFACE_MAP()
  HRESULT STDMETHODCALLTYPE Bar(LONG* out) override {
    *out = 3;
    return S_OK;
  }
};

// A container with a property-change point and a dispinterface point.
class CEvents : public kocom::atl::ComObjectRootSingle,
                public kocom::atl::DispatchNothingImpl<IFoo>,
                public kocom::atl::ConnectionPointContainerImpl {
 public:
  CEvents() : ConnectionPointContainerImpl({&IID_IPropertyNotifySink, &DIID_TestEvents}) { ++g_behaviour.alive; }
  ~CEvents() { --g_behaviour.alive; }
  KOCOM_BEGIN_INTERFACE_MAP(CEvents)
  KOCOM_INTERFACE_ENTRY(IFoo)
  KOCOM_INTERFACE_ENTRY2(IDispatch, IFoo)
  KOCOM_INTERFACE_ENTRY(IConnectionPointContainer)
  KOCOM_END_INTERFACE_MAP()
  HRESULT STDMETHODCALLTYPE Foo(LONG* out) override {
    *out = 4;
    return S_OK;
  }
};

// The executable's own module object.
kocom::atl::ComModule& ExeModule();

// A counted IUnknown for sinks.
class CountedUnknown : public IUnknown {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;  // the test's own reference; never deleted (lives on the stack)
};
