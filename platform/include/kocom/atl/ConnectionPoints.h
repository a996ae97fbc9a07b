// Connection-point container with a fixed, ordered list of connection interfaces.
//
//   ConnectionPointContainerImpl   base class implementing IConnectionPointContainer:
//       EnumConnectionPoints in the order given, FindConnectionPoint (CONNECT_E_NOCONNECTION
//       for any other interface). Its IUnknown is the object's (left to ComObject).
//   ConnectionPoint                one per interface, embedded in the container: its
//       QueryInterface answers IUnknown/IConnectionPoint itself, its AddRef/Release are the
//       container's. Advise queries the sink for the connection interface itself (E_NOINTERFACE
//       becomes CONNECT_E_CANNOTCONNECT, any other failure is returned unchanged), keeps one
//       reference per sink in a growable list (CONNECT_E_ADVISELIMIT when it cannot grow) and
//       hands out distinct non-zero cookies (0 on failure). Unadvise releases the sink
//       (CONNECT_E_NOCONNECTION for an unknown cookie). Nothing here ever calls a sink.
//   Enumerators (IEnumConnectionPoints, IEnumConnections) hold snapshots with Next/Skip/Reset/Clone.
//
//   class CThing : public ComObjectRootSingle, public IThing,
//                  public kocom::atl::ConnectionPointContainerImpl {
//    public:
//     CThing() : ConnectionPointContainerImpl({&IID_IPropertyNotifySink, &DIID__IThingEvents}) {}
//     KOCOM_BEGIN_INTERFACE_MAP(CThing) ... KOCOM_INTERFACE_ENTRY(IConnectionPointContainer) ...
//   };
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "kocom/ocidl.h"

namespace kocom::atl {

class KOCOM_API ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer& container, const IID& iid) noexcept;
  ~ConnectionPoint();  // releases every connected sink
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

  const IID& iid() const noexcept { return iid_; }
  size_t ConnectionCount() const;

 private:
  IConnectionPointContainer& container_;
  IID iid_;
  mutable std::mutex mutex_;
  std::vector<CONNECTDATA> sinks_;
  DWORD nextCookie_ = 1;
};

class KOCOM_API ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // The point for riid, or null; no reference is added.
  ConnectionPoint* GetConnectionPoint(REFIID riid) const noexcept;

 protected:
  // The connection interfaces in enumeration order; the pointers need not outlive the call.
  explicit ConnectionPointContainerImpl(std::initializer_list<const IID*> iids);
  ~ConnectionPointContainerImpl();

 private:
  std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

}  // namespace kocom::atl
