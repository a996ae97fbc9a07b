/*
 * Implements COM connection points: a container owns one ConnectionPoint per event interface, and
 * each point keeps the sinks that clients connect with Advise. A point has no reference count of
 * its own; it forwards AddRef and Release to the container, so holding a point keeps the container
 * and its other points alive. The cookie from Advise is what Unadvise needs to disconnect. Both
 * enumerators walk a copy taken at creation, so later connects and disconnects do not disturb
 * them. A point's mutex guards its sink list and cookie counter.
 */
#include "kocom/atl/ConnectionPoints.h"

#include <new>

#include "kocom/atl/ComObject.h"

namespace kocom::atl {

namespace {

// The enumerator rules both snapshots share: Next hands out added references and says S_FALSE
// when it ran short, Skip stops at the end.
template <class Item, class AddRef>
HRESULT NextFrom(const std::vector<Item>& items, size_t& pos, ULONG count, Item* out, ULONG* fetched, AddRef addRef) {
  // Set first, so the caller reads 0 on every failure path.
  if (fetched) *fetched = 0;
  if (!out) return E_POINTER;
  // Without `fetched` the caller could not learn of a short result, so it may be null only when
  // one item is asked for, where the return code tells all.
  if (count != 1 && !fetched) return E_POINTER;
  ULONG n = 0;
  while (n < count && pos < items.size()) {
    out[n] = items[pos++];
    addRef(out[n]);
    ++n;
  }
  if (fetched) *fetched = n;
  // With three items, position 1 and a count of 5, two items are returned, the position becomes 3
  // and the result is S_FALSE. A count of 0 gives S_OK.
  return n == count ? S_OK : S_FALSE;
}

HRESULT SkipIn(size_t size, size_t& pos, ULONG count) {
  // Compared by subtraction, since pos + count could overflow. It relies on pos never exceeding
  // size, which NextFrom keeps too.
  if (count > size - pos) {
    pos = size;
    return S_FALSE;
  }
  pos += count;
  return S_OK;
}

// Snapshot of a container's points; keeps the container alive.
class EnumPoints : public ComObjectRootMulti, public IEnumConnectionPoints {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(EnumPoints)
  KOCOM_INTERFACE_ENTRY(IEnumConnectionPoints)
  KOCOM_END_INTERFACE_MAP()

  EnumPoints(IConnectionPointContainer* owner, std::vector<IConnectionPoint*> points, size_t pos)
      : owner_(owner), points_(std::move(points)), pos_(pos) {
    // The points are raw pointers owned by the container, so this one reference keeps all of them
    // valid for the enumerator's life.
    owner_->AddRef();
  }
  ~EnumPoints() { owner_->Release(); }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    return NextFrom(points_, pos_, count, out, fetched, [](IConnectionPoint* p) { p->AddRef(); });
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return SkipIn(points_.size(), pos_, count); }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      ComObjectNoLock<EnumPoints>* e = nullptr;
      // The clone starts at the current position, not at the beginning, and takes its own
      // reference on the container.
      HRESULT hr = ComObjectNoLock<EnumPoints>::Create(&e, owner_, points_, pos_);
      if (FAILED(hr)) return hr;
      *out = e;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  IConnectionPointContainer* owner_;
  std::vector<IConnectionPoint*> points_;
  size_t pos_;
};

// Snapshot of a point's connections, each sink held by one reference.
class EnumConnectionsImpl : public ComObjectRootMulti, public IEnumConnections {
 public:
  KOCOM_BEGIN_INTERFACE_MAP(EnumConnectionsImpl)
  KOCOM_INTERFACE_ENTRY(IEnumConnections)
  KOCOM_END_INTERFACE_MAP()

