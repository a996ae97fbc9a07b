// Object root, interface table, plain and aggregated objects and the creator.
//
//   SingleThreadModel / MultiThreadModel   plain or interlocked reference counts
//   ComObjectRoot<ThreadModel>             base of every COM class: count, controlling outer,
//                                          FinalConstruct/FinalRelease hooks (aliases
//                                          ComObjectRootSingle, ComObjectRootMulti)
//   KOCOM_BEGIN_INTERFACE_MAP(Class) ... KOCOM_END_INTERFACE_MAP()
//       KOCOM_INTERFACE_ENTRY(I)            I is a base of Class
//       KOCOM_INTERFACE_ENTRY2(I, Via)      I reached through base Via (IDispatch via ITessel)
//       KOCOM_INTERFACE_ENTRY_IID(iid, I)   answer `iid` with base I (a dispinterface id)
//       KOCOM_INTERFACE_ENTRY_MARSHAL_NOTE() IMarshal is not answered, but being asked for it
//                                           (COM asks before it marshals the object to another
//                                           apartment) installs CarryErrorInfoAcrossApartments
//     defines InternalQueryInterface; IUnknown is answered by the first entry.
//   ComObject<T>        the object a client sees; implements IUnknown once for every base
//   ComAggObject<T>     aggregated: returns its own non-delegating IUnknown, the contained T
//                       delegates QueryInterface/AddRef/Release to the controlling outer
//   ComObjectNoLock<T>  as ComObject but holds no module lock (class objects, enumerators)
//   ComCreator<T>::CreateInstance(outer, riid, ppv)   the creator of the object map
//   ComObject<T>::Create(&p)   makes an object for the module's own use, one reference held
//
// A class T declares its interfaces as bases, leaves IUnknown pure and never constructs itself:
//   class CThing : public kocom::atl::ComObjectRootSingle, public IThing, public ISupportErrorInfo {
//    public:
//     KOCOM_BEGIN_INTERFACE_MAP(CThing)
//       KOCOM_INTERFACE_ENTRY(IThing)
//       KOCOM_INTERFACE_ENTRY2(IDispatch, IThing)
//       KOCOM_INTERFACE_ENTRY(ISupportErrorInfo)
//     KOCOM_END_INTERFACE_MAP()
//     KOCOM_DECLARE_REGISTRY_RESOURCEID(102)
//     HRESULT FinalConstruct();   // optional; a failure destroys the object
//     void FinalRelease();        // optional; also runs after a failed FinalConstruct
//     ...IThing methods...
//   };
//
// Lifetime: every ComObject/ComAggObject holds one lock on ThisModule() from construction to
// destruction. FinalConstruct runs under a temporary reference, so an AddRef/Release pair inside
// it cannot destroy the object. When the last reference goes, the count is pinned at 1 while
// FinalRelease runs, then the object is deleted. A class may set
// `static constexpr bool kAggregatable = false;` to refuse every outer with CLASS_E_NOAGGREGATION.
#pragma once

#include <cstddef>
#include <new>

#include "kocom/atl/ComModule.h"
#include "kocom/atl/ErrorInfo.h"
#include "kocom/unknwn.h"

