// The world compiler's world between map and file: the scans of the game's surfaces and
// texture containers, the surface exchange of a compiled world, transit zones, the
// server registry, the navigation grid's obstacles and what the light build takes from
// the entities.
#include "XWWorldFileFixture.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "SurfaceContextScope.h"
#include "TestLandscape.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRBlockNav.h"
#include "WTriMesh.h"
#include "XMDConv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using NTestSupport::MessageOf;
using NTestSupport::WriteFile;
namespace fs = std::filesystem;

namespace
{
// A closed room of 256 x 256 x 128 with the further entities, read and built as the
// compile builds it; the map is written into _Folder as _Name.
TPtr<CXWorld> BuildWorld(const std::string& _Folder, const char* _pName, const std::string& _Entities)
{
	NBSPBoxTest::CBoxMap Room;
	Room.Air(NBSPBoxTest::V(0, 0, 0), NBSPBoxTest::V(256, 256, 128));
	Room.Shell();
	std::string Brushes;
	for (const NBSPBoxTest::CBoxBrush& B : Room.m_lBrushes)
		Brushes += NXMPTest::Box(B.m_Min.x, B.m_Min.y, B.m_Min.z, B.m_Max.x, B.m_Max.y, B.m_Max.z, "\"STRUCTURE\" \"1\"\n");
	const std::string Path = _Folder + "/" + _pName;
	NXMPTest::WriteFile(Path, NXMPTest::Map(NXMPTest::Entity("WORLDSPAWN", Brushes) + _Entities));
	TPtr<CXWorld> spWorld = NXMPTest::NewWorld();
	spWorld->m_ContentRoot = _Folder.c_str();
	spWorld->AddMap(CStr(Path.c_str()), 0);
	spWorld->m_SourcePath = Path.c_str();
	NTestSupport::CSystemScope System;
	for (int m = 0; m < spWorld->m_lspModels.Len(); m++)
		spWorld->m_lspModels[m]->BuildBSP(m ? 1 : 0);
	return spWorld;
}

std::string Point(const char* _pClass, const char* _pName, const char* _pOrigin, const std::string& _Extra = "")
{
	return NXMPTest::Entity(_pClass, std::string("\"TARGETNAME\" \"") + _pName + "\"\n\"ORIGIN\" \"" + _pOrigin + "\"\n" + _Extra);
}

std::vector<std::string> TargetNames(const CXWorld& _World)
{
	std::vector<std::string> l;
	for (int i = 0; i < _World.m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* p = _World.m_lspObjectAttributes[i]->FindChild("TARGETNAME");
		l.push_back(p ? p->GetThisValue().Str() : "-");
	}
	return l;
}

std::string Key(const CRegistry* _pEntity, const char* _pKey)
{
	const CRegistry* p = _pEntity->FindChild(_pKey);
	return p ? p->GetThisValue().Str() : "<none>";
}

// The log lines that begin with _Prefix, in order.
std::vector<std::string> LinesWith(const NTestSupport::CLogCapture& _Log, const std::string& _Prefix)
{
	std::vector<std::string> l;
	for (const std::string& Line : _Log.Lines())
		if (Line.rfind(_Prefix, 0) == 0)
			l.push_back(Line);
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Surfaces and texture containers
// ---------------------------------------------------------------------------------
TEST(XWWorldDriver, TextureContainersOfAFolderComeBeforeItsSubFoldersAndThumbnailsAreSkipped)
{
	NTestSupport::CTempFolder Temp;
	for (const char* pFile : {"Textures/a.xtc", "Textures/T_a.xtc", "Textures/b.XTC", "Textures/notes.txt", "Textures/Sky/Clouds.xtc",
			 "Textures/Sky/T_Clouds.xtc", "Textures/.old/stale.xtc"})
	{
		fs::create_directories(fs::path(Temp / pFile).parent_path());
		WriteFile(Temp / pFile, "not a container");
	}
	NTestSupport::CLogCapture Log;
	CXWorld World;
	World.ReadTextureContainers_r(CStr((Temp / "Textures") .c_str()) + "/");
	const std::string Root = Temp / "Textures/";
	EXPECT_EQ(LinesWith(Log, "WARNING: Failure reading texture-container: "),
		(std::vector<std::string>{"WARNING: Failure reading texture-container: " + Root + "a.xtc",
			"WARNING: Failure reading texture-container: " + Root + "b.XTC",
			"WARNING: Failure reading texture-container: " + Root + "Sky\\Clouds.xtc"}));
	EXPECT_EQ(World.m_lspTextureContainers.Len(), 0);
}

TEST(XWWorldDriver, SurfaceScriptsAreScannedAndACompiledWorldTakesTheCurrentSurfaces)
{
	NTestSupport::CTempFolder Temp;
	const char* pScript = "{\n\"CLASSNAME\" \"NODE\"\n{\n\"CLASSNAME\" \"SURFACE\"\n\"NAME\" \"%s\"\n}\n}\n";
	fs::create_directories(Temp / "Surfaces/Sub");
	fs::create_directories(Temp / "Surfaces/.old");
	WriteFile(Temp / "Surfaces/rock.xtx", CStr(pScript, "Rock1").Str());
	WriteFile(Temp / "Surfaces/Sub/moss.xtx", CStr(pScript, "Moss").Str());
	WriteFile(Temp / "Surfaces/.old/old.xtx", CStr(pScript, "Old").Str());
	WriteFile(Temp / "Surfaces/readme.txt", "no surfaces here\n");
	const CStr Folder = CStr((Temp / "Surfaces").c_str()) + "/";

	CXWorld World;
	EXPECT_EQ(MessageOf([&] { World.ScanSurfaces_r(Folder); }), "No surface context.");
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::CLogCapture Log;
	World.ScanSurfaces_r(Folder);
	ASSERT_EQ(World.m_lspSurfaces.Len(), 2);
	EXPECT_STREQ(World.m_lspSurfaces[0]->m_Name.Str(), "MOSS");
	EXPECT_STREQ(World.m_lspSurfaces[1]->m_Name.Str(), "ROCK1");
	EXPECT_EQ(LinesWith(Log, "        /"),
		(std::vector<std::string>{"        " + std::string(Folder.Str()) + "Sub\\moss.xtx", "        " + std::string(Folder.Str()) + "rock.xtx"}));

	// A model's "rock1" becomes the world's Rock1, named in upper case; a name the world
	// no longer defines is refused.
	CXWorld Compiled;
	Compiled.m_lspSurfaces.Add(NXMPTest::Surface("Moss"));
	Compiled.m_lspSurfaces.Add(NXMPTest::Surface("Rock1"));
	TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
	spModel->m_lspSurfaces.Add(NXMPTest::Surface("rock1"));
	Compiled.m_lspModels.Add(spModel);
	Compiled.UpdateSurfaces();
	EXPECT_TRUE(Log.Has("Updating surfaces..."));
	EXPECT_EQ(spModel->m_lspSurfaces[0].Get(), Compiled.m_lspSurfaces[1].Get());
	EXPECT_STREQ(spModel->m_lspSurfaces[0]->m_Name.Str(), "ROCK1");
	spModel->m_lspSurfaces.Add(NXMPTest::Surface("lava"));
	EXPECT_EQ(MessageOf([&] { Compiled.UpdateSurfaces(); }), "Surface not found: lava");
}

// ---------------------------------------------------------------------------------
// Transit zones
// ---------------------------------------------------------------------------------
TEST(XWWorldDriver, TransitZonesTakeTheirEntitiesInMapOrder)
{
	NTestSupport::CLogCapture Log;
	const std::string Entities = NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_NAME\" \"Zone1\"\n" + NXMPTest::Box(16, 16, 0, 112, 112, 64)) +
		Point("INFO_X", "e1", "48 48 8") + Point("INFO_X", "both", "96 96 8") +
		NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_NAME\" \"Zone2.XTZ\"\n" + NXMPTest::Box(80, 80, 0, 176, 176, 64)) +
		Point("INFO_X", "e3", "150 150 8") + Point("INFO_X", "outside", "220 220 8") +
		NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_USE\" \"Used\"\n" + NXMPTest::Box(180, 16, 0, 240, 64, 64)) +
		Point("INFO_X", "e5", "200 40 8") + Point("TRIGGER_CHANGEWORLD", "change", "40 40 8") +
		NXMPTest::Entity("FUNC_X", "\"TARGETNAME\" \"lift\"\n" + NXMPTest::Box(40, 80, 0, 56, 96, 16));
	TPtr<CXWorld> spWorld = BuildWorld("RAM:xwzones", "zones.xmp", Entities);
	const CRegistry* pLift = spWorld->m_lspObjectAttributes[spWorld->m_lspObjectAttributes.Len() - 1];
	const std::string LiftModel = Key(pLift, "BSPMODELINDEX");
	ASSERT_NE(LiftModel, "<none>");

	spWorld->CreateTransitZones();
	std::vector<std::string> lZoneLines = LinesWith(Log, "    Created transitzone: ");
	for (const std::string& Line : LinesWith(Log, "    Cleared transitzone: "))
		lZoneLines.push_back(Line);
	EXPECT_EQ(lZoneLines, (std::vector<std::string>{"    Created transitzone: Zone1.XTZ", "    Created transitzone: Zone2.XTZ",
										   "    Cleared transitzone: Used.XTZ"}));
	ASSERT_EQ(spWorld->m_lspTransitZones.Len(), 2);
	CXWorld& Zone1 = *spWorld->m_lspTransitZones[0];
	CXWorld& Zone2 = *spWorld->m_lspTransitZones[1];
	EXPECT_STREQ(Zone1.m_SourcePath.Str(), "Zone1.XTZ");
	EXPECT_STREQ(Zone2.m_SourcePath.Str(), "Zone2.XTZ");
	// Taken from the last entity to the first; the entity in both zones went to the first.
	EXPECT_EQ(TargetNames(Zone1), (std::vector<std::string>{"lift", "both", "e1"}));
	EXPECT_EQ(TargetNames(Zone2), (std::vector<std::string>{"e3"}));
	EXPECT_EQ(TargetNames(*spWorld), (std::vector<std::string>{"-", "-", "-", "-", "outside", "change"}));

	// The lift names its model by the map, and positions are the zone's own: the first
	// zone's box is centred at (64, 64, 32).
	EXPECT_EQ(Key(Zone1.m_lspObjectAttributes[0], "MODEL"), "zones.xmp:" + LiftModel);
	EXPECT_EQ(Key(Zone1.m_lspObjectAttributes[0], "BSPMODELINDEX"), "<none>");
	const CVec3Dfp64 e1 = GetOrigin(Zone1.m_lspObjectAttributes[2]);
	EXPECT_NEAR(e1.k[0], -16.0, 1e-3);
	EXPECT_NEAR(e1.k[1], -16.0, 1e-3);
	EXPECT_NEAR(e1.k[2], -24.0, 1e-3);
}

