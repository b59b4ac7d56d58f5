// Class libraries: loading, shadowing, use counts and the load errors.
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <gtest/gtest.h>

#include <string>

#ifdef MCC_TEST_CLASSLIB

namespace
{
MRTC_CClassRegistry* Registry()
{
	return MRTC_GetObjectManager()->GetClassRegistry();
}

int LibCounts(MRTC_ObjectManager** _ppAttachedTo)
{
	void* hLib = MRTC_SystemInfo::OS_LoadLibrary(MCC_TEST_CLASSLIB);
	typedef int (*PFN)(MRTC_ObjectManager**);
	PFN pfn = (PFN)MRTC_SystemInfo::OS_GetProcAddress(hLib, "TestClassLib_Counts");
	int Counts = pfn ? pfn(_ppAttachedTo) : -1;
	MRTC_SystemInfo::OS_FreeLibrary(hLib);
	return Counts;
}
} // namespace

TEST(ClassLibrary, LoadShadowsAndUnloadsWithUseCount)
{
	MRTC_RuntimeClass* pOwn = Registry()->GetRuntimeClass("CTestRtcBase");
	ASSERT_NE(pOwn, nullptr);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestLibClass"), nullptr);
	int nContainers = Registry()->GetNumContainers();

	Registry()->LoadClassLibrary(MCC_TEST_CLASSLIB);
	Registry()->LoadClassLibrary(MCC_TEST_CLASSLIB); // loaded once, counted twice
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers + 1);
	MRTC_ObjectManager* pAttachedTo = nullptr;
	EXPECT_EQ(LibCounts(&pAttachedTo), 100);
	EXPECT_EQ(pAttachedTo, MRTC_GetObjectManager());

	MRTC_RuntimeClass* pLibClass = Registry()->GetRuntimeClass("ctestlibclass");
	ASSERT_NE(pLibClass, nullptr);
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CTestLibClass");
		ASSERT_TRUE(spObj);
		EXPECT_STREQ(spObj->MRTC_ClassName(), "CTestLibClass");
	}
	// The library's record of the same name wins while it is loaded.
	MRTC_RuntimeClass* pShadow = Registry()->GetRuntimeClass("CTestRtcBase");
	ASSERT_NE(pShadow, pOwn);
	EXPECT_EQ(pShadow->m_ClassSize, 1);

	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_NE(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	EXPECT_EQ(LibCounts(&pAttachedTo), 100);
	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_EQ(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestRtcBase"), pOwn);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestLibClass"), nullptr);

	try
	{
		Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_EQ(std::string(e.GetMessage()), std::string("Invalid class-library. (") + MCC_TEST_CLASSLIB + ")");
	}
}

TEST(ClassLibrary, LoadErrors)
{
	try
	{
		Registry()->LoadClassLibrary("/nonexistent/NoSuchLib.so");
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_EQ(std::string(e.GetMessage()).substr(0, 7), "Win32: ");
	}
	try
	{
		Registry()->LoadClassLibrary("libm.so.6");
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Not a valid MRTC class-library DLL. (libm.so.6)");
	}
	EXPECT_EQ(Registry()->FindClassLibrary("libm.so.6"), nullptr);
}

#endif