namespace kocom::atl {

// ---- thread models ----------------------------------------------------------------------------
struct SingleThreadModel {
  static LONG Increment(LONG* p) noexcept { return ++*p; }
  static LONG Decrement(LONG* p) noexcept { return --*p; }
};

struct MultiThreadModel {
  static LONG Increment(LONG* p) noexcept { return __atomic_add_fetch(p, 1, __ATOMIC_ACQ_REL); }
  static LONG Decrement(LONG* p) noexcept { return __atomic_sub_fetch(p, 1, __ATOMIC_ACQ_REL); }
};

// ---- interface table ----------------------------------------------------------------------------
struct InterfaceEntry {
  const IID* iid;             // null ends the table
  void* (*cast)(void* self);  // from the class's `this` to the interface
};

namespace detail {
// Base I of Class, reached through base Via.
template <class Class, class I, class Via = I>
void* CastTo(void* self) noexcept {
  return static_cast<I*>(static_cast<Via*>(static_cast<Class*>(self)));
}
inline void* NoteMarshaled(void*) noexcept {
  CarryErrorInfoAcrossApartments();
  return nullptr;
}
// {00000003-0000-0000-C000-000000000046}
inline constexpr IID kIIDMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
}  // namespace detail

// Looks riid up in the table; IUnknown gives the first entry. AddRefs what it hands out.
inline HRESULT InternalQueryInterface(void* self, const InterfaceEntry* entries, REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!entries || !entries[0].iid) return E_NOINTERFACE;
  const InterfaceEntry* hit = nullptr;
  if (riid == IID_IUnknown) {
    hit = &entries[0];
  } else {
    for (const InterfaceEntry* e = entries; e->iid; ++e)
      if (*e->iid == riid) {
        hit = e;
        break;
      }
  }
  if (!hit) return E_NOINTERFACE;
  IUnknown* p = static_cast<IUnknown*>(hit->cast(self));
  if (!p) return E_NOINTERFACE;  // an entry that notes the question and answers no
  p->AddRef();
  *ppv = p;
  return S_OK;
}

// ---- object root --------------------------------------------------------------------------------
class ComObjectRootBase {
 public:
  static constexpr bool kAggregatable = true;

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // Set by the aggregated wrapper before FinalConstruct; null for a plain object.
  IUnknown* m_outerUnknown = nullptr;
  LONG m_refCount = 0;

  // Calls on the controlling outer (only meaningful when aggregated).
  HRESULT OuterQueryInterface(REFIID riid, void** ppv) { return m_outerUnknown->QueryInterface(riid, ppv); }
  ULONG OuterAddRef() { return m_outerUnknown->AddRef(); }
  ULONG OuterRelease() { return m_outerUnknown->Release(); }

 protected:
  ComObjectRootBase() = default;
  ~ComObjectRootBase() = default;
};

template <class TM>
class ComObjectRoot : public ComObjectRootBase {
 public:
  using ThreadModel = TM;
  ULONG InternalAddRef() noexcept { return static_cast<ULONG>(TM::Increment(&m_refCount)); }
  ULONG InternalRelease() noexcept { return static_cast<ULONG>(TM::Decrement(&m_refCount)); }

 protected:
  ComObjectRoot() = default;
  ~ComObjectRoot() = default;
};

using ComObjectRootSingle = ComObjectRoot<SingleThreadModel>;
using ComObjectRootMulti = ComObjectRoot<MultiThreadModel>;

}  // namespace kocom::atl

// The class's interface table and its InternalQueryInterface.
#define KOCOM_BEGIN_INTERFACE_MAP(Class)                                                                  \
 public:                                                                                                  \
  using KocomMapClass_ = Class;                                                                           \
  HRESULT InternalQueryInterface(REFIID riid_, void** ppv_) noexcept {                                    \
    return ::kocom::atl::InternalQueryInterface(this, GetInterfaceEntries(), riid_, ppv_);                \
  }                                                                                                       \
  /* The object's identity: the first entry. */                                                           \
  IUnknown* GetUnknown() noexcept { return static_cast<IUnknown*>(GetInterfaceEntries()[0].cast(this)); } \
  static const ::kocom::atl::InterfaceEntry* GetInterfaceEntries() noexcept {                             \
    static constexpr ::kocom::atl::InterfaceEntry entries_[] = {
#define KOCOM_INTERFACE_ENTRY(I) {&::uuidof<I>(), &::kocom::atl::detail::CastTo<KocomMapClass_, I>},
#define KOCOM_INTERFACE_ENTRY2(I, Via) {&::uuidof<I>(), &::kocom::atl::detail::CastTo<KocomMapClass_, I, Via>},
#define KOCOM_INTERFACE_ENTRY_IID(iid, I) {&(iid), &::kocom::atl::detail::CastTo<KocomMapClass_, I>},
#define KOCOM_INTERFACE_ENTRY_MARSHAL_NOTE() {&::kocom::atl::detail::kIIDMarshal, &::kocom::atl::detail::NoteMarshaled},
#define KOCOM_END_INTERFACE_MAP() \
  { nullptr, nullptr }            \
  }                               \
  ;                               \
  return entries_;                \
  }