TEST(XWWorldDriver, TransitZoneFaults)
{
	NTestSupport::CLogCapture Log;
	struct CCase
	{
		std::string m_Entities;
		const char* m_pMessage;
	};
	const std::string Zone = NXMPTest::Box(16, 16, 0, 112, 112, 64);
	const CCase lCases[] = {
		{NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_NAME\" \"Z\"\n" + Zone) + NXMPTest::Entity("INFO_NOORIGIN", ""),
			"Entity with no ORIGIN key. (Class INFO_NOORIGIN)"},
		{NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_NAME\" \"../Z\"\n" + Zone),
			"TRANSITZONE_NAME \"../Z\" is not a plain file name: a transit zone is written beside its world."},
		{NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_USE\" \"Sub/Z\"\n" + Zone),
			"TRANSITZONE_USE \"Sub/Z\" is not a plain file name: a transit zone is written beside its world."},
		{NXMPTest::Entity("TRIGGER_TRANSITZONE", "\"TRANSITZONE_NAME\" \"Z\"\n\"ORIGIN\" \"0 0 0\"\n"),
			"Found TRIGGER_TRANSITZONE with no associated xw-model."},
	};
	for (const CCase& Case : lCases)
	{
		TPtr<CXWorld> spWorld = BuildWorld("RAM:xwzonefaults", "z.xmp", Case.m_Entities);
		EXPECT_EQ(MessageOf([&] { spWorld->CreateTransitZones(); }), Case.m_pMessage);
	}
	// An empty origin is the world's origin, a missing number repeats the one before.
	struct COrigin
	{
		const char* m_pText;
		CVec3Dfp64 m_Origin;
	};
	for (const COrigin& Case : {COrigin{"1 2 3", CVec3Dfp64(1, 2, 3)}, COrigin{"", CVec3Dfp64(0, 0, 0)}, COrigin{"5", CVec3Dfp64(5, 5, 5)},
			 COrigin{"1 -2", CVec3Dfp64(1, -2, -2)}})
	{
		CRegistry_Dynamic Entity;
		Entity.AddKey("ORIGIN", Case.m_pText);
		const CVec3Dfp64 o = GetOrigin(&Entity);
		EXPECT_EQ(o.k[0], Case.m_Origin.k[0]) << Case.m_pText;
		EXPECT_EQ(o.k[1], Case.m_Origin.k[1]) << Case.m_pText;
		EXPECT_EQ(o.k[2], Case.m_Origin.k[2]) << Case.m_pText;
	}
}

