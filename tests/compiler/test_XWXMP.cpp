// The XMP map reader: clones, sub-maps, brushes and the node tree, entities into the
// world's BSP models and registries, CutFace, and every truncation of a sample map.
#include "MRTC_Str.h"
#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "MRTC_Exception.h"
#include "XMPFixture.h"
#include "XWBSPFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace NXMPTest;

namespace
{
// Runs _Fn and returns the text of the CCException it raises, or an empty string when it returns
// normally. Tests use both outcomes: they search the text for an expected part, or compare it with
// "" to prove that a load succeeded. Exceptions that are not CCExceptions pass through.
std::string Message(const std::function<void()>& _Fn)
{
	try
	{
		_Fn();
	}
	catch (CCException& _Ex)
	{
		return _Ex.GetMessage();
	}
	return "";
}

// gtest builds a fresh fixture for each test, so log and world start anew. m_Log is declared
// before m_spWorld, so the capture exists before NewWorld runs and outlives the world when the
// members are destroyed in reverse order.
class XMPRead : public ::testing::Test
{
protected:
	NTestSupport::CLogCapture m_Log;
	TPtr<CXWorld> m_spWorld = NewWorld();
	// Counter for file names, raised on each use so that a test looping over cases writes
	// mode0.xmp, mode1.xmp and so on instead of reusing one name.
	int m_nFile = 0;

	// Writes the map as RAM:xmptest/<name> and returns the path.
	std::string Write(const std::string& _Name, const std::string& _Text)
	{
		const std::string Path = "RAM:xmptest/" + _Name;
		WriteFile(Path, _Text);
		return Path;
	}
	// A parser over the world's surfaces that has read the map (no AddToWorld: flag 4
	// marks it a sub-map read into an empty entity list, so only its entities appear).
	TPtr<CMAP_Parser> Parse(const std::string& _Path)
	{
		// Nothing is caught here, so a load error reaches the caller and the half-filled parser is
		// dropped by its smart pointer. The error tests rely on this by wrapping Parse in Message.
		TPtr<CMAP_Parser> spParser = new CMAP_Parser;
		spParser->m_lspSurfaces = m_spWorld->m_lspSurfaces;
		spParser->m_Root = "RAM:xmptest";
		spParser->LoadXMP(CStr(_Path.c_str()), m_spWorld, XMP_LOADFLAGS_SUBMAP);
		return spParser;
	}
	// Takes the full path into m_spWorld, including the model and registry step that Parse leaves
	// out. Tests that need a second or differently set up world call AddMap on that world
	// directly.
	void AddMap(const std::string& _Path, int _Flags = 0) { m_spWorld->AddMap(CStr(_Path.c_str()), _Flags); }
	// Compares a whole log line; LoggedPart below looks for a fragment, which suits lines carrying
	// timings or counts that a test can't predict.
	bool Logged(const std::string& _Line) const { return m_Log.m_spLog->Has(_Line); }
	bool LoggedPart(const std::string& _Part) const { return m_Log.m_spLog->HasPart(_Part); }
	CStr Reg(int _iEntity, const char* _pKey) const
	{
		const CRegistry* p = m_spWorld->m_lspObjectAttributes[_iEntity]->Find(_pKey);
		return p ? p->GetThisValue() : CStr("<none>");
	}
	bool HasReg(int _iEntity, const char* _pKey) const
	{
		return m_spWorld->m_lspObjectAttributes[_iEntity]->Find(_pKey) != nullptr;
	}
};

const std::string g_World = "\"CLASSNAME\" \"WORLDSPAWN\"\n";

// The bounding box of the solids in the entity's brush tree.
void TreeBox(const CSolidNode* _pNode, CBox3Dfp32& _Box, int& _n)
{
	// Children may be null and an entity may have no brush tree at all; both end the recursion
	// here without touching the box or the count.
	if (!_pNode)
		return;
	if (_pNode->m_spSolid)
	{
		const CSolid& S = *_pNode->m_spSolid;
		for (int v = 0; v < S.m_lVertices.Len(); v++)
		{
			// The first vertex seeds both corners, because growing from the box's initial corners
			// could pull in a point that belongs to no solid. _n runs through the whole recursion,
			// so callers start it at 0 and check that it is above 0 before reading the box.
			if (_n++ == 0)
				_Box.m_Min = _Box.m_Max = S.m_lVertices[v];
			_Box.Expand(S.m_lVertices[v]);
		}
	}
	// A node may hold a solid, children or both, so the children are walked even after a solid was
	// found.
	for (int c = 0; c < _pNode->m_lspChildren.Len(); c++)
		TreeBox(_pNode->m_lspChildren[c], _Box, _n);
}
} // namespace

// ---------------------------------------------------------------------------------
// Clones
// ---------------------------------------------------------------------------------
TEST_F(XMPRead, CloneInsertsTheWholeSourcePlacedAndRenamed)
{
	// The door spans x 8..24. RELORIGIN 8 moves it to 0..16 and ORIGIN 100 then puts it at
	// 100..116, which are the bounds checked at the end. TARGET and TARGETNAME hold the same name
	// so that the test sees the SUBTARGET suffix added to both; without that, links inside the
	// clone would break.
	Write("prefab.xmp", Map(Entity("WORLDSPAWN", Box(8, 0, 0, 24, 16, 16)) +
							Entity("FUNC_DOOR", "\"TARGETNAME\" \"door\"\n\"TARGET\" \"door\"\n" + Box(8, 0, 0, 24, 16, 16))));
	const std::string Main = Write("main.xmp",
		Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"prefab.xmp\"\n\"RELORIGIN\" \"8 0 0\"\n\"ORIGIN\" \"100 0 0\"\n"
											   "\"SUBTARGET\" \"_b\"\n"))));
	TPtr<CMAP_Parser> spParser = Parse(Main);
	// The logged offset is the negated RELORIGIN, that is the shift applied to the source before
	// it is placed.
	EXPECT_TRUE(Logged("Inserting clone prefab.xmp, , (-8.000,0.000,0.000)"));
	EXPECT_TRUE(LoggedPart("Mat "));

	// Main world, the prefab's world (a nested entity of the clone group) and the door.
	ASSERT_EQ(spParser->m_lspEntities.Len(), 3);
	// Index 2 follows from the reading order: the main world is 0, the prefab's own world 1, and
	// its door 2. The ASSERT on the length must come first, as a shorter list would make this
	// access invalid.
	CMAP_Entity& Door = *spParser->m_lspEntities[2];
	EXPECT_STREQ(Door.m_ClassName.Str(), "FUNC_DOOR");
	EXPECT_STREQ(Door.GetKeyValue("TARGETNAME").Str(), "door_b");
	EXPECT_STREQ(Door.GetKeyValue("TARGET").Str(), "door_b");
	CBox3Dfp32 Box;
	int n = 0;
	TreeBox(Door.m_spBrushTree, Box, n);
	ASSERT_GT(n, 0);
	EXPECT_NEAR(Box.m_Min.k[0], 100.0f, 1e-3);
	EXPECT_NEAR(Box.m_Max.k[0], 116.0f, 1e-3);
}

// A clone turned by the yaw key alone: the source, moved by minus RELORIGIN, turns a
// quarter about z and then stands at the clone's ORIGIN; ANGLES, when also given, wins.
TEST_F(XMPRead, CloneTurnedByItsYawKey)
{
	// The prefab's world has no brushes but still counts as an entity, so the door sits at index 2
	// here as well.
	Write("yawprefab.xmp", Map(Entity("WORLDSPAWN", "") + Entity("FUNC_DOOR", Box(8, 0, 0, 24, 16, 16))));
	struct CCase
	{
		const char* m_pKeys;
		fp32 m_x0, m_x1, m_y0, m_y1;
	};
	// Expected bounds of the door, x then y. The source box is 8..24 by 0..16 and becomes 0..16 by
	// 0..16 after RELORIGIN. In the first case the quarter turn gives x -16..0, and adding 100
	// gives 84..100. In the second, ANGLES of zero overrides the yaw, so the box is only shifted
	// to 100..116.
	const CCase lCases[] = {
		// (x, y) becomes (-y, x): x in -16..0, y in 0..16, then 100 along x.
		{"\"ANGLE\" \"90\"\n", 84, 100, 0, 16},
		{"\"ANGLE\" \"90\"\n\"ANGLES\" \"0 0 0\"\n", 100, 116, 0, 16},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pKeys);
		// The same path is rewritten for each case. That works because Parse creates a new parser
		// each time and reads the file again.
		const std::string Main = Write("yawmain.xmp",
			Map(Entity("WORLDSPAWN", Entity("CLONE", std::string("\"CLONE\" \"yawprefab.xmp\"\n\"RELORIGIN\" \"8 0 0\"\n\"ORIGIN\" \"100 0 0\"\n") +
															 Case.m_pKeys))));
		TPtr<CMAP_Parser> spParser = Parse(Main);
		ASSERT_EQ(spParser->m_lspEntities.Len(), 3);
		CBox3Dfp32 Box;
		int n = 0;
		TreeBox(spParser->m_lspEntities[2]->m_spBrushTree, Box, n);
		ASSERT_GT(n, 0);
		EXPECT_NEAR(Box.m_Min.k[0], Case.m_x0, 1e-3);
		EXPECT_NEAR(Box.m_Max.k[0], Case.m_x1, 1e-3);
		EXPECT_NEAR(Box.m_Min.k[1], Case.m_y0, 1e-3);
		EXPECT_NEAR(Box.m_Max.k[1], Case.m_y1, 1e-3);
	}
}

