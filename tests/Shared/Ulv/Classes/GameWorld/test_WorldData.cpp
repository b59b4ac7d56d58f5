// The resource manager: creation, names and indices, the create-flag stack, the life
// cycle on a frozen clock, data-file search with the cache folder, the background
// copy, the container scans, the console dumps and the wave-usage log.
#include "WDataCore.h"

#include "ConsoleScope.h"
#include "FrozenClock.h"
#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "../../MSystem/Raster/TextureSupport.h"
#include "../../MSystem/Sound/WaveSupport.h"

#include "MFile.h"
#include "MRTC_Misc.h"
#include "Raster/MTextureContainer_DynBump.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Raster/MVideoDecoder_Headless.h"
#include "Sound/MWaveContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using NTestSupport::CConsoleScope;
using NTestSupport::CFrozenClock;
using NTestSupport::CLogCapture;
using NTestSupport::CPutAside;
using NTestSupport::CSystemScope;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

namespace
{
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------
// Resource classes of the tests, entered under the engine's class names through a
// class container of their own that shadows whatever the program registers.
// ---------------------------------------------------------------------------------
int g_nLoads = 0;
// These counters are globals because the manager creates the resources itself, through the class
// registry, so a test has no object at hand to ask. The fixture's SetUp sets the five of them to
// zero together.
int g_nUnloads = 0;
int g_nRefreshes = 0;
int g_nHibernates = 0;
int g_nStatsCleared = 0;

// Behaviour chosen by the name: "Missing" answers false, "FileFail" and "AppFail"
// throw from Create, "LoadFail" throws from OnLoad; "Holder" keeps a reference to the
// resource "XMD:Held".
class CTestRc_Model : public CWResource
{
	MRTC_DECLARE;

public:
	// This reference lasts as long as the holder. "XMD:Held" therefore stays referenced until the
	// holder is destroyed, which is what makes the deletion of unreferenced resources take a
	// second pass.
	spCWResource m_spHeld;
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override
	{
		// The base class goes first, so the name, the map data and the class are handed on before
		// a special name can end the call with false or an exception.
		CWResource::Create(_pWData, _pName, _pMapData, _iClass);
		// The special names are looked for anywhere in the string, so it makes no difference to
		// these checks whether a class prefix stands in front.
		const std::string Name = _pName;
		if (Name.find("Missing") != std::string::npos)
			return false;
		if (Name.find("FileFail") != std::string::npos)
			throw CCExceptionFile(nullptr, "Create", "test", "No such file.", 0);
		if (Name.find("AppFail") != std::string::npos)
			throw CCException(nullptr, "Create", "test", "Broken.", 0);
		// This enters the manager again from inside a creation. The inner resource gets its slot
		// before the outer one is entered, so "XMD:Held" has a lower index than its holder.
		if (Name.find("Holder") != std::string::npos)
			m_spHeld = _pWData->GetResourceRef(_pWData->GetResourceIndex_2("XMD:Held", nullptr));
		return true;
	}
	void OnLoad() override
	{
		// The count goes up before the name is looked at, so a load that throws is counted as
		// well. A test that expects one load after a failure relies on this order.
		g_nLoads++;
		// The kind of exception decides what the loader records: CCExceptionFile ends as
		// FAILURE_FILE, a plain CCException as FAILURE_APP. Neither of the two names contains the
		// other, so the order of the checks does not matter.
		if (m_Name.Find("LoadUnreadable") >= 0)
			throw CCExceptionFile(nullptr, "OnLoad", "test", "Unreadable.", 0);
		if (m_Name.Find("LoadFail") >= 0)
			throw CCException(nullptr, "OnLoad", "test", "Cannot load.", 0);
	}
	void OnUnload() override { g_nUnloads++; }
};

// Stands in for the one class with a hibernation timeout and counts the two calls a hibernation
// pass can make. It counts no loads or unloads, so animation sets in a test leave g_nLoads and
// g_nUnloads to the models.
class CTestRc_Anim : public CWResource
{
	MRTC_DECLARE;

public:
	void OnRefresh() override { g_nRefreshes++; }
	void OnHibernate() override { g_nHibernates++; }
};

// The second base class is what the reset of class resources has to find. The model and animation
// classes lack it, so g_nStatsCleared counts resources of this class alone.
class CTestRc_Class : public CWResource, public IWResourceStatistics
{
	MRTC_DECLARE;

public:
	void ClearStatistics() override { g_nStatsCleared++; }
};

// The library class, which takes part in nothing else.
class CTestRc_Dll : public CWResource
{
	MRTC_DECLARE;
};

// Created by the sound prefix's name, but no resource.
class CTestRc_NotAResource : public CReferenceCount
{
	MRTC_DECLARE;
};

// One body serves the five MRTC_CreateObject functions. The return type makes the compiler check
// that the class derives from CReferenceCount, but not that it is a resource, so the class that is
// none can use it too.
template <class T>
CReferenceCount* MakeTestObject()
{
	return new T;
}

// Each function is named in the runtime record of its class below, and that record is the
// manager's way from a class name to a new object.
CReferenceCount* CTestRc_Model::MRTC_CreateObject() { return MakeTestObject<CTestRc_Model>(); }
CReferenceCount* CTestRc_Anim::MRTC_CreateObject() { return MakeTestObject<CTestRc_Anim>(); }
CReferenceCount* CTestRc_Class::MRTC_CreateObject() { return MakeTestObject<CTestRc_Class>(); }
CReferenceCount* CTestRc_Dll::MRTC_CreateObject() { return MakeTestObject<CTestRc_Dll>(); }
CReferenceCount* CTestRc_NotAResource::MRTC_CreateObject() { return MakeTestObject<CTestRc_NotAResource>(); }
// The record carries the engine's class name, not the C++ name, so a request for an "XMD" resource
// arrives here. With constinit the records are set up before any code runs, so no start-up order
// between source files matters.
constinit MRTC_RuntimeClass CTestRc_Model::m_RuntimeClass("CWRes_Model_XMD", int32(sizeof(CTestRc_Model)), 0,
	&CTestRc_Model::MRTC_CreateObject, &CWResource::m_RuntimeClass);
constinit MRTC_RuntimeClass CTestRc_Anim::m_RuntimeClass("CWRes_Anim", int32(sizeof(CTestRc_Anim)), 0,
	&CTestRc_Anim::MRTC_CreateObject, &CWResource::m_RuntimeClass);
constinit MRTC_RuntimeClass CTestRc_Class::m_RuntimeClass("CWRes_Class", int32(sizeof(CTestRc_Class)), 0,
	&CTestRc_Class::MRTC_CreateObject, &CWResource::m_RuntimeClass);
constinit MRTC_RuntimeClass CTestRc_Dll::m_RuntimeClass("CWRes_DLL", int32(sizeof(CTestRc_Dll)), 0,
	&CTestRc_Dll::MRTC_CreateObject, &CWResource::m_RuntimeClass);
// The parent named here is CReferenceCount, not CWResource. Creating "SND:Boom" finds this record
// and is refused because the parent chain never reaches CWResource.
constinit MRTC_RuntimeClass CTestRc_NotAResource::m_RuntimeClass("CWRes_Sound", int32(sizeof(CTestRc_NotAResource)), 0,
	&CTestRc_NotAResource::MRTC_CreateObject, &CReferenceCount::m_RuntimeClass);

// Enters the test classes for a scope.
class CTestClassesScope
{
	// The registry is given this member's address, so the container must stay in place from the
	// constructor to the destructor.
	MRTC_ClassContainer m_Container;

public:
	CTestClassesScope()
	{
		// The records are linked into this scope's name tree afresh each time.
		for (MRTC_RuntimeClass* pRec : {&CTestRc_Model::m_RuntimeClass, &CTestRc_Anim::m_RuntimeClass,
				 &CTestRc_Class::m_RuntimeClass, &CTestRc_Dll::m_RuntimeClass, &CTestRc_NotAResource::m_RuntimeClass})
		{
			// The records are static and outlive the scope, so after an earlier test their links
			// could still point into that test's tree. Both are cleared before Insert, which
			// builds a new tree from them.
			pRec->m_pLeft = nullptr;
			pRec->m_pRight = nullptr;
			m_Container.Insert(pRec);
		}
		// The container is registered after the five records are in it, so a lookup never meets it
		// half filled.
		MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
	}
	// The body of a destructor runs before the members are destroyed, so the container leaves the
	// registry while it still exists.
	~CTestClassesScope() { MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container); }
	// A copy would own a container that was never registered, and its destructor would still ask
	// the registry to remove it.
	CTestClassesScope(const CTestClassesScope&) = delete;
	CTestClassesScope& operator=(const CTestClassesScope&) = delete;
};

// A subsystem that keeps the ids of the messages broadcast to it.
class CMessageRecorder : public CReferenceCount, public CSubSystem
{
public:
	std::vector<int> m_lMessages;
	// Only the message id is kept, in order of arrival, so a test can compare the whole sequence
	// of broadcasts with an expected list.
	int OnMessage(const CSS_Msg& _Msg) override
	{
		m_lMessages.push_back(_Msg.m_Msg);
		return 0;
	}
};

// ---------------------------------------------------------------------------------
// The fixture: a system whose executable folder and data folder lie in a temporary
// folder, a console, a captured system log, the test classes and a clean corrupt
// state.
// ---------------------------------------------------------------------------------
class WorldData : public ::testing::Test
{
public:
	// Members are constructed in this order and destroyed in reverse, so the folder goes last,
	// after the system, the console, the log and the test classes. Managers that are local to a
	// test body are gone before any of them.
	CTempFolder m_Temp;
	CSystemScope m_System;
	CConsoleScope m_Con{1024};
	CLogCapture m_Log;
	CTestClassesScope m_Classes;
	// This is the registry that Make hands to Create. A test puts its keys in before it calls
	// Make; a key added later reaches only the managers made after it.
	spCRegistry m_spReg = new CRegistry_Dynamic;
	std::string m_Data;
	std::string m_Exe;

	void SetUp() override
	{
		// The corrupt state belongs to the process, not to a manager. Bit 1 stands for an
		// application error and bit 2 for a file error, so 3 clears both. It is cleared before and
		// after a test because a leftover bit would stop loads and refreshes in the next one.
		CDiskUtil::RemoveCorrupt(3);
		g_nLoads = g_nUnloads = g_nRefreshes = g_nHibernates = g_nStatsCleared = 0;
		m_Data = m_Temp.m_Path + "/data/";
		m_Exe = m_Temp.m_Path + "/exe/";
		fs::create_directories(m_Data);
		fs::create_directories(m_Exe);
		// Relative paths are taken from this folder: a cache path without a root and the sources
		// of the background copy both resolve below it.
		m_System.m_pSystem->m_ExePath = m_Exe.c_str();
		// The path ends in a slash because a resolved name is simply the world path followed by
		// the file name.
		m_spReg->AddKey("WORLDPATH", m_Data.c_str());
	}
	void TearDown() override { CDiskUtil::RemoveCorrupt(3); }