// ---------------------------------------------------------------------------------
// Server registry, navigation grid and light build
// ---------------------------------------------------------------------------------
TEST(XWWorldDriver, TheServerRegistryIsNamedByTheGameRegistry)
{
	NTestSupport::CTempFolder Temp;
	CXWorld World;
	World.m_GamePath = CStr((Temp / "").c_str());
	World.m_GameName = "Game";
	const std::string File = Temp / "Game.XRG";
	EXPECT_EQ(MessageOf([&] { World.ReadServerReg(); }), "Game registry doesn't exist. (" + File + ")");
	WriteFile(Temp / "Game.xrg", "*OTHER \"1\"\n");
	EXPECT_EQ(MessageOf([&] { World.ReadServerReg(); }), "No SERVERREG key in game registry. (" + File + ")");
	WriteFile(Temp / "Game.xrg", "*SERVERREG \"Server\"\n");
	WriteFile(Temp / "Server.xrg", "*TEMPLATES\n{\n\t*A\n\t{\n\t}\n}\n");
	NTestSupport::CLogCapture Log;
	spCRegistry spServer = World.ReadServerReg();
	ASSERT_TRUE(spServer->FindChild("TEMPLATES"));
	EXPECT_TRUE(Log.Has("Reading game registry " + File));
	EXPECT_TRUE(Log.Has("Reading server registry " + (Temp / "Server.XRG")));
}