namespace kocom::atl {

// ---- plain object -------------------------------------------------------------------------------
// T: the class; Locking: whether the object holds a module lock for its lifetime.
template <class T, bool Locking>
class ComObjectImpl final : public T {
 public:
  template <class... A>
  explicit ComObjectImpl(A&&... args) : T(static_cast<A&&>(args)...) {
    if constexpr (Locking) ThisModule().Lock();
  }
  ~ComObjectImpl() {
    this->FinalRelease();
    if constexpr (Locking) ThisModule().Unlock();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return this->InternalQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = this->InternalRelease();
    if (n == 0) {
      this->m_refCount = 1;  // pinned while FinalRelease runs
      delete this;
    }
    return n;
  }

  // Runs FinalConstruct under a temporary reference; the count is back where it was after.
  HRESULT RunFinalConstruct() {
    this->InternalAddRef();  // guard: an AddRef/Release pair inside cannot destroy the object
    HRESULT hr = this->FinalConstruct();
    this->InternalRelease();
    return hr;
  }

  // Makes an object with one reference held by *out (FinalConstruct done). On failure the
  // object is destroyed and *out is null.
  template <class... A>
  static HRESULT Create(ComObjectImpl** out, A&&... args) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComObjectImpl* p = nullptr;
    try {
      p = new ComObjectImpl(static_cast<A&&>(args)...);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    HRESULT hr;
    try {
      hr = p->RunFinalConstruct();
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    p->InternalAddRef();
    *out = p;
    return S_OK;
  }
};

template <class T>
using ComObject = ComObjectImpl<T, true>;
template <class T>
using ComObjectNoLock = ComObjectImpl<T, false>;

// ---- aggregation --------------------------------------------------------------------------------
// The T inside an aggregate: its IUnknown is the controlling outer's.
template <class T>
class ComContainedObject : public T {
 public:
  explicit ComContainedObject(IUnknown* outer) { this->m_outerUnknown = outer; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return this->OuterQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->OuterRelease(); }
};

// The aggregated object; its own IUnknown never delegates and is what the outer keeps.
template <class T>
class ComAggObject final : public IUnknown {
 public:
  using ThreadModel = typename T::ThreadModel;

  explicit ComAggObject(IUnknown* outer) : m_contained(outer) { ThisModule().Lock(); }
  ~ComAggObject() {
    m_contained.FinalRelease();
    ThisModule().Unlock();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained.InternalQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(ThreadModel::Increment(&m_refCount)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = ThreadModel::Decrement(&m_refCount);
    if (n == 0) {
      m_refCount = 1;
      delete this;
    }
    return static_cast<ULONG>(n);
  }

  HRESULT RunFinalConstruct() {
    ThreadModel::Increment(&m_refCount);
    HRESULT hr = m_contained.FinalConstruct();
    ThreadModel::Decrement(&m_refCount);
    return hr;
  }

  ComContainedObject<T> m_contained;

 private:
  LONG m_refCount = 0;
};

// ---- creator ------------------------------------------------------------------------------------
namespace detail {
// FinalConstruct, then the query that takes the first reference; destroys the object on failure.
template <class Obj>
HRESULT FinishCreate(Obj* p, REFIID riid, void** ppv) noexcept {
  HRESULT hr;
  try {
    hr = p->RunFinalConstruct();
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    delete p;
    return hr;
  }
  // A temporary reference: when the query fails, its release destroys the object.
  p->AddRef();
  hr = p->QueryInterface(riid, ppv);
  p->Release();
  return hr;
}
}  // namespace detail

template <class T>
struct ComCreator {
  // With an outer object riid must be IID_IUnknown (else CLASS_E_NOAGGREGATION) and the
  // aggregate's own IUnknown is returned. FinalConstruct runs before anything is returned; on
  // failure the object is destroyed and its HRESULT returned.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
      if (outer) {
        if constexpr (!T::kAggregatable) {
          return CLASS_E_NOAGGREGATION;
        } else {
          if (riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
          return detail::FinishCreate(new ComAggObject<T>(outer), riid, ppv);
        }
      }
      return detail::FinishCreate(new ComObject<T>(), riid, ppv);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
};

}  // namespace kocom::atl