	// Makes and creates a manager in one step. The flags pick the scans: 1 for texture containers,
	// 2 for wave containers, 4 for surfaces and 8 for videos; 0 runs none of them. Several
	// managers may live side by side in one test.
	TPtr<CWorldDataCore> Make(int _ScanFlags = 0)
	{
		TPtr<CWorldDataCore> spWD = new CWorldDataCore;
		spWD->Create(m_spReg, _ScanFlags);
		return spWD;
	}
	void Write(const std::string& _Path, const std::string& _Data = "data") { NTestSupport::WriteFile(_Path, _Data); }
	// Counts console lines by their beginning, for messages whose tail varies, such as a path. A
	// line shorter than the prefix compares unequal and is not counted.
	int Lines(const std::string& _Prefix) const
	{
		int n = 0;
		for (const std::string& s : m_Con.m_lLines)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				n++;
		return n;
	}
};

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
TEST_F(WorldData, OnlyTheCoreIsCreatedByClassName)
{
	TPtr<CReferenceCount> spCore = MRTC_GetObjectManager()->CreateObject("CWorldDataCore");
	EXPECT_NE(dynamic_cast<CWorldDataCore*>(spCore.Get()), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CWorldData"), nullptr);
	TPtr<CWorldDataCore> spWD = new CWorldDataCore;
	// Before Create there is not even slot 0, hence -1. After Create the answer for an empty table
	// is 0, since slot 0 exists and stays empty.
	EXPECT_EQ(spWD->GetLastResourceIndex(), -1);
}

// Each case spoils one precondition, expects the message that names it, and then puts the fixture
// back so the next case starts from a working set-up.
TEST_F(WorldData, CreateRefusals)
{
	struct SCase
	{
		const char* m_pWhat;
		// The fixture comes in as an argument, so the table's functions need no capture to reach
		// the registry and the environment.
		std::function<void(WorldData&)> m_Prepare;
		int m_ScanFlags;
		const char* m_pMessage;
	};
	// The last two cases differ only in the scan flags. Create needs the environment even when it
	// scans nothing, since it also looks there for the wave-usage log setting.
	const SCase lCases[] = {
		{"no WORLDPATH", [](WorldData& _T) { _T.m_spReg = new CRegistry_Dynamic; }, 0, "No WORLDPATH key in registry."},
		{"empty WORLDPATH", [](WorldData& _T) { _T.m_spReg->AddKey("WORLDPATH", ""); }, 0, "WORLDPATH did not contain a path."},
		{"no environment, waves", [](WorldData& _T) { _T.m_System.m_pSystem->m_spEnv = nullptr; }, 2, "No env"},
		{"no environment, usage log", [](WorldData& _T) { _T.m_System.m_pSystem->m_spEnv = nullptr; }, 0, "No env"},
	};
	for (const SCase& Case : lCases)
	{
		// Holding the old registry and environment here keeps them alive while a case replaces
		// them.
		spCRegistry spOldReg = m_spReg;
		spCRegistry spOldEnv = m_System.m_pSystem->m_spEnv;
		Case.m_Prepare(*this);
		TPtr<CWorldDataCore> spWD = new CWorldDataCore;
		EXPECT_EQ(MessageOf([&] { spWD->Create(m_spReg, Case.m_ScanFlags); }), Case.m_pMessage) << Case.m_pWhat;
		m_spReg = spOldReg;
		// Putting the pointer back is not enough: the second case writes an empty path into the
		// same registry object, so the key has to be set again as well.
		m_spReg->AddKey("WORLDPATH", m_Data.c_str());
		m_System.m_pSystem->m_spEnv = spOldEnv;
	}

	TPtr<CWorldDataCore> spWD = Make();
	// The refusal must leave the manager usable as it was, so this runs on one whose first Create
	// succeeded.
	EXPECT_EQ(MessageOf([&] { spWD->Create(m_spReg, 0); }), "Already created.");
	{
		// The system's entry is missing only inside this block and is back when the block ends,
		// before the fixture tears down.
		CPutAside NoSystem("SYSTEM");
		TPtr<CWorldDataCore> spOther = new CWorldDataCore;
		EXPECT_EQ(MessageOf([&] { spOther->Create(m_spReg, 0); }), "No system.");
	}
}

TEST_F(WorldData, WorldPathsSplitAtSemicolonsWithTheCacheLast)
{
	// The empty part between the two semicolons is kept as a path of its own. The list is "a", "",
	// "b" and then the cache folder, four entries in all.
	m_spReg->AddKey("WORLDPATH", "a;;b");
	m_spReg->AddKey("CACHEPATH", "Cache\\");
	TPtr<CWorldDataCore> spWD = Make();
	ASSERT_EQ(spWD->m_lWorldPaths.Len(), 4);
	EXPECT_STREQ(spWD->m_lWorldPaths[0].Str(), "a");
	EXPECT_EQ(spWD->m_lWorldPaths[1].Len(), 0);
	EXPECT_STREQ(spWD->m_lWorldPaths[2].Str(), "b");
	// "Cache\" does not start at the root, so the executable's folder is put in front of it. It
	// comes last because later paths win when a file is searched.
	EXPECT_EQ(std::string(spWD->m_lWorldPaths[3].Str()), m_Exe + "Cache\\");
	EXPECT_EQ(m_Log.Count("(CWorldDataCore::Create) WorldPath: "), 4);
	EXPECT_EQ(std::string(spWD->GetWorldPath().Str()), "a");

	// A cache path that starts at the root is used as it is.
	m_spReg->AddKey("CACHEPATH", (m_Temp.m_Path + "/cache/").c_str());
	TPtr<CWorldDataCore> spAbs = Make();
	EXPECT_EQ(std::string(spAbs->m_lWorldPaths[3].Str()), m_Temp.m_Path + "/cache/");
}

TEST_F(WorldData, ScanFlagsZeroMakeOnlyTheBumpContainerAndKeepTheListedResources)
{
	// The texture context has to exist before Make, because creation builds the bump container on
	// it. The last part of this test shows what happens without one.
	NTextureTest::CContextScope TC;
	// "XMD:Missing" answers false from its Create. It is left out of the kept list without a
	// console warning, so one entry remains of the two.
	m_spReg->AddKey("LOADRESOURCES", "XMD:Kept;XMD:Missing");
	TPtr<CWorldDataCore> spWD = Make(0);
	EXPECT_TRUE(spWD->m_spBumpContainer);
	EXPECT_FALSE(spWD->m_spVideoContainer);
	EXPECT_EQ(spWD->m_lspTextureContainers.Len(), 0);
	EXPECT_EQ(spWD->m_lspWaveContainers.Len(), 0);
	ASSERT_EQ(spWD->m_lspKeptResources.Len(), 1);
	EXPECT_STREQ(spWD->m_lspKeptResources[0]->m_Name.Str(), "XMD:Kept");
	// Resident by default, so loaded at creation.
	EXPECT_EQ(spWD->m_lspKeptResources[0]->m_Flags, WRESOURCE_RESIDENT | WRESOURCE_LOADED);
	EXPECT_EQ(g_nLoads, 1);
	EXPECT_EQ(0, Lines("\xA7" "cf80WARNING"));

	// The bump container leaves its name with the manager.
	EXPECT_TRUE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TCDYNBUMP"));
	// This drops the last reference to the manager, and with it the bump container. The registered
	// name has to go too, or a later lookup would find a dead entry.
	spWD = nullptr;
	EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TCDYNBUMP"));

	// Without a texture context the bump container cannot be made: a warning.
	TPtr<CWorldDataCore> spNoTC;
	{
		// Only the making of the manager runs without the context. Create still succeeds and the
		// manager merely lacks its bump container.
		CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
		spNoTC = Make(0);
	}
	EXPECT_FALSE(spNoTC->m_spBumpContainer);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (CRC_ConsoleRender::-) Could not create CTextureContainer_DynBump"));
}

// ---------------------------------------------------------------------------------
// Names and indices
// ---------------------------------------------------------------------------------
TEST_F(WorldData, NamesThatAreRefused)
{
	TPtr<CWorldDataCore> spWD = Make();
	// A bare prefix and an empty name are too short to hold a resource name and quietly give 0.
	// With a fourth character that is not a colon, as in "XMDx", the name is an error instead.
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD", nullptr), 0);
	EXPECT_EQ(spWD->GetResourceIndex_2("", nullptr), 0);
	struct SCase
	{
		std::function<void()> m_Call;
		const char* m_pMessage;
	};
	// There are 23 classes, numbered 0 to 22, so 23 and -1 lie just outside either end. "XTC" is
	// in the table and still refused: its entry keeps the number taken but cannot be created.
	const SCase lCases[] = {
		{[&] { spWD->GetResourceIndex_2("XMDx", nullptr); }, "Invalid resource name: XMDx"},
		{[&] { spWD->GetResourceIndex_2("QQQ:a", nullptr); }, "Resource class not identified. (QQQ:a)"},
		{[&] { spWD->GetResourceIndex_2("XTC:a", nullptr); }, "Invalid resource class: __CWRes_XTC (Dont use)"},
		{[&] { spWD->GetResourceIndex("XMD:a", 23, nullptr); }, "Invalid resource-class. (XMD:a, class 23)"},
		{[&] { spWD->GetResourceIndex("XMD:a", -1, nullptr); }, "Invalid resource-class. (XMD:a, class -1)"},
		{[&] { spWD->GetResourceIndex_2("SND:Boom", nullptr); }, "Resource class CWRes_Sound is not a subclass of CWResource."},
		{[&] { spWD->GetResourceClassName(23); }, "Invalid resource class index."},
		{[&] { spWD->GetResourceClassPrefix(-1); }, "Invalid resource class index."},
	};
	for (const SCase& Case : lCases)
		EXPECT_EQ(MessageOf(Case.m_Call), Case.m_pMessage);
	// None of the refused names may have used up a slot, so the table still ends at the reserved
	// slot 0.
	EXPECT_EQ(spWD->GetLastResourceIndex(), 0);
	EXPECT_STREQ(spWD->GetResourceClassName(7), "__CWRes_XTC (Dont use)");
	EXPECT_STREQ(spWD->GetResourceClassPrefix(22), "XAL");
	EXPECT_EQ(MessageOf([] { CWorldDataCore::CWD_ResourceClassDesc("C", "ABCD", 0, 0); }),
		"Resource class prefix must be 3 chars.");
}

TEST_F(WorldData, TheClassTableInOrderWithItsTimeouts)
{
	TPtr<CWorldDataCore> spWD = Make();
	// The position in this list is the class number that GetResourceClass returns, that console
	// commands take and that deletion masks shift by. A class put in between would renumber those
	// after it.
	const struct
	{
		const char* m_pPrefix;
		const char* m_pClass;
	} lClasses[] = {{"DLL", "CWRes_DLL"}, {"CLS", "CWRes_Class"}, {"BSP", "CWRes_Model_XW"}, {"XMD", "CWRes_Model_XMD"},
		{"CTM", "CWRes_Model_Custom"}, {"CMF", "CWRes_Model_Custom_File"}, {"ANM", "CWRes_Anim"},
		{"XTC", "__CWRes_XTC (Dont use)"}, {"SND", "CWRes_Sound"}, {"WAV", "CWRes_Wave"}, {"XWI", "CWRes_XWIndex"},
		{"SUR", "CWRes_Surface"}, {"XRG", "CWRes_Registry"}, {"XFC", "CWRes_XFC"}, {"XWD", "CWRes_XWResource"},
		{"TPL", "CWRes_Template"}, {"XWG", "CWRes_XWNavGrid"}, {"XW2", "CWRes_Model_XW2"}, {"ANL", "CWRes_AnimList"},
		{"DLG", "CWRes_Dialogue"}, {"XNG", "CWRes_XWNavGraph"}, {"XAG", "CWRes_AnimGraph"}, {"XAL", "CWRes_AGAnimList"}};
	ASSERT_EQ(spWD->m_lClasses.Len(), 23);
	for (int i = 0; i < 23; i++)
	{
		EXPECT_STREQ(spWD->GetResourceClassPrefix(i), lClasses[i].m_pPrefix);
		EXPECT_STREQ(spWD->GetResourceClassName(i), lClasses[i].m_pClass);
		// Only animation sets hibernate (after 1 s); no class unloads by itself.
		const CWorldDataCore::CWD_ResourceClassDesc& Desc = spWD->m_lClasses[i];
		// Number 6 is the animation set. A timeout of 0 means the class does not hibernate, not
		// that it does so at once.
		EXPECT_EQ(Desc.m_HibernateTimeout, (i == 6) ? 1.0f : 0.0f) << lClasses[i].m_pPrefix;
		EXPECT_EQ(Desc.m_UnloadTimeout, 0.0f) << lClasses[i].m_pPrefix;
		EXPECT_EQ(Desc.m_MemUsed, 0);
		EXPECT_EQ(Desc.m_nResources, 0);
	}
	// Class 0 is a class like the others.
	const int iDll = spWD->GetResourceIndex("DLL:Game", 0, nullptr);
	EXPECT_GT(iDll, 0);
	// Since 0 is a real class number, the accessors answer -1 for a slot that holds nothing.
	EXPECT_EQ(spWD->GetResourceClass(iDll), 0);
	EXPECT_STREQ(spWD->GetResourcePrefix(iDll), "DLL");
}

TEST_F(WorldData, OneResourceANameInAnyCaseAndFreedSlotsReused)
{
	TPtr<CWorldDataCore> spWD = Make();
	// The first resource gets index 1. Slot 0 is never given out, so an index of 0 can mean "no
	// resource".
	const int iBox = spWD->GetResourceIndex_2("XMD:Box", nullptr);
	EXPECT_EQ(iBox, 1);
	EXPECT_EQ(spWD->GetResourceIndex_2("xmd:box", nullptr), iBox);
	EXPECT_EQ(spWD->FindResource("XMD:BOX"), iBox);
	EXPECT_EQ(spWD->GetLastResourceIndex(), 1);
	// The name keeps the spelling of the first request, although later lookups ignore case.
	EXPECT_STREQ(spWD->GetResourceName(iBox), "XMD:Box");
	EXPECT_STREQ(spWD->GetResourcePrefix(iBox), "XMD");
	EXPECT_EQ(spWD->GetResourceClass(iBox), WRESOURCE_CLASS_XMD);
	EXPECT_EQ(spWD->GetResource(iBox)->m_iRc, iBox);
	EXPECT_EQ(spWD->GetResource("XMD:box", WRESOURCE_CLASS_XMD, nullptr), spWD->GetResource(iBox));
	EXPECT_EQ(spWD->GetResource(iBox)->GetDescription().Len(), 0);

	// Box has slot 1, so M2 to M6 fill slots 2 to 6 and each number in a name equals its index.
	for (int i = 2; i <= 6; i++)
		EXPECT_EQ(spWD->GetResourceIndex_2(CStr("XMD:M%d", i).Str(), nullptr), i);
	// Slot 5 is then the only gap, so the next new name must land there instead of at 7. The old
	// name must stop being found, or it would lead to the new resource.
	spWD->Resource_Delete(5);
	EXPECT_EQ(spWD->FindResource("XMD:M5"), 0);
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:New", nullptr), 5);
	EXPECT_EQ(spWD->FindResource("XMD:New"), 5);

	// The accessors on what holds no resource.
	spWD->Resource_Delete(3);
	// The reserved slot, one below the table, one past its last slot 6, one far outside, and a
	// slot that has just been emptied.
	for (int i : {0, -1, 7, 1000, 3})
	{
		EXPECT_EQ(spWD->GetResourceClass(i), -1) << i;
		EXPECT_EQ(spWD->GetResourceFlags(i), 0) << i;
		EXPECT_EQ(spWD->GetResourceName(i), nullptr) << i;
		EXPECT_EQ(spWD->GetResourcePrefix(i), nullptr) << i;
		EXPECT_EQ(spWD->GetResource(i), nullptr) << i;
		EXPECT_FALSE(spWD->GetResourceRef(i)) << i;
		EXPECT_FALSE(spWD->IsValidResource(i)) << i;
		EXPECT_EQ(spWD->Resource_Touch(i), nullptr) << i;
		// On such an index these three do nothing. The corrupt state checked after the loop shows
		// that none of them treats it as a failure.
		spWD->Resource_load(i);
		spWD->Resource_Unload(i);
		spWD->Resource_Delete(i);
	}
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
}

TEST_F(WorldData, TheFirstEmptySlotFromOneUpwardIsTaken)
{
	TPtr<CWorldDataCore> spWD = Make();
	for (int i = 1; i <= 8; i++)
		ASSERT_EQ(spWD->GetResourceIndex_2(CStr("XMD:M%d", i).Str(), nullptr), i);
	// The slots are freed from high to low. Reuse in the order of freeing would give 7 first,
	// while a search from slot 1 upward gives 5.
	spWD->Resource_Delete(7);
	spWD->Resource_Delete(5);
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:A", nullptr), 5);
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:B", nullptr), 7);
	// With 5 and 7 filled again, slots 1 to 8 are all taken, so the table grows by one.
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:C", nullptr), 9);
	EXPECT_EQ(spWD->FindResource("XMD:M7"), 0);
	EXPECT_EQ(spWD->FindResource("XMD:B"), 7);
}

TEST_F(WorldData, ACreationThatFailsLeavesNoSlot)
{
	TPtr<CWorldDataCore> spWD = Make();
	// A Create that answers false is an ordinary "not there": the index is 0 and the corrupt state
	// stays clean. An exception also gives 0, but it is logged and marked.
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:Missing", nullptr), 0);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:AppFail", nullptr), 0);
	EXPECT_TRUE(m_Log.Has("(CWorldDataCore::GetResourceIndex) Exception creating resource XMD:AppFail."));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	// Without this the application bit would still be set and the next check would read 3 instead
	// of 2.
	CDiskUtil::RemoveCorrupt(3);
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:FileFail", nullptr), 0);
	EXPECT_TRUE(m_Log.Has("(CWorldDataCore::GetResourceIndex) File exception creating resource XMD:FileFail."));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_EQ(spWD->GetLastResourceIndex(), 0);
	// The three failures left no hole behind, so the first resource that succeeds gets slot 1.
	EXPECT_EQ(spWD->GetResourceIndex_2("XMD:Box", nullptr), 1);
}