// A NavGrid_Dummy's model stands in the grid; one naming model 0 adds nothing.
TEST(XWWorldDriver, NavGridDummiesAreObstaclesOfTheGrid)
{
	const std::string Dummy = NXMPTest::Entity("NAVGRID_DUMMY", NXMPTest::Box(96, 96, 0, 160, 160, 64));
	TPtr<CXWorld> spWorld = BuildWorld("RAM:xwnav", "nav.xmp", Dummy + NXMPTest::Entity("NavGrid_Dummy", "\"BSPMODELINDEX\" \"0\"\n"));
	NTestSupport::CLogCapture Log;
	spWorld->BuildNavGrid();
	EXPECT_EQ(LinesWith(Log, "(NavGrid) Adding object"), (std::vector<std::string>{"(NavGrid) Adding object 1 (model 1)."}));
	EXPECT_TRUE(Log.Has("(NavGrid) Compiling tile tiles."));
	EXPECT_EQ(LinesWith(Log, "    Unique tile tiles ").size(), 1u);
	ASSERT_TRUE(spWorld->m_spNavGrid);
	CXR_BlockNav_Grid& Grid = *spWorld->m_spNavGrid;
	auto Cell = [&](fp32 _x, fp32 _y, fp32 _z) {
		return Grid.GetCellValue(TVector3Int32(int((_x - Grid.Origin.x) / 8), int((_y - Grid.Origin.y) / 8), int((_z - Grid.Origin.z) / 8)));
	};
	// Inside the dummy the cells are solid, beside it free air.
	EXPECT_EQ(Cell(124, 124, 28) & 1, 0);
	EXPECT_EQ(Cell(36, 36, 28) & 1, 1);
}