TEST_F(XMPRead, CloneWithoutSourceOrFileName)
{
	// Kept for the last check of the test: absent.xmp is not written by this test, so parsing this
	// map must fail, while a missing node inside an existing file merely warns.
	const std::string Main = Write("missing.xmp",
		Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"absent.xmp\"\n")) +
			Entity("CLONE", "\"NAME\" \"lonely\"\n")));
	Write("empty.xmp", Map(Entity("WORLDSPAWN", "")));
	// A named node the file lacks: warning, and the clone stays an empty group.
	const std::string Main2 = Write("missing2.xmp",
		Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"empty.xmp\"\n\"SUBCLONE\" \"nothere\"\n")) +
			Entity("CLONE", "\"NAME\" \"lonely\"\n")));
	TPtr<CMAP_Parser> spParser = Parse(Main2);
	EXPECT_TRUE(Logged("WARNING: Node nothere not found in file empty.xmp"));
	EXPECT_TRUE(Logged("WARNING: No filename for clone."));
	// The unresolved clone in the world adds no entity. The one outside it has no file name to
	// insert, so it stays in the list as an ordinary entity of class CLONE with its keys intact.
	ASSERT_EQ(spParser->m_lspEntities.Len(), 2);
	EXPECT_STREQ(spParser->m_lspEntities[1]->m_ClassName.Str(), "CLONE");
	EXPECT_STREQ(spParser->m_lspEntities[1]->GetKeyValue("NAME").Str(), "lonely");
	// A missing file is an error naming it.
	EXPECT_NE(Message([&] { Parse(Main); }).find("absent.xmp"), std::string::npos) << Message([&] { Parse(Main); });
}

TEST_F(XMPRead, PrefabsOfOneNameInTwoFoldersStayApart)
{
	// The two prefabs share a file name but differ in size, 16 against 32. If loaded files were
	// matched by the bare name, the second clone would get the first one's box and the file list
	// would hold two entries instead of three.
	Write("left/p.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 16, 16, 16))));
	Write("right/p.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 32, 32, 32))));
	const std::string Main = Write("twofolders.xmp",
		Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"left/p.xmp\"\n") + Entity("CLONE", "\"CLONE\" \"right/p.xmp\"\n"))));
	TPtr<CMAP_Parser> spParser = Parse(Main);
	EXPECT_EQ(spParser->m_lspFiles.Len(), 3);
	// Main world, then each prefab's world with its own box.
	ASSERT_EQ(spParser->m_lspEntities.Len(), 3);
	for (int i = 1; i < 3; i++)
	{
		CBox3Dfp32 Box;
		int n = 0;
		TreeBox(spParser->m_lspEntities[i]->m_spBrushTree, Box, n);
		ASSERT_GT(n, 0);
		EXPECT_NEAR(Box.m_Max.k[0], i == 1 ? 16.0f : 32.0f, 1e-3);
	}
}

TEST_F(XMPRead, CloneLoopsAndNamesOutsideTheContentFolderAreRefused)
{
	// The shortest loop: the map clones its own file. Without detection the insertion would
	// recurse without end.
	const std::string Self = Write("self.xmp", Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"self.xmp\"\n"))));
	EXPECT_NE(Message([&] { Parse(Self); }).find("Clone contains itself"), std::string::npos);
	// A longer loop through named nodes: node A of a.xmp clones node B of b.xmp, which clones A
	// again. loop.xmp is not part of the cycle itself, so detection has to follow the chain of
	// open clones and not just compare with the map being read.
	Write("a.xmp", Map("{\"NAME\" \"A\"\n" + Entity("CLONE", "\"CLONE\" \"b.xmp\"\n\"SUBCLONE\" \"B\"\n") + "}\n"));
	Write("b.xmp", Map("{\"NAME\" \"B\"\n" + Entity("CLONE", "\"CLONE\" \"a.xmp\"\n\"SUBCLONE\" \"A\"\n") + "}\n"));
	const std::string Loop = Write("loop.xmp", Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"a.xmp\"\n\"SUBCLONE\" \"A\"\n"))));
	EXPECT_NE(Message([&] { Parse(Loop); }).find("Clone contains itself"), std::string::npos);

	// One name for each way out of the root: a parent step, an absolute path, a drive letter, a
	// server share, a descent followed by two parent steps, and another folder of the RAM device.
	// C++ halves the backslashes, so four in the source are two in the map text.
	for (const char* pName : {"../outside.xmp", "/etc/passwd", "C:\\\\maps\\\\x.xmp", "\\\\\\\\server\\\\x.xmp", "sub/../../x.xmp", "RAM:elsewhere/x.xmp"})
	{
		const std::string Bad =
			Write("bad.xmp", Map(Entity("WORLDSPAWN", Entity("CLONE", std::string("\"CLONE\" \"") + pName + "\"\n"))));
		const std::string Msg = Message([&] { Parse(Bad); });
		// The message must name the key, the reason and the map, so that a mapper can find the
		// entry among many files.
		EXPECT_NE(Msg.find("CLONE"), std::string::npos) << pName << ": " << Msg;
		EXPECT_NE(Msg.find("outside the content folder"), std::string::npos) << pName << ": " << Msg;
		EXPECT_NE(Msg.find("bad.xmp"), std::string::npos) << Msg;
	}
}

// Checks the rewritten keys against matrices instead of expected angle strings, since different
// angle triples can describe the same rotation. Pitches of 90 degrees are among the cases because
// there the split into three angles is not unique.
TEST_F(XMPRead, TransformTreeWritesAnglesThatRebuildTheRotation)
{
	struct SCase
	{
		const char* m_pAngles;
		const char* m_pClone;
	} lCases[] = {{"0 0 30", "0 0 45"}, {"10 20 30", "-15 40 5"}, {"90 0 0", "0 90 0"}, {"0 0 0", "90 90 0"}};
	for (const SCase& c : lCases)
	{
		TPtr<CKeyContainer> spKeys = new CKeyContainer;
		spKeys->AddKey("ANGLES", c.m_pAngles);
		spKeys->AddKey("ORIGIN", "1 2 3");
		TPtr<CKeyContainer> spClone = new CKeyContainer;
		spClone->AddKey("ANGLES", c.m_pClone);
		spClone->AddKey("ORIGIN", "100 0 0");
		// R is the clone's placement, built by the same function from its ANGLES and ORIGIN. Q is
		// the entity's own placement followed by R; the order matters because matrix products
		// don't commute and translation sits in the last row.
		const CMat4Dfp64 R = CMAP_Parser::GetPlacement(*spClone);
		CMat4Dfp64 Q;
		CMAP_Parser::GetPlacement(*spKeys).Multiply(R, Q);

		// The node shares spKeys instead of copying it, so the changes made by TransformTree can
		// be read back through spKeys below.
		TPtr<CKeyContainerNode> spNode = new CKeyContainerNode;
		spNode->m_spKeys = spKeys;
		CMAP_Parser::TransformTree(spNode, R, CStr());
		const CStr Angles = spKeys->GetKeyValue(spKeys->GetKeyIndex("ANGLES"));
		// The rewritten value holds no blanks, unlike the "0 0 30" form that went in. GetPlacement
		// must therefore read both spellings, which the next line depends on.
		EXPECT_LT(Angles.Find(" "), 0) << Angles.Str();
		const CMat4Dfp64 Back = CMAP_Parser::GetPlacement(*spKeys);
		// The fourth column is left out because it is constant in a placement. Row 3 is included,
		// so the rewritten ORIGIN is checked along with the rotation.
		for (int r = 0; r < 4; r++)
			for (int k = 0; k < 3; k++)
				EXPECT_NEAR(Back.k[r][k], Q.k[r][k], 1e-5) << c.m_pAngles << " x " << c.m_pClone << " [" << r << "][" << k << "]";
		// BRUSHTRANSFORM carries R in the sixteen-number form.
		CMat4Dfp64 Read;
		Read.ParseString(spKeys->GetKeyValue(spKeys->GetKeyIndex("BRUSHTRANSFORM")));
		for (int r = 0; r < 4; r++)
			for (int k = 0; k < 4; k++)
				EXPECT_NEAR(Read.k[r][k], R.k[r][k], 1e-6);
	}
}

