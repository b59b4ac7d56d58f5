// The ASE scene readers: materials and maps, mesh lists, smoothing groups, normals,
// vertex animation and every failure.
#include "AseFixture.h"
#include "MAX_Scene.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace NTestSupport;
using namespace NAseFixture;

namespace
{
// The scene of a text: material lists and geometry objects of the root, in order.
spCMAX_Scene SceneOf(const std::string& _Text)
{
	spCParamNode spRoot = Parse(_Text);
	spCMAX_Scene spScene = new CMAX_Scene;
	for (int i = 0; i < spRoot->m_lChildren.Len(); i++)
	{
		const CParamNode* p = spRoot->m_lChildren[i];
		if (p->m_Name == "MATERIAL_LIST")
			spScene->ASE_AddMaterialList(p);
		else if (p->m_Name == "GEOMOBJECT")
			spScene->ASE_AddGeomObject(p);
	}
	return spScene;
}

// A geometry object of one mesh: _Vertices and _Faces are the inner lines of the
// vertex and face lists.
std::string Object(int _nV, const std::string& _Vertices, int _nF, const std::string& _Faces,
	const std::string& _Extra = "")
{
	// Both counts are written as given and not derived from the lines, so a test can state a count
	// that disagrees with its list. _Extra lands inside the mesh block. The text ends in the
	// object's closing brace and a newline, two characters, which is why tests insert a block
	// beside the mesh at size() - 2.
	return R"(*GEOMOBJECT {
*NODE_NAME "obj"
*MESH {
*MESH_NUMVERTEX )" + std::to_string(_nV) +
		"\n*MESH_NUMFACES " + std::to_string(_nF) + "\n*MESH_VERTEX_LIST {\n" + _Vertices + "}\n*MESH_FACE_LIST {\n" +
		_Faces + "}\n" + _Extra + "}\n}\n";
}

// _pGroups is copied as text, so "1 33" names two groups and "" leaves the field without a value.
// Nothing ties _i to the position of the line in the list.
std::string Face(int _i, int _a, int _b, int _c, const char* _pGroups = "1")
{
	return "*MESH_FACE " + std::to_string(_i) + ": A: " + std::to_string(_a) + " B: " + std::to_string(_b) +
		" C: " + std::to_string(_c) + " AB: 1 BC: 1 CA: 1 *MESH_SMOOTHING " + _pGroups + " *MESH_MTLID 0\n";
}

std::string Vertex(int _i, fp32 _x, fp32 _y, fp32 _z)
{
	char Buf[128];
	snprintf(Buf, sizeof(Buf), "*MESH_VERTEX %d %.6f %.6f %.6f\n", _i, _x, _y, _z);
	return Buf;
}

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol = 1e-5f)
{
	EXPECT_NEAR(_a.k[0], _b.k[0], _Tol);
	EXPECT_NEAR(_a.k[1], _b.k[1], _Tol);
	EXPECT_NEAR(_a.k[2], _b.k[2], _Tol);
}

class MAXScene : public ::testing::Test
{
protected:
	// gtest builds a new fixture for each test and destroys it after the test body has returned,
	// so the scope outlives the scenes held by local pointers there.
	CSystemScope m_System;
};
} // namespace