// The light build: classes beginning with "LIGHT" are lights, brush entities cast
// shadows only when they ask to, a missing shadow model casts none.
TEST(XWWorldDriver, TheLightBuildTakesLightsAndShadowCastersFromTheEntities)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "Game.xrg", "*SERVERREG \"Server\"\n");
	WriteFile(Temp / "Server.xrg", "*NOTEMPLATES \"1\"\n");
	const std::string Entities = Point("light_spot", "l1", "64 64 64", "\"LIGHT_RANGE\" \"128\"\n") + Point("spotlight", "l2", "64 64 64") +
		NXMPTest::Entity("FUNC_A", NXMPTest::Box(16, 16, 0, 32, 32, 16)) +
		NXMPTest::Entity("FUNC_B", "\"LIGHT_FLAGS\" \"1\"\n" + NXMPTest::Box(48, 16, 0, 64, 32, 16)) +
		NXMPTest::Entity("FUNC_C", "\"LIGHT_SHADOWMODEL\" \"caster\"\n" + NXMPTest::Box(80, 16, 0, 96, 32, 16)) +
		NXMPTest::Entity("FUNC_D", "\"LIGHT_SHADOWMODEL\" \"missing\"\n" + NXMPTest::Box(112, 16, 0, 128, 32, 16));
	TPtr<CXWorld> spWorld = BuildWorld("RAM:xwlight", "light.xmp", Entities);
	spWorld->m_GamePath = CStr((Temp / "").c_str());
	spWorld->m_GameName = "Game";
	// The world itself, written beside its source, is FUNC_C's shadow model.
	spWorld->m_SourcePath = CStr((Temp / "light.xmp").c_str());
	spWorld->m_OutputFile = CStr((Temp / "caster.XW").c_str());
	ASSERT_EQ(MessageOf([&] { spWorld->Write(); }), "");
	NTestSupport::CLogCapture Log;
	ASSERT_EQ(MessageOf([&] { spWorld->BuildLight(0x18, 32, 0, 64); }), "");
	EXPECT_TRUE(Log.Has("(CXWorld::BuildLight) WARNING: No entity-templates found!"));
	EXPECT_EQ(LinesWith(Log, "light_spot, Type ").size(), 1u);
	EXPECT_TRUE(LinesWith(Log, "spotlight, Type ").empty());
	EXPECT_TRUE(Log.Has("    Unable to read shadow-model " + (Temp / "missing.XW")));
	EXPECT_TRUE(Log.Has("    Read shadow-model " + (Temp / "caster.XW")));
	// The world model, FUNC_B and FUNC_C's shadow model.
	EXPECT_EQ(LinesWith(Log, "CZdk_TracerObject_BSPModel, bound = ").size(), 3u);

	WriteFile(Temp / "Server.xrg", "*TEMPLATES\n{\n\t*FUNC_A\n\t{\n\t\t*LIGHT_FLAGS \"1\"\n\t}\n\t*OTHER\n\t{\n\t}\n}\n");
	NTestSupport::CLogCapture Templates;
	ASSERT_EQ(MessageOf([&] { spWorld->BuildLight(0x18, 32, 0, 64); }), "");
	EXPECT_TRUE(Templates.Has("(BuildLight) 2 entity-templates found."));
	// The template gives FUNC_A its shadow.
	EXPECT_EQ(LinesWith(Templates, "CZdk_TracerObject_BSPModel, bound = ").size(), 4u);
	// Every model is lit: the world and its four brush entities.
	EXPECT_EQ(LinesWith(Templates, "        nLights: ").size(), 5u);

	// A world that lights from model 1 leaves the world model as it is.
	spWorld->m_Flags |= XW_WORLDFLAGS_LIGHTFROMMODEL1;
	NTestSupport::CLogCapture Objects;
	ASSERT_EQ(MessageOf([&] { spWorld->BuildLight(0x18, 32, 0, 64); }), "");
	EXPECT_EQ(LinesWith(Objects, "        nLights: ").size(), 4u);
}

