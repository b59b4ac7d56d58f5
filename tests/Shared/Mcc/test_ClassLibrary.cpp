// Class libraries: loading, shadowing, use counts and the load errors.
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifdef MCC_TEST_CLASSLIB

namespace
{
// Exercises the registry's handling of class libraries against the real library named by
// MCC_TEST_CLASSLIB; without that macro nothing here is built. The tests load it through the
// process-wide registry, look up and create its classes, then check what unloading leaves behind.
// Container counts are compared with a value taken at the start of a test, because the registry is
// shared between tests. For the same reason each successful load is paired with an unload, or
// later tests would see leftover classes.
MRTC_CClassRegistry* Registry()
{
	return MRTC_GetObjectManager()->GetClassRegistry();
}

// Asks the library itself for its counters and the object manager it was attached to. It opens and
// frees its own handle, so the registry's use count is untouched. A missing entry point gives -1
// and leaves the output pointer as it was.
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
	// Taken before the load, so that the same record can be recognised by address after the
	// unload.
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

	// Lower case on purpose: the lookup must ignore case.
	MRTC_RuntimeClass* pLibClass = Registry()->GetRuntimeClass("ctestlibclass");
	ASSERT_NE(pLibClass, nullptr);
	{
		// The inner scope releases the object before the library holding its code is unloaded.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CTestLibClass");
		ASSERT_TRUE(spObj);
		EXPECT_STREQ(spObj->MRTC_ClassName(), "CTestLibClass");
	}
	// The library's record of the same name wins while it is loaded.
	MRTC_RuntimeClass* pShadow = Registry()->GetRuntimeClass("CTestRtcBase");
	ASSERT_NE(pShadow, pOwn);
	EXPECT_EQ(pShadow->m_ClassSize, 1);

	// Use count 2 to 1: the library stays registered and its counters do not move.
	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_NE(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	EXPECT_EQ(LibCounts(&pAttachedTo), 100);
	// Use count 1 to 0: the container goes and the shadowed record is visible again.
	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_EQ(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestRtcBase"), pOwn);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestLibClass"), nullptr);

	try
	{
		// A third unload has no matching load and must throw.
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
		// Only the prefix is compared; the text after it is left open.
		EXPECT_EQ(std::string(e.GetMessage()).substr(0, 7), "Win32: ");
	}
	try
	{
		// The system can load this one, so the refusal comes from the later check for a class
		// library.
		Registry()->LoadClassLibrary("libm.so.6");
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Not a valid MRTC class-library DLL. (libm.so.6)");
	}
	EXPECT_EQ(Registry()->FindClassLibrary("libm.so.6"), nullptr);
}

// A library whose container entry gives none is refused and let go; nothing of it is
// kept, and it loads as usual once it gives one.
TEST(ClassLibrary, LibraryWithoutAContainerIsRefused)
{
	// Held for the whole test, so pfnSet stays callable after the registry lets go of the refused
	// library.
	void* hLib = MRTC_SystemInfo::OS_LoadLibrary(MCC_TEST_CLASSLIB);
	ASSERT_NE(hLib, nullptr);
	typedef void (*PFN)(int);
	PFN pfnSet = (PFN)MRTC_SystemInfo::OS_GetProcAddress(hLib, "TestClassLib_SetNoContainer");
	ASSERT_NE(pfnSet, nullptr);
	const int nContainers = Registry()->GetNumContainers();
	MRTC_ObjectManager* pAttachedTo = nullptr;
	const int Counts = LibCounts(&pAttachedTo);

	pfnSet(1);
	try
	{
		Registry()->LoadClassLibrary(MCC_TEST_CLASSLIB);
		// Unlike FAIL, this does not return, so the switch is still reset by pfnSet(0) below.
		ADD_FAILURE() << "a library without a container must be refused";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "DLL provided an invalid class-container.");
	}
	EXPECT_EQ(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers);
	EXPECT_EQ(LibCounts(&pAttachedTo), Counts); // never attached

	pfnSet(0);
	Registry()->LoadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_NE(Registry()->GetRuntimeClass("CTestLibClass"), nullptr);
	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers);
	MRTC_SystemInfo::OS_FreeLibrary(hLib);
}

// Two libraries loaded one after the other: unloading the first one leaves the second
// loaded with its classes.
TEST(ClassLibrary, UnloadingTheEarlierOfTwoLibrariesKeepsTheLater)
{
	NTestSupport::CTempFolder Dir;
	const std::string Copy = Dir.m_Path + "/TestClassLibCopy.so";
	// A second path makes it a separate library; loading the same path again would only raise the
	// use count.
	std::filesystem::copy_file(MCC_TEST_CLASSLIB, Copy);
	const int nContainers = Registry()->GetNumContainers();

	Registry()->LoadClassLibrary(MCC_TEST_CLASSLIB);
	Registry()->LoadClassLibrary(Copy.c_str());
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers + 2);
	Registry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_EQ(Registry()->FindClassLibrary(MCC_TEST_CLASSLIB), nullptr);
	ASSERT_NE(Registry()->FindClassLibrary(Copy.c_str()), nullptr);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers + 1);
	{
		// With the first library gone, the class can only come from the copy.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CTestLibClass");
		ASSERT_TRUE(spObj);
		EXPECT_STREQ(spObj->MRTC_ClassName(), "CTestLibClass");
	}
	Registry()->UnloadClassLibrary(Copy.c_str());
	EXPECT_EQ(Registry()->FindClassLibrary(Copy.c_str()), nullptr);
	EXPECT_EQ(Registry()->GetNumContainers(), nContainers);
	EXPECT_EQ(Registry()->GetRuntimeClass("CTestLibClass"), nullptr);
}

#endif