TEST_F(WorldData, TheTableStopsWhereTheNameHashDoes)
{
	TPtr<CWorldDataCore> spWD = Make();
	// With no create flags the resources are not resident, so filling the table does not load each
	// one as it is added.
	spWD->Resource_PushCreateFlags(0);
	// AddResource is called directly, past the creation by class name. The loop starts at 1
	// because slot 0 is reserved, so the last index is one less than the size of the table.
	for (int i = 1; i < CWorldDataCore::MAX_RESOURCES; i++)
	{
		spCWResource spRc = new CTestRc_Model;
		spRc->m_Name = CStr("XMD:R%d", i);
		ASSERT_EQ(spWD->AddResource(spRc), i);
	}
	EXPECT_EQ(MessageOf([&] { spWD->AddResource(new CTestRc_Model); }), "Resource table full.");
	EXPECT_EQ(spWD->GetLastResourceIndex(), CWorldDataCore::MAX_RESOURCES - 1);
	EXPECT_EQ(spWD->FindResource("XMD:R20000"), 20000);
	// A freed slot below the limit is still taken, and its name found.
	spWD->Resource_Delete(32767);
	spCWResource spRc = new CTestRc_Model;
	spRc->m_Name = "XMD:Last";
	EXPECT_EQ(spWD->AddResource(spRc), 32767);
	EXPECT_EQ(spWD->FindResource("xmd:last"), 32767);
}