// Landscapes and engine models in the light build: a "Landscape" model value makes a
// landscape that parses the entity, lights itself after the world's models and is
// saved; a model value with shadow flag 1 names an engine mesh, or a shadow world when
// it names an ".XW" file and no mesh is found.
TEST(XWWorldDriver, TheLightBuildLightsLandscapesAndCastsEngineModelShadows)
{
	// Engine models read through the system's environment.
	NTestSupport::CSystemScope System;
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	NTestLandscape::CLandscapeClassScope Landscapes;
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "Game.xrg", "*SERVERREG \"Server\"\n");
	WriteFile(Temp / "Server.xrg", "*NOTEMPLATES \"1\"\n");
	fs::create_directories(Temp / "Models");
	{
		// One triangle, written as the engine reads it.
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->AddSurface_Texture("Crate");
		TPtr<CTM_Cluster> spC = new CTM_Cluster;
		spC->SetNumFrames(1);
		spC->SetNumTFrames(1);
		for (int v = 0; v < 3; v++)
		{
			spC->m_lFrames[0].m_lVertices.Add(CVec3Dfp32(fp32(v & 1) * 16.0f, fp32(v >> 1) * 16.0f, 0.0f));
			spC->m_lFrames[0].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
			spC->m_lTFrames[0].m_lTVertices.Add(CVec2Dfp32(0, 0));
		}
		CTM_Triangle T;
		T.m_iV[0] = 0;
		T.m_iV[1] = 1;
		T.m_iV[2] = 2;
		spC->m_lTriangles.Add(T);
		spC->m_pMesh = spMesh;
		spMesh->m_lspClusters.Add(spC);
		spMesh->CalcBounds();
		spMesh->CreateOptimizedPrimitives();
		spMesh->WriteXMD(CStr((Temp / "Models/crate.XMD").c_str()));
	}
	const std::string Terrain = Point("MODEL_STATIC", "terrain", "16 16 8", "\"MODEL\" \"Landscape:terrain,grass\"\n\"HEIGHT\" \"4\"\n");
	const std::string Meshes = Point("MODEL_STATIC", "c1", "64 64 8", "\"MODEL\" \"crate\"\n\"LIGHT_FLAGS\" \"1\"\n") +
		Point("MODEL_STATIC", "c2", "96 64 8", "\"MODEL\" \"crate\"\n\"LIGHT_FLAGS\" \"1\"\n") +
		Point("MODEL_STATIC", "c3", "128 64 8", "\"MODEL\" \"crate\"\n") +
		Point("MODEL_STATIC", "w", "160 64 8", "\"MODEL\" \"caster.XW\"\n\"LIGHT_FLAGS\" \"1\"\n");
	TPtr<CXWorld> spWorld = BuildWorld("RAM:xwland", "land.xmp", Terrain + Meshes);
	spWorld->m_GamePath = CStr((Temp / "").c_str());
	spWorld->m_GameName = "Game";
	spWorld->m_SourcePath = CStr((Temp / "land.xmp").c_str());
	spWorld->m_OutputFile = CStr((Temp / "caster.XW").c_str());
	ASSERT_EQ(MessageOf([&] { spWorld->Write(); }), "");

	NTestSupport::CLogCapture Log;
	ASSERT_EQ(MessageOf([&] { spWorld->BuildLight(0x18, 32, 0, 64); }), "");
	NTestLandscape::CTestLandscape* pLand = NTestLandscape::CTestLandscape::ms_spLast;
	ASSERT_TRUE(pLand);
	EXPECT_TRUE(Log.Has("XWLoader - Parsing landscape...."));
	EXPECT_EQ(pLand->m_Height, 4.0f);
	EXPECT_EQ(pLand->m_nLightCalls, 1);
	// Lit with the build's flags, texel size and multisampling.
	EXPECT_EQ(pLand->m_LastLight % 100000, 0x18 * 1000 + 32 * 10 + 0);
	const std::string Written = pLand->m_Written.Str();
	EXPECT_NE(Written.find("Models/Landscapes/terrain"), std::string::npos) << Written;
	// The mesh is read once for both entities that cast with it; the third does not cast.
	EXPECT_EQ(LinesWith(Log, "    Read trianglemesh ").size(), 1u);
	EXPECT_TRUE(Log.Has("    Read trianglemesh " + Temp.m_Path + "/Models\\crate.XMD"));
	// "caster.XW" is no engine model: the world of that name casts instead.
	EXPECT_TRUE(Log.Has("    Unable to read trianglemesh " + Temp.m_Path + "/Models\\caster.XW"));
	EXPECT_TRUE(Log.Has("    Read shadow-model " + (Temp / "caster.XW")));
	// The world model and the shadow world.
	EXPECT_EQ(LinesWith(Log, "CZdk_TracerObject_BSPModel, bound = ").size(), 2u);

	// A landscape that cannot parse its entity ends the light build.
	TPtr<CXWorld> spBad = BuildWorld("RAM:xwland2", "bad.xmp", Point("MODEL_STATIC", "t", "16 16 8", "\"MODEL\" \"Landscape:flat\"\n"));
	spBad->m_GamePath = CStr((Temp / "").c_str());
	spBad->m_GameName = "Game";
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { spBad->BuildLight(0x18, 32, 0, 64); }, &Message), "class CXWorld::-");
	EXPECT_EQ(Message, "Warning -- Failed to Parse Landscape!");
}