TEST_F(MAXScene, MaterialsOfOtherClassesAreSkippedSoTheNextTakesTheirIndex)
{
	// Material 0 is dropped for its class, so Wood, numbered 1, lands at index 0 and Multi,
	// numbered 2, at index 1. A number in the text is therefore no index into m_lspMaterials.
	spCMAX_Scene spScene = SceneOf(
		R"(*MATERIAL_LIST {
*MATERIAL 0 {
*MATERIAL_NAME "Glass"
*MATERIAL_CLASS "Raytrace"
}
)" +
		Material(1, "Wood", "\t\t*MATERIAL_TWOSIDED\n") +
		"*MATERIAL 2 {\n" R"(*MATERIAL_NAME "Multi"
*MATERIAL_CLASS "multi/sub-object"
*SUBMATERIAL 0 {
*MATERIAL_NAME "S0"
*MATERIAL_CLASS "Raytrace"
}
*SUBMATERIAL 1 {
*MATERIAL_NAME "S1"
}
}
}
)");
	ASSERT_EQ(spScene->m_lspMaterials.Len(), 2);
	CMAX_Material* pWood = spScene->m_lspMaterials[0];
	EXPECT_STREQ(pWood->m_Name.Str(), "Wood");
	EXPECT_EQ(pWood->GetNumSubMaterials(), 1);
	// A standard material stands in as its own single sub-material, even for index 7; the multi
	// material below checks its index instead.
	EXPECT_EQ(pWood->GetSubMaterial(7), pWood);
	ASSERT_TRUE(pWood->GetDiffuseMap());
	EXPECT_STREQ(pWood->GetDiffuseMap()->m_BitmapName.Str(), "Wood.tga");
	EXPECT_EQ(static_cast<CMAX_Material_Standard*>(pWood)->m_bTwoSided, 1);

	CMAX_Material* pMulti = spScene->m_lspMaterials[1];
	EXPECT_STREQ(pMulti->m_Name.Str(), "Multi");
	ASSERT_EQ(pMulti->GetNumSubMaterials(), 2);
	EXPECT_STREQ(pMulti->GetSubMaterial(0)->m_Name.Str(), "S0"); // read as standard whatever its class
	EXPECT_EQ(pMulti->GetSubMaterial(0)->MRTC_GetRuntimeClass(), CMAX_Material_Standard::GetThisRuntimeClass());
	EXPECT_EQ(pMulti->GetDiffuseMap(), nullptr);
	EXPECT_EQ(MessageOf([&] { pMulti->GetSubMaterial(2); }), "Index out of range. (2, 2)");
}

// The only face is numbered 5 while the list has one slot, so finding it at index 0 shows that the
// line's position decides and the number is ignored. Corners keep the order written, here 2, 1, 0.
TEST_F(MAXScene, FacesFillInLineOrderAndSmoothingSetsBitsModulo32)
{
	struct
	{
		const char* m_pGroups;
		// Group g sets bit g mod 32. 33 mod 32 is 1, so "1 33" sets one bit twice and gives 2,
		// while "2 4" gives 4 + 16 = 20.
		uint32 m_Mask;
	} lCases[] = {{"1 33", 1u << 1}, {"2 4", (1u << 2) | (1u << 4)}, {"", 0u}, {"31", 1u << 31}};
	for (const auto& c : lCases)
	{
		spCMAX_Scene spScene = SceneOf(Object(3, Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 0, 1, 0), 1,
			Face(5, 2, 1, 0, c.m_pGroups)));
		ASSERT_EQ(spScene->m_lspMeshes.Len(), 1);
		const CMAX_Face& F = spScene->m_lspMeshes[0]->m_lFaces[0];
		EXPECT_EQ(F.m_iV[0], 2);
		EXPECT_EQ(F.m_iV[1], 1);
		EXPECT_EQ(F.m_iV[2], 0);
		EXPECT_EQ(F.m_SmoothGroups, c.m_Mask) << c.m_pGroups;
	}
}

// The normal is the bare cross product of two edges: (2, 0, 0) x (0, 3, 0) = (0, 0, 6). Without a
// smoothing group it is copied to the corners unnormalized, unlike the unit normals that smoothed
// corners get.
TEST_F(MAXScene, UnsmoothedCornersTakeTheFaceNormalOfTwiceTheArea)
{
	spCMAX_Scene spScene = SceneOf(Object(3, Vertex(0, 0, 0, 0) + Vertex(1, 2, 0, 0) + Vertex(2, 0, 3, 0), 1,
		Face(0, 0, 1, 2, "")));
	const CMAX_Face& F = spScene->m_lspMeshes[0]->m_lFaces[0];
	ExpectNear(F.m_Normal, CVec3Dfp32(0, 0, 6)); // area 3
	for (int k = 0; k < 3; k++)
	{
		ASSERT_EQ(F.m_lNormals[k].Len(), 1);
		ExpectNear(F.m_lNormals[k][0], CVec3Dfp32(0, 0, 6));
	}
}