// ---------------------------------------------------------------------------------
// Create flags and the life cycle
// ---------------------------------------------------------------------------------
TEST_F(WorldData, CreateFlagsMaskAndTheirStack)
{
	TPtr<CWorldDataCore> spWD = Make();
	EXPECT_EQ(spWD->Resource_GetCreateFlags(), 2);
	spWD->Resource_PushCreateFlags(0x1FD); // low 8 bits: 0xFD, resident clear
	const int iLazy = spWD->GetResourceIndex_2("XMD:Lazy", nullptr);
	// The flags keep the bits of the mask 0xF2. From 0xFD that leaves 0xF0: the resident bit was
	// not in it, so nothing is loaded. From 0xFF below it leaves 0xF2, and the loaded flag joins
	// it once the load has run.
	EXPECT_EQ(spWD->GetResourceFlags(iLazy), 0xF0);
	EXPECT_EQ(g_nLoads, 0);
	spWD->Resource_PushCreateFlags(0xFF);
	const int iResident = spWD->GetResourceIndex_2("XMD:Resident", nullptr);
	EXPECT_EQ(spWD->GetResourceFlags(iResident), 0xF2 | WRESOURCE_LOADED);
	EXPECT_EQ(g_nLoads, 1);
	// One pop for each push; the lazy and the resident flags both have to go, or the stack test
	// below would start too high.
	spWD->Resource_PopCreateFlags();
	spWD->Resource_PopCreateFlags();

	// The default flags take the bottom entry, so 15 more fit. The sixteenth push is refused and
	// leaves the top at 14, the last value that went in.
	for (int i = 0; i < 15; i++)
		spWD->Resource_PushCreateFlags(i);
	EXPECT_EQ(MessageOf([&] { spWD->Resource_PushCreateFlags(99); }), "Stack overflow.");
	EXPECT_EQ(spWD->Resource_GetCreateFlags(), 14);
	for (int i = 0; i < 15; i++)
		spWD->Resource_PopCreateFlags();
	// The default entry cannot be popped, so there are always flags to create with.
	EXPECT_EQ(MessageOf([&] { spWD->Resource_PopCreateFlags(); }), "Stack underflow.");
	EXPECT_EQ(spWD->Resource_GetCreateFlags(), 2);
}

TEST_F(WorldData, AnIdleAnimationSetIsHibernatedOnceAPass)
{
	// The clock is frozen before the manager exists, so the times the manager notes come from it
	// and move only with Advance.
	CFrozenClock Clock(100.0);
	TPtr<CWorldDataCore> spWD = Make();
	const int iAnim = spWD->GetResourceIndex_2("ANM:Walk", nullptr);
	spWD->GetResourceIndex_2("XMD:Other", nullptr);
	ASSERT_EQ(spWD->GetLastResourceIndex(), 2); // three slots
	EXPECT_TRUE(spWD->GetResource(iAnim)->IsLoaded());
	// Stamps the time of use, from which the idle time is then counted.
	spWD->Resource_Touch(iAnim);

	// Two seconds idle: the pass visits ten slots from 0, so the set three times; the
	// first visit hibernates it and restamps its use, the later ones refresh it.
	Clock.Advance(2.0);
	spWD->OnRefresh();
	EXPECT_EQ(g_nHibernates, 1);
	EXPECT_EQ(g_nRefreshes, 2);
	EXPECT_FLOAT_EQ(spWD->GetResource(iAnim)->m_LastUse, spWD->m_Clock);
	// Ten visits over three slots go 0, 1, 2, 0, 1, 2, 0, 1, 2, 0. Slot 1 is met three times, and
	// the next pass begins at slot 1.
	EXPECT_EQ(spWD->m_iHibernateCursor, 1);

	// Used within the last second: only refreshed.
	Clock.Advance(0.5);
	spWD->OnRefresh();
	EXPECT_EQ(g_nHibernates, 1);
	// Starting at slot 1, ten visits meet it four times: 1, 2, 0, 1, 2, 0, 1, 2, 0, 1. Two
	// refreshes from before and these four make six.
	EXPECT_EQ(g_nRefreshes, 6);

	// A corrupt state stops the passes.
	CDiskUtil::AddCorrupt(1);
	Clock.Advance(5.0);
	spWD->OnRefresh();
	// Five idle seconds would be more than enough to hibernate the set again, so the unchanged
	// counts come from the corrupt state alone.
	EXPECT_EQ(g_nHibernates, 1);
	EXPECT_EQ(g_nRefreshes, 6);
}

TEST_F(WorldData, TheHibernationPassVisitsTheShareOfTheTableThatTheTimeGives)
{
	CFrozenClock Clock(100.0);
	TPtr<CWorldDataCore> spWD = Make();
	for (int i = 0; i < 40; i++)
		spWD->GetResourceIndex_2(CStr("XMD:Model%d", i).Str(), nullptr);
	ASSERT_EQ(spWD->GetLastResourceIndex(), 40); // 41 slots
	const struct
	{
		fp64 m_dt;
		// The cases build on each other because the cursor is never reset: 0 + 21 = 21, then 21 +
		// 11 = 32, then 32 + 10 = 42, which wraps at 41 slots to 1, and a whole round of 41 ends
		// at 1 again. Reordering them would change the numbers.
		int m_Cursor; // after the pass
	} lCases[] = {
		{0.5, 21},  // 41 x 0.5 + 0.5 = 21 visits
		{0.25, 32}, // 10.75: 11 visits
		{0.01, 1},  // at least 10 visits, wrapping past the last slot
		{3.0, 1},   // at most the whole table
	};
	for (const auto& Case : lCases)
	{
		Clock.Advance(Case.m_dt);
		spWD->OnRefresh();
		EXPECT_EQ(spWD->m_iHibernateCursor, Case.m_Cursor) << Case.m_dt;
	}
}

TEST_F(WorldData, AFailedLoadMarksTheResourceAndStopsLaterLoads)
{
	TPtr<CWorldDataCore> spWD = Make();
	// Without the resident flag, creation loads nothing, so the first load is the one the test
	// asks for.
	spWD->Resource_PushCreateFlags(0);
	const int iBad = spWD->GetResourceIndex_2("XMD:LoadFail", nullptr);
	const int iGood = spWD->GetResourceIndex_2("XMD:Good", nullptr);
	spWD->Resource_load(iBad);
	// A failed resource also counts as loaded. That keeps a later load from trying it again.
	EXPECT_EQ(spWD->GetResourceFlags(iBad), WRESOURCE_LOADED | WRESOURCE_FAILED);
	EXPECT_EQ(spWD->m_Loader.m_FailureCode, CWorldDataLoader::FAILURE_APP);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	// Three ways to load a resource that has nothing wrong with it. Once the corrupt state is set,
	// each returns without calling OnLoad, and the flags stay at 0.
	spWD->Resource_load(iGood);
	spWD->Resource_loadWait(iGood);
	spWD->Resource_Precache(iGood, nullptr);
	EXPECT_EQ(g_nLoads, 1);
	EXPECT_EQ(spWD->GetResourceFlags(iGood), 0);
	// Another load of the failed one does nothing either.
	spWD->Resource_load(iBad);
	EXPECT_EQ(g_nLoads, 1);
}

TEST_F(WorldData, AFileErrorWhileLoadingIsAFileFailure)
{
	TPtr<CWorldDataCore> spWD = Make();
	spWD->Resource_PushCreateFlags(0);
	const int iBad = spWD->GetResourceIndex_2("XMD:LoadUnreadable", nullptr);
	spWD->Resource_load(iBad);
	EXPECT_EQ(spWD->GetResourceFlags(iBad), WRESOURCE_LOADED | WRESOURCE_FAILED);
	// The same steps as with the application error, but the exception's type selects the other
	// failure code and bit 2 of the corrupt state.
	EXPECT_EQ(spWD->m_Loader.m_FailureCode, CWorldDataLoader::FAILURE_FILE);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
}

TEST_F(WorldData, LoadUnloadAndPrecacheOfOneResource)
{
	TPtr<CWorldDataCore> spWD = Make();
	spWD->Resource_PushCreateFlags(0);
	const int i = spWD->GetResourceIndex_2("XMD:Box", nullptr);
	spWD->Resource_loadWait(i);
	EXPECT_EQ(g_nLoads, 1);
	// A figure that no load of this class sets. If the repeated load below ran its bookkeeping
	// again, this value would be the one to change.
	spWD->GetResource(i)->m_MemUsed = 1234;
	spWD->m_Loader.Load(spWD->GetResource(i), false); // loaded already: nothing changes
	spWD->Resource_loadWait(i);
	EXPECT_EQ(g_nLoads, 1);
	EXPECT_EQ(spWD->GetResource(i)->m_MemUsed, 1234);
	spWD->Resource_Unload(i);
	EXPECT_EQ(g_nUnloads, 1);
	// Unloading clears the flag but keeps the resource in its slot, so the same index can be
	// loaded again.
	EXPECT_EQ(spWD->GetResourceFlags(i), 0);
	// Precaching something that is not loaded loads it, hence the second call of OnLoad.
	spWD->Resource_Precache(i, nullptr);
	EXPECT_EQ(g_nLoads, 2);
	EXPECT_EQ(spWD->GetResourceFlags(i), WRESOURCE_LOADED);
}

TEST_F(WorldData, DeletingUnreferencedResourcesRepeatsUntilAPassDeletesNothing)
{
	TPtr<CWorldDataCore> spWD = Make();
	spWD->Resource_DeleteUnreferenced(0);
	EXPECT_EQ(m_Log.Count("(CWorldDataCore::Resource_DeleteUnreferenced) "), 1);
	EXPECT_TRUE(m_Log.Has("(CWorldDataCore::Resource_DeleteUnreferenced) 0 resources deleted."));

	// The holder is made after what it holds, so one pass frees the holder and only
	// the next one the held resource.
	const int iHolder = spWD->GetResourceIndex_2("XMD:Holder", nullptr);
	const int iHeld = spWD->FindResource("XMD:Held");
	// Nothing refers to this one either. It survives because its class is not in the mask.
	const int iAnim = spWD->GetResourceIndex_2("ANM:Run", nullptr);
	ASSERT_LT(iHeld, iHolder);
	m_Log.Clear();
	// The mask has one bit for each class number, so this asks for models only.
	spWD->Resource_DeleteUnreferenced(1 << WRESOURCE_CLASS_XMD);
	// The first pass meets the held resource while the holder still refers to it and can free just
	// the holder. The second frees the held one, and the third finds nothing and ends the loop.
	EXPECT_EQ(m_Log.Lines("(CWorldDataCore::Resource_DeleteUnreferenced) "),
		(std::vector<std::string>{"(CWorldDataCore::Resource_DeleteUnreferenced) 1 resources deleted.",
			"(CWorldDataCore::Resource_DeleteUnreferenced) 1 resources deleted.",
			"(CWorldDataCore::Resource_DeleteUnreferenced) 0 resources deleted."}));
	EXPECT_FALSE(spWD->IsValidResource(iHolder));
	EXPECT_FALSE(spWD->IsValidResource(iHeld));
	EXPECT_TRUE(spWD->IsValidResource(iAnim));
}

