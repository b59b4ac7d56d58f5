// The surface registry of the surface context: the default surface under ID 0, lookups
// by name, folder trees of scripts loaded and reloaded, duplicates, the registry's
// limit, failed loads, and the version and key frame chosen for a caller.
#include "XRSurfaceContext.h"

#include "ConsoleScope.h"
#include "LogCapture.h"
#include "MDA_KeyContainer.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace NTestSupport;

namespace
{
const char* const g_pWarning = "\xA7" "cf80WARNING: Failure reading surfaces from: ";

std::string Surface(const char* _pName, const char* _pKeys = "")
{
	return std::string("{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"") + _pName + "\" " + _pKeys +
		" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } }";
}

std::string Script(const char* _pClass, const std::string& _Children, const char* _pKeys = "")
{
	return std::string("{ \"CLASSNAME\" \"") + _pClass + "\" " + _pKeys + " " + _Children + " }\n";
}

// A fresh registry with a texture context to bind its textures in, the console and the
// system log kept.
class SurfaceRegistry : public ::testing::Test
{
protected:
	NTextureTest::CContextScope m_TC;
	CSurfaceContextScope m_SC;
	CConsoleScope m_Con;
	CLogCapture m_Log;
	CTempFolder m_Temp;

	CXR_SurfaceContext* SC() { return m_SC.m_spSC; }
	std::string Folder() { return m_Temp.m_Path + "/"; }
	void Add(const std::string& _Script)
	{
		TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
		spRoot->ReadFromMemory_r(_Script.data(), int(_Script.size()), true);
		SC()->AddSurfacesFromNode(spRoot);
	}
	bool ConsoleHas(const std::string& _Line) { return m_Con.Has(_Line); }
};
} // namespace

TEST_F(SurfaceRegistry, DefaultSurfaceAndLookups)
{
	ASSERT_EQ(SC()->GetNumSurfaces(), 1);
	EXPECT_EQ(std::string(SC()->GetSurfaceName(0).Str()), "$$$DEFAULT$$$");
	CXW_SurfaceKeyFrame* pKey = SC()->GetSurface(0)->GetBaseFrame();
	ASSERT_EQ(pKey->m_lTextures.Len(), 1);
	EXPECT_STREQ(pKey->m_lTextures[0].m_TextureName, "SPECIAL_DEFAULTSURF");

	Add(Script("NODE", Surface("wall") + Surface("floor")));
	ASSERT_EQ(SC()->GetNumSurfaces(), 3);
	EXPECT_EQ(SC()->GetSurfaceID("WALL"), 1);
	EXPECT_EQ(SC()->GetSurfaceID("wall"), 1);
	EXPECT_EQ(SC()->GetSurfaceID("Floor"), 2);
	for (const char* pName : {"nothing", "", "$$$DEFAULT$$$", "$$$default$$$"})
		EXPECT_EQ(SC()->GetSurfaceID(pName), 0) << pName;
	EXPECT_EQ(SC()->GetSurfaceID(nullptr), 0);
	EXPECT_EQ(SC()->GetSurfaceByName("nothing"), SC()->GetSurface(0));
	EXPECT_EQ(std::string(SC()->GetSurfaceByName("floor")->m_Name.Str()), "FLOOR");

	for (int iBad : {-1, 3})
	{
		EXPECT_EQ(RaisedOf([&] { SC()->GetSurface(iBad); }),
			std::make_pair("Invalid surface ID " + std::to_string(iBad), std::string("class CXR_SurfaceContext::GetSurface")));
		EXPECT_EQ(MessageOf([&] { SC()->GetSurfaceName(iBad); }), "Invalid surface ID " + std::to_string(iBad));
	}
	for (int iBad : {-2, 3})
		EXPECT_EQ(MessageOf([&] { SC()->UpdateTextureIDs(iBad); }), "Invalid surface ID " + std::to_string(iBad));
	EXPECT_EQ(MessageOf([&] { SC()->AddSurfaces("x"); }), "Not implemented.");

	// Create starts over.
	SC()->Create();
	EXPECT_EQ(SC()->GetNumSurfaces(), 1);
	EXPECT_EQ(SC()->GetSurfaceID("wall"), 0);
}

TEST_F(SurfaceRegistry, ASecondSurfaceOfOneNameWarnsAndIsFound)
{
	Add(Script("NODE", Surface("stone", "\"FRICTION\" \"0.1\"")));
	Add(Script("NODE", Surface("STONE", "\"FRICTION\" \"0.2\"")));
	ASSERT_EQ(SC()->GetNumSurfaces(), 3);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80        WARNING: Duplicate surface: STONE"));
	EXPECT_EQ(SC()->GetSurfaceID("stone"), 2);
	EXPECT_FLOAT_EQ(SC()->GetSurfaceByName("stone")->GetBaseFrame()->m_Friction, 0.2f);
}

TEST_F(SurfaceRegistry, LoadFolderTree)
{
	WriteFile(Folder() + "walls.xtx", Script("node", Surface("wall") + Surface("floor")));
	WriteFile(Folder() + "dir.v2/roof.XTX", Script("SURFACES", Surface("roof")));
	WriteFile(Folder() + ".hidden/ghost.xtx", Script("NODE", Surface("ghost")));
	WriteFile(Folder() + "textures.xtx", "{ \"CLASSNAME\" \"XTC\" { \"NAME\" \"a\" \"PATH\" \"a.tga\" } }\n");
	WriteFile(Folder() + "off.xtx", Script("NODE", Surface("off"), "\"XR_PARSE\" \"0\""));
	WriteFile(Folder() + "on.xtx", Script("NODE", Surface("on"), "\"XR_PARSE\" \"1\""));
	WriteFile(Folder() + "broken.xtx", "\"CLASSNAME\" \"NODE\" { }\n");
	WriteFile(Folder() + "badkey.xtx", Script("NODE", Surface("bad", "\"TEXTURE\" \"x\"")));
	WriteFile(Folder() + "notes.txt", Script("NODE", Surface("notes")));
	SC()->LoadSurfaceFolder(Folder().c_str());

	for (const char* pName : {"WALL", "FLOOR", "ROOF", "ON"})
		EXPECT_GT(SC()->GetSurfaceID(pName), 0) << pName;
	for (const char* pName : {"GHOST", "OFF", "BAD", "NOTES"})
		EXPECT_EQ(SC()->GetSurfaceID(pName), 0) << pName;
	// The root of roof.XTX ("SURFACES") is a surface of its own, without a name.
	EXPECT_EQ(SC()->GetNumSurfaces(), 6);
	EXPECT_TRUE(m_Log.Has("        Skipping: " + Folder() + "off.xtx"));
	EXPECT_TRUE(m_Log.Has("        Loading: " + Folder() + "on.xtx"));
	EXPECT_TRUE(ConsoleHas(g_pWarning + Folder() + "broken.xtx"));
	EXPECT_TRUE(ConsoleHas(g_pWarning + Folder() + "badkey.xtx"));
	// A texture script is no surface script: skipped without a word.
	EXPECT_FALSE(m_Log.HasPart("textures.xtx"));
	EXPECT_FALSE(ConsoleHas(g_pWarning + Folder() + "textures.xtx"));

	// Forced, a script marked not to be parsed is read all the same.
	EXPECT_TRUE(SC()->ReadSurfaceScript((Folder() + "off.xtx").c_str(), true));
	EXPECT_FALSE(SC()->ReadSurfaceScript((Folder() + "notes.txt").c_str(), true));
}

TEST_F(SurfaceRegistry, UpdateFolderReplacesKnownSurfacesOnly)
{
	Add(Script("NODE", Surface("wall", "\"FRICTION\" \"0.1\"") + Surface("floor")));
	const int iWall = SC()->GetSurfaceID("wall");
	CXW_Surface* pFloor = SC()->GetSurfaceByName("floor");

	WriteFile(Folder() + "new.xtx", Script("NODE", Surface("brandnew")));
	m_Log.Clear();
	SC()->UpdateSurfaceFolder(Folder().c_str());
	EXPECT_EQ(SC()->GetNumSurfaces(), 3);
	EXPECT_EQ(SC()->GetSurfaceID("brandnew"), 0);
	EXPECT_TRUE(m_Log.Has("        1 surfaces in " + Folder() + "new.xtx"));

	WriteFile(Folder() + "new.xtx", Script("NODE", Surface("Wall", "\"FRICTION\" \"0.7\"") + Surface("other")));
	SC()->UpdateSurfaceFolder(Folder().c_str());
	EXPECT_EQ(SC()->GetNumSurfaces(), 3);
	EXPECT_EQ(SC()->GetSurfaceID("wall"), iWall);
	EXPECT_FLOAT_EQ(SC()->GetSurface(iWall)->GetBaseFrame()->m_Friction, 0.7f);
	EXPECT_EQ(SC()->GetSurfaceByName("floor"), pFloor);
}

// A reload passes over scripts that do not read or parse, as a load does, and still
// reloads every edited script of the tree, whichever order the folder lists them in.
TEST_F(SurfaceRegistry, UpdateFolderGoesOnPastBadScripts)
{
	const char* lNames[] = {"s0", "s1", "s2", "s3", "s4", "s5"};
	std::string All;
	for (const char* pName : lNames)
		All += Surface(pName, "\"FRICTION\" \"0.1\"");
	Add(Script("NODE", All));
	for (const char* pName : lNames)
		WriteFile(Folder() + (pName[1] < '3' ? "" : "sub/") + pName + ".xtx", Script("NODE", Surface(pName, "\"FRICTION\" \"0.9\"")));
	WriteFile(Folder() + "broken.xtx", "\"CLASSNAME\" \"NODE\" { }\n");
	WriteFile(Folder() + "sub/badkey.xtx", Script("NODE", Surface("s0", "\"TEXTURE\" \"x\"")));

	EXPECT_EQ(MessageOf([&] { SC()->UpdateSurfaceFolder(Folder().c_str()); }), "");
	for (const char* pName : lNames)
		EXPECT_FLOAT_EQ(SC()->GetSurfaceByName(pName)->GetBaseFrame()->m_Friction, 0.9f) << pName;
	EXPECT_TRUE(ConsoleHas(g_pWarning + Folder() + "broken.xtx"));
	EXPECT_TRUE(ConsoleHas(g_pWarning + Folder() + "sub\\badkey.xtx"));
}

TEST_F(SurfaceRegistry, FailedAddsLeaveTheRegistryAsItWas)
{
	Add(Script("NODE", Surface("wall")));

	// The registry keys names to 16-bit IDs: 32768 surfaces at most.
	TList_Vector<spCXW_Surface> lspMany;
	for (int i = 0; i < XW_SURFACES_MAX - 2; i++)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = CStr("S%d", i);
		lspMany.Add(spSurf);
	}
	SC()->AddSurfaceList(lspMany);
	ASSERT_EQ(SC()->GetNumSurfaces(), XW_SURFACES_MAX);
	EXPECT_EQ(SC()->GetSurfaceID("S32765"), XW_SURFACES_MAX - 1);
	EXPECT_EQ(MessageOf([&] { Add(Script("NODE", Surface("onetoomany"))); }),
		"Too many surfaces: 32768 registered and 1 more would pass the 32768 the registry holds.");
	EXPECT_EQ(SC()->GetNumSurfaces(), XW_SURFACES_MAX);