TEST_F(MAXScene, SmoothedCornersTakeTheWeightedMeanOfTheirGroup)
{
	// Around vertex 0: two faces facing +z and one facing +y (perpendicular to both), all
	// in group 1, and one more facing +z in group 2 that is left out.
	const std::string Vertices = Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 1, 1, 0) + Vertex(3, 0, 1, 0) +
		Vertex(4, 0, 0, 1) + Vertex(5, -1, -1, 0);
	// Corner order sets the side a face looks to: face 2 gives (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
	// All four products have length 1, so area plays no part in the expected values.
	const std::string Faces = Face(0, 0, 1, 2) + Face(1, 0, 2, 3) + Face(2, 0, 4, 1) + Face(3, 0, 5, 1, "2");
	spCMAX_Scene spScene = SceneOf(Object(6, Vertices, 4, Faces));
	const CMAX_Mesh* pMesh = spScene->m_lspMeshes[0];
	// Weights: each +z normal 1 + 1 + 0 = 2, the +y normal 1: the sum is (0, 1, 4).
	CVec3Dfp32 Expect(0, 1, 4);
	// A normal's weight is the sum of its dot products with the group's normals at that vertex,
	// its own included. Dividing the sum by sqrt(17) gives about (0, 0.243, 0.970).
	Expect.Normalize();
	ExpectNear(pMesh->m_lFaces[0].m_lNormals[0][0], Expect);
	ExpectNear(pMesh->m_lFaces[2].m_lNormals[0][0], Expect);
	// Two perpendicular faces weigh 1 each: at vertex 1 faces 0 (+z) and 2 (+y) meet.
	CVec3Dfp32 Half(0, 1, 1);
	// Face 3 touches vertex 1 as well. If its group were ignored, two +z normals and one +y would
	// meet here and the sum would be (0, 1, 4) instead of (0, 1, 1).
	Half.Normalize();
	ExpectNear(pMesh->m_lFaces[0].m_lNormals[1][0], Half);
	// The group-2 face is alone in its group at vertex 0: its own unit normal.
	ExpectNear(pMesh->m_lFaces[3].m_lNormals[0][0], CVec3Dfp32(0, 0, 1));
}

TEST_F(MAXScene, ManyFacesAtOneVertexStayWithinTheCollection)
{
	// A fan of 300 faces around vertex 0, all in group 1: more than the 128 normals
	// collected for a corner.
	const int n = 300;
	std::string Vertices = Vertex(0, 0, 0, 0);
	std::string Faces;
	for (int i = 0; i < n; i++)
	{
		// Vertex i + 1 lies on a rim of radius 1, raised by 0.1. The third corner wraps with the
		// modulo: for i = 299 it is 300 % 300 + 1 = 1, which closes the fan.
		const fp32 a = fp32(i) * 6.2831853f / fp32(n);
		Vertices += Vertex(i + 1, std::cos(a), std::sin(a), 0.1f);
		Faces += Face(i, 0, i + 1, (i + 1) % n + 1);
	}
	spCMAX_Scene spScene = SceneOf(Object(n + 1, Vertices, n, Faces));
	const CVec3Dfp32 N = spScene->m_lspMeshes[0]->m_lFaces[0].m_lNormals[0][0];
	EXPECT_NEAR(N.Length(), 1.0f, 1e-4f);
	// The raised rim tilts the face normals slightly, leaving each a unit z of about 0.995. Their
	// weighted mean stays above 0.9 whichever faces are collected, so the bound does not depend on
	// which are left out.
	EXPECT_GT(N.k[2], 0.9f);
}