TEST_F(WorldData, UpdatingAResourceClassReloadsItAndTellsTheSystem)
{
	TPtr<CMessageRecorder> spRec = new CMessageRecorder;
	// The recorder joins the system before anything is broadcast, so the list holds the messages
	// from the start.
	m_System.m_pSystem->System_Add(spRec.Get());
	TPtr<CWorldDataCore> spWD = Make();
	spWD->GetResourceIndex_2("XMD:A", nullptr);
	spWD->GetResourceIndex_2("XMD:B", nullptr);
	spWD->GetResourceIndex_2("CLS:Thing", nullptr);
	EXPECT_EQ(g_nLoads, 2);
	spWD->UpdateResourceClass("XMD");
	EXPECT_EQ(g_nUnloads, 2);
	// Two loads came with the creation of the resident models, and two more come from unloading
	// and loading them again. The "CLS" resource is not touched.
	EXPECT_EQ(g_nLoads, 4);
	spWD->UpdateResourceClass("xmd"); // the prefix compares exactly
	spWD->UpdateResourceClass("QQQ");
	EXPECT_EQ(g_nLoads, 4);
	// One message for each of the three calls. The system is told even when the prefix matched no
	// class and nothing was reloaded.
	EXPECT_EQ(spRec->m_lMessages, (std::vector<int>{4, 4, 4}));
	spWD->ResetClassResources();
	EXPECT_EQ(g_nStatsCleared, 1);
	// The recorder leaves the system before the test ends, so that later broadcasts do not go to
	// an object of a finished test.
	m_System.m_pSystem->System_Remove(spRec.Get());
}

// ---------------------------------------------------------------------------------
// Data files and the cache folder
// ---------------------------------------------------------------------------------
class WorldDataFiles : public WorldData
{
protected:
	std::string m_Data2;
	std::string m_Cache;
	void SetUp() override
	{
		// The base set-up has to come first: it fills in m_Data and sets WORLDPATH, which is then
		// replaced by a list of two folders.
		WorldData::SetUp();
		m_Data2 = m_Temp.m_Path + "/data2/";
		// The cache folder is named but not created. The manager makes the folders it copies into,
		// and one test puts a plain file in this place instead.
		m_Cache = m_Temp.m_Path + "/cache/";
		fs::create_directories(m_Data2);
		m_spReg->AddKey("WORLDPATH", (m_Data + ";" + m_Data2).c_str());
		m_spReg->AddKey("CACHEPATH", m_Cache.c_str());
	}
};

TEST_F(WorldDataFiles, TheLastPathHoldingAFileWinsAndIsCopiedToTheCache)
{
	Write(m_Data + "Models/Box.xmd", "one");
	Write(m_Data2 + "Models/Box.xmd", "two");
	Write(m_Data + "Models/Only.xmd", "only");
	TPtr<CWorldDataCore> spWD = Make();

	// The second argument says whether a copy may go into the cache. With false the answer is the
	// source itself, here the one in the second data folder because it comes later in the list.
	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\Box.xmd", false).Str()), m_Data2 + "Models\\Box.xmd");
	EXPECT_FALSE(fs::exists(m_Cache + "Models/Box.xmd"));
	// The file is found despite the different case, and the answer keeps the spelling of the
	// request.
	EXPECT_EQ(std::string(spWD->ResolvePath("models\\box.xmd", false).Str()), m_Data2 + "models\\box.xmd");

	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\Box.xmd", true).Str()), m_Cache + "Models\\Box.xmd");
	EXPECT_TRUE(m_Log.Has("(CWorldDataCore) Caching file " + m_Data2 + "Models\\Box.xmd at " + m_Cache + "Models\\Box.xmd"));
	EXPECT_EQ(NTestSupport::ReadFile(m_Cache + "Models/Box.xmd"), "two");
	// The copy is built under a temporary name, which must not remain after it has succeeded.
	EXPECT_FALSE(fs::exists(m_Cache + "Models/Box.xmd.tmp"));
	// The cache copy wins now, without a second copy.
	m_Log.Clear();
	// The cache folder is the last world path, so its file now beats both sources.
	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\Box.xmd").Str()), m_Cache + "Models\\Box.xmd");
	EXPECT_FALSE(m_Log.HasPart("Caching file"));

	// An empty cache copy is a failed one: deleted and copied again.
	Write(m_Cache + "Models/Only.xmd", "");
	// A copy of length 0 would otherwise win as the last path and hide the real content. It is
	// removed first, and the search then finds the source again.
	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\Only.xmd").Str()), m_Cache + "Models\\Only.xmd");
	EXPECT_TRUE(m_Log.Has("Invalid cache copy " + m_Cache + "Models\\Only.xmd"));
	EXPECT_EQ(NTestSupport::ReadFile(m_Cache + "Models/Only.xmd"), "only");

	// A name found nowhere is world path 0 + name; the folder ends in the separator.
	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\None.xmd").Str()), m_Data + "Models\\None.xmd");
	EXPECT_EQ(std::string(spWD->ResolveFolder("Models\\Only.xmd").Str()), m_Cache + "Models\\");
	// A name without a folder that is found nowhere resolves to world path 0, so its folder is
	// that path itself.
	EXPECT_EQ(std::string(spWD->ResolveFolder("Only").Str()), m_Data);
}

TEST_F(WorldDataFiles, AFailedCacheCopyAnswersTheSourceAndLeavesNoFile)
{
	Write(m_Data + "Models/Box.xmd", "one");
	// The cache folder is a file: nothing can be copied into it.
	Write(m_Temp.m_Path + "/cache", "");
	TPtr<CWorldDataCore> spWD = Make();
	// The failed copy costs nothing but the caching: the caller still gets a path that can be
	// opened.
	EXPECT_EQ(std::string(spWD->ResolvePath("Models\\Box.xmd").Str()), m_Data + "Models\\Box.xmd");
	EXPECT_FALSE(fs::exists(m_Cache + "Models/Box.xmd.tmp"));
}

TEST_F(WorldDataFiles, NamesOutsideTheDataFoldersAreRefused)
{
	Write(m_Temp.m_Path + "/secret.txt", "secret");
	TPtr<CWorldDataCore> spWD = Make();
	// The names climb out at the start or further in, with either kind of slash, start at the
	// root, name a server or a drive, or consist of the two dots alone.
	for (const char* pName : {"..\\secret.txt", "Models/../../secret.txt", "/etc/passwd", "\\\\server\\share\\a", "C:\\a.txt", ".."})
	{
		// Emptied for each name, so that the count of 3 below stands for one warning from each of
		// the three calls.
		m_Con.m_lLines.clear();
		EXPECT_EQ(spWD->ResolvePath(pName).Len(), 0) << pName;
		EXPECT_EQ(spWD->ResolveFolder(pName).Len(), 0) << pName;
		EXPECT_EQ(spWD->ListFiles(pName, false).Len(), 0) << pName;
		EXPECT_EQ(Lines("\xA7" "cf80WARNING: (CWorldDataCore::"), 3) << pName;
	}
	// Names that only look alike are fine.
	EXPECT_GT(spWD->ResolvePath("a..b\\..c").Len(), 0);
	// A refused name must not have been cached on the way either.
	EXPECT_FALSE(fs::exists(m_Cache + "secret.txt"));
}

TEST_F(WorldDataFiles, ListingsNameEachFileOnce)
{
	Write(m_Data + "Anim/Walk.xsa");
	Write(m_Data + "Anim/Run.xsa");
	Write(m_Data2 + "Anim/Walk.xsa");
	Write(m_Data2 + "Anim/Jump.xsa");
	fs::create_directories(m_Data2 + "Anim/Sub");
	TPtr<CWorldDataCore> spWD = Make();
	// Walk.xsa lies in both data folders and appears once. The subfolder is not in the list, since
	// false asks for files.
	TList_SortableVector<CStr> lFiles = spWD->ListFiles("Anim\\*", false);
	std::vector<std::string> lNames;
	for (int i = 0; i < lFiles.Len(); i++)
		lNames.push_back(lFiles[i].Str());
	// Sorted here because the order of the listing is not what is being checked.
	std::sort(lNames.begin(), lNames.end());
	EXPECT_EQ(lNames, (std::vector<std::string>{"Jump.xsa", "Run.xsa", "Walk.xsa"}));
	TList_SortableVector<CStr> lFolders = spWD->ListFiles("Anim\\*", true);
	// Only the presence of "Sub" is checked, so other entries a folder listing may bring do not
	// matter.
	bool bSub = false;
	for (int i = 0; i < lFolders.Len(); i++)
		bSub |= std::string(lFolders[i].Str()) == "Sub";
	EXPECT_TRUE(bSub);
}

// ---------------------------------------------------------------------------------
// The background copy
// ---------------------------------------------------------------------------------
class WorldDataAsync : public WorldData
{
protected:
	std::string m_Dest;
	void SetUp() override
	{
		WorldData::SetUp();
		m_Dest = m_Temp.m_Path + "/dest/";
		fs::create_directories(m_Dest);
	}
	// Enters the file pattern of one category. This must happen before Make, and the number of
	// categories is a separate key.
	void Category(int _k, const char* _pPattern)
	{
		m_spReg->AddKey(CStr("AsyncCache\\Files_%d\\P", _k).Str(), _pPattern);
	}
	// Calls until the copier is done with everything (bounded).
	int RunToEnd(CWorldDataCore* _pWD)
	{
		// Bit 1 of the pause flags says that the copier has finished. An update that answers false
		// is waiting on work in progress, so the loop sleeps a millisecond before it asks again.
		// The limit turns a copier that never ends into a failed check instead of a hanging test.
		int nCalls = 0;
		while (!(_pWD->AsyncCache_GetPauseFlags() & 1) && nCalls < 20000)
		{
			if (!_pWD->AsyncCache_Update(CStr()))
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			nCalls++;
		}
		return nCalls;
	}
};

TEST_F(WorldDataAsync, WithoutTheKeyTheCopierEndsAtOnce)
{
	TPtr<CWorldDataCore> spWD = Make();
	EXPECT_TRUE(spWD->AsyncCache_Update(CStr()));
	// The copier marks itself as finished on its first call. After that even a request for a named
	// file answers true at once, and no copy object is made.
	EXPECT_EQ(spWD->AsyncCache_GetPauseFlags(), 1);
	EXPECT_TRUE(spWD->AsyncCache_Update("Anything"));
	EXPECT_FALSE(spWD->m_spAsyncCopy);
	// The flags are separate bits: resuming 1 clears the finished mark, pausing 4 sets another
	// bit, and 4 is all that remains.
	spWD->AsyncCache_Resume(1);
	spWD->AsyncCache_Pause(4);
	EXPECT_EQ(spWD->AsyncCache_GetPauseFlags(), 4);
}