// ---------------------------------------------------------------------------------
// Brushes and the node tree
// ---------------------------------------------------------------------------------
TEST_F(XMPRead, BrushFlagsPlanesAndWarnings)
{
	// Three planes can't enclose a volume, so this brush has to be rejected as bad.
	const std::string Three = "{\n\"CLASSNAME\" \"BRUSH\"\n\"BRUSH_PLANE_0\" \"2, 0,0,0, 0,16,0, 0,0,16, STONE, 0, 0,0,0,1,1\"\n"
							  "\"BRUSH_PLANE_1\" \"2, 16,0,0, 16,0,16, 16,16,0, STONE, 0, 0,0,0,1,1\"\n"
							  "\"BRUSH_PLANE_2\" \"2, 0,0,0, 0,0,16, 16,0,0, STONE, 0, 0,0,0,1,1\"\n}\n";
	// The world's content in order: a good brush, the three-plane brush, a brush without planes, a
	// node flagged 0x100 holding a box and a light, the crate node, and a plain box. The last line
	// is a plane key on the entity itself.
	const std::string Path = Write("brushes.xmp",
		Map(Entity("WORLDSPAWN",
			Box(0, 0, 0, 16, 16, 16, "\"STRUCTURE\" \"\"\n\"BRUSHFLAGS\" \"0x80\"\n") + Three + "{\n\"CLASSNAME\" \"BRUSH\"\n}\n" +
				"{\n\"CLASSNAME\" \"NODE\"\n\"BRUSHFLAGS\" \"0x100\"\n" + Box(0, 0, 0, 8, 8, 8) + Entity("LIGHT", "") + "}\n" +
				"{\n\"CLASSNAME\" \"NODE\"\n\"CSG\" \"XOR\"\n\"FLAGS\" \"GamePhysics\"\n\"TARGETNAME\" \"crate\"\n" +
				Box(32, 0, 0, 48, 16, 16, "\"BRUSH_PLANE_9\" \"2, 0,0,0, 0,16,0, 0,0,16, STONE, 2, 0,0,0,1,1\"\n") + "}\n" +
				Box(64, 0, 0, 80, 16, 16, "", "STONE") + "\"BRUSH_PLANE_0\" \"2, 0,0,0, 0,16,0, 0,0,16, STONE, 0, 0,0,0,1,1\"\n")));
	TPtr<CMAP_Parser> spParser = Parse(Path);
	EXPECT_EQ(spParser->m_lspEntities.Len(), 1); // the light below 0x100 is gone
	EXPECT_TRUE(Logged("WARNING (CMAP_Parser::AddEntityTree): Ignoring bad brush."));
	// Counted over all log lines because the positive check above would pass just as well with two
	// warnings.
	int nBad = 0;
	for (const std::string& l : m_Log.m_spLog->m_lLines)
		nBad += l.find("Ignoring bad brush") != std::string::npos;
	EXPECT_EQ(nBad, 1); // three planes warn; the node without planes does not
	EXPECT_TRUE(Logged("WARNING: Unsupported CSG-operator XOR"));
	EXPECT_TRUE(Logged("Forcing PLAYERSOLID for object 'crate'"));
	EXPECT_TRUE(Logged("(CSolid_Plane::ParsePlane) Invalid mapping type 2, ignoring brush plane."));

	CSolidNode& Tree = *spParser->m_lspEntities[0]->m_spBrushTree;
	// Three children remain of six: the good brush, the crate node and the plain box. The two
	// unusable brushes are dropped, and the 0x100 node goes with everything below it.
	ASSERT_EQ(Tree.m_lspChildren.Len(), 3);
	EXPECT_EQ(Tree.m_lspChildren[0]->m_spSolid->m_BrushFlags, 1); // STRUCTURE wins over BRUSHFLAGS
	CSolidNode& Crate = *Tree.m_lspChildren[1];
	// The unsupported XOR falls back to 0, the same operation that "or" yields in
	// NodeCSGOperators.
	EXPECT_EQ(Crate.m_Operation, 0);
	ASSERT_EQ(Crate.m_lspChildren.Len(), 1);
	const CSolid& CrateSolid = *Crate.m_lspChildren[0]->m_spSolid;
	EXPECT_EQ(CrateSolid.m_lspFaces.Len(), 6); // built from its other planes
	// FLAGS GamePhysics on the node reaches the solids below it and adds PLAYERSOLID to their
	// medium. The sibling box outside the node must stay without it, which the next line checks.
	EXPECT_TRUE(CrateSolid.m_Medium.m_MediumFlags & XW_MEDIUM_PLAYERSOLID);
	EXPECT_FALSE(Tree.m_lspChildren[2]->m_spSolid->m_Medium.m_MediumFlags & XW_MEDIUM_PLAYERSOLID);
	// Planes written on the entity node itself are ignored and stay its keys.
	EXPECT_GE(spParser->m_lspEntities[0]->GetKeyIndex("BRUSH_PLANE_0"), 0);
}

TEST_F(XMPRead, PlanePointsSnapAndMirroringTransformsFaceOut)
{
	// The first brush is mirrored by x' = 50 - x, so 0..16 becomes 34..50 with its mean at 42. The
	// other two have just two planes and one plane, and the test reads nothing from them; their
	// points are checked on the Probe solid further down.
	const std::string Path = Write("snap.xmp",
		Map(Entity("WORLDSPAWN",
			"{\n\"CLASSNAME\" \"BRUSH\"\n" + BoxPlanes(0, 0, 0, 16, 16, 16) +
				"\"BRUSHTRANSFORM\" \"-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 50, 0, 0, 1\"\n}\n"
				"{\n\"CLASSNAME\" \"BRUSH\"\n( 10.005 0 0 ) ( 10.005 0 16 ) ( 10.005 16 0 ) STONE 0 0 0 1 1\n"
				"( 3.06 0 0 ) ( 3.06 16 0 ) ( 3.06 0 16 ) STONE 0 0 0 1 1\n}\n" +
				"{\n\"CLASSNAME\" \"BRUSH\"\n\"BRUSH_PLANE_0\" \"2, 10.02,0,0, 10.02,0,16, 10.02,16,0, STONE, 0, 0,0,0,1,1\"\n}\n")));
	TPtr<CMAP_Parser> spParser = Parse(Path);
	CSolidNode& Tree = *spParser->m_lspEntities[0]->m_spBrushTree;
	ASSERT_GE(Tree.m_lspChildren.Len(), 1);
	const CSolid& Mirrored = *Tree.m_lspChildren[0]->m_spSolid;
	const CVec3Dfp32 Mean = Mirrored.GetVertexMean();
	EXPECT_NEAR(Mean.k[0], 42.0f, 1e-3);
	// Mirroring reverses the winding of the plane points, so a normal rebuilt from them would
	// point inward. A negative distance from the solid's mean to each plane shows that the planes
	// still face out.
	for (int p = 0; p < Mirrored.m_lspPlanes.Len(); p++)
		EXPECT_LT(Mirrored.m_lspPlanes[p]->m_Plane.Distance(CVec3Dfp64(Mean.k[0], Mean.k[1], Mean.k[2])), 0.0) << p;

	// Both plane forms snap within 0.01 of the 1/16 grid, and only there; the normal is
	// (p3 - p1) x (p2 - p1).
	CSolid Probe;
	// 10.005 lies 0.005 from 10 and snaps. With p1 (10,0,0), p2 (10,0,16) and p3 (10,16,0), the
	// product (0,16,0) x (0,0,16) is (256,0,0), hence a normal of +x.
	EXPECT_EQ(Probe.AddPlane(CStr("( 10.005 0 0 ) ( 10.005 0 16 ) ( 10.005 16 0 ) STONE 0 0 0 1 1")), 0);
	EXPECT_DOUBLE_EQ(Probe.m_lspPlanes[0]->m_Points[0].k[0], 10.0);
	EXPECT_NEAR(Probe.m_lspPlanes[0]->m_Plane.n.k[0], 1.0, 1e-9);
	ASSERT_TRUE(Probe.ParsePlane("BRUSH_PLANE_1", "2, 10.02,0,0, 10.02,0,16, 10.02,16,0, STONE, 0, 0,0,0,1,1"));
	// 10.02 is 0.02 away from the grid point 10, beyond the limit, so the value is left exactly as
	// written.
	EXPECT_DOUBLE_EQ(Probe.m_lspPlanes[1]->m_Points[0].k[0], 10.02);
	ASSERT_TRUE(Probe.ParsePlane("BRUSH_PLANE_2", "2, 3.06,0,0, 3.06,0,16, 3.06,16,0, STONE, 0, 0,0,0,1,1"));
	// 3.06 is 0.0025 away from 3.0625, which is 49/16, so it snaps to a fraction and not to a
	// whole number.
	EXPECT_DOUBLE_EQ(Probe.m_lspPlanes[2]->m_Points[0].k[0], 3.0625);
}

TEST_F(XMPRead, SplineBrushesGoToTheirEntity)
{
	// The same spline brush is placed in three spots: before any entity, in the world beside a
	// box, and alone in an entity. Only the one in the world survives into a model.
	const std::string Spline = "{\n\"CLASSNAME\" \"SPLINEBRUSH\"\n\"NAME\" \"arch\"\n}\n";
	const std::string Path = Write("splines.xmp",
		Map(Spline + Entity("WORLDSPAWN", Box(0, 0, 0, 16, 16, 16) + Spline) + Entity("FUNC_CURVE", Spline) +
			Entity("LIGHT", "")));
	AddMap(Path);
	EXPECT_TRUE(Logged("WARNING: Spline brush 'arch' lies outside every entity, dropped."));
	EXPECT_TRUE(Logged("WARNING: Can't process empty brush-model. (Entity had splines but no brushes.)"));
	// The spline-only entity is left out, keys and all.
	ASSERT_EQ(m_spWorld->m_lspObjectAttributes.Len(), 2);
	EXPECT_STREQ(Reg(1, "CLASSNAME").Str(), "LIGHT");
	const CXR_BSP_Model& World = *m_spWorld->m_lspModels[0];
	ASSERT_EQ(World.m_lspSplineBrushes.Len(), 1);
	// The brush has no geometry keys, so it arrives with no faces, yet it is still kept in the
	// model's list.
	EXPECT_EQ(World.m_lspSplineBrushes[0]->m_lFaces.Len(), 0);
}