// Transit zones the light build cannot take: one without a name is reported, one whose
// name leaves the world's folder is refused, one whose file is missing is skipped.
TEST(XWWorldDriver, TheLightBuildSkipsTransitZonesItCannotRead)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "Game.xrg", "*SERVERREG \"Server\"\n");
	WriteFile(Temp / "Server.xrg", "*NOTEMPLATES \"1\"\n");
	const std::string Zones = Point("TRIGGER_TRANSITZONE", "z1", "32 32 8") +
		Point("TRIGGER_TRANSITZONE", "z2", "32 32 8", "\"TRANSITZONE_USE\" \"../up\"\n") +
		Point("TRIGGER_TRANSITZONE", "z3", "32 32 8", "\"TRANSITZONE_NAME\" \"gone\"\n");
	TPtr<CXWorld> spWorld = BuildWorld("RAM:xwlightzones", "zones.xmp", Zones);
	spWorld->m_GamePath = CStr((Temp / "").c_str());
	spWorld->m_GameName = "Game";
	NTestSupport::CLogCapture Log;
	ASSERT_EQ(MessageOf([&] { spWorld->BuildLight(0x18, 32, 0, 64); }), "");
	EXPECT_EQ(Log.Count("WARNING: Found transitzone with no name."), 1);
	EXPECT_TRUE(Log.Has("WARNING: Transitzone name is not a plain file name: ../up"));
	EXPECT_TRUE(LinesWith(Log, "    Reading transitzone ").empty());
	// Only the world model is lit.
	EXPECT_EQ(LinesWith(Log, "        nLights: ").size(), 1u);
}