TEST_F(WorldDataAsync, TwoCategoriesAreCopiedAndStaleCopiesRemoved)
{
	Write(m_Exe + "Pak/a.dat", "A");
	Write(m_Exe + "Pak/b.dat", "BB");
	Write(m_Exe + "Snd/c.dat", "CCC");
	m_spReg->AddKeyi("AsyncCache\\NumCategories", 2);
	m_spReg->AddKey("AsyncCache\\Destination", m_Dest.c_str());
	Category(0, "Pak/*.dat");
	Category(1, "Snd/*.dat");
	// A copy whose source changed and one whose source is gone.
	Write(m_Dest + "Pak/b.dat", "old");
	// The old copy is made an hour older than its source, so the two times differ whatever the
	// resolution of the disk's time stamps.
	fs::last_write_time(m_Dest + "Pak/b.dat", fs::last_write_time(m_Exe + "Pak/b.dat") - std::chrono::hours(1));
	Write(m_Dest + "Pak/gone.dat", "x");
	std::vector<std::string> lTrace;
	// The trace sink is a plain function pointer, so the function given to it can capture nothing.
	// A static pointer lets it reach the local list.
	static std::vector<std::string>* s_plTrace;
	s_plTrace = &lTrace;
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink([](const char* _p) { s_plTrace->push_back(_p); });

	TPtr<CWorldDataCore> spWD = Make();
	RunToEnd(spWD);
	// The former sink goes back before the checks, so what they print or do is not added to the
	// list.
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(spWD->AsyncCache_GetPauseFlags() & 1, 1);
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + "Pak/a.dat"), "A");
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + "Pak/b.dat"), "BB");
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + "Snd/c.dat"), "CCC");
	EXPECT_FALSE(fs::exists(m_Dest + "Pak/a.dat.tmp"));
	bool bStale = false;
	// Both parts have to stand in the same line, so a message about another file does not count.
	for (const std::string& s : lTrace)
		bStale |= s.find("Deleted file that does not have same date") != std::string::npos && s.find("b.dat") != std::string::npos;
	EXPECT_TRUE(bStale);
	// "gone.dat" is in no category, so nothing visits it.
	EXPECT_TRUE(fs::exists(m_Dest + "Pak/gone.dat"));
	// The copies carry their sources' times: a second run copies and deletes nothing.
	lTrace.clear();
	// The manager is made before the sink is set, which leaves only the copier's own lines in the
	// trace.
	TPtr<CWorldDataCore> spAgain = Make();
	pOld = MRTC_SetTraceSink([](const char* _p) { s_plTrace->push_back(_p); });
	RunToEnd(spAgain);
	MRTC_SetTraceSink(pOld);
	for (const std::string& s : lTrace)
		EXPECT_EQ(s.find("Deleted file"), std::string::npos) << s;

	// A copy whose source vanished after the listing is deleted by pass 0: the first
	// call lists and visits the two files of the first category.
	TPtr<CWorldDataCore> spThird = Make();
	EXPECT_TRUE(spThird->AsyncCache_Update(CStr()));
	// Category 0 is already done with and its files checked. Category 1 has been listed but not
	// yet visited, which is the moment at which c.dat has to disappear.
	ASSERT_EQ(spThird->m_spAsyncCopy->m_iCategory, 1);
	fs::remove(m_Exe + "Snd/c.dat");
	lTrace.clear();
	pOld = MRTC_SetTraceSink([](const char* _p) { s_plTrace->push_back(_p); });
	RunToEnd(spThird);
	MRTC_SetTraceSink(pOld);
	EXPECT_FALSE(fs::exists(m_Dest + "Snd/c.dat"));
	// Whole lines are compared, so the text has to match to the letter, including the line end,
	// and may occur just once.
	EXPECT_EQ(std::count(lTrace.begin(), lTrace.end(), "Deleted file that does does not exist in source " + m_Dest + "Snd/c.dat\n"), 1);
}

// A negative category count gives no categories. A pattern that leaves the executable's
// folder is refused with a warning and gives its category no files; folders a pattern
// matches are not copied. Empty categories are passed over and the copy still ends.
TEST_F(WorldDataAsync, ANegativeCategoryCountGivesNone)
{
	m_spReg->AddKeyi("AsyncCache\\NumCategories", -3);
	m_spReg->AddKey("AsyncCache\\Destination", m_Dest.c_str());
	TPtr<CWorldDataCore> spNone = Make();
	// With no categories the copier needs hardly any calls; a count taken as a large number would
	// show here.
	EXPECT_LT(RunToEnd(spNone), 10);
	EXPECT_EQ(spNone->AsyncCache_GetPauseFlags() & 1, 1);
}

TEST_F(WorldDataAsync, CategoriesWithoutUsableFilesArePassedOver)
{
	// Category 0 is refused, category 1 has no pattern at all, and only category 2 has something
	// to copy, so the copier must get past two empty ones to reach it.
	m_spReg->AddKeyi("AsyncCache\\NumCategories", 3);
	m_spReg->AddKey("AsyncCache\\Destination", m_Dest.c_str());
	Write(m_Exe + "Pak/a.dat", "A");
	fs::create_directories(m_Exe + "Pak/Sub");
	Write(m_Temp.m_Path + "/Outside/o.dat", "O");
	// The file that this pattern names does exist, so its absence from the destination is due to
	// the refusal.
	Category(0, "../Outside/*.dat");
	Category(2, "Pak/*");
	TPtr<CWorldDataCore> spWD = Make();
	EXPECT_LT(RunToEnd(spWD), 100);
	EXPECT_EQ(spWD->AsyncCache_GetPauseFlags() & 1, 1);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (CWorldDataCore::AsyncCache_Update) Refused a data-file name outside the data "
						   "folders: ../Outside/*.dat"));
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + "Pak/a.dat"), "A");
	EXPECT_FALSE(fs::exists(m_Dest + "Pak/Sub"));
	EXPECT_FALSE(fs::exists(m_Dest + "o.dat"));
	// Seen from the destination, this path leads back into the source folder outside. A copy
	// started there would have left its temporary file beside the original.
	EXPECT_FALSE(fs::exists(m_Dest + "../Outside/o.dat.tmp"));
}

TEST_F(WorldDataAsync, APriorityRequestIsServedFirstOrDropped)
{
	// Three megabytes keep the main copy busy over several calls, while the other files have ten
	// bytes each.
	std::string Big(3 << 20, 'x');
	Write(m_Exe + "Pak/a0.dat", Big);
	for (int i = 1; i < 9; i++)
		Write(m_Exe + "Pak/a" + std::to_string(i) + ".dat", std::string(10, char('0' + i)));
	m_spReg->AddKeyi("AsyncCache\\NumCategories", 1);
	m_spReg->AddKey("AsyncCache\\Destination", m_Dest.c_str());
	Category(0, "Pak/*.dat");
	TPtr<CWorldDataCore> spWD = Make();
	// Pass 0 (nothing to remove), then pass 1 starts copying.
	int nCalls = 0;
	// Runs until a copy is under way in pass 1, since a request can overtake the main copy only
	// while there is one. The limit on the calls keeps a copier that never gets there from looping
	// for ever.
	while (!spWD->m_spAsyncCopy || spWD->m_spAsyncCopy->m_Pass == 0 || !spWD->m_spAsyncCopy->m_bCopyPending)
	{
		spWD->AsyncCache_Update(CStr());
		ASSERT_LT(++nCalls, 1000);
	}
	const int iCurrent = spWD->m_spAsyncCopy->m_iFile;
	// A file outside the category is dropped at once.
	EXPECT_TRUE(spWD->AsyncCache_Update("Other/x.dat"));
	EXPECT_FALSE(spWD->m_Priority.m_bPending);
	// A name that leaves the data folders is refused.
	EXPECT_TRUE(spWD->AsyncCache_Update("../x.dat"));
	EXPECT_FALSE(spWD->m_Priority.m_bPending);
	const CAsyncCopy::CCategory& Cat = spWD->m_spAsyncCopy->m_lCategories[0];
	// The three requests below use the last three files of the list, and these must still lie
	// ahead of the main copy. With nine files the current one may be at most number 5. The names
	// come from the list because its order is not fixed here.
	ASSERT_GT(Cat.m_lFiles.Len() - 3, iCurrent);
	const CStr Ahead = Cat.m_lFiles[Cat.m_lFiles.Len() - 1];
	const std::string Gone = Cat.m_lFiles[Cat.m_lFiles.Len() - 2].Str();
	const std::string Same = Cat.m_lFiles[Cat.m_lFiles.Len() - 3].Str();
	// A file ahead whose source vanished after the listing: its old copy is deleted, the
	// request dropped.
	Write(m_Dest + Gone, "stale");
	fs::remove(m_Exe + Gone);
	EXPECT_TRUE(spWD->AsyncCache_Update(Gone.c_str()));
	EXPECT_FALSE(spWD->m_Priority.m_bPending);
	EXPECT_FALSE(fs::exists(m_Dest + Gone));
	// A file ahead whose copy already has the source's size and time is left as it is.
	Write(m_Dest + Same, "kept copy.");
	// "kept copy." has ten characters, like its source, and now has the same time. The different
	// content would be lost in a copy, so finding it again proves that none was made.
	fs::last_write_time(m_Dest + Same, fs::last_write_time(m_Exe + Same));
	EXPECT_TRUE(spWD->AsyncCache_Update(Same.c_str()));
	EXPECT_FALSE(spWD->m_Priority.m_bPending);
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + Same), "kept copy.");
	// A file ahead of the main copy pauses it and is copied first, over a copy of
	// another time.
	Write(m_Dest + Ahead.Str(), "old");
	// Here the time differs by an hour and the size does too, so this copy counts as out of date.
	fs::last_write_time(m_Dest + Ahead.Str(), fs::last_write_time(m_Exe + Ahead.Str()) - std::chrono::hours(1));
	spWD->AsyncCache_Update(Ahead);
	// The request starts within the same call, ahead of the main copy.
	EXPECT_TRUE(spWD->m_Priority.m_bRunning);
	nCalls = 0;
	while (spWD->m_Priority.m_bPending)
	{
		if (!spWD->AsyncCache_Update(CStr()))
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_LT(++nCalls, 20000);
	}
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + Ahead.Str()), NTestSupport::ReadFile(m_Exe + Ahead.Str()));
	RunToEnd(spWD);
	for (int i = 0; i < 9; i++)
	{
		const std::string Name = "Pak/a" + std::to_string(i) + ".dat";
		// The main copy has to go on after the interruption and deliver the rest. The one file
		// without a source is the one that must be missing.
		EXPECT_EQ(fs::exists(m_Dest + Name), Name != Gone) << i;
	}
	// The main pass has come to this file as well by now and has also left it alone.
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + Same), "kept copy.");
	EXPECT_EQ(NTestSupport::ReadFile(m_Dest + "Pak/a0.dat").size(), Big.size());
}