// A spline brush inside a clone moves with it (the clone's transform reaches the brush
// through BRUSHTRANSFORM); a spline whose edge names a missing vertex fails the map,
// naming the brush.
TEST_F(XMPRead, SplineBrushesMoveWithTheirCloneAndBadSplinesNameTheBrush)
{
	// A flat 16 x 16 patch at the origin, in the brush's own key form.
	TPtr<CSplineBrush> spPatch = new CSplineBrush;
	const CVec3Dfp32 lCorners[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(16, 0, 0), CVec3Dfp32(16, 16, 0), CVec3Dfp32(0, 16, 0)};
	for (const CVec3Dfp32& v : lCorners)
		spPatch->m_lVertices.Add(v);
	// The mask closes the ring: edge 3 runs from vertex 3 to (3 + 1) & 3 = 0.
	for (int i = 0; i < 4; i++)
		spPatch->AddEdge(i, (i + 1) & 3, CVec3Dfp32(0, 0, 0));
	spPatch->AddFace(0, 1, 2, 3);
	spPatch->Update();
	CKeyContainer Keys;
	// The patch is saved by its own writer and pasted into the map text as keys, so the test
	// covers writing and reading together and needs no hand-written copy of the format.
	spPatch->WriteKeys(Keys);
	std::string SplineKeys;
	for (int i = 0; i < Keys.GetnKeys(); i++)
		SplineKeys += "\"" + std::string(Keys.GetKeyName(i).Str()) + "\" \"" + Keys.GetKeyValue(i).Str() + "\"\n";
	Write("splineprefab.xmp",
		Map(Entity("WORLDSPAWN", "") + Entity("FUNC_CURVE", Box(0, 0, -8, 4, 4, -4) + "{\n\"CLASSNAME\" \"SPLINEBRUSH\"\n\"NAME\" \"arch\"\n" + SplineKeys + "}\n")));
	const std::string Main = Write("splinemain.xmp",
		Map(Entity("WORLDSPAWN", Entity("CLONE", "\"CLONE\" \"splineprefab.xmp\"\n\"ORIGIN\" \"100 50 0\"\n"))));
	TPtr<CMAP_Parser> spParser = Parse(Main);
	ASSERT_EQ(spParser->m_lspEntities.Len(), 3);
	const CMAP_Entity& Curve = *spParser->m_lspEntities[2];
	ASSERT_EQ(Curve.m_lspSplineBrushes.Len(), 1);
	const CSplineBrush& Moved = *Curve.m_lspSplineBrushes[0];
	ASSERT_EQ(Moved.m_lVertices.Len(), 4);
	// Each corner must have moved by the clone's ORIGIN, 100 in x and 50 in y. There is no
	// RELORIGIN or rotation, so the height stays 0.
	for (int v = 0; v < 4; v++)
	{
		EXPECT_NEAR(Moved.m_lVertices[v].k[0], lCorners[v].k[0] + 100.0f, 1e-3) << v;
		EXPECT_NEAR(Moved.m_lVertices[v].k[1], lCorners[v].k[1] + 50.0f, 1e-3) << v;
		EXPECT_NEAR(Moved.m_lVertices[v].k[2], 0.0f, 1e-3) << v;
	}

	// The brush lists two vertices, indices 0 and 1, while its edge names vertex 5.
	const std::string Bad = Write("badspline.xmp",
		Map(Entity("WORLDSPAWN", Box(0, 0, 0, 16, 16, 16) + "{\n\"CLASSNAME\" \"SPLINEBRUSH\"\n\"NAME\" \"broken\"\n"
																   "\"SPLINE_VERTICES\" \"0, 0, 0, 16, 0, 0\"\n\"SPLINE_EDGE0\" \"0, 5, 0, 0, 0\"\n}\n")));
	// The whole message is compared, as each level adds its own part: the range error first, then
	// the brush, then the path of the map.
	EXPECT_EQ(NTestSupport::MessageOf([&] { Parse(Bad); }), "Edge-vertex index out of range. (SPLINEBRUSH 'broken') (" + Bad + ")");
}