	SC()->Create();
	Add(Script("NODE", Surface("wall")));
	// Without a texture context nothing is added.
	{
		CPutAside Aside("SYSTEM.TEXTURECONTEXT");
		EXPECT_EQ(MessageOf([&] { Add(Script("NODE", Surface("floor"))); }), "No texture-context.");
	}
	EXPECT_EQ(SC()->GetNumSurfaces(), 2);
	EXPECT_EQ(SC()->GetSurfaceID("floor"), 0);
	EXPECT_EQ(SC()->GetSurfaceID("wall"), 1);
	// A script that does not parse adds nothing either.
	EXPECT_FALSE(MessageOf([&] { Add(Script("NODE", Surface("floor") + Surface("bad", "\"TEXTURE\" \"x\""))); }).empty());
	EXPECT_EQ(SC()->GetNumSurfaces(), 2);
}

TEST_F(SurfaceRegistry, VersionAndKeyFrameForACaller)
{
	// FLOOR in two versions; the second has two sequences of two key frames.
	Add(Script("NODE", Surface("floor", "\"FRICTION\" \"0.1\"") +
						   Surface("floor", "\"OPTIONS\" \"hq0\" \"DURATION\" \"1;1#2;2\" \"FRICTION\" \"0;1#5;6\"")));
	const int iFloor = SC()->GetSurfaceID("floor");
	CXW_Surface* pFirst = SC()->GetSurface(iFloor);
	ASSERT_TRUE(pFirst->m_spNextSurf);
	EXPECT_EQ(SC()->GetSurfaceVersion(iFloor, 0, -1), pFirst);
	EXPECT_EQ(SC()->GetSurfaceVersion(iFloor, XW_SURFOPTION_HQ0, -1), pFirst->m_spNextSurf.Get());
	EXPECT_FLOAT_EQ(SC()->GetSurfaceKey(iFloor, 0, -1, 0.0f, 0)->m_Friction, 0.1f);
	// Sequence 7 is clamped to the last one; half way into its first key frame.
	CXW_SurfaceKeyFrame* pKey = SC()->GetSurfaceKey(iFloor, XW_SURFOPTION_HQ0, -1, 1.0f, 7);
	EXPECT_FLOAT_EQ(pKey->m_Friction, 5.5f);

	// An engine asks with its own options and capabilities.
	CTestEngine Engine;
	Engine.SetVar(XR_ENGINE_SURFOPTIONS, XW_SURFOPTION_HQ0);
	Engine.SetVar(XR_ENGINE_SURFCAPS, 0);
	EXPECT_EQ(SC()->GetSurfaceVersionForEngine(iFloor, &Engine), pFirst->m_spNextSurf.Get());
	EXPECT_FLOAT_EQ(SC()->GetSurfaceKeyForEngine(iFloor, &Engine, 1.0f, 1)->m_Friction, 5.5f);
	Engine.SetVar(XR_ENGINE_SURFOPTIONS, 0);
	EXPECT_EQ(SC()->GetSurfaceVersionForEngine(iFloor, &Engine), pFirst);
}