TEST_F(WorldDataAsync, AnEngineErrorEndsTheStepAndMarksTheCorruptState)
{
	m_spReg->AddKeyi("AsyncCache\\NumCategories", 1);
	TPtr<CWorldDataCore> spWD = Make();
	// The system is put aside only after Make, which could not create the manager without it. The
	// error then arises inside the update, which catches it, answers true and marks an application
	// error.
	CPutAside NoSystem("SYSTEM");
	EXPECT_TRUE(spWD->AsyncCache_Update(CStr()));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
}

// ---------------------------------------------------------------------------------
// Scans
// ---------------------------------------------------------------------------------
class WorldDataScan : public WorldData
{
protected:
	// Both contexts are there before any manager is made, because the scans enter textures and
	// waves into them.
	NTextureTest::CContextScope m_TC;
	NWaveTest::CWaveContextScope m_WC{1024};

	// Writes a container with a single small texture, in one of the two formats. The texture's
	// name is what a test later looks up to see whether the container was loaded.
	void WriteXTC(const std::string& _Path, const char* _pTexture, bool _bXTC2)
	{
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x, y, 0, 255); }),
			CTC_TextureProperties(), 1, _pTexture);
		fs::create_directories(fs::path(_Path).parent_path());
		if (_bXTC2)
			spTC->WriteXTC2(_Path.c_str(), nullptr);
		else
			spTC->WriteXTC(_Path.c_str());
	}
	// Writes a container with a single wave; its name shows later whether the scan found the file.
	void WriteZdk(const std::string& _Path, const char* _pWave)
	{
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		spWCP->AddWaveTable(NWaveTest::Ramp16(30, 1, 22050), _pWave);
		fs::create_directories(fs::path(_Path).parent_path());
		spWCP->WriteZdk(_Path.c_str());
	}
};

TEST_F(WorldDataScan, TextureContainersOfTheFirstFolderOnly)
{
	WriteXTC(m_Data + "Sky.xtc", "SkyTex", true);
	WriteXTC(m_Data + "Wall.XTC", "WallTex", false);
	WriteXTC(m_Data + "T_Sky.XTC", "Thumb", false);
	WriteXTC(m_Data + "Sub/Deep.xtc", "DeepTex", false);
	// A container cut short: reading it runs into the end of the file.
	WriteXTC(m_Data + "Bad.xtc", "BadTex", false);
	// Cutting the file in half keeps it openable, so the failure comes while it is being read.
	fs::resize_file(m_Data + "Bad.xtc", fs::file_size(m_Data + "Bad.xtc") / 2);
	// One that is listed and cannot be opened: a file error.
	fs::create_symlink(m_Data + "nowhere", m_Data + "Gone.xtc");
	TPtr<CWorldDataCore> spWD = Make(1);
	ASSERT_EQ(spWD->m_lspTextureContainers.Len(), 2);
	// One container of each format was loaded, and the format is recognised from the file, as both
	// have the same extension apart from case.
	int nXTC2 = 0;
	for (int i = 0; i < 2; i++)
		nXTC2 += dynamic_cast<CTextureContainer_VirtualXTC2*>(spWD->m_lspTextureContainers[i].Get()) != nullptr;
	EXPECT_EQ(nXTC2, 1);
	EXPECT_GT(m_TC.m_pTC->GetTextureID("SkyTex"), 0);
	EXPECT_GT(m_TC.m_pTC->GetTextureID("WallTex"), 0);
	// The "T_" prefix keeps a file out, and the scan does not go into subfolders. For textures an
	// id of 0 means unknown.
	EXPECT_EQ(m_TC.m_pTC->GetTextureID("Thumb"), 0);
	EXPECT_EQ(m_TC.m_pTC->GetTextureID("DeepTex"), 0);
	EXPECT_EQ(Lines("\xA7" "cf80WARNING: Failure reading texture-container: Bad.xtc"), 1);
	EXPECT_EQ(Lines("\xA7" "cf80WARNING: Failure reading texture-container: Gone.xtc"), 1);
	EXPECT_EQ(Lines("Corrupted app in CWorldDataCore::ScanTextureContainers"), 1);
	// The cut container sets the application bit and the one that cannot be opened sets the file
	// bit, together 3. The scan goes on after both.
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 3);
	EXPECT_TRUE(m_Con.Has("        2 texture containers loaded."));
	EXPECT_EQ(Lines("        ") >= 2, true);
	EXPECT_EQ(spWD->GetTextureContainers(), &spWD->m_lspTextureContainers);
}

TEST_F(WorldDataScan, WaveContainersBelowTheWaveFolder)
{
	// Unlike the texture scan this one goes down through the folders, whatever the case of the
	// extension, but passes over ".svn".
	WriteZdk(m_Data + "Waves/Music/Act1/Theme.zdk", "Theme");
	WriteZdk(m_Data + "Waves/Steps.ZDK", "Step");
	WriteZdk(m_Data + "Waves/.svn/Old.zdk", "Old");
	WriteZdk(m_Data + "Waves/Broken.zdk", "Broken");
	fs::resize_file(m_Data + "Waves/Broken.zdk", fs::file_size(m_Data + "Waves/Broken.zdk") / 2);
	fs::create_symlink(m_Data + "nowhere", m_Data + "Waves/Gone.zdk");
	TPtr<CWorldDataCore> spWD = Make(2);
	EXPECT_EQ(spWD->GetWaveContainers().Len(), 2);
	EXPECT_GE(m_WC->GetWaveID("Theme"), 0);
	EXPECT_GE(m_WC->GetWaveID("Step"), 0);
	// An unknown wave has a negative id; 0 is a valid one.
	EXPECT_LT(m_WC->GetWaveID("Old"), 0);
	EXPECT_EQ(Lines("\xA7" "cf80WARNING: Failure reading wavecontainer: "), 2);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: Failure reading wavecontainer: " + m_Data + "Waves\\Broken.zdk"));
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: Failure reading wavecontainer: " + m_Data + "Waves\\Gone.zdk"));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 3);
	EXPECT_TRUE(m_Con.Has("        2 wave containers loaded."));
	EXPECT_EQ(Lines("        ") >= 2, true);
}

TEST_F(WorldDataScan, TheWaveFolderFollowsThePlatformOnlyWhileRecording)
{
	WriteZdk(m_Data + "Waves/Pc.zdk", "PcWave");
	WriteZdk(m_Data + "Waves_PS2/Ps2.zdk", "Ps2Wave");
	WriteZdk(m_Data + "Mine/Own.zdk", "OwnWave");
	CRegistry* pEnv = m_System.m_pSystem->m_spEnv;
	// The platform value is set for the whole test but has no effect until XDF_CREATE is on.
	pEnv->AddKeyi("ZDK\\PLATFORM", 2);
	struct SCase
	{
		int m_XdfCreate;
		const char* m_pScanDir;
		const char* m_pWave;
	};
	// The cases depend on their order, as the environment keeps its keys: the second turns
	// recording on, and the third adds a folder name that then overrides the platform's.
	for (const SCase& Case : {SCase{0, nullptr, "PcWave"}, SCase{1, nullptr, "Ps2Wave"}, SCase{1, "Mine", "OwnWave"}})
	{
		pEnv->AddKeyi("XDF_CREATE", Case.m_XdfCreate);
		if (Case.m_pScanDir)
			pEnv->AddKey("SND_SCANDIR", Case.m_pScanDir);
		TPtr<CWorldDataCore> spWD = Make(2);
		ASSERT_EQ(spWD->m_lspWaveContainers.Len(), 1) << Case.m_pWave;
		// The container itself is asked, so waves left in the context by an earlier case cannot
		// blur the result.
		EXPECT_GE(spWD->m_lspWaveContainers[0]->GetIndex(Case.m_pWave), 0) << Case.m_pWave;
	}
}

TEST_F(WorldDataScan, APlatformOutsideTheTableKeepsTheWaveFolder)
{
	WriteZdk(m_Data + "Waves/Pc.zdk", "PcWave");
	// A second folder that a wrong choice could pick; the one wave expected below tells the two
	// apart.
	WriteZdk(m_Data + "Waves_XBox/Xbox.zdk", "XboxWave");
	CRegistry* pEnv = m_System.m_pSystem->m_spEnv;
	pEnv->AddKeyi("XDF_CREATE", 1);
	// No platform value, then values past either end of the four folders.
	for (const int Platform : {-100, 4, -1, 100})
	{
		// -100 stands for "no key" and has to be the first case, since a key once added stays for
		// the cases after it.
		if (Platform != -100)
			pEnv->AddKeyi("ZDK\\PLATFORM", Platform);
		TPtr<CWorldDataCore> spWD = Make(2);
		ASSERT_EQ(spWD->m_lspWaveContainers.Len(), 1) << Platform;
		EXPECT_GE(spWD->m_lspWaveContainers[0]->GetIndex("PcWave"), 0) << Platform;
	}
}

TEST_F(WorldDataScan, TheUsageLogMarksTheWavesOfTheLastRun)
{
	NTextureTest::CLogDirScope LogDir;
	WriteZdk(m_Data + "Waves/Steps.zdk", "Step");
	// Turns on the reading of the usage log during creation; the other tests run without it.
	m_System.m_pSystem->m_spEnv->AddKeyi("RESOURCES_LOG", 1);
	// No log yet: a warning, and Create goes on.
	{
		TPtr<CWorldDataCore> spWD = Make(2);
		EXPECT_EQ(Lines("\xA7" "cf80WARNING: (CWorldDataCore::Create) Could not read the wave-usage log "), 1);
		// The bump container shows that Create carried on after the warning.
		EXPECT_TRUE(spWD->m_spBumpContainer);
	}
	// The log the wave context writes names "Step" and one wave nobody has.
	{
		CCFile File;
		File.Open(CWaveContext::GetUsedLogPath(), FILEMODE_WRITE | FILEMODE_BINARY);
		// The log starts with the number of names, followed by the names themselves.
		const uint8 Count[4] = {2, 0, 0, 0};
		File.Write(Count, 4);
		CStr("Step").Write(&File);
		CStr("Nobody").Write(&File);
		File.Close();
	}
	TPtr<CWorldDataCore> spWD = Make(2);
	const int ID = m_WC->GetWaveID("Step");
	ASSERT_GE(ID, 0);
	// The name known to a container gets its mark, and the unknown one is passed over without
	// stopping the reading.
	EXPECT_TRUE(m_WC->GetWaveIDFlag(ID) & CWC_WAVEIDFLAGS_USED);
}