// The CSG operator of a node, compared in upper case.
TEST_F(XMPRead, NodeCSGOperators)
{
	// Mixed spellings on purpose, so that a case-sensitive comparison would fail. Child 0 of the
	// tree is the plain box; the nodes follow at 1 to 3 with the operations 0, 1 and 2.
	std::string Nodes;
	for (const char* pOp : {"or", "And", "andnot"})
		Nodes += std::string("{\n\"CLASSNAME\" \"NODE\"\n\"CSG\" \"") + pOp + "\"\n" + Box(0, 0, 0, 8, 8, 8) + "}\n";
	TPtr<CMAP_Parser> spParser = Parse(Write("csg.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 16, 16, 16) + Nodes))));
	const CSolidNode& Tree = *spParser->m_lspEntities[0]->m_spBrushTree;
	ASSERT_EQ(Tree.m_lspChildren.Len(), 4);
	EXPECT_EQ(Tree.m_lspChildren[1]->m_Operation, 0);
	EXPECT_EQ(Tree.m_lspChildren[2]->m_Operation, 1);
	EXPECT_EQ(Tree.m_lspChildren[3]->m_Operation, 2);
}

// ---------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------
TEST_F(XMPRead, LoadErrorsNameTheMapAndAddNothing)
{
	// The maps cover failures at different depths: no worldspawn, a wrong plane version inside a
	// brush, a node without a class outside the entities, a good map whose sub-map is bad, and
	// text ending inside a string. old.map and map.txt are not written by this test, so their
	// errors concern the format and not a missing file.
	const std::string NoWorld = Write("noworld.xmp", Map(Entity("LIGHT", "")));
	const std::string Version = Write("version.xmp",
		Map(Entity("WORLDSPAWN", "{\n\"CLASSNAME\" \"BRUSH\"\n\"BRUSH_PLANE_0\" \"3, 0,0,0, 0,16,0, 0,0,16, STONE, 0, 0,0,0,1,1\"\n}\n")));
	const std::string Loose = Write("loose.xmp", Map("{\n\"CSG\" \"OR\"\n}\n" + Entity("WORLDSPAWN", "")));
	Write("sub_noworld.xmp", Map(Entity("LIGHT", "")));
	const std::string BadSub = Write("badsub.xmp", Map(Entity("WORLDSPAWN", "\"SUBMAPS\" \"sub_noworld.xmp;\"\n" + Box(0, 0, 0, 16, 16, 16))));
	const std::string Syntax = Write("syntax.xmp", "{ \"CLASSNAME\" \"WORLD");
	struct SCase
	{
		std::string m_Path;
		const char* m_pExpect;
	} lCases[] = {
		{NoWorld, "First entity != WORLDSPAWN"},
		{BadSub, "First entity != WORLDSPAWN"},
		{Version, "Unsupported plane version: 3"},
		{Syntax, "syntax.xmp"},
		{"RAM:xmptest/old.map", "MAP-files are not supported anymore, use XMP."},
		{"RAM:xmptest/map.txt", "Unsupported file format: RAM:xmptest/map.txt"},
	};
	for (const SCase& c : lCases)
	{
		// A new world for every case, so the zero counts below speak for that load alone. BadSub
		// matters most here: its main map is valid, and still nothing of it may stay in the world
		// when the sub-map fails.
		m_spWorld = NewWorld();
		const std::string Msg = Message([&] { AddMap(c.m_Path); });
		EXPECT_NE(Msg.find(c.m_pExpect), std::string::npos) << c.m_Path << ": " << Msg;
		EXPECT_EQ(m_spWorld->m_lspModels.Len(), 0) << c.m_Path;
		EXPECT_EQ(m_spWorld->m_lspObjectAttributes.Len(), 0) << c.m_Path;
	}
	EXPECT_NE(Message([&] { AddMap(Version); }).find("BRUSH_PLANE_0"), std::string::npos);
	EXPECT_NE(Message([&] { AddMap(NoWorld); }).find("noworld.xmp"), std::string::npos);
	EXPECT_NE(Message([&] { AddMap(Loose); }).find("AddEntityTree should not return a node."), std::string::npos);

	// A world without surfaces refuses even a valid map, since there would be no surface for the
	// faces to refer to.
	TPtr<CXWorld> spBare = new CXWorld;
	const std::string Good = Write("good.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 16, 16, 16))));
	EXPECT_NE(Message([&] { spBare->AddMap(CStr(Good.c_str()), 0); }).find("No surfaces were loaded."), std::string::npos);
}

TEST_F(XMPRead, SurfaceLookupFallsBackToDefault)
{
	TPtr<CMAP_Parser> spParser = new CMAP_Parser;
	spParser->m_lspSurfaces = m_spWorld->m_lspSurfaces;
	// Lower case finds STONE, so the lookup ignores case. An unknown name warns and yields index
	// 0, which lets a map with a misspelt surface still load.
	EXPECT_EQ(spParser->GetSurfaceIndex("stone"), 1);
	EXPECT_EQ(spParser->GetSurfaceIndex("NOSUCH"), 0);
	EXPECT_TRUE(Logged("WARNING: Surface not found: NOSUCH"));
	// With a list that lacks the default surface too, the fallback has nowhere to go and raises.
	// The error therefore names *DEFAULT, not the surface first asked for.
	spParser->m_lspSurfaces.Clear();
	spParser->m_lspSurfaces.Add(Surface("STONE"));
	EXPECT_EQ(Message([&] { spParser->GetSurfaceIndex("NOSUCH"); }), "Surface not found : *DEFAULT");
}

TEST_F(XMPRead, SubMapsAreReadInOrderAndMergeIntoTheWorld)
{
	// a.xmp names a sub-map of its own and a SKY key; neither may have an effect when the file is
	// read as a sub-map.
	Write("subs/a.xmp", Map(Entity("WORLDSPAWN", "\"SUBMAPS\" \"c.xmp\"\n\"SKY\" \"a\"\n" + Box(100, 0, 0, 116, 16, 16)) +
						 Entity("LIGHT", "\"NAME\" \"la\"\n")));
	Write("subs/b.xmp", Map(Entity("WORLDSPAWN", Box(200, 0, 0, 216, 16, 16)) + Entity("LIGHT", "\"NAME\" \"lb\"\n")));
	// The names are given without a folder and resolve next to main.xmp, in subs. The trailing
	// semicolon must not produce a third, empty name.
	const std::string Main = Write("subs/main.xmp",
		Map(Entity("WORLDSPAWN", "\"SUBMAPS\" \"a.xmp;b.xmp;\"\n" + Box(0, 0, 0, 16, 16, 16))));
	AddMap(Main);
	// Find gives positions in the log, so comparing them proves the order of reading and not just
	// that both files were read.
	const int ia = m_Log.m_spLog->Find("Reading submap RAM:xmptest/subs/a.xmp");
	const int ib = m_Log.m_spLog->Find("Reading submap RAM:xmptest/subs/b.xmp");
	EXPECT_TRUE(Logged("Reading RAM:xmptest/subs/main.xmp"));
	EXPECT_GE(ia, 0);
	EXPECT_GT(ib, ia);
	EXPECT_FALSE(LoggedPart("c.xmp")); // a sub-map's own SUBMAPS are not followed
	// One merged world and the two lights. The worldspawns of the sub-maps get no registry of
	// their own: their brushes join entity 0.
	ASSERT_EQ(m_spWorld->m_lspObjectAttributes.Len(), 3);
	EXPECT_FALSE(HasReg(0, "SKY")); // the sub-map's worldspawn keys are dropped
	EXPECT_STREQ(Reg(1, "NAME").Str(), "la");
	EXPECT_STREQ(Reg(2, "NAME").Str(), "lb");
	// All three worlds' brushes are in model 0.
	const CXR_BSP_Model& World = *m_spWorld->m_lspModels[0];
	// The boxes end at x = 16, 116 and 216, so the largest x in model 0 tells whether the geometry
	// of the last sub-map arrived. Just k[0] is updated; the other components keep their start
	// value.
	CVec3Dfp64 Max(-1e9, -1e9, -1e9);
	for (int v = 0; v < World.m_lVertices.Len(); v++)
		Max.k[0] = std::max(Max.k[0], World.m_lVertices[v].k[0]);
	EXPECT_NEAR(Max.k[0], 216.0, 1e-4);
}

// ---------------------------------------------------------------------------------
// Entities into the world
// ---------------------------------------------------------------------------------
TEST_F(XMPRead, TheWorldEntityNamesItsStructureMode)
{
	// XW_BSPMODELFLAGS of the first entity: bit 0 first, then bit 1; absent means 1.
	const struct
	{
		const char* m_pKeys;
		const char* m_pLine;
	} lCases[] = {
		{"", "Using manual structure blocks. (Brush/Group/Layer -flags)"},
		{"\"XW_BSPMODELFLAGS\" \"3\"\n", "Using manual structure blocks. (Brush/Group/Layer -flags)"},
		{"\"XW_BSPMODELFLAGS\" \"2\"\n", "Using manual structure blocks. (Q2-Style MAP-Format detailflags)"},
		{"\"XW_BSPMODELFLAGS\" \"0\"\n", "Using automatic structure blocks."},
	};
	for (const auto& Case : lCases)
	{
		m_spWorld = NewWorld();
		// The log and the world are renewed per case, otherwise the count of mode lines would add
		// up over the loop. The count of one shows that the modes exclude each other: with the
		// value 3 both bits are set and bit 0 decides.
		m_Log.Clear();
		const std::string Name = "mode" + std::to_string(m_nFile++) + ".xmp";
		AddMap(Write(Name, Map(Entity("WORLDSPAWN", std::string(Case.m_pKeys) + Box(0, 0, 0, 64, 64, 16, "\"STRUCTURE\" \"1\"\n")))));
		EXPECT_EQ(m_Log.Count("Using manual structure blocks.") + m_Log.Count("Using automatic structure blocks."), 1)
			<< Case.m_pKeys;
		EXPECT_TRUE(Logged(Case.m_pLine)) << Case.m_pKeys;
	}
}

TEST_F(XMPRead, EntitiesBecomeModelsAndRegistries)
{
	// One entity for each path into the world. The light has a repeated key X, of which the last
	// value wins. The two AND brushes span x 0..8 and 100..108, so their intersection is empty and
	// that door vanishes. The user portals mark a single side of a thin box as the portal face.
	const std::string Path = Write("world.xmp",
		Map(Entity("WORLDSPAWN", Box(0, 0, 0, 64, 64, 16, "\"STRUCTURE\" \"1\"\n") + Box(0, 0, 32, 16, 16, 48, "", "GLASS") +
									 Box(32, 32, 32, 48, 48, 48, "", "CLIP")) +
			Entity("LIGHT", "\"ORIGIN\" \"1 2 3\"\n\"A\\B\" \"nested\"\n\"X\" \"1\"\n\"X\" \"2\"\n") +
			Entity("FUNC_DOOR", Box(48, -16, 0, 80, 16, 64)) +
			Entity("FUNC_DOOR", "\"FORCEORIGIN\" \"1 2 3\"\n\"LIGHT_MINLEVEL\" \"0.25 0.5 1\"\n" + Box(48, -16, 0, 80, 16, 64)) +
			Entity("FUNC_DOOR", "{\n\"CLASSNAME\" \"BRUSH\"\n\"CSG\" \"AND\"\n" + BoxPlanes(0, 0, 0, 8, 8, 8) + "}\n" +
									"{\n\"CLASSNAME\" \"BRUSH\"\n\"CSG\" \"AND\"\n" + BoxPlanes(100, 0, 0, 108, 8, 8) + "}\n") +
			Entity("FUNC_USERPORTAL", "\"PORTALFLAGS\" \"5\"\n" + Box(16, 0, 0, 17, 16, 16, "", "STONE", 1)) +
			Entity("FUNC_USERPORTAL", "\"LIGHT_MINLEVEL\" \"0.1\"\n" + Box(32, 0, 0, 33, 16, 16, "", "STONE", 0)) +
			Entity("FUNC_DUAL", Box(0, 200, 0, 16, 216, 16, "", "DUAL"))));
	AddMap(Path);
	EXPECT_TRUE(LoggedPart("CSG Structure tree operation (3 -> "));
	EXPECT_TRUE(LoggedPart("CSG Navigation tree operation (3 -> "));
	EXPECT_TRUE(LoggedPart("CSG Detail Tree operation (3 -> "));
	EXPECT_TRUE(LoggedPart("Brushes "));
	EXPECT_TRUE(LoggedPart("AddModel "));
	EXPECT_TRUE(Logged("Using manual structure blocks. (Brush/Group/Layer -flags)"));

	// World, light, door, forced door, (the vanished door is left out), two portals, dual.
	ASSERT_EQ(m_spWorld->m_lspObjectAttributes.Len(), 7);
	// Models belong to the world, the two remaining doors and the dual-sided entity. The light and
	// the portals take none, so model indices run behind entity indices.
	ASSERT_EQ(m_spWorld->m_lspModels.Len(), 4);
	EXPECT_STREQ(Reg(0, "BSPMODELINDEX").Str(), "0");
	EXPECT_FALSE(HasReg(1, "BSPMODELINDEX"));
	EXPECT_STREQ(Reg(1, "A\\B").Str(), "nested");
	EXPECT_STREQ(Reg(1, "X").Str(), "2");
	EXPECT_STREQ(Reg(2, "BSPMODELINDEX").Str(), "1");
	// The origin is taken from the middle of the brushes: x 48..80, y -16..16 and z 0..64 give 64,
	// 0, 32. The model's vertices are moved to match, which is why its own centre is checked to be
	// at zero below.
	EXPECT_STREQ(Reg(2, "ORIGIN").Str(), "64.000000 0.000000 32.000000");
	EXPECT_STREQ(Reg(3, "ORIGIN").Str(), "1.000000 2.000000 3.000000");
	// FORCEORIGIN replaces the computed middle and is used up in doing so; the registry shows just
	// the resulting ORIGIN.
	EXPECT_FALSE(HasReg(3, "FORCEORIGIN"));
	CVec3Dfp32 Centre;
	m_spWorld->m_lspModels[1]->GetCenter(Centre);
	EXPECT_NEAR(Centre.Length(), 0.0f, 1e-4);
	// Portal numbers start at 1, in entity order, and the portal faces carry the same number in
	// m_iMapping.
	EXPECT_STREQ(Reg(4, "USERPORTAL").Str(), "1");
	EXPECT_STREQ(Reg(5, "USERPORTAL").Str(), "2");
	EXPECT_STREQ(Reg(4, "ORIGIN").Str(), "16.5,8,8");
	EXPECT_FALSE(HasReg(4, "BSPMODELINDEX"));

	// LIGHT_MINLEVEL sets the light minimum of the model in use: a user portal's goes to the
	// world model; one number sets all three components; models without the key keep 0.
	auto ExpectMinLevel = [&](int _iModel, float _R, float _G, float _B) {
		const CVec3Dfp32& Min = m_spWorld->m_lspModels[_iModel]->m_LightMinLevel;
		EXPECT_FLOAT_EQ(Min.k[0], _R) << "model " << _iModel;
		EXPECT_FLOAT_EQ(Min.k[1], _G) << "model " << _iModel;
		EXPECT_FLOAT_EQ(Min.k[2], _B) << "model " << _iModel;
	};
	ExpectMinLevel(0, 0.1f, 0.1f, 0.1f);
	ExpectMinLevel(1, 0, 0, 0);
	ExpectMinLevel(2, 0.25f, 0.5f, 1.0f);

	// Face words: structure, detail, transparent, invisible, user portals.
	const CXR_BSP_Model& World = *m_spWorld->m_lspModels[0];
	// These record that a face of each kind turned up at least once. The loop alone would also
	// pass on a model without such faces.
	bool bStructure = false, bTransparent = false, bInvisible = false;
	int nPortalFaces = 0;
	for (int f = 0; f < World.m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = World.m_lFaces[f];
		const CXW_Surface& Surf = *World.m_lspSurfaces[Face.m_iSurface];
		EXPECT_EQ(Face.iOriginal, -1);
		if (Face.m_Flags & XW_BSPFACE_USERPORTAL)
		{
			EXPECT_EQ(Face.m_Flags, 0x1d0);
			EXPECT_EQ(Face.m_iBrush, 0xFFFF);
			// The low 15 bits of m_iMapping hold the portal number and the top bit marks the back
			// side, so 0x8001 is the back of portal 1. Only that portal has PORTALFLAGS, hence 5
			// for it and 0 for the other.
			const int Number = Face.m_iMapping & 0x7FFF;
			EXPECT_EQ(Face.m_UserPortalFlags, Number == 1 ? 5 : 0);
			EXPECT_STREQ(Surf.m_Name.Str(), "*USERPORTAL");
			nPortalFaces++;
			continue;
		}
		const CStr Name = Surf.m_Name;
		if (Face.m_Flags == 0x190 || Face.m_Flags == 0x990)
			bStructure = true;
		// The glass must have both the transparent bit 0x1 and the visible bit 0x100 on one face.
		// The clip brush keeps 0x80 but lacks 0x100.
		if (Name == "GLASS")
			bTransparent |= (Face.m_Flags & 0x1) && (Face.m_Flags & 0x100);
		if (Name == "CLIP")
			bInvisible |= !(Face.m_Flags & 0x100) && (Face.m_Flags & 0x80);
		// Bit 0x2 marks the reversed copy of a dual-sided face, as on the 0x182 faces below;
		// nothing else in this world may carry it.
		EXPECT_EQ(Face.m_Flags & 0x2, 0);
	}
	EXPECT_TRUE(bStructure);
	EXPECT_TRUE(bTransparent);
	EXPECT_TRUE(bInvisible);
	// Two portals with a front and a back face each.
	ASSERT_EQ(nPortalFaces, 4);
	for (int f = 0; f < World.m_lFaces.Len(); f++)
		if (World.m_lFaces[f].m_iMapping == 0x8001)
		{
			const CBSP_FaceZdk& Back = World.m_lFaces[f];
			// The front face is stored directly before its back, so f - 1 is its partner. Code
			// that inserts or sorts faces has to keep the two adjacent.
			const CBSP_FaceZdk& Front = World.m_lFaces[f - 1];
			EXPECT_EQ(Front.m_iMapping, 1);
			EXPECT_NEAR(World.m_lPlanes[Back.m_iPlane].n.k[0], -World.m_lPlanes[Front.m_iPlane].n.k[0], 1e-9);
			// The back lists the front's vertices in reverse order, so its first vertex is the
			// front's last, in keeping with the negated normal.
			EXPECT_EQ(World.m_liVertices[Back.m_iiVertices], World.m_liVertices[Front.m_iiVertices + Front.m_nVertices - 1]);
		}

	// Dual-sided medium: every face has a reversed back copy with the mediums swapped.
	const CXR_BSP_Model& Dual = *m_spWorld->m_lspModels[3];
	// Six sides of the box, doubled. Fronts sit at even indices and their backs at the following
	// odd ones, so the loop steps by two.
	ASSERT_EQ(Dual.m_lFaces.Len(), 12);
	for (int f = 0; f < 12; f += 2)
	{
		const CBSP_FaceZdk& Front = Dual.m_lFaces[f];
		const CBSP_FaceZdk& Back = Dual.m_lFaces[f + 1];
		EXPECT_EQ(Front.m_Flags, 0x180);
		EXPECT_EQ(Back.m_Flags, 0x182);
		EXPECT_EQ(Back.m_iMedium, 0);
		EXPECT_EQ(Back.iLeafMedium, Front.m_iMedium);
		EXPECT_NE(Front.m_iMedium, 0);
		EXPECT_NEAR(Dual.m_lPlanes[Back.m_iPlane].d, -Dual.m_lPlanes[Front.m_iPlane].d, 1e-9);
		EXPECT_EQ(Dual.m_liVertices[Back.m_iiVertices], Dual.m_liVertices[Front.m_iiVertices + Front.m_nVertices - 1]);
	}
}

TEST_F(XMPRead, LoadFlagsAndWorldsWithoutBrushes)
{
	// The portal stands between the door and the end of the map. Leaving it out must not disturb
	// the entities before it.
	const std::string Path = Write("flags.xmp",
		Map(Entity("WORLDSPAWN", Box(0, 0, 0, 64, 64, 16, "\"STRUCTURE\" \"1\"\n")) +
			Entity("FUNC_DOOR", Box(48, -16, 0, 80, 16, 64)) + Entity("FUNC_USERPORTAL", Box(16, 0, 0, 17, 16, 16, "", "STONE", 1))));
	AddMap(Path, XMP_LOADFLAGS_NOWORLDGEOMETRY | XMP_LOADFLAGS_NOUSERPORTALS);
	EXPECT_TRUE(Logged("Skipping world CSG..."));
	// The world keeps model 0 even when its geometry is skipped. If it were left out, the door's
	// index would shift to 0 and name the world.
	ASSERT_EQ(m_spWorld->m_lspModels.Len(), 2);
	EXPECT_EQ(m_spWorld->m_lspModels[0]->m_lFaces.Len(), 0);
	EXPECT_EQ(m_spWorld->m_lspObjectAttributes.Len(), 2); // the portal is left out
	EXPECT_STREQ(Reg(1, "BSPMODELINDEX").Str(), "1");

	TPtr<CXWorld> spWorld = NewWorld();
	spWorld->AddMap(CStr(Path.c_str()), XMP_LOADFLAGS_COPYSTRUCTURE);
	EXPECT_TRUE(LoggedPart("Added 1 nav, 1 detail"));
	// The single structure brush is copied once for navigation and once for detail, which with the
	// original makes three leaf solids.
	EXPECT_EQ(spWorld->m_lspModels[0]->m_lspLeafSolids.Len(), 3);

	// A world without brushes still owns model 0; the door takes model 1.
	const std::string Empty = Write("emptyworld.xmp", Map(Entity("WORLDSPAWN", "") + Entity("FUNC_DOOR", Box(48, -16, 0, 80, 16, 64))));
	TPtr<CXWorld> spWorld2 = NewWorld();
	spWorld2->AddMap(CStr(Empty.c_str()), 0);
	ASSERT_EQ(spWorld2->m_lspModels.Len(), 2);
	EXPECT_EQ(spWorld2->m_lspModels[0]->m_lFaces.Len(), 0);
	EXPECT_TRUE(LoggedPart("WARNING: The worldspawn has no brushes"));
}

namespace
{
// Counts the calls and passes them on to the base class, so that counting does not replace the
// normal handling. CReferenceCount allows TPtr to own it.
class CCountProgress : public CReferenceCount, public IProgress
{
public:
	int m_nCalls = 0;
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_nCalls++;
		IProgress::SetProgress(_Fraction, _Arg);
	}
};
} // namespace

TEST_F(XMPRead, TheChainCSGReportsToTheProgressHandler)
{
	std::string Brushes;
	// Each box is 64 wide but starts 40 after the last, so neighbours overlap by 24 while boxes
	// two apart do not touch: 0..64, 40..104, 80..144. This forms the chain for the CSG, which
	// keeps all six solids.
	for (int i = 0; i < 6; i++)
		Brushes += Box(i * 40, 0, 0, i * 40 + 64, 64, 64, "\"STRUCTURE\" \"1\"\n");
	const std::string Path = Write("progress.xmp", Map(Entity("WORLDSPAWN", Brushes)));
	TPtr<CCountProgress> spProgress = new CCountProgress;
	AddProgressHandler(spProgress.Get());
	// Message catches a load error here, so RemoveProgressHandler still runs. Otherwise the
	// handler would remain registered after spProgress had been destroyed. Msg is checked after
	// the removal.
	const std::string Msg = Message([&] { AddMap(Path); });
	RemoveProgressHandler(spProgress.Get());
	EXPECT_EQ(Msg, "");
	EXPECT_GT(spProgress->m_nCalls, 0);
	EXPECT_TRUE(Logged("CSG Structure tree operation (6 -> 6 solids)"));
	EXPECT_TRUE(LoggedPart("Brushes "));
}

TEST_F(XMPRead, UserPortalFaceErrors)
{
	// No portal surface at all, then the portal surface on all six sides; exactly one side is
	// allowed. In both cases the failed load must leave the world without models.
	struct SCase
	{
		std::string m_Body;
		const char* m_pExpect;
	} lCases[] = {
		{Box(16, 0, 0, 17, 16, 16), "No face with a *USERPORTAL surface was found in FUNC_USERPORTAL ("},
		{Box(16, 0, 0, 17, 16, 16, "", "*USERPORTAL"), "Only a single face of a FUNC_USERPORTAL-entity may be a *USERPORTAL surface ("},
	};
	for (const SCase& c : lCases)
	{
		const std::string Path = Write("portal.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 8, 8, 8)) + Entity("FUNC_USERPORTAL", c.m_Body)));
		TPtr<CXWorld> spWorld = NewWorld();
		const std::string Msg = Message([&] { spWorld->AddMap(CStr(Path.c_str()), 0); });
		EXPECT_NE(Msg.find(c.m_pExpect), std::string::npos) << Msg;
		EXPECT_NE(Msg.find("FUNC_USERPORTAL"), std::string::npos) << Msg;
		EXPECT_EQ(spWorld->m_lspModels.Len(), 0);
	}
	// A planar mapping on the portal face.
	std::string Planes = BoxPlanes(16, 0, 0, 17, 16, 16, "STONE", -1);
	// Replaces the side at x = 17. The field after the surface name is the mapping type: 1 is
	// planar, where the other planes have 0 for box mapping.
	const std::string Key = "\"BRUSH_PLANE_1\" \"2, 17,0,0, 17,0,16, 17,16,0, *USERPORTAL, 1, 0,1,0, 0, 0,0,1, 0\"\n";
	const size_t At = Planes.find("\"BRUSH_PLANE_1\"");
	// Cuts from the key up to and including its line end, since Key brings its own newline. This
	// depends on BoxPlanes writing one plane per line.
	Planes.replace(At, Planes.find('\n', At) - At + 1, Key);
	const std::string Path = Write("portal2.xmp", Map(Entity("WORLDSPAWN", Box(0, 0, 0, 8, 8, 8)) +
													  Entity("FUNC_USERPORTAL", "{\n\"CLASSNAME\" \"BRUSH\"\n" + Planes + "}\n")));
	TPtr<CXWorld> spWorld = NewWorld();
	EXPECT_NE(Message([&] { spWorld->AddMap(CStr(Path.c_str()), 0); }).find("Userportal must be of mappingtype Box-mapping ("),
		std::string::npos);
}

TEST_F(XMPRead, ReadingAMapTwiceGivesEqualModelsAndRegistries)
{
	Write("prefab2.xmp", Map(Entity("WORLDSPAWN", Box(8, 0, 0, 24, 16, 16) + Box(8, 0, 16, 24, 16, 32))));
	// Overlapping boxes and a clone turned by 30 degrees make the CSG cut at uneven coordinates,
	// where any dependence on leftover state or order would show up.
	const std::string Path = Write("twice.xmp",
		Map(Entity("WORLDSPAWN", Box(0, 0, 0, 64, 64, 16, "\"STRUCTURE\" \"1\"\n") + Box(0, 0, 8, 16, 16, 48) +
									 Entity("CLONE", "\"CLONE\" \"prefab2.xmp\"\n\"ORIGIN\" \"40 40 0\"\n\"ANGLES\" \"0 0 30\"\n")) +
			Entity("FUNC_DOOR", Box(48, -16, 0, 80, 16, 64)) + Entity("LIGHT", "\"ORIGIN\" \"1 2 3\"\n")));
	TPtr<CXWorld> spA = NewWorld(), spB = NewWorld();
	spA->AddMap(CStr(Path.c_str()), 0);
	spB->AddMap(CStr(Path.c_str()), 0);
	ASSERT_EQ(spA->m_lspModels.Len(), spB->m_lspModels.Len());
	for (int m = 0; m < spA->m_lspModels.Len(); m++)
	{
		const CXR_BSP_Model& A = *spA->m_lspModels[m];
		const CXR_BSP_Model& B = *spB->m_lspModels[m];
		ASSERT_EQ(A.m_lVertices.Len(), B.m_lVertices.Len());
		for (int i = 0; i < A.m_lVertices.Len(); i++)
			EXPECT_EQ(A.m_lVertices[i].Distance(B.m_lVertices[i]), 0.0);
		ASSERT_EQ(A.m_liVertices.Len(), B.m_liVertices.Len());
		for (int i = 0; i < A.m_liVertices.Len(); i++)
			EXPECT_EQ(A.m_liVertices[i], B.m_liVertices[i]);
		ASSERT_EQ(A.m_lFaces.Len(), B.m_lFaces.Len());
		// The faces are compared field by field, including their indices into the lists checked
		// around them. Equal lists in a different order would therefore fail as well.
		for (int i = 0; i < A.m_lFaces.Len(); i++)
			EXPECT_EQ(NBSPTest::FaceFields(A.m_lFaces[i]), NBSPTest::FaceFields(B.m_lFaces[i])) << i;
		ASSERT_EQ(A.m_lPlanes.Len(), B.m_lPlanes.Len());
		for (int i = 0; i < A.m_lPlanes.Len(); i++)
			EXPECT_TRUE(A.m_lPlanes[i].n == B.m_lPlanes[i].n && A.m_lPlanes[i].d == B.m_lPlanes[i].d);
		ASSERT_EQ(A.m_lMappings.Len(), B.m_lMappings.Len());
		for (int i = 0; i < A.m_lMappings.Len(); i++)
		{
			const CXR_PlaneMapping& a = A.m_lMappings[i];
			const CXR_PlaneMapping& b = B.m_lMappings[i];
			EXPECT_TRUE(a.m_U == b.m_U && a.m_V == b.m_V && a.m_UOffset == b.m_UOffset && a.m_VOffset == b.m_VOffset) << i;
		}
		EXPECT_EQ(A.m_lspSplineBrushes.Len(), B.m_lspSplineBrushes.Len());
		ASSERT_EQ(A.m_lMediums.Len(), B.m_lMediums.Len());
		for (int i = 0; i < A.m_lMediums.Len(); i++)
			EXPECT_TRUE(A.m_lMediums[i].Equal(B.m_lMediums[i]));
		ASSERT_EQ(A.m_lspSurfaces.Len(), B.m_lspSurfaces.Len());
		for (int i = 0; i < A.m_lspSurfaces.Len(); i++)
			EXPECT_STREQ(A.m_lspSurfaces[i]->m_Name.Str(), B.m_lspSurfaces[i]->m_Name.Str());
		EXPECT_EQ(A.m_lspLeafSolids.Len(), B.m_lspLeafSolids.Len());
	}
	ASSERT_EQ(spA->m_lspObjectAttributes.Len(), spB->m_lspObjectAttributes.Len());
	for (int i = 0; i < spA->m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry& A = *spA->m_lspObjectAttributes[i];
		const CRegistry& B = *spB->m_lspObjectAttributes[i];
		// The number of children is asserted first, since k indexes both registries. Names are
		// compared by position, so the key order has to be repeatable too.
		ASSERT_EQ(A.GetNumChildren(), B.GetNumChildren());
		for (int k = 0; k < A.GetNumChildren(); k++)
		{
			EXPECT_STREQ(A.GetName(k).Str(), B.GetName(k).Str());
			EXPECT_STREQ(A.GetValue(k).Str(), B.GetValue(k).Str());
		}
	}
}

// ---------------------------------------------------------------------------------
// CutFace
// ---------------------------------------------------------------------------------
TEST(XMPCutFace, KeepsClipsEmptiesAndLimits)
{
	const CPlane3Dfp64 Plane(CVec3Dfp64(0, 0, 1), 0); // front: z > 0
	TList_Vector<CVec3Dfp64> lOn;
	// The middle vertex is 0.0005 in front and the others lie on the plane. A face this close to
	// the plane must come back whole and not be cut into slivers.
	for (const CVec3Dfp64& v : {CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 0, 0.0005), CVec3Dfp64(1, 1, 0)})
		lOn.Add(v);
	CutFace(lOn, Plane);
	EXPECT_EQ(lOn.Len(), 3);

	TList_Vector<CVec3Dfp64> lBehind;
	for (const CVec3Dfp64& v : {CVec3Dfp64(0, 0, -1), CVec3Dfp64(1, 0, -1), CVec3Dfp64(1, 1, -2)})
		lBehind.Add(v);
	CutFace(lBehind, Plane);
	// A face entirely behind the plane is emptied in place; an empty list is the sign that nothing
	// is left.
	EXPECT_EQ(lBehind.Len(), 0);

	TList_Vector<CVec3Dfp64> lSquare;
	// An upright square from z -1 to 1. The two upper vertices stay, the two lower ones go, and a
	// crossing point appears on each side, which makes four again.
	for (const CVec3Dfp64& v : {CVec3Dfp64(0, 0, -1), CVec3Dfp64(0, 0, 1), CVec3Dfp64(0, 1, 1), CVec3Dfp64(0, 1, -1)})
		lSquare.Add(v);
	CutFace(lSquare, Plane);
	ASSERT_EQ(lSquare.Len(), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_GE(lSquare[i].k[2], -1e-9);

	// Cutting one vertex off a round polygon adds a crossing point on each side: 126
	// vertices give 127 and are kept; 127 give 128 and raise.
	for (int n : {126, 127})
	{
		TList_Vector<CVec3Dfp64> lRound;
		for (int i = 0; i < n; i++)
		{
			const fp64 a = 2 * 3.14159265358979 * i / n;
			lRound.Add(CVec3Dfp64(1000 * std::cos(a), 1000 * std::sin(a), 0));
		}
		// The front is x below 999.5. Vertex 0 at x = 1000 is cut off, while its neighbours at
		// about 998.8 remain, so exactly one vertex is lost: 126 - 1 + 2 = 127.
		const CPlane3Dfp64 Cut(CVec3Dfp64(-1, 0, 0), 999.5);
		if (n == 126)
		{
			CutFace(lRound, Cut);
			EXPECT_EQ(lRound.Len(), 127);
		}
		else
			EXPECT_EQ(Message([&] { CutFace(lRound, Cut); }), "Too many vertices.");
	}
}

// ---------------------------------------------------------------------------------
// The sample map
// ---------------------------------------------------------------------------------
namespace
{
// Reads a file byte for byte, without text conversion, so that a cut at size n is really n bytes
// long. An empty file gives an empty string without calling Read.
std::string ReadText(const std::string& _Path)
{
	CCFile File;
	File.Open(CStr(_Path.c_str()), FILEMODE_READ | FILEMODE_BINARY);
	std::string s(size_t(File.Length()), '\0');
	if (s.size())
		File.Read(s.data(), mint(s.size()));
	return s;
}
} // namespace

TEST_F(XMPRead, SampleMapReadsIntoTheWorld)
{
	// Declared before the world so that it is destroyed after it, and already in place when the
	// surfaces are parsed.
	NTestSupport::CSurfaceContextScope SC;
	TPtr<CXWorld> spWorld = new CXWorld;
	const std::string Err = Message([&] { spWorld->m_lspSurfaces = CXW_Surface::ParseScript(CStr(ZDK_SAMPLES "/maps/tworooms.xtx")); });
	ASSERT_EQ(Err, "");
	ASSERT_GE(spWorld->m_lspSurfaces.Len(), 5);
	// The content root is the samples folder, one level above maps, whereas the prefab is logged
	// as prefabs/pillar.xmp and lies beside the map.
	spWorld->m_ContentRoot = ZDK_SAMPLES;
	ASSERT_EQ(Message([&] { spWorld->AddMap(CStr(ZDK_SAMPLES "/maps/tworooms.xmp"), 0); }), "");
	EXPECT_TRUE(LoggedPart("Reading submap "));
	EXPECT_TRUE(LoggedPart("Inserting clone prefabs/pillar.xmp, pillar, "));
	EXPECT_FALSE(LoggedPart("WARNING: Surface not found"));

	// World, the pillar's lamp, the user portal, the door, the player start, the hero,
	// the navigation obstacle, the transit zone, its lift and the light; models for the
	// world, the door, the obstacle, the zone and the lift.
	ASSERT_EQ(spWorld->m_lspObjectAttributes.Len(), 10);
	ASSERT_EQ(spWorld->m_lspModels.Len(), 5);
	// The same lookup as Reg, but on this test's own world instead of the fixture's.
	auto Value = [&](int _i, const char* _pKey) {
		const CRegistry* p = spWorld->m_lspObjectAttributes[_i]->Find(_pKey);
		return std::string(p ? p->GetThisValue().Str() : "<none>");
	};
	// The lamp comes from the cloned prefab: the clone's suffix _a has been added to both names,
	// and its ORIGIN has been rewritten with commas. Entities with brushes show the six-decimal
	// form instead, since their origin is computed from the model.
	EXPECT_EQ(Value(1, "TARGET"), "pillar_a");
	EXPECT_EQ(Value(1, "TARGETNAME"), "pillarlamp_a");
	EXPECT_EQ(Value(1, "ORIGIN"), "128,128,120");
	EXPECT_EQ(Value(2, "USERPORTAL"), "1");
	EXPECT_EQ(Value(3, "BSPMODELINDEX"), "1");
	EXPECT_EQ(Value(3, "ORIGIN"), "268.000000 128.000000 48.000000");
	EXPECT_EQ(Value(4, "BSPMODELINDEX"), "<none>");
	EXPECT_EQ(Value(4, "CLASSNAME"), "INFO_PLAYER_START");
	EXPECT_EQ(Value(5, "BSPMODELINDEX"), "<none>");
	EXPECT_EQ(Value(5, "CLASSNAME"), "npc_hero");
	EXPECT_EQ(Value(6, "BSPMODELINDEX"), "2");
	EXPECT_EQ(Value(7, "BSPMODELINDEX"), "3");
	EXPECT_EQ(Value(8, "BSPMODELINDEX"), "4");
	EXPECT_EQ(Value(9, "BSPMODELINDEX"), "<none>");

	// The crate of the sub-map and the pillar are world geometry; the portal faces
	// are in the world model.
	const CXR_BSP_Model& World = *spWorld->m_lspModels[0];
	int nPortalFaces = 0;
	for (int f = 0; f < World.m_lFaces.Len(); f++)
		nPortalFaces += (World.m_lFaces[f].m_Flags == 0x1d0);
	// One portal, stored as a front and a back face.
	EXPECT_EQ(nPortalFaces, 2);
	bool bCrate = false, bPillar = false;
	for (int v = 0; v < World.m_lVertices.Len(); v++)
	{
		const CVec3Dfp64& p = World.m_lVertices[v];
		bCrate |= std::fabs(p.k[0] - 432) < 1e-3 && std::fabs(p.k[2] - 32) < 1e-3;
		// A 16 unit square turned by 45 degrees has its corners 8 * sqrt(2), about 11.31, from the
		// centre. With the centre at 128,128 one corner lies at y = 116.69, so this finds the
		// pillar only if the clone was both moved and turned.
		bPillar |= std::fabs(p.k[0] - 128) < 1e-3 && std::fabs(p.k[1] - (128 - 8 * std::sqrt(2.0))) < 1e-3;
	}
	EXPECT_TRUE(bCrate);
	EXPECT_TRUE(bPillar);
}

TEST_F(XMPRead, EveryTruncationOfTheSampleLoadsOrNamesTheFile)
{
	const std::string Main = ReadText(ZDK_SAMPLES "/maps/tworooms.xmp");
	// The prefab and the sub-map are complete files, so each failure below comes from the cut in
	// the main map.
	WriteFile("RAM:xmptrunc/prefabs/pillar.xmp", ReadText(ZDK_SAMPLES "/maps/prefabs/pillar.xmp"));
	WriteFile("RAM:xmptrunc/tworooms_sub.xmp", ReadText(ZDK_SAMPLES "/maps/tworooms_sub.xmp"));
	// Makes sure that the sample was really read; with an empty string the loop would not run
	// once.
	ASSERT_GT(Main.size(), 1000u);
	int nLoaded = 0, nFailed = 0;
	// Tries every length from 0 to one byte short of the full file. Each cut may load or raise a
	// CCException, but a failure must name the file and leave the world without models and
	// registries. Any other exception ends the test.
	for (size_t n = 0; n < Main.size(); n++)
	{
		WriteFile("RAM:xmptrunc/tworooms.xmp", Main.substr(0, n));
		TPtr<CXWorld> spWorld = NewWorld();
		spWorld->m_ContentRoot = "RAM:xmptrunc";
		try
		{
			spWorld->AddMap("RAM:xmptrunc/tworooms.xmp", 0);
			nLoaded++;
		}
		catch (CCException& _Ex)
		{
			nFailed++;
			EXPECT_NE(std::string(_Ex.GetMessage()).find("tworooms"), std::string::npos) << n << ": " << _Ex.GetMessage();
			EXPECT_EQ(spWorld->m_lspModels.Len(), 0) << n;
			EXPECT_EQ(spWorld->m_lspObjectAttributes.Len(), 0) << n;
		}
		// Thousands of loads would otherwise pile up their lines in the capture.
		m_Log.Clear();
	}
	// How many cuts load depends on the sample's layout, so the number is recorded in the test
	// report and not fixed here. At least one must fail, or the error branch was not tested at
	// all.
	EXPECT_GT(nFailed, 0);
	RecordProperty("loaded", nLoaded);
}