  EnumConnectionsImpl(const std::vector<CONNECTDATA>& items, size_t pos) : items_(items), pos_(pos) {
    // The copied structs carry bare pointers, so each sink needs a reference of this enumerator's
    // own; a sink disconnected meanwhile stays usable here.
    for (CONNECTDATA& c : items_) c.pUnk->AddRef();
  }
  ~EnumConnectionsImpl() {
    for (CONNECTDATA& c : items_) c.pUnk->Release();
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
    // Each returned entry carries a reference that the caller must release.
    return NextFrom(items_, pos_, count, out, fetched, [](const CONNECTDATA& c) { c.pUnk->AddRef(); });
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { return SkipIn(items_.size(), pos_, count); }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnections** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      ComObjectNoLock<EnumConnectionsImpl>* e = nullptr;
      // Passes the copied items, not the live list, so the clone shows the same connections even
      // if the point has changed.
      HRESULT hr = ComObjectNoLock<EnumConnectionsImpl>::Create(&e, items_, pos_);
      if (FAILED(hr)) return hr;
      *out = e;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::vector<CONNECTDATA> items_;
  size_t pos_;
};

}  // namespace

// ---- ConnectionPoint ----------------------------------------------------------------------------

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, const IID& iid) noexcept
    : container_(container), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() {
  // Sinks still connected at the end are released here; clients need not have called Unadvise.
  for (CONNECTDATA& c : sinks_) c.pUnk->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only the point's own interfaces are offered. The container is a separate COM identity, reached
  // through GetConnectionPointContainer.
  if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
  *ppv = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

// Counting on the container also avoids a reference cycle between it and its points.
ULONG ConnectionPoint::AddRef() { return container_.AddRef(); }

ULONG ConnectionPoint::Release() { return container_.Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  container_.AddRef();
  *ppCPC = &container_;
  return S_OK;
}

// Connects a sink and returns its cookie. Nothing checks for duplicates: the same sink connected
// twice gets two cookies and has to be disconnected twice.
HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie) *pdwCookie = 0;
  if (!pUnkSink || !pdwCookie) return E_POINTER;
  IUnknown* sink = nullptr;
  // Asks the sink for the event interface itself, so the stored pointer is of that type. This runs
  // before the lock is taken, because it calls the client's code. The reference it returns is the
  // one the list keeps.
  HRESULT hr = pUnkSink->QueryInterface(iid_, reinterpret_cast<void**>(&sink));
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  if (FAILED(hr)) return hr;
  if (!sink) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> guard(mutex_);
  // Next free non-zero cookie; wraps around past 0 and skips those in use.
  DWORD cookie = nextCookie_;
  for (;;) {
    // Zero is reserved for failure, since the output is set to 0 on entry. If 0xFFFFFFFF is in
    // use, the increment below wraps to 0, which becomes 1 here.
    if (cookie == 0) cookie = 1;
    bool used = false;
    for (const CONNECTDATA& c : sinks_)
      if (c.dwCookie == cookie) {
        used = true;
        break;
      }
    if (!used) break;
    ++cookie;
  }
  try {
    // The list takes over the sink's reference; if it cannot grow, the handler gives that
    // reference back.
    sinks_.push_back(CONNECTDATA{sink, cookie});
  } catch (...) {
    sink->Release();
    return CONNECT_E_ADVISELIMIT;
  }
  // Moves on only after success. It may become 0 after 0xFFFFFFFF, which the next call corrects.
  nextCookie_ = cookie + 1;
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->dwCookie == dwCookie) {
        // The list's reference passes to the local variable, so erasing the entry does not release
        // the sink.
        sink = it->pUnk;
        sinks_.erase(it);
        break;
      }
  }
  // Covers unknown cookies, cookies already used to disconnect, and 0.
  if (!sink) return CONNECT_E_NOCONNECTION;
  sink->Release();  // outside the lock: the sink may call back
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  try {
    // Held while the enumerator copies the list and adds its references, so no sink can be removed
    // and released halfway.
    std::lock_guard<std::mutex> guard(mutex_);
    ComObjectNoLock<EnumConnectionsImpl>* e = nullptr;
    HRESULT hr = ComObjectNoLock<EnumConnectionsImpl>::Create(&e, sinks_, size_t{0});
    if (FAILED(hr)) return hr;
    *ppEnum = e;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Already out of date if another thread connects or disconnects after the lock is dropped.
  return sinks_.size();
}

// ---- ConnectionPointContainerImpl -------------------------------------------------------------------

ConnectionPointContainerImpl::ConnectionPointContainerImpl(std::initializer_list<const IID*> iids) {
  points_.reserve(iids.size());
  // The set of points is fixed here, in the order given. Each point refers back to this container
  // without adding a reference.
  for (const IID* iid : iids) points_.push_back(std::make_unique<ConnectionPoint>(*this, *iid));
}

ConnectionPointContainerImpl::~ConnectionPointContainerImpl() = default;

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  try {
    std::vector<IConnectionPoint*> points;
    points.reserve(points_.size());
    // Borrowed pointers; the enumerator's reference on the container keeps them valid.
    for (const auto& p : points_) points.push_back(p.get());
    ComObjectNoLock<EnumPoints>* e = nullptr;
    HRESULT hr = ComObjectNoLock<EnumPoints>::Create(&e, this, std::move(points), size_t{0});
    if (FAILED(hr)) return hr;
    *ppEnum = e;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  ConnectionPoint* p = GetConnectionPoint(riid);
  if (!p) return CONNECT_E_NOCONNECTION;
  // Adds a reference to the container, through the point.
  p->AddRef();
  *ppCP = p;
  return S_OK;
}

// Returns a borrowed pointer, or null if there is no point for the interface. The caller adds a
// reference if it keeps the pointer.
ConnectionPoint* ConnectionPointContainerImpl::GetConnectionPoint(REFIID riid) const noexcept {
  for (const auto& p : points_)
    if (p->iid() == riid) return p.get();
  return nullptr;
}

}  // namespace kocom::atl