TEST_F(MAXScene, AnimationFramesTimesAndTextureFrames)
{
	auto Frame = [](int _Time, fp32 _z, fp32 _u) {
		char Buf[512];
		snprintf(Buf, sizeof(Buf),
			"*MESH {\n*TIMEVALUE %d\n*MESH_NUMVERTEX 3\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 %f\n"
			"*MESH_VERTEX 1 1 0 %f\n*MESH_VERTEX 2 0 1 %f\n}\n*MESH_NUMTVERTEX 3\n*MESH_TVERTLIST {\n"
			"*MESH_TVERT 0 %f 0 0\n*MESH_TVERT 1 1 0 0\n*MESH_TVERT 2 0 1 0\n}\n}\n",
			_Time, _z, _z, _z, _u);
		return std::string(Buf);
	};
	const std::string Base = "*MESH_NUMTVERTEX 3\n*MESH_TVERTLIST {\n*MESH_TVERT 0 0 0 0\n*MESH_TVERT 1 1 0 0\n"
							 "*MESH_TVERT 2 0 1 0\n}\n";
	// The animation block sits beside the mesh in its geometry object.
	auto Text = [&](fp32 _u1) {
		std::string s = Object(3, Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 0, 1, 0), 1, Face(0, 0, 1, 2), Base);
		// The block goes in just before the object's closing brace. _u1 is used in the middle
		// frame alone, while the first and last frames repeat the coordinates of Base, so
		// comparing only the ends would miss the movement.
		s.insert(s.size() - 2, "*MESH_ANIMATION {\n" + Frame(0, 0, 0) + Frame(4800, 1, _u1) + Frame(9600, 2, 0) + "}\n");
		return s;
	};

	spCMAX_Scene spStill = SceneOf(Text(0.0f));
	const CMAX_Mesh* pMesh = spStill->m_lspMeshes[0];
	ASSERT_EQ(pMesh->m_lVertices[0].Len(), 3);
	EXPECT_FLOAT_EQ(pMesh->m_lVertices[2][1].k[2], 1.0f);
	ASSERT_EQ(pMesh->m_lFrameTimes.Len(), 3);
	// Times are divided by 4800: 4800 in the text reads as 1.0 and 9600 as 2.0.
	EXPECT_FLOAT_EQ(pMesh->m_lFrameTimes[1], 1.0f);
	EXPECT_FLOAT_EQ(pMesh->m_lFrameTimes[2], 2.0f);
	// Coordinates that are equal in all three frames collapse to one entry per vertex.
	for (int v = 0; v < 3; v++)
		EXPECT_EQ(pMesh->m_lTVertices[v].Len(), 1);
	EXPECT_EQ(pMesh->m_lFaces[0].m_lNormals[0].Len(), 3);

	spCMAX_Scene spMoving = SceneOf(Text(0.5f));
	// Collapsing is decided for the whole mesh: only vertex 0 moves, yet vertices 1 and 2 keep
	// three entries too.
	for (int v = 0; v < 3; v++)
		EXPECT_EQ(spMoving->m_lspMeshes[0]->m_lTVertices[v].Len(), 3);
	EXPECT_FLOAT_EQ(spMoving->m_lspMeshes[0]->m_lTVertices[0][1].k[0], 0.5f);
}

TEST_F(MAXScene, AnimationWithoutTextureVerticesGetsOnePerVertex)
{
	std::string s = Object(3, Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 0, 1, 0), 1, Face(0, 0, 1, 2));
	s.insert(s.size() - 2, "*MESH_ANIMATION {\n*MESH {\n*TIMEVALUE 0\n}\n}\n");
	spCMAX_Scene spScene = SceneOf(s);
	const CMAX_Mesh* pMesh = spScene->m_lspMeshes[0];
	// The list takes its length from the three vertices, since neither the mesh nor its one frame
	// names any texture coordinates.
	ASSERT_EQ(pMesh->m_lTVertices.Len(), 3);
	EXPECT_EQ(pMesh->m_lTVertices[2].Len(), 1);
	EXPECT_EQ(pMesh->m_lTVertices[2][0].k[0], 0.0f);
}

TEST_F(MAXScene, MapTransform)
{
	struct
	{
		fp32 m_UOff, m_UTile, m_Angle;
		// The values spell out the rule. v becomes 1 - v: 0.125 gives 0.875. The offset is
		// subtracted: 0.5 - 0.25 = 0.25. Tiling scales about the centre: (1 - 0.5) * 2 + 0.5 =
		// 1.5. The quarter turn is about the centre too, taking (1, 0.5) to (0.5, 0).
		CVec2Dfp32 m_In, m_Out;
	} lCases[] = {
		{0.0f, 1.0f, 0.0f, CVec2Dfp32(0.25f, 0.125f), CVec2Dfp32(0.25f, 0.875f)},
		{0.25f, 1.0f, 0.0f, CVec2Dfp32(0.5f, 0.5f), CVec2Dfp32(0.25f, 0.5f)},
		{0.0f, 2.0f, 0.0f, CVec2Dfp32(1.0f, 0.0f), CVec2Dfp32(1.5f, 1.0f)},
		{0.0f, 1.0f, 1.5707964f, CVec2Dfp32(1.0f, 0.5f), CVec2Dfp32(0.5f, 0.0f)},
	};
	for (const auto& c : lCases)
	{
		CMAX_Map Map;
		Map.m_UOffset = c.m_UOff;
		Map.m_UTiling = c.m_UTile;
		Map.m_Angle = c.m_Angle;
		CVec2Dfp32 Out;
		Map.TransformUV(Out, c.m_In);
		EXPECT_NEAR(Out.k[0], c.m_Out.k[0], 1e-6f);
		EXPECT_NEAR(Out.k[1], c.m_Out.k[1], 1e-6f);
	}
}

