// Object model, class records, the module container, the class registry and creation
// by name.
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Mrtc.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Failing allocations in these tests must come back as null, not abort the process.
extern "C" const char* __asan_default_options()
{
	return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
	return "allocator_may_return_null=1";
}

namespace
{
int g_nDestroyed = 0;
}

class CTestRtcBase : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int m_Value = 7;
	~CTestRtcBase() { g_nDestroyed++; }
};
MRTC_IMPLEMENT_DYNAMIC(CTestRtcBase, CReferenceCount);

class CTestRtcDerived : public CTestRtcBase
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CTestRtcDerived, CTestRtcBase);

// Registered under a name that lies about its type: its factory makes a derived object.
class CTestRtcAbstract : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT(CTestRtcAbstract, CReferenceCount);

// A class without a registration of its own, and one that names it as parent.
class CTestRtcUnregistered : public CTestRtcBase
{
};
class CTestRtcGrandChild : public CTestRtcUnregistered
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CTestRtcGrandChild, CTestRtcUnregistered);

// A class whose constructor throws.
class CTestRtcThrows : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CTestRtcThrows() { ThrowError("CTestRtcThrows", "constructor failed"); }
};
MRTC_IMPLEMENT_DYNAMIC(CTestRtcThrows, CReferenceCount);

static MRTC_CClassRegistry* Registry()
{
	return MRTC_GetObjectManager()->GetClassRegistry();
}

