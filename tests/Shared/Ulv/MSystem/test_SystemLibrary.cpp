// Display contexts in class-library mode: the entry's library is loaded before its
// class is made and unloaded when the display context goes or cannot be made.
#include "MSystem_Core.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#ifdef MCC_TEST_CLASSLIB

namespace
{
// A core system with two entries in the test class library: one naming the display
// context of the system tests ("CTestDisplayContext", registered by the test program),
// one naming a class of the library that is no display context.
class CLibrarySystem : public CSystemCore
{
public:
	CLibrarySystem()
	{
		m_spRegistry = new CRegistry_Dynamic;
		m_spRegistry->CreateDir("ENV");
		m_lspDC.Add(TPtr<CDisplayContextDesc>(new CDisplayContextDesc(MCC_TEST_CLASSLIB, "Good", "Good DisplayContext", "CTestDisplayContext")));
		m_lspDC.Add(TPtr<CDisplayContextDesc>(new CDisplayContextDesc(MCC_TEST_CLASSLIB, "Wrong", "Wrong DisplayContext", "CTestLibClass")));
	}
	using CSystemCore::Create;
	void Create(void*, void*, char*, int, const char*) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return nullptr; }
	void* Win32_GethInstance() override { return nullptr; }
	void* Win32_GethAppIcon() override { return nullptr; }
	CDisplayContext* DC() { return dynamic_cast<CDisplayContext*>(m_spDisplay.Get()); }
};

// Class-library mode for the length of a test.
struct CLibraryMode
{
	CLibraryMode() { MRTC_GetObjectManager()->SetFlags(1); }
	~CLibraryMode() { MRTC_GetObjectManager()->SetFlags(0); }
};

bool IsLoaded()
{
	return MRTC_GetObjectManager()->GetClassRegistry()->FindClassLibrary(MCC_TEST_CLASSLIB) != nullptr;
}
} // namespace

TEST(SystemLibraryMode, SwitchLoadsTheEntrysLibraryAndLeavingUnloadsIt)
{
	ASSERT_NE(MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("CTestDisplayContext"), nullptr);
	TPtr<CLibrarySystem> spSystem = new CLibrarySystem;
	CLibraryMode Mode;
	spSystem->DC_Set(0);
	EXPECT_TRUE(IsLoaded());
	ASSERT_NE(spSystem->DC(), nullptr);
	EXPECT_FALSE(spSystem->IsRendering());
	spSystem->DC_Set(-1);
	EXPECT_FALSE(IsLoaded());
	EXPECT_EQ(spSystem->DC(), nullptr);

	// A class of the library that is no display context: refused, and the library it
	// was loaded for is unloaded on the way out of the next switch.
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_Set(1); }), "Failed to create display-context.");
	EXPECT_EQ(spSystem->DC(), nullptr);
	spSystem->DC_Set(-1);
	EXPECT_FALSE(IsLoaded());
}

TEST(SystemLibraryMode, ContainerKeepsItsLibraryOrLetsItGoWhenTheClassIsWrong)
{
	TPtr<CLibrarySystem> spSystem = new CLibrarySystem;
	CLibraryMode Mode;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->CreateDisplayContext("Wrong"); }), "Failed to create display-context.");
	EXPECT_FALSE(IsLoaded());

	TPtr<CDisplayContextContainer> spContainer = spSystem->CreateDisplayContext("Good");
	ASSERT_TRUE(spContainer);
	EXPECT_TRUE(spContainer->m_spDC);
	EXPECT_TRUE(IsLoaded()); // held for the container's display context
	spContainer = nullptr;
	MRTC_GetObjectManager()->GetClassRegistry()->UnloadClassLibrary(MCC_TEST_CLASSLIB);
	EXPECT_FALSE(IsLoaded());
}

#endif