TEST(WaveUsageLog, EveryTruncationEndsInAWarningOrACleanStop)
{
	CSystemScope System;
	NWaveTest::CWaveContextScope WC;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(10, 1, 22050), "Alpha");
	spWCP->AddWaveTable(NWaveTest::Ramp16(10, 1, 22050), "Beta");
	TList_Vector<uint8> lLog;
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lLog, FILEMODE_WRITE | FILEMODE_BINARY);
		const uint8 Count[4] = {3, 0, 0, 0}; // one more than the file holds
		spFile->Write(Count, 4);
		CStr("Alpha").Write(spFile.Get());
		CStr("Beta").Write(spFile.Get());
		spFile->Close();
	}
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lLog, FILEMODE_READ | FILEMODE_BINARY);
		// The result is the number of names read. The file ends where a third name should begin,
		// which is a normal stop and no error.
		EXPECT_EQ(WData_ReadWaveUsageLog(spFile.Get(), WC.m_spWC.Get()), 2);
	}
	// Cuts the log at every length from 0 to one byte short: inside the count, inside a name or
	// exactly between two names.
	for (int Len = 0; Len < lLog.Len(); Len++)
	{
		// Declared before the file that reads from it, so the bytes outlive the file object.
		TList_Vector<uint8> lCut;
		lCut.SetLen(Len);
		for (int i = 0; i < Len; i++)
			lCut[i] = lLog[i];
		spCCFile spFile = CDiskUtil::CreateCCFile(lCut, FILEMODE_READ | FILEMODE_BINARY);
		try
		{
			EXPECT_LE(WData_ReadWaveUsageLog(spFile.Get(), WC.m_spWC.Get()), 2) << Len;
		}
		catch (CCException&)
		{
			// A name cut short: the manager turns it into its warning.
		}
	}
	// A huge length in a small file is refused before anything is allocated.
	TList_Vector<uint8> lHuge;
	for (uint8 b : {uint8(1), uint8(0), uint8(0), uint8(0), uint8(0xFF), uint8(0xFF), uint8(0xFF), uint8(0x7F), uint8('A')})
		lHuge.Add(b);
	spCCFile spFile = CDiskUtil::CreateCCFile(lHuge, FILEMODE_READ | FILEMODE_BINARY);
	// Any message will do here; what matters is that the reader gives up with an exception.
	EXPECT_NE(MessageOf([&] { WData_ReadWaveUsageLog(spFile.Get(), WC.m_spWC.Get()); }), "");
}

TEST_F(WorldDataScan, VideosAndSurfaces)
{
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::WriteBytes(m_Data + "Videos/Intro.bik", CVideoPlayer_Headless::MakeFile(16, 16, 2, 10, 1,
		[](uint32, uint32, uint32) { return uint32(0xFF00FF00); }));
	NTestSupport::WriteBytes(m_Data + "Videos/Act1/Outro.BIK", CVideoPlayer_Headless::MakeFile(16, 16, 2, 10, 1,
		[](uint32, uint32, uint32) { return uint32(0xFF0000FF); }));
	// The link is listed like a video but cannot be opened. It costs one warning and does not
	// count among the two that were scanned.
	fs::create_symlink(m_Data + "Videos/nowhere", m_Data + "Videos/Broken.bik");
	Write(m_Data + "Surfaces/Walls.xrg", "*SURFACE\n{\n\t*NAME \"WALLSURF\"\n}\n");
	// Surface scripts in both world paths: the data folder and the cache folder.
	const std::string Cache = m_Temp.m_Path + "/cache/";
	Write(m_Data + "Surfaces/Walls.xtx", "{ \"CLASSNAME\" \"NODE\" { \"CLASSNAME\" \"SURFACE\" \"NAME\" \"WALLSURF\" } }\n");
	Write(Cache + "Surfaces/Floors.xtx", "{ \"CLASSNAME\" \"NODE\" { \"CLASSNAME\" \"SURFACE\" \"NAME\" \"FLOORSURF\" } }\n");
	m_spReg->AddKey("CACHEPATH", Cache.c_str());
	// 8 scans the videos and 4 the surfaces.
	TPtr<CWorldDataCore> spWD = Make(8 | 4);
	EXPECT_GT(SC->GetSurfaceID("WALLSURF"), 0);
	EXPECT_GT(SC->GetSurfaceID("FLOORSURF"), 0);
	EXPECT_EQ(Lines("(CWorldDataCore::Create) ScanSurfaces..."), 1);
	ASSERT_TRUE(spWD->m_spVideoContainer);
	EXPECT_EQ(spWD->m_spVideoContainer->GetNumLocal(), 2);
	EXPECT_TRUE(m_Con.Has("        2 videos scanned."));
	EXPECT_EQ(Lines("\xA7" "cf80WARNING: Failure reading video "), 1);
	EXPECT_EQ(Lines("        ") >= 2, true);
	EXPECT_TRUE(m_Con.Has(CStr("        %d surfaces loaded.", SC->GetNumSurfaces()).Str()));

	// A second scan starts again from the context's defaults: nothing is met twice.
	const int nSurfaces = SC->GetNumSurfaces();
	// The context still holds the surfaces of the first scan. Adding to them would raise the count
	// or report duplicates, so both are checked.
	TPtr<CWorldDataCore> spAgain = Make(4);
	EXPECT_EQ(SC->GetNumSurfaces(), nSurfaces);
	EXPECT_EQ(Lines("\xA7" "cf80        WARNING: Duplicate surface: "), 0);

	// With the environment key the surfaces are left alone.
	m_System.m_pSystem->m_spEnv->AddKeyi("ZDK_DONTSCANSURFACES", 1);
	m_Con.m_lLines.clear();
	TPtr<CWorldDataCore> spNone = Make(4);
	EXPECT_EQ(Lines("(CWorldDataCore::Create) ScanSurfaces..."), 0);
	// Nor are videos scanned without their flag.
	EXPECT_EQ(Lines("(CWorldDataCore::Create) ScanVideos..."), 0);
	EXPECT_FALSE(spNone->m_spVideoContainer);
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
TEST_F(WorldData, ConsoleDumps)
{
	TPtr<CWorldDataCore> spWD = Make();
	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_resources");
	// The engine's formatter reads "%4.d" as width 4 with the precision unset, so slot
	// 0 prints its number.
	EXPECT_EQ(m_Con.m_lLines, (std::vector<std::string>{"   0,  -"}));

	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_classes");
	// One line for each of the 23 classes and a last one with the totals.
	ASSERT_EQ(m_Con.m_lLines.size(), 24u);
	EXPECT_EQ(m_Con.m_lLines[0], "   0,    0 DLL, TimeOut 0.00, MemUsed         0, CWRes_DLL");
	EXPECT_EQ(m_Con.m_lLines[6], "   6,    0 ANM, TimeOut 1.00, MemUsed         0, CWRes_Anim");
	EXPECT_EQ(m_Con.m_lLines[23], " ALL,    0                    MemUsed         0");

	// Without the resident flag the resources are not loaded, so the memory figures set below stay
	// as given. The listings print these flags in decimal, as 240.
	spWD->Resource_PushCreateFlags(0xF0);
	const int iA = spWD->GetResourceIndex_2("XMD:A", nullptr);
	const int iB = spWD->GetResourceIndex_2("XMD:B", nullptr);
	spWD->GetResourceIndex_2("ANM:C", nullptr);
	spWD->GetResource(iA)->m_MemUsed = 500;
	spWD->GetResource(iB)->m_MemUsed = 20;
	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_classes");
	// The two models add up to 500 + 20 = 520. The animation set raises the total number to 3 but
	// adds no memory.
	EXPECT_EQ(m_Con.m_lLines[3], "   3,    2 XMD, TimeOut 0.00, MemUsed       520, CWRes_Model_XMD");
	EXPECT_EQ(m_Con.m_lLines[23], " ALL,    3                    MemUsed       520");

	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_resourcesbyclass 3");
	// The list is ordered by memory, smallest first, so B with 20 comes before A with 500 although
	// its index is higher.
	EXPECT_EQ(m_Con.m_lLines, (std::vector<std::string>{"   2, 0003,  240,        20, XMD:B", "   1, 0003,  240,       500, XMD:A"}));
	// A class without resources, two numbers outside the table, and a command that works without
	// any output.
	for (const char* pCmd : {"rs_resourcesbyclass 5", "rs_resourcesbyclass 99", "rs_resourcesbyclass -1", "rs_asynccacheblock 7"})
	{
		m_Con.m_lLines.clear();
		m_Con->ExecuteString(pCmd);
		EXPECT_TRUE(m_Con.m_lLines.empty()) << pCmd;
	}

	m_Con.m_lLines.clear();
	m_Log.Clear();
	m_Con->ExecuteString("rs_resourcessorted");
	const std::string Dashes(82, '-');
	// The separating lines go to the log alone; the console gets one line for each of the three
	// resources.
	EXPECT_EQ(m_Log.Count(Dashes), 24);
	for (const std::string& s : m_Con.m_lLines)
		EXPECT_NE(s, Dashes);
	EXPECT_EQ(m_Con.m_lLines.size(), 3u);

	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_resources");
	EXPECT_EQ(m_Con.m_lLines[0], "   0,  -");
	EXPECT_EQ(m_Con.m_lLines[1], "   1, 0003,  240,       500, XMD:A");
	// Slot 0 and the three resources make four lines.
	EXPECT_EQ(m_Con.m_lLines.size(), 4u);
}

TEST_F(WorldData, ConsoleReloads)
{
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CWorldDataCore> spWD = Make();
	spWD->GetResourceIndex_2("XMD:A", nullptr);
	spWD->GetResourceIndex_2("ANM:B", nullptr);
	m_Con->ExecuteString("rs_updatemodels");
	EXPECT_EQ(g_nUnloads, 1);
	m_Con->ExecuteString("rs_updateanims");
	// The animation class does not count its unloads, so a change here would mean that the models
	// had been reloaded once more.
	EXPECT_EQ(g_nUnloads, 1);
	m_Con.m_lLines.clear();
	m_Con->ExecuteString("rs_updatesurfaces");
	// The number is taken from the context after the command, so the line must report the state
	// that the reload left behind.
	EXPECT_EQ(m_Con.m_lLines, (std::vector<std::string>{CStr("        %d surfaces.", SC->GetNumSurfaces()).Str()}));
}
} // namespace
