#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ComChecks.h"
#include "FakeOuter.h"
#include "TestClasses.h"

using kocom::ComPtr;
using kocom::atl::ComCreator;

namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { g_behaviour.reset(); }
  void TearDown() override {
    EXPECT_EQ(g_behaviour.alive, 0);
    EXPECT_EQ(ExeModule().GetLockCount(), 0);
  }
};

template <class T>
ComPtr<IUnknown> Make() {
  ComPtr<IUnknown> p;
  EXPECT_EQ(ComCreator<T>::CreateInstance(nullptr, IID_IUnknown, p.put_void()), S_OK);
  return p;
}

TEST_F(ObjectTest, InterfaceMapGivesEachBaseAndOneIdentity) {
  ComPtr<IUnknown> unk = Make<CFoo>();
  ASSERT_TRUE(unk);
  ComPtr<IFoo> foo = unk.try_query<IFoo>();
  ComPtr<IBar> bar = unk.try_query<IBar>();
  ComPtr<IDispatch> disp = unk.try_query<IDispatch>();
  ASSERT_TRUE(foo && bar && disp);
  // IUnknown is the first entry; IDispatch is reached through IFoo.
  EXPECT_EQ(static_cast<void*>(unk.get()), static_cast<void*>(foo.get()));
  EXPECT_EQ(static_cast<void*>(disp.get()), static_cast<void*>(foo.get()));
  EXPECT_NE(static_cast<void*>(bar.get()), static_cast<void*>(foo.get()));
  EXPECT_EQ(bar.try_query<IUnknown>().get(), unk.get());
  LONG v = 0;
  EXPECT_EQ(foo->Foo(&v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(bar->Bar(&v), S_OK);
  EXPECT_EQ(v, 2);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(unk->QueryInterface(IID_Unrelated, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(unk->QueryInterface(IID_IBar, nullptr), E_POINTER);
}

// try_query hands back an empty pointer for an interface the object lacks (and for an empty
// pointer); query never does: it throws, with the answer QueryInterface gave.
TEST_F(ObjectTest, TryQueryMayBeEmptyQueryThrows) {
  ComPtr<IUnknown> unk = Make<CFoo>();
  ASSERT_TRUE(unk);
  EXPECT_FALSE(unk.try_query<IErrorInfo>());
  EXPECT_FALSE(ComPtr<IUnknown>().try_query<IFoo>());
  EXPECT_EQ(unk.query<IBar>().get(), unk.try_query<IBar>().get());
  struct Case {
    ComPtr<IUnknown> from;
    HRESULT hr;
  } cases[] = {{unk, E_NOINTERFACE}, {ComPtr<IUnknown>(), E_POINTER}};
  for (const Case& c : cases) {
    try {
      (void)c.from.query<IErrorInfo>();
      ADD_FAILURE() << "query gave an empty pointer back";
    } catch (const kocom::NoInterfaceError& e) {
      EXPECT_EQ(e.hr(), c.hr);
    }
  }
}

TEST_F(ObjectTest, ReferenceCountDestroysOnceAtZero) {
  ComPtr<IUnknown> unk = Make<CFoo>();
  IUnknown* raw = unk.detach();
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(g_behaviour.alive, 1);
  EXPECT_EQ(ExeModule().GetLockCount(), 1);
  EXPECT_EQ(ExeModule().DllCanUnloadNow(), S_FALSE);
  // An AddRef/Release pair in FinalRelease must not destroy the object a second time.
  g_behaviour.addRefPairInFinalRelease = true;
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(g_behaviour.destroyed, 1);
  EXPECT_EQ(ExeModule().DllCanUnloadNow(), S_OK);
}

TEST_F(ObjectTest, InterlockedCountSurvivesManyThreads) {
  ComPtr<IUnknown> unk = Make<CFooMulti>();
  IUnknown* raw = unk.get();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([raw] {
      for (int i = 0; i < 20000; ++i) {
        raw->AddRef();
        raw->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(kotest::RefCount(raw), 1u);
  unk = nullptr;
  EXPECT_EQ(g_behaviour.destroyed, 1);
}

TEST_F(ObjectTest, CreatorChecksArgumentsAndNullsTheOutPointer) {
  EXPECT_EQ(ComCreator<CFoo>::CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ComCreator<CFoo>::CreateInstance(nullptr, IID_Unrelated, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_behaviour.destroyed, 1);  // made, then destroyed when the query failed
}

TEST_F(ObjectTest, FailedFinalConstructDestroysTheObjectAndReturnsItsResult) {
  for (HRESULT failure : {E_OUTOFMEMORY, static_cast<HRESULT>(0x80040309u)}) {
    SCOPED_TRACE(failure);
    g_behaviour.reset();
    g_behaviour.finalConstruct = failure;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ComCreator<CFoo>::CreateInstance(nullptr, IID_IFoo, &out), failure);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_behaviour.alive, 0);
    EXPECT_EQ(ExeModule().GetLockCount(), 0);
  }
}

TEST_F(ObjectTest, AddRefReleasePairInFinalConstructKeepsTheObject) {
  g_behaviour.addRefPairInFinalConstruct = true;
  ComPtr<IBar> bar;
  ASSERT_EQ(ComCreator<CFoo>::CreateInstance(nullptr, IID_IBar, bar.put_void()), S_OK);
  EXPECT_EQ(g_behaviour.alive, 1);
  EXPECT_EQ(kotest::RefCount(bar.get()), 1u);
}

TEST_F(ObjectTest, ObjectCreatedForTheModulesOwnUseHoldsOneReference) {
  kocom::atl::ComObject<CFoo>* p = nullptr;
  ASSERT_EQ(kocom::atl::ComObject<CFoo>::Create(&p), S_OK);
  EXPECT_EQ(ExeModule().GetLockCount(), 1);
  EXPECT_EQ(p->Release(), 0u);
  g_behaviour.finalConstruct = E_ABORT;
  p = reinterpret_cast<kocom::atl::ComObject<CFoo>*>(1);
  EXPECT_EQ(kocom::atl::ComObject<CFoo>::Create(&p), E_ABORT);
  EXPECT_EQ(p, nullptr);
}

// ---- aggregation --------------------------------------------------------------------------------

// A controlling outer that answers IUnknown itself and forwards IBar and IFoo to its inner.
struct FakeOuter : kotest::FakeOuter {
  FakeOuter() { forwarded = {IID_IBar, IID_IFoo}; }
};

TEST_F(ObjectTest, AggregateDelegatesToTheOuterAndKeepsItsOwnUnknown) {
  FakeOuter outer;
  IUnknown* inner = nullptr;
  ASSERT_EQ(ComCreator<CFoo>::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  outer.inner = inner;
  EXPECT_EQ(outer.refs, 1u);  // the aggregate holds no reference on its outer

  // The non-delegating unknown answers IUnknown with itself, never with the outer.
  IUnknown* self = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, inner);
  self->Release();
  EXPECT_EQ(outer.queries, 0);

  IBar* bar = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IBar, reinterpret_cast<void**>(&bar)), S_OK);
  // References on inner interfaces are the outer's.
  EXPECT_EQ(outer.refs, 2u);
  IUnknown* identity = nullptr;
  ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  EXPECT_EQ(outer.queries, 1);
  identity->Release();
  // An interface the outer does not forward is not reachable through the inner one.
  void* out = nullptr;
  EXPECT_EQ(bar->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  LONG v = 0;
  EXPECT_EQ(bar->Bar(&v), S_OK);
  EXPECT_EQ(v, 2);
  bar->Release();
  EXPECT_EQ(outer.refs, 1u);

  EXPECT_EQ(ExeModule().GetLockCount(), 1);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(g_behaviour.destroyed, 1);
}

TEST_F(ObjectTest, AggregationRefusals) {
  FakeOuter outer;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ComCreator<CFoo>::CreateInstance(&outer, IID_IBar, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ComCreator<CSolo>::CreateInstance(&outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_behaviour.destroyed, 0);  // nothing was made
  EXPECT_EQ(outer.refs, 1u);
}

TEST_F(ObjectTest, FailedFinalConstructOfAnAggregateDestroysIt) {
  FakeOuter outer;
  g_behaviour.finalConstruct = E_ACCESSDENIED;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ComCreator<CFoo>::CreateInstance(&outer, IID_IUnknown, &out), E_ACCESSDENIED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_behaviour.destroyed, 1);
}

// ---- module and class factory -------------------------------------------------------------------

TEST_F(ObjectTest, ClassObjectIsMadeOnceAndHonoursLockServer) {
  kocom::atl::ComModule& m = ExeModule();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.DllGetClassObject(IID_Unrelated, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(m.DllGetClassObject(CLSID_ExeFoo, IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IClassFactory> cf1, cf2;
  ASSERT_EQ(m.DllGetClassObject(CLSID_ExeFoo, IID_IClassFactory, cf1.put_void()), S_OK);
  ASSERT_EQ(m.DllGetClassObject(CLSID_ExeFoo, IID_IClassFactory, cf2.put_void()), S_OK);
  EXPECT_EQ(cf1.get(), cf2.get());
  EXPECT_EQ(m.DllGetClassObject(CLSID_ExeFoo, IID_IBar, &out), E_NOINTERFACE);
  // Holding the class object alone keeps no lock.
  EXPECT_EQ(m.DllCanUnloadNow(), S_OK);

  ComPtr<IFoo> foo;
  ASSERT_EQ(cf1->CreateInstance(nullptr, IID_IFoo, foo.put_void()), S_OK);
  EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);
  foo = nullptr;
  EXPECT_EQ(m.DllCanUnloadNow(), S_OK);

  FakeOuter outer;
  EXPECT_EQ(cf1->CreateInstance(&outer, IID_IFoo, foo.put_void()), CLASS_E_NOAGGREGATION);

  EXPECT_EQ(cf1->LockServer(TRUE), S_OK);
  EXPECT_EQ(m.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(cf1->LockServer(FALSE), S_OK);
  EXPECT_EQ(m.DllCanUnloadNow(), S_OK);
}

TEST_F(ObjectTest, ModuleRemembersItsInstanceOnAttach) {
  kocom::atl::ComModule m;
  auto* fake = reinterpret_cast<HINSTANCE>(0x1000);
  EXPECT_EQ(m.DllMain(fake, DLL_PROCESS_ATTACH), TRUE);
  EXPECT_EQ(m.GetModuleInstance(), fake);
  EXPECT_EQ(m.DllMain(fake, DLL_PROCESS_DETACH), TRUE);
  void* git = reinterpret_cast<void*>(1);
  EXPECT_EQ(m.GetGITPtr(&git), E_NOTIMPL);
  EXPECT_EQ(git, nullptr);
}

// ---- dispatch-nothing ---------------------------------------------------------------------------

TEST_F(ObjectTest, DispatchNothingAnswersNoMember) {
  ComPtr<IDispatch> disp = Make<CFoo>().try_query<IDispatch>();
  ASSERT_TRUE(disp);
  UINT count = 7;
  EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(disp->GetTypeInfoCount(nullptr), E_POINTER);
  ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(disp->GetTypeInfo(0, 0, &ti), DISP_E_BADINDEX);
  EXPECT_EQ(ti, nullptr);
  EXPECT_EQ(disp->GetTypeInfo(0, 0, nullptr), E_POINTER);
  OLECHAR name[] = u"Foo";
  LPOLESTR names[] = {name, name};
  DISPID ids[2] = {5, 5};
  EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

}  // namespace