TEST_F(MAXScene, ExtraVertexParametersAreAccepted)
{
	spCMAX_Scene spScene = SceneOf(Object(1, "*MESH_VERTEX 0 1 2 3 4\n", 0, ""));
	ExpectNear(spScene->m_lspMeshes[0]->m_lVertices[0][0], CVec3Dfp32(1, 2, 3));
}

// Coordinates are the single-precision rounding of the decimal value, as strtod reads
// it, for every form a number may take: plain decimals of each length, signs, zeros,
// exponents, long mantissas, text after the number and no number at all.
TEST_F(MAXScene, CoordinatesReadAsTheLibraryConversionReadsThem)
{
	// Several texts sit where a shortcut could part from strtod: 16777217 is 2^24 + 1, which
	// single precision cannot hold, and -0.0000 has to keep its sign.
	const char* lTexts[] = {"0", "-0.0000", "+1.5", "0.1", "12.3456", "-0.0001", "3.4028235", "0.30000000000000004",
		"123456789012345", "1234567890123456789", "0.00000000000000000000001", "16777217", "1e5", "-2.5E-3", "1.",
		".5", "-.25", "7.5abc", "abc", "-", ".", "0x1p3", "inf", "1e400", "000123.4500", "99999999999999.9"};
	std::string Vertices;
	int i = 0;
	for (const char* pText : lTexts)
		Vertices += "*MESH_VERTEX " + std::to_string(i++) + " " + pText + " 0 0\n";
	spCMAX_Scene spScene = SceneOf(Object(i, Vertices, 0, ""));
	i = 0;
	for (const char* pText : lTexts)
	{
		// strtod sets errno on a range error but does not clear it otherwise, so a value left from
		// an earlier call would count as one.
		errno = 0;
		const fp64 Value = strtod(pText, nullptr);
		// 1e400 overflows and is expected to read as 0, not as the infinity strtod returns. The
		// text "inf" raises no range error and stays infinite.
		const fp32 Expect = fp32(errno == ERANGE ? 0.0 : Value);
		const fp32 Read = spScene->m_lspMeshes[0]->m_lVertices[i++][0].k[0];
		// Bytes are compared because == would accept 0 for -0.
		EXPECT_EQ(std::memcmp(&Read, &Expect, sizeof(Read)), 0) << pText << ": " << Read << " != " << Expect;
	}
}

// Whole numbers (indices, material ids, counts) read as the library conversion reads
// them, for every form: plain numbers of each length, zeros, signs, the octal and hex
// forms, numbers past 32 bits and text after or instead of the number.
TEST_F(MAXScene, WholeNumbersReadAsTheLibraryConversionReadsThem)
{
	const char* lTexts[] = {"0", "-0", "7", "-3", "+5", "012", "0x1F", "00", "999999999", "-999999999", "1234567890",
		"2147483647", "2147483648", "-2147483648", "4294967295", "4294967296", "99999999999", "12ab", "abc", "-",
		"08", "1.5"};
	const std::string Vertices = Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 0, 1, 0);
	std::string Faces;
	int n = 0;
	for (const char* pText : lTexts)
		Faces += "*MESH_FACE " + std::to_string(n++) + ": A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1 *MESH_SMOOTHING 1 *MESH_MTLID " +
			pText + "\n";
	spCMAX_Scene spScene = SceneOf(Object(3, Vertices, n, Faces));
	// The reference is the string class's own conversion run on the same text, so its treatment of
	// octal, hex and overflow decides and no results are written out here.
	for (int i = 0; i < n; i++)
		EXPECT_EQ(spScene->m_lspMeshes[0]->m_lFaces[i].m_iMaterial, CStr(lTexts[i]).Val_int()) << lTexts[i];
}

