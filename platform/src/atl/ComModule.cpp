/*
 * Keeps a module's lock count and its table of classes, and answers the DLL entry points from
 * them. DllGetClassObject creates a class object on first request and caches it in the table, and
 * Term releases the cached ones, on process detach or destruction. CriticalSection guards the
 * cached pointers, while the lock count is atomic and needs no lock. Every walk of the table ends
 * at the entry whose clsid is null.
 */
#include "kocom/atl/ComModule.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include "kocom/atl/Registrar.h"
#include "kocom/winbase.h"
#include "GuidText.h"

namespace kocom::atl {

#ifdef _WIN32
namespace {

CRITICAL_SECTION* Native(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }

}  // namespace

CriticalSection::CriticalSection() noexcept {
  static_assert(sizeof(CRITICAL_SECTION) <= sizeof(m_) && alignof(CRITICAL_SECTION) <= 8);
  // The result is kept in ok_, since a constructor cannot return it. When it is false, lock,
  // unlock and the destructor leave the raw storage alone.
  ok_ = InitializeCriticalSectionAndSpinCount(Native(m_), 0) != 0;
}

CriticalSection::~CriticalSection() {
  if (ok_) DeleteCriticalSection(Native(m_));
}

void CriticalSection::lock() noexcept {
  if (ok_) EnterCriticalSection(Native(m_));
}

void CriticalSection::unlock() noexcept {
  if (ok_) LeaveCriticalSection(Native(m_));
}
#else
namespace {

pthread_mutex_t* Native(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

}  // namespace

CriticalSection::CriticalSection() noexcept {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(m_) && alignof(pthread_mutex_t) <= 8);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return;
  // Recursive, as a Windows critical section is. DllGetClassObject and Term call into other code
  // while holding the lock, and that code may come back here on the same thread.
  if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0) ok_ = pthread_mutex_init(Native(m_), &attr) == 0;
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
  if (ok_) pthread_mutex_destroy(Native(m_));
}

void CriticalSection::lock() noexcept {
  if (ok_) pthread_mutex_lock(Native(m_));
}

void CriticalSection::unlock() noexcept {
  if (ok_) pthread_mutex_unlock(Native(m_));
}
#endif

ComModule::ComModule(ObjectMapEntry* map, const GUID* appId, const GUID* moduleGuid) noexcept
    : map_(map), appId_(appId), moduleGuid_(moduleGuid) {}

ComModule::~ComModule() { Term(); }

// Returns the new count, as Unlock does.
LONG ComModule::Lock() { return __atomic_add_fetch(&lockCount_, 1, __ATOMIC_ACQ_REL); }

LONG ComModule::Unlock() { return __atomic_sub_fetch(&lockCount_, 1, __ATOMIC_ACQ_REL); }

LONG ComModule::GetLockCount() { return __atomic_load_n(&lockCount_, __ATOMIC_ACQUIRE); }

HRESULT ComModule::GetGITPtr(void** ppGIT) {
  if (!ppGIT) return E_POINTER;
  *ppGIT = nullptr;
  return E_NOTIMPL;
}

HRESULT ComModule::AddCommonRGSReplacements(Registrar* registrar) {
  if (!registrar) return E_POINTER;
  // A module without an application id simply defines no APPID variable, so a script that uses
  // %APPID% fails to parse.
  if (!appId_) return S_OK;
  return registrar->AddReplacement(OLESTR("APPID"), GuidText(*appId_).c_str());
}

BOOL ComModule::DllMain(HINSTANCE instance, DWORD reason) {
  if (reason == DLL_PROCESS_ATTACH) {
    instance_ = instance;
    // FALSE on attach makes the load fail, so the module does not run without a working lock.
    return cs_.ok() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) Term();
  return TRUE;
}

HRESULT ComModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!map_) return CLASS_E_CLASSNOTAVAILABLE;
  for (ObjectMapEntry* e = map_; e->clsid; ++e) {
    if (*e->clsid != rclsid) continue;
    if (!e->getClassObject) return CLASS_E_CLASSNOTAVAILABLE;
    HRESULT hr = S_OK;
    cs_.lock();
    // Created under the lock, so two threads asking at once cannot both make one. The cache holds
    // IUnknown, and the query below fetches the interface for each request.
    if (!e->classObject)
      hr = e->getClassObject(*this, e->createInstance, IID_IUnknown, reinterpret_cast<void**>(&e->classObject));
    IUnknown* cf = e->classObject;
    // Taken before unlocking; otherwise Term could release the last reference between here and the
    // query.
    if (cf) cf->AddRef();
    cs_.unlock();
    if (FAILED(hr)) return hr;
    if (!cf) return E_UNEXPECTED;
    hr = cf->QueryInterface(riid, ppv);
    cf->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::DllCanUnloadNow() { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ComModule::RegisterClasses() {
  if (!map_) return S_OK;
  for (ObjectMapEntry* e = map_; e->clsid; ++e) {
    if (!e->updateRegistry) continue;
    HRESULT hr = e->updateRegistry(true);
    // Stops at the first failure; classes registered before it stay registered.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ComModule::UnregisterClasses() {
  if (!map_) return S_OK;
  for (ObjectMapEntry* e = map_; e->clsid; ++e) {
    if (!e->updateRegistry) continue;
    HRESULT hr = e->updateRegistry(false);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void ComModule::Term() {
  if (!map_) return;
  cs_.lock();
  for (ObjectMapEntry* e = map_; e->clsid; ++e) {
    if (IUnknown* cf = e->classObject) {
      // Cleared before the release, so a re-entrant call never sees a dying object and a second
      // Term finds nothing to release.
      e->classObject = nullptr;
      cf->Release();
    }
  }
  cs_.unlock();
}

}  // namespace kocom::atl
