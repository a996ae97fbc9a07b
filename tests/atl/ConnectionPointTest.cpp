#include <gtest/gtest.h>

#include "TestClasses.h"

using kocom::ComPtr;
using kocom::atl::ComCreator;

namespace {

// A sink that answers the interfaces it is told to, or fails every query with `failure`.
class FakeSink : public CountedUnknown {
 public:
  explicit FakeSink(std::initializer_list<IID> answers, HRESULT failure = E_NOINTERFACE)
      : answers_(answers), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    for (const IID& a : answers_)
      if (a == riid) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
    return failure_;
  }

 private:
  std::vector<IID> answers_;
  HRESULT failure_;
};

class ConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_behaviour.reset();
    ASSERT_EQ(ComCreator<CEvents>::CreateInstance(nullptr, IID_IConnectionPointContainer, cpc.put_void()), S_OK);
  }
  void TearDown() override {
    cpc = nullptr;
    EXPECT_EQ(g_behaviour.alive, 0);
    EXPECT_EQ(ExeModule().GetLockCount(), 0);
  }
  ComPtr<IConnectionPoint> Point(REFIID iid) {
    ComPtr<IConnectionPoint> p;
    EXPECT_EQ(cpc->FindConnectionPoint(iid, p.put()), S_OK);
    return p;
  }
  ComPtr<IConnectionPointContainer> cpc;
};

TEST_F(ConnectionPointTest, FindConnectionPointKnowsOnlyItsInterfaces) {
  struct Case {
    const IID* iid;
    HRESULT expected;
  } cases[] = {{&IID_IPropertyNotifySink, S_OK},
               {&DIID_TestEvents, S_OK},
               {&IID_IDispatch, CONNECT_E_NOCONNECTION},
               {&IID_Unrelated, CONNECT_E_NOCONNECTION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iid->Data1);
    IConnectionPoint* p = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(cpc->FindConnectionPoint(*c.iid, &p), c.expected);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(p, nullptr);
      IID iid{};
      EXPECT_EQ(p->GetConnectionInterface(&iid), S_OK);
      EXPECT_EQ(iid, *c.iid);
      ComPtr<IConnectionPointContainer> back;
      EXPECT_EQ(p->GetConnectionPointContainer(back.put()), S_OK);
      EXPECT_EQ(back.try_query<IUnknown>().get(), cpc.try_query<IUnknown>().get());
      p->Release();
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, nullptr), E_POINTER);
}

TEST_F(ConnectionPointTest, EnumConnectionPointsInOrderWithSkipResetClone) {
  ComPtr<IEnumConnectionPoints> e;
  ASSERT_EQ(cpc->EnumConnectionPoints(e.put()), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 9;
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  IID first{}, second{};
  got[0]->GetConnectionInterface(&first);
  got[1]->GetConnectionInterface(&second);
  EXPECT_EQ(first, IID_IPropertyNotifySink);
  EXPECT_EQ(second, DIID_TestEvents);
  got[0]->Release();
  got[1]->Release();
  EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  ComPtr<IEnumConnectionPoints> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  ComPtr<IConnectionPoint> p;
  ASSERT_EQ(clone->Next(1, p.put(), nullptr), S_OK);
  IID iid{};
  p->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, DIID_TestEvents);
  EXPECT_EQ(e->Skip(2), S_FALSE);

  // The enumerator keeps the container alive on its own.
  p = nullptr;
  cpc = nullptr;
  EXPECT_EQ(g_behaviour.alive, 1);
  e = nullptr;
  clone = nullptr;
}

TEST_F(ConnectionPointTest, AdviseGivesDistinctCookiesAndUnadviseReleases) {
  ComPtr<IConnectionPoint> point = Point(DIID_TestEvents);
  FakeSink a({DIID_TestEvents}), b({DIID_TestEvents});
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(&a, &ca), S_OK);
  ASSERT_EQ(point->Advise(&b, &cb), S_OK);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(cb, 0u);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(a.refs, 2u);
  EXPECT_EQ(b.refs, 2u);

  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  // A cookie freed once is not confused with a live one.
  DWORD cc = 0;
  ASSERT_EQ(point->Advise(&a, &cc), S_OK);
  EXPECT_NE(cc, cb);
  EXPECT_EQ(point->Unadvise(cc), S_OK);
  EXPECT_EQ(point->Unadvise(cb), S_OK);
  EXPECT_EQ(b.refs, 1u);
}

TEST_F(ConnectionPointTest, AdviseRefusals) {
  ComPtr<IConnectionPoint> disp = Point(DIID_TestEvents);
  FakeSink dispatchOnly({IID_IDispatch});
  FakeSink broken({}, E_UNEXPECTED);
  struct Case {
    const char* name;
    IUnknown* sink;
    bool cookie;
    HRESULT expected;
  } cases[] = {
      {"null sink", nullptr, true, E_POINTER},
      {"null cookie", &dispatchOnly, false, E_POINTER},
      // A dispinterface point asks for the dispinterface itself, not IDispatch.
      {"IDispatch only", &dispatchOnly, true, CONNECT_E_CANNOTCONNECT},
      {"query fails otherwise", &broken, true, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD cookie = 77;
    EXPECT_EQ(disp->Advise(c.sink, c.cookie ? &cookie : nullptr), c.expected);
    if (c.cookie) {
      EXPECT_EQ(cookie, 0u);
    }
  }
  EXPECT_EQ(dispatchOnly.refs, 1u);
  EXPECT_EQ(broken.refs, 1u);
  ComPtr<IEnumConnections> e;
  ASSERT_EQ(disp->EnumConnections(e.put()), S_OK);
  CONNECTDATA cd{};
  EXPECT_EQ(e->Next(1, &cd, nullptr), S_FALSE);
}

TEST_F(ConnectionPointTest, EnumConnectionsHoldsTheSinksItLists) {
  ComPtr<IConnectionPoint> point = Point(IID_IPropertyNotifySink);
  FakeSink a({IID_IPropertyNotifySink}), b({IID_IPropertyNotifySink});
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(&a, &ca), S_OK);
  ASSERT_EQ(point->Advise(&b, &cb), S_OK);
  ComPtr<IEnumConnections> e;
  ASSERT_EQ(point->EnumConnections(e.put()), S_OK);
  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(a.refs, 2u);  // still held by the snapshot

  CONNECTDATA cd[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(3, cd, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(cd[0].pUnk, static_cast<IUnknown*>(&a));
  EXPECT_EQ(cd[0].dwCookie, ca);
  EXPECT_EQ(cd[1].pUnk, static_cast<IUnknown*>(&b));
  EXPECT_EQ(cd[1].dwCookie, cb);
  cd[0].pUnk->Release();
  cd[1].pUnk->Release();
  EXPECT_EQ(e->Next(3, cd, nullptr), E_POINTER);
  e = nullptr;
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(point->Unadvise(cb), S_OK);
}

TEST_F(ConnectionPointTest, PointsShareTheContainersLifetime) {
  FakeSink sink({DIID_TestEvents});
  ComPtr<IConnectionPoint> point = Point(DIID_TestEvents);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  ComPtr<IUnknown> id;
  EXPECT_EQ(point->QueryInterface(IID_IUnknown, id.put_void()), S_OK);
  EXPECT_EQ(static_cast<void*>(id.get()), static_cast<void*>(point.get()));
  id = nullptr;
  cpc = nullptr;
  EXPECT_EQ(g_behaviour.alive, 1);  // the point keeps its container
  point = nullptr;
  EXPECT_EQ(g_behaviour.alive, 0);
  EXPECT_EQ(sink.refs, 1u);  // released with the container
}

}  // namespace