TEST_F(MAXScene, Failures)
{
	const std::string V3 = Vertex(0, 0, 0, 0) + Vertex(1, 1, 0, 0) + Vertex(2, 0, 1, 0);
	const std::string F1 = Face(0, 0, 1, 2);
	auto Mat = [](const char* _pMapBody) {
		return R"(*MATERIAL_LIST {
*MATERIAL 0 {
*MATERIAL_CLASS "Standard"
*MAP_DIFFUSE {
)" + std::string(_pMapBody) +
			"}\n}\n}\n";
	};
	struct
	{
		// Some cases are wrong only in their order: smoothing and material lines belong to the
		// face before them, so one ahead of the first face is an error, and a vertex normal needs
		// a face normal before it.
		std::string m_Text;
		const char* m_pMessage;
		// An empty name means that only the message is compared, as in the cases that fail on an
		// index.
		const char* m_pFunction;
	} lCases[] = {
		{"*GEOMOBJECT {\n*MESH_ANIMATION {\n}\n}\n", "Internal error.", "class CMAX_Scene::ASE_AddGeomObject"},
		{Mat("*MAP_CLASS \"Checker\"\n*BITMAP \"a.tga\"\n"), "Unsupported map-class: Checker", "::ASE_AddMap"},
		{Mat("*MAP_CLASS \"Bitmap\"\n"), "No bitmap-name found.", "::ASE_AddMap"},
		{Object(3, V3, 1, F1, "*MESH_NUMTFACES 2\n"), "Invalid number of TFaces.", "class CMAX_Mesh::ASE_AddMesh"},
		{Object(3, V3 + "*MESH_VERTEX 0 1 2\n", 1, F1), "Invalid entry.", "class CMAX_Mesh::ASE_AddVertexList"},
		{Object(3, V3, 1, F1, "*MESH_NUMTVERTEX 1\n*MESH_TVERTLIST {\n*MESH_TVERT 0 1 2\n}\n"), "Invalid entry.",
			"class CMAX_Mesh::ASE_AddTVertexList"},
		{Object(3, V3, 1, "*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA:\n"), "Invalid entry.",
			"class CMAX_Mesh::ASE_AddFaceList"},
		{Object(3, V3, 1, "*MESH_SMOOTHING 1\n" + F1), "Invalid entry.", "class CMAX_Mesh::ASE_AddFaceList"},
		{Object(3, V3, 1, "*MESH_MTLID 1\n" + F1), "Invalid entry.", "class CMAX_Mesh::ASE_AddFaceList"},
		{Object(3, V3, 1, F1, "*MESH_TFACELIST {\n*MESH_TFACE 0 0 1 2 3\n}\n"), "Invalid entry.",
			"class CMAX_Mesh::ASE_AddTFaceList"},
		{Object(3, V3, 1, F1, "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 0 0 0 1\n}\n"), "Invalid field-ordering.",
			"class CMAX_Mesh::ASE_AddMeshNormals"},
		{Object(3, V3, 1, F1, "*MESH_NORMALS {\n*MESH_FACENORMAL 0 0 0 1\n*MESH_VERTEXNORMAL 0 0 1\n}\n"),
			"Invalid entry.", "class CMAX_Mesh::ASE_AddMeshNormals"},
		{Object(3, V3, 1, F1, "*MESH_NORMALS {\n*MESH_FACENORMAL 0 0 0\n}\n"), "Index out of range.",
			"::ASE_ParseVector"},
		{Object(3, V3, 1, Face(0, 0, 1, 3)), "Index out of range. (3, 3)", ""},
		{Object(3, V3, 2, F1 + F1 + F1), "Index out of range. (2, 2)", ""},
		{Object(3, V3 + "*MESH_VERTEX 3 0 0 0\n", 1, F1), "Index out of range. (3, 3)", ""},
		{"*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX\n}\n}\n", "Index NULL array. (0)", ""},
		{"*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 99999999\n}\n}\n", "Invalid count. (99999999 x 1 frames)",
			"class CMAX_Mesh::ASE_AddMesh"},
	};
	for (const auto& c : lCases)
	{
		std::string Message;
		// The scene is built inside the lambda, so the failure is caught there and each case
		// starts from an empty scene.
		const std::string Function = FunctionOf([&] { SceneOf(c.m_Text); }, &Message);
		EXPECT_EQ(Message, c.m_pMessage) << c.m_Text;
		if (*c.m_pFunction)
		{
			EXPECT_EQ(Function, c.m_pFunction) << c.m_Text;
		}
	}

	// A frame of another vertex count.
	std::string s = Object(3, V3, 1, F1);
	// The frame declares 4 vertices against the mesh's 3. It stands apart from the table because
	// the block has to go beside the mesh, where _Extra cannot put it.
	s.insert(s.size() - 2, "*MESH_ANIMATION {\n*MESH {\n*MESH_NUMVERTEX 4\n}\n}\n");
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { SceneOf(s); }, &Message), "class CMAX_Mesh::ASE_AddVertexAnimFrame");
	EXPECT_EQ(Message, "Does not support topology-animation.");
}