TEST(RtcClassName, CompareFoldsAsciiAndLatin1UpperHalf)
{
	struct Case
	{
		const char* a;
		const char* b;
		int expected;
	} Cases[] = {
		{"cobj", "CObj", 0},
		{"COBJ", "CObj", 0},
		{"a", "b", -1},
		{"b", "A", 1},
		{"ab", "abc", -1},
		{"abc", "ab", 1},
		{"", "", 0},
		{"\xE9t\xE9", "\xC9T\xC9", 0},  // 0xE0-0xFE fold onto 0xC0-0xDE
		{"\xFE", "\xDE", 0},
		{"\xFF", "\xDF", 1},            // 0xFF does not fold
		{"\xDF", "\xFF", -1},
		{"\x80", "a", 1},               // bytes compare unsigned
		{"_", "a", 1},                  // '_' (0x5F) sorts after 'A' (0x41) once 'a' folds
	};
	for (const Case& c : Cases)
		EXPECT_EQ(MRTC_ClassNameCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(RtcRegistry, FindsClassesWithoutRegardToCase)
{
	for (const char* pName : {"CObj", "cobj", "COBJ", "cObJ"})
		EXPECT_EQ(Registry()->GetRuntimeClass(pName), &CObj::m_RuntimeClass) << pName;
	EXPECT_EQ(Registry()->GetRuntimeClass("ctestrtcbase"), &CTestRtcBase::m_RuntimeClass);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestRtcNoSuchClass"), nullptr);
	EXPECT_EQ(Registry()->GetRuntimeClass(nullptr), nullptr);
}

TEST(RtcRegistry, BuiltInRecords)
{
	MRTC_RuntimeClass* pObj = &CObj::m_RuntimeClass;
	EXPECT_STREQ(pObj->m_ClassName, "CObj");
	EXPECT_EQ(pObj->m_Flags, 1u);
	EXPECT_EQ(pObj->m_pParent, nullptr);
	EXPECT_EQ(pObj->m_pfnCreateObject, nullptr);
	MRTC_RuntimeClass* pRef = &CReferenceCount::m_RuntimeClass;
	EXPECT_STREQ(pRef->m_ClassName, "CReferenceCount");
	EXPECT_EQ(pRef->m_Flags, 0u);
	EXPECT_EQ(pRef->m_pParent, pObj);
	EXPECT_EQ(pRef->m_ClassSize, int32(sizeof(CReferenceCount)));
}

TEST(RtcRegistry, DuplicateNameThrowsOnInsert)
{
	MRTC_ClassContainer Container;
	static MRTC_RuntimeClass s_A("CTestDup", 4, 0, nullptr, &CObj::m_RuntimeClass);
	static MRTC_RuntimeClass s_B("ctestdup", 4, 0, nullptr, &CObj::m_RuntimeClass);
	static MRTC_RuntimeClass s_C("CTestOther", 4, 0, nullptr, &CObj::m_RuntimeClass);
	s_A.m_pLeft = s_A.m_pRight = s_B.m_pLeft = s_B.m_pRight = s_C.m_pLeft = s_C.m_pRight = nullptr;
	Container.Insert(&s_A);
	Container.Insert(&s_C);
	try
	{
		Container.Insert(&s_B);
		FAIL() << "duplicate accepted";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Internal error. (Class allready registered.");
		EXPECT_STREQ(e.GetFunction(), "::MRTC_ClassContainer::Insert_r");
	}
	EXPECT_EQ(Container.Count(), 2);
	EXPECT_EQ(Container.Find("CTESTOTHER"), &s_C);
	// The first record inserted stays the root.
	EXPECT_EQ(Container.m_pRoot, &s_A);
}

TEST(RtcRegistry, ParentOfUnregisteredClassIsNearestRegisteredBase)
{
	EXPECT_EQ(CTestRtcGrandChild::m_RuntimeClass.m_pParent, &CTestRtcBase::m_RuntimeClass);
	EXPECT_EQ(CTestRtcDerived::m_RuntimeClass.m_pParent, &CTestRtcBase::m_RuntimeClass);
	// An unregistered class answers with its nearest registered base's record.
	CTestRtcUnregistered Obj;
	EXPECT_STREQ(Obj.MRTC_ClassName(), "CTestRtcBase");
}

TEST(RtcFactory, CreateObjectMarksAndCountsInstances)
{
	int Before = CTestRtcBase::m_RuntimeClass.m_nDynamicInstances;
	CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject("ctestrtcbase");
	ASSERT_NE(pObj, nullptr);
	EXPECT_TRUE(pObj->MRTC_IsDynamic());
	EXPECT_EQ(pObj->MRTC_ReferenceCount(), 0);
	EXPECT_EQ(CTestRtcBase::m_RuntimeClass.m_nDynamicInstances, Before + 1);
	{
		TPtr<CReferenceCount> sp = pObj;
		// The factory bit does not disturb the count.
		EXPECT_EQ(pObj->MRTC_ReferenceCount(), 1);
	}
	EXPECT_EQ(CTestRtcBase::m_RuntimeClass.m_nDynamicInstances, Before);

	// A plain new leaves the count alone.
	CTestRtcBase* pPlain = new CTestRtcBase;
	EXPECT_FALSE(pPlain->MRTC_IsDynamic());
	pPlain->MRTC_Delete();
	EXPECT_EQ(CTestRtcBase::m_RuntimeClass.m_nDynamicInstances, Before);
}

TEST(RtcFactory, AbstractAndUnknownClassesCreateNull)
{
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CTestRtcAbstract"), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CObj"), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CReferenceCount"), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("NoSuchClassAnywhere"), nullptr);
	EXPECT_EQ(MRTC_CreateObjectOfType("CTestRtcAbstract", typeid(CTestRtcAbstract)), nullptr);
}

TEST(RtcFactory, ConstructorExceptionPropagatesAndFreesMemory)
{
	int Before = CTestRtcThrows::m_RuntimeClass.m_nDynamicInstances;
	EXPECT_THROW(MRTC_GetObjectManager()->CreateObject("CTestRtcThrows"), CCException);
	// The factory raised the count before allocating; the allocation never became an object.
	EXPECT_EQ(CTestRtcThrows::m_RuntimeClass.m_nDynamicInstances, Before + 1);
}

TEST(RtcFactory, SafeCreateObject)
{
	CReferenceCount* pObj = MRTC_SafeCreateObject("CTestRtcBase", typeid(CTestRtcBase));
	ASSERT_NE(pObj, nullptr);
	TPtr<CReferenceCount> spKeep = pObj;
	EXPECT_EQ(static_cast<CTestRtcBase*>(pObj)->m_Value, 7);

	try
	{
		MRTC_SafeCreateObject("CTestRtcAbstract", typeid(CTestRtcAbstract));
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Could not instance object of class CTestRtcAbstract");
		EXPECT_STREQ(e.GetFunction(), "::MRTC_SafeCreateObject");
	}
	try
	{
		MRTC_SafeCreateObject("CReferenceCount", typeid(CReferenceCount));
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Could not instance object of class CReferenceCount");
	}

	// A derived type does not count as the requested type; the object is deleted and
	// its class's live count comes back down.
	int DerivedBefore = CTestRtcDerived::m_RuntimeClass.m_nDynamicInstances;
	int nDestroyed = g_nDestroyed;
	try
	{
		MRTC_SafeCreateObject("CTestRtcDerived", typeid(CTestRtcBase));
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Object of class CTestRtcBase expected, but class CTestRtcDerived was created.");
	}
	EXPECT_EQ(g_nDestroyed, nDestroyed + 1);
	EXPECT_EQ(CTestRtcDerived::m_RuntimeClass.m_nDynamicInstances, DerivedBefore);
	EXPECT_EQ(MRTC_CreateObjectOfType("CTestRtcDerived", typeid(CTestRtcBase)), nullptr);
	EXPECT_EQ(g_nDestroyed, nDestroyed + 2);
}

TEST(RtcSmartPointer, AssignmentAndRelease)
{
	int nDestroyed = g_nDestroyed;
	CTestRtcBase* pObj = new CTestRtcBase;
	TPtr<CTestRtcBase> sp = pObj;
	EXPECT_EQ(pObj->MRTC_ReferenceCount(), 1);

	// Self-assignment, from a smart pointer and from the raw pointer it holds.
	TPtr<CTestRtcBase>& spSelf = sp;
	sp = spSelf;
	sp = pObj;
	EXPECT_EQ(g_nDestroyed, nDestroyed);
	EXPECT_EQ(pObj->MRTC_ReferenceCount(), 1);

	TPtr<CTestRtcBase> spCopy = sp;
	EXPECT_EQ(pObj->MRTC_ReferenceCount(), 2);
	spCopy = nullptr;
	EXPECT_EQ(pObj->MRTC_ReferenceCount(), 1);

	// Assigning null to the last holder deletes the object and leaves it null.
	sp = nullptr;
	EXPECT_EQ(g_nDestroyed, nDestroyed + 1);
	EXPECT_EQ(sp.Get(), nullptr);

	TPtr<CTestRtcBase> spNull;
	spNull = nullptr; // releasing null does nothing
	EXPECT_EQ(spNull.Get(), nullptr);
}

TEST(RtcSmartPointer, DeletingHeapSmartPointerIsRefused)
{
	int nDestroyed = g_nDestroyed;
	// Held in a volatile: the refusal is the point, so the compiler must not pair this
	// new with the refusing delete at compile time.
	TPtr<CTestRtcBase>* volatile pSp = new TPtr<CTestRtcBase>(new CTestRtcBase);
	try
	{
		delete pSp;
		FAIL() << "delete accepted";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Delete is not allowed on smart-pointers.");
		EXPECT_STREQ(e.GetFunction(), "::TPtrBase<?>::operator delete");
	}
	// The pointee went with its last reference.
	EXPECT_EQ(g_nDestroyed, nDestroyed + 1);

	// Arrays of smart pointers are deleted normally.
	TPtr<CTestRtcBase>* pArray = new TPtr<CTestRtcBase>[3];
	pArray[1] = new CTestRtcBase;
	delete[] pArray;
	EXPECT_EQ(g_nDestroyed, nDestroyed + 2);
}

TEST(RtcSmartPointer, CountWordKeepsDynamicBitThroughCounting)
{
	CTestRtcBase Obj;
	Obj.MRTC_SetDynamic();
	Obj.MRTC_AddRef();
	Obj.MRTC_AddRef();
	EXPECT_EQ(Obj.MRTC_ReferenceCount(), 2);
	EXPECT_EQ(Obj.MRTC_GetCountWord(), 0x80000002u);
	EXPECT_EQ(Obj.MRTC_DelRef(), 1);
	EXPECT_EQ(Obj.MRTC_DelRef(), 0);
	// One release too many reads as -1 (bit 30 gives the sign), the mark stays.
	EXPECT_EQ(Obj.MRTC_DelRef(), -1);
	EXPECT_TRUE(Obj.MRTC_IsDynamic());
}

TEST(RtcRegistry, FindClassesByPrefix)
{
	MRTC_RuntimeClass* lpFound[16];
	int n = Registry()->FindClasses("ctestrtcd", lpFound, 16);
	ASSERT_EQ(n, 1);
	EXPECT_EQ(lpFound[0], &CTestRtcDerived::m_RuntimeClass);
	n = Registry()->FindClasses("CTestRtc", lpFound, 2);
	EXPECT_EQ(n, 2);
}

TEST(RtcRegistry, RemovingAnUnknownContainerThrows)
{
	MRTC_ClassContainer Stray;
	try
	{
		Registry()->RemoveClassContainer(&Stray);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Container not in class-registry.");
	}
	// Containers added later shadow earlier ones.
	MRTC_ClassContainer Shadow;
	static MRTC_RuntimeClass s_Shadow("CTestRtcBase", 1, 0, nullptr, &CObj::m_RuntimeClass);
	Shadow.Insert(&s_Shadow);
	Registry()->AddClassContainer(&Shadow);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestRtcBase"), &s_Shadow);
	Registry()->RemoveClassContainer(&Shadow);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestRtcBase"), &CTestRtcBase::m_RuntimeClass);
}

TEST(RtcObject, ReservedSlotFaults)
{
	CTestRtcBase Obj;
	EXPECT_DEATH(Obj.MRTC_Reserved(), "");
}

// A bare CObj answers with its own record; every class but the vector core reports the
// size of a bare CObj, its one table pointer.
TEST(RtcObject, BareObjectRecordAndSize)
{
	CObj Obj;
	EXPECT_EQ(Obj.MRTC_GetRuntimeClass(), &CObj::m_RuntimeClass);
	EXPECT_STREQ(Obj.MRTC_ClassName(), "CObj");
	EXPECT_EQ(Obj.MRTC_ObjSize(), int(sizeof(void*)));
	CTestRtcDerived Derived;
	EXPECT_EQ(Derived.MRTC_ObjSize(), int(sizeof(void*)));

	char Buffer[8] = "keep";
	EXPECT_EQ(MRTC_TypeName(typeid(Obj), Buffer, 0), Buffer);
	EXPECT_STREQ(Buffer, "keep"); // no room: nothing written
	EXPECT_STREQ(MRTC_TypeName(typeid(Obj), Buffer, sizeof(Buffer)), "class C"); // cut to the room
}

// One line per record in name order; the live form leaves out records without
// instances.
TEST(RtcRegistry, DumpClassesListsTheTreeInNameOrder)
{
	static MRTC_RuntimeClass s_B("DumpB", 4, 0, nullptr, &CObj::m_RuntimeClass);
	static MRTC_RuntimeClass s_A("DumpA", 4, 0, nullptr, nullptr);
	static MRTC_RuntimeClass s_C("DumpC", 4, 0, nullptr, &s_B);
	MRTC_ClassContainer Container;
	Container.Insert(&s_B);
	Container.Insert(&s_C);
	Container.Insert(&s_A);
	s_C.m_nDynamicInstances = 2;
	s_A.m_nDynamicInstances = -1;

	NTestSupport::CLogCapture Log;
	Registry()->DumpClasses(Container.m_pRoot, false);
	EXPECT_EQ(Log.Lines(), (std::vector<std::string>{
		"        Class 'DumpA',  Parent 'N/A',  DynamicInstances -1",
		"        Class 'DumpB',  Parent 'CObj',  DynamicInstances 0",
		"        Class 'DumpC',  Parent 'DumpB',  DynamicInstances 2",
	}));
	Log.Clear();
	Registry()->DumpClasses(Container.m_pRoot, true);
	EXPECT_EQ(Log.Lines(), (std::vector<std::string>{"        Class 'DumpC',  Parent 'DumpB',  DynamicInstances 2"}));
	Log.Clear();
	Registry()->DumpClasses(nullptr, false);
	EXPECT_TRUE(Log.Lines().empty());
}

TEST(RtcRegistry, PrefixLongerThanEveryNameFindsNothing)
{
	MRTC_RuntimeClass* lpFound[4];
	EXPECT_EQ(Registry()->FindClasses("CTestRtcBaseX", lpFound, 4), 0);
	EXPECT_EQ(Registry()->FindClasses("CTestRtcDerivedAndMore", lpFound, 4), 0);
	EXPECT_GE(Registry()->FindClasses("ctestrtcbase", lpFound, 4), 1);
	EXPECT_EQ(lpFound[0], Registry()->GetRuntimeClass("CTestRtcBase"));
}

// A registry that ends with containers in it lets go of every one.
TEST(RtcRegistry, RegistryEndsWithItsContainers)
{
	MRTC_ClassContainer First, Second;
	static MRTC_RuntimeClass s_Only("OnlyHere", 4, 0, nullptr, &CObj::m_RuntimeClass);
	Second.Insert(&s_Only);
	{
		MRTC_CClassRegistry Own;
		Own.AddClassContainer(&First);
		Own.AddClassContainer(&Second);
		EXPECT_EQ(Own.GetNumContainers(), 2);
		EXPECT_EQ(Own.GetRuntimeClass("onlyhere"), &s_Only);
	}
	EXPECT_EQ(Registry()->GetRuntimeClass("OnlyHere"), nullptr);
}
