// Brush planes in map text: the "BRUSH_PLANE_" keys and classic plane lines, their
// readers (snapping, the plane through the points, mappings, refusals) and writers
// (goldens and round trips), and every truncation of a valid text.
#include "SolidTestSupport.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NSolidTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
const char* const ROCK_VALUE = "2, 0,0,0, 0,64,0, 64,0,0, rock, 0, 0,0, 0, 1,1";
const char* const ROCK_LINE = "( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) rock 8 -8 45 0.5 0.5";

std::string S(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

// Box mapping numbers in the order of the text: offset u, offset v, rotation, scale u,
// scale v.
std::vector<fp32> BoxNumbers(const CSolid_Plane& _Plane)
{
	const CSolid_MappingMAP* pMap = dynamic_cast<const CSolid_MappingMAP*>(_Plane.m_spMapping.Get());
	if (!pMap)
		return {};
	const CXR_BoxMapping& M = pMap->m_Mapping;
	return {M.m_UOffset, M.m_VOffset, M.m_Rotation, M.m_UScale, M.m_VScale};
}

// Plane mapping numbers: U axis, U offset, V axis, V offset.
std::vector<fp32> PlaneNumbers(const CSolid_Plane& _Plane)
{
	const CSolid_MappingPlane* pMap = dynamic_cast<const CSolid_MappingPlane*>(_Plane.m_spMapping.Get());
	if (!pMap)
		return {};
	const CXR_PlaneMapping& M = pMap->m_Mapping;
	return {M.m_U.x, M.m_U.y, M.m_U.z, M.m_UOffset, M.m_V.x, M.m_V.y, M.m_V.z, M.m_VOffset};
}

std::vector<fp32> MappingNumbers(const CSolid_Plane& _Plane)
{
	return (_Plane.m_spMapping && _Plane.m_spMapping->GetType() == 3) ? PlaneNumbers(_Plane) : BoxNumbers(_Plane);
}

void ExpectPoints(const CSolid_Plane& _Plane, const std::vector<CVec3Dfp64>& _lPoints)
{
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(_Plane.m_Points[i].x, _lPoints[size_t(i)].x) << "point " << i;
		EXPECT_EQ(_Plane.m_Points[i].y, _lPoints[size_t(i)].y) << "point " << i;
		EXPECT_EQ(_Plane.m_Points[i].z, _lPoints[size_t(i)].z) << "point " << i;
	}
}

void ExpectPlane(const CSolid_Plane& _Plane, const CVec3Dfp64& _n, fp64 _d)
{
	EXPECT_NEAR(_Plane.m_Plane.n.x, _n.x, 1e-12);
	EXPECT_NEAR(_Plane.m_Plane.n.y, _n.y, 1e-12);
	EXPECT_NEAR(_Plane.m_Plane.n.z, _n.z, 1e-12);
	EXPECT_NEAR(_Plane.m_Plane.d, _d, 1e-9);
	EXPECT_EQ(_Plane.m_PlaneF.n.z, fp32(_Plane.m_Plane.n.z));
	EXPECT_EQ(_Plane.m_PlaneF.d, fp32(_Plane.m_Plane.d));
}

// A solid of one plane parsed from a key value (the plane must be accepted).
TPtr<CSolid> ParsedSolid(const std::string& _Value)
{
	TPtr<CSolid> spSolid = new CSolid;
	const CStr Value = _Value.c_str();
	EXPECT_TRUE(spSolid->ParsePlane("BRUSH_PLANE_0", Value)) << _Value;
	EXPECT_EQ(S(Value), _Value) << "the caller's text is not consumed";
	return spSolid;
}
} // namespace

TEST(SolidText, PlaneKeys)
{
	struct SCase
	{
		const char* m_pKey;
		bool m_bKey;
	};
	const SCase lCases[] = {{"BRUSH_PLANE_0", true}, {"brush_plane_7", true}, {"Brush_Plane_anything", true},
		{"BRUSH_PLANE_", true}, {"BRUSHPLANE_7", false}, {"X_BRUSH_PLANE_1", false}, {"BRUSH_PLANE", false},
		{"", false}, {"ORIGIN", false}};
	for (const SCase& Case : lCases)
	{
		EXPECT_EQ(CSolid::IsBrushPlaneKey(Case.m_pKey), Case.m_bKey) << Case.m_pKey;
		TPtr<CSolid> spSolid = new CSolid;
		EXPECT_EQ(spSolid->ParsePlane(Case.m_pKey, ROCK_VALUE), Case.m_bKey) << Case.m_pKey;
		EXPECT_EQ(spSolid->GetNumPlanes(), Case.m_bKey ? 1 : 0) << Case.m_pKey;
		CSolid_Plane Plane;
		EXPECT_EQ(Plane.ParsePlane(Case.m_pKey, ROCK_VALUE), Case.m_bKey);
		if (!Case.m_bKey)
		{
			EXPECT_EQ(Plane.m_Plane.n.LengthSqr(), 0.0) << "a refused key leaves the plane as it was";
		}
	}
}

TEST(SolidText, KeyValuesGivePointsPlaneAndMapping)
{
	struct SCase
	{
		const char* m_pValue;
		std::vector<CVec3Dfp64> m_lPoints;
		CVec3Dfp64 m_Normal;
		fp64 m_Distance;
		const char* m_pSurface;
		int m_MappingType;
		std::vector<fp32> m_lNumbers;
	};
	const SCase lCases[] = {
		{ROCK_VALUE, {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1}, 0, "ROCK", 2, {0, 0, 0, 1, 1}},
		// The second and third points swapped turn the plane round.
		{"2, 0,0,0, 64,0,0, 0,64,0, rock, 0, 0,0, 0, 1,1", {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {0, 0, -1}, 0, "ROCK",
			2, {0, 0, 0, 1, 1}},
		// Within 0.01 of the 1/16 grid a component lands on it; further off it stays.
		{"2, 31.995,31.98,0, 31.995,95.995,0, 96,31.98,0, rock, 0, 0,0, 0, 1,1",
			{{32, 31.98, 0}, {32, 96, 0}, {96, 31.98, 0}}, {0, 0, 1}, 0, "ROCK", 2, {0, 0, 0, 1, 1}},
		// A plane mapping, white space around the name and numbers, base-detected integers.
		{" 0x2 ,0,0,64, 0,64,64, 64,0,64 ,  Water Fall , 01 , 1,0,0, 8, 0,1,0, -4.5", {{0, 0, 64}, {0, 64, 64}, {64, 0, 64}},
			{0, 0, 1}, -64, "WATER FALL", 3, {1, 0, 0, 8, 0, 1, 0, -4.5f}},
		// Malformed numbers read up to their first stray character; missing ones as 0.
		{"2, 0,abc,0, 0,64x,0, 64,0,0, rock, 0, 8q,-2", {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1}, 0, "ROCK", 2,
			{8, -2, 0, 0, 0}},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pValue);
		TPtr<CSolid> spSolid = ParsedSolid(Case.m_pValue);
		ASSERT_EQ(spSolid->GetNumPlanes(), 1);
		const CSolid_Plane& Plane = *spSolid->m_lspPlanes[0];
		ExpectPoints(Plane, Case.m_lPoints);
		ExpectPlane(Plane, Case.m_Normal, Case.m_Distance);
		EXPECT_EQ(S(spSolid->GetSurfaceName(0)), Case.m_pSurface);
		EXPECT_EQ(spSolid->GetSurface(0), nullptr);
		EXPECT_EQ(spSolid->GetMappingType(0), Case.m_MappingType);
		EXPECT_EQ(MappingNumbers(Plane), Case.m_lNumbers);
		EXPECT_EQ(Plane.m_Flags, 0);
	}
}

TEST(SolidText, RefusedValuesLeaveTheSolidUnchanged)
{
	CLogCapture Log;
	TPtr<CSolid> spSolid = ParsedSolid(ROCK_VALUE);

	std::string Message;
	EXPECT_EQ(FunctionOf([&] { spSolid->ParsePlane("BRUSH_PLANE_1", "3, 0,0,0, 0,64,0, 64,0,0, rock, 0, 0,0, 0, 1,1"); },
				  &Message).find("ParsePlane") != std::string::npos,
		true);
	EXPECT_EQ(Message, "Unsupported plane version: 3");
	EXPECT_EQ(MessageOf([&] { spSolid->ParsePlane("BRUSH_PLANE_1", ""); }), "Unsupported plane version: 0");
	Log.m_spLog->m_lLines.clear(); // the exceptions' own lines

	EXPECT_FALSE(spSolid->ParsePlane("BRUSH_PLANE_1", "2, 0,0,0, 0,64,0, 64,0,0, rock, 2, 0,0, 0, 1,1"));
	// Three points on one line bound nothing: refused with a warning, not kept as a
	// zero plane.
	EXPECT_FALSE(spSolid->ParsePlane("BRUSH_PLANE_1", "2, 0,0,0, 32,0,0, 64,0,0, rock, 0, 0,0, 0, 1,1"));
	EXPECT_EQ(spSolid->AddPlane(CStr("( 0 0 0 ) ( 0 0 0 ) ( 64 0 0 ) rock 0 0 0 1 1")), -1);
	EXPECT_EQ(Log.m_spLog->m_lLines,
		(std::vector<std::string>{"(CSolid_Plane::ParsePlane) Invalid mapping type 2, ignoring brush plane.",
			"(CSolid_Plane::ParsePlane) Plane points lie on one line, ignoring brush plane.",
			"(CSolid::AddPlane) Plane points lie on one line, ignoring brush plane."}));
	ASSERT_EQ(spSolid->GetNumPlanes(), 1);
	EXPECT_EQ(S(spSolid->GetPlaneKeyValue(0)), "2, 0,0,0, 0,64,0, 64,0,0, ROCK, 0, 0,0, 0, 1,1");

	// A type the plane refuses keeps its mapping (the points are already replaced).
	CSolid_Plane Plane;
	ASSERT_TRUE(Plane.ParsePlane("BRUSH_PLANE_0", ROCK_VALUE));
	CSolid_Mapping* pMapping = Plane.m_spMapping;
	EXPECT_FALSE(Plane.ParsePlane("BRUSH_PLANE_0", "2, 0,0,8, 0,64,8, 64,0,8, dirt, 7, 1,2, 3, 4,5"));
	EXPECT_EQ(Plane.m_spMapping.Get(), pMapping);
	EXPECT_EQ(S(pMapping->m_SurfaceName), "ROCK");
	EXPECT_EQ(Plane.m_Points[0].z, 8.0);
}

TEST(SolidText, ClassicLines)
{
	struct SCase
	{
		const char* m_pLine;
		std::vector<CVec3Dfp64> m_lPoints;
		CVec3Dfp64 m_Normal;
		const char* m_pTexture;
		std::vector<fp32> m_lNumbers;
	};
	const SCase lCases[] = {
		{ROCK_LINE, {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1}, "ROCK", {8, -8, 45, 0.5f, 0.5f}},
		// Separators do not matter, digits in the texture word do not count, the points
		// are snapped.
		{"(0,0,0)(0,64.004,0)(64 0 0)   wall_2 -16.5 .25 -90 1 2", {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1},
			"WALL_2", {-16.5f, 0.25f, -90, 1, 2}},
		// Missing numbers and texture read as 0 and empty.
		{"( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) rock", {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1}, "ROCK", {0, 0, 0, 0, 0}},
		{"( 0 0 0 ) ( 0 64 0 ) ( 64 0", {{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, {0, 0, 1}, "", {0, 0, 0, 0, 0}},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		TPtr<CSolid> spSolid = new CSolid;
		EXPECT_EQ(spSolid->AddPlane(CStr(Case.m_pLine)), 0);
		ASSERT_EQ(spSolid->GetNumPlanes(), 1);
		const CSolid_Plane& Plane = *spSolid->m_lspPlanes[0];
		ExpectPoints(Plane, Case.m_lPoints);
		ExpectPlane(Plane, Case.m_Normal, 0);
		EXPECT_EQ(S(spSolid->GetSurfaceName(0)), Case.m_pTexture);
		EXPECT_EQ(spSolid->GetMappingType(0), 2);
		EXPECT_EQ(BoxNumbers(Plane), Case.m_lNumbers);
	}
}

TEST(SolidText, WriterGoldens)
{
	TPtr<CSolid> spSolid = ParsedSolid(ROCK_VALUE);
	EXPECT_EQ(S(spSolid->GetPlaneKey(0)), "BRUSH_PLANE_0");
	EXPECT_EQ(S(spSolid->GetPlaneKeyValue(0)), "2, 0,0,0, 0,64,0, 64,0,0, ROCK, 0, 0,0, 0, 1,1");
	EXPECT_FALSE(MessageOf([&] { spSolid->GetPlaneKey(1); }).empty());

	ASSERT_EQ(spSolid->AddPlane(CStr(ROCK_LINE)), 1);
	EXPECT_EQ(S(spSolid->GetPlaneKey(1)), "BRUSH_PLANE_1");
	EXPECT_EQ(S(spSolid->GetPlaneString(1)), "( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) ROCK 8 -8 45 0.5 0.5");
	EXPECT_EQ(S(spSolid->GetPlaneKeyValue(1)), "2, 0,0,0, 0,64,0, 64,0,0, ROCK, 0, 8,-8, 45, 0.5,0.5");

	// Offsets and rotation within 0.01 of the 1/16 grid and scales within 0.001 of the
	// 0.00625 grid are written on it; the mapping keeps its numbers.
	CXR_BoxMapping& M = static_cast<CSolid_MappingMAP*>(spSolid->m_lspPlanes[1]->m_spMapping.Get())->m_Mapping;
	M.m_UOffset = 8.005f;
	M.m_VOffset = -8.03f;
	M.m_Rotation = 44.995f;
	M.m_UScale = 0.0126f;
	M.m_VScale = 0.5015f;
	spSolid->m_lspPlanes[1]->m_Points[1] = CVec3Dfp64(0.004, 64.5, -31.98);
	EXPECT_EQ(S(spSolid->GetPlaneString(1)), "( 0 0 0 ) ( 0 64.5 -31.98 ) ( 64 0 0 ) ROCK 8 -8.03 45 0.0125 0.5015");
	EXPECT_EQ(M.m_UOffset, 8.005f);
	EXPECT_EQ(M.m_UScale, 0.0126f);

	// A plane mapping has a key form but no classic line.
	TPtr<CSolid> spWater = ParsedSolid("2, 0,0,64, 0,64,64, 64,0,64, water, 1, 0.5,0,0, 8.25, 0,-1,0, -4");
	EXPECT_EQ(S(spWater->GetPlaneKeyValue(0)), "2, 0,0,64, 0,64,64, 64,0,64, WATER, 1, 0.5,0,0, 8.25, 0,-1,0, -4");
	EXPECT_EQ(MessageOf([&] { spWater->GetPlaneString(0); }), "Not a box mapping.");
}

TEST(SolidText, WrittenPlanesReadBack)
{
	const std::string LongName(230, 'L');
	const std::string lValues[] = {
		ROCK_VALUE,
		"2, 31.98,-17.3,5.5, 100.125,-17.3,5.5, 31.98,40,96.0625, Stone, 0, 12.3456,-7.5, 33.3, 0.7,-1.25",
		"2, -1024,-1024,512, -1024,2048,512, 4096,-1024,512.5, sky, 1, 0.25,0.5,0, 3.5, 0,0,-1, 12.0001",
		"2, 1e5,0,0, 0,1e5,0, 0,0,1e5, " + LongName + ", 0, 1.23456,6.54321, -179.9, 0.333333,3.14159",
	};
	for (const std::string& Value : lValues)
	{
		SCOPED_TRACE(Value);
		TPtr<CSolid> spSolid = ParsedSolid(Value);
		const CStr Written = spSolid->GetPlaneKeyValue(0);
		if (Value.find(LongName) != std::string::npos)
		{
			EXPECT_GT(Written.Len(), 251);
		}
		TPtr<CSolid> spBack = ParsedSolid(S(Written));
		const CSolid_Plane& A = *spSolid->m_lspPlanes[0];
		const CSolid_Plane& B = *spBack->m_lspPlanes[0];
		ExpectPoints(B, {A.m_Points[0], A.m_Points[1], A.m_Points[2]});
		EXPECT_EQ(B.m_Plane.n.x, A.m_Plane.n.x);
		EXPECT_EQ(B.m_Plane.n.y, A.m_Plane.n.y);
		EXPECT_EQ(B.m_Plane.n.z, A.m_Plane.n.z);
		EXPECT_EQ(B.m_Plane.d, A.m_Plane.d);
		EXPECT_EQ(S(spBack->GetSurfaceName(0)), S(spSolid->GetSurfaceName(0)));
		const std::vector<fp32> lA = MappingNumbers(A), lB = MappingNumbers(B);
		ASSERT_EQ(lA.size(), lB.size());
		for (size_t i = 0; i < lA.size(); i++)
			EXPECT_NEAR(lB[i], lA[i], 0.00006f) << "mapping number " << i;
		EXPECT_EQ(S(spBack->GetPlaneKeyValue(0)), S(Written));

		// The classic line of a box-mapped plane reads back the same way.
		if (spSolid->GetMappingType(0) != 2)
			continue;
		TPtr<CSolid> spLine = new CSolid;
		ASSERT_EQ(spLine->AddPlane(spSolid->GetPlaneString(0)), 0);
		const CSolid_Plane& C = *spLine->m_lspPlanes[0];
		ExpectPoints(C, {A.m_Points[0], A.m_Points[1], A.m_Points[2]});
		EXPECT_EQ(C.m_Plane.d, A.m_Plane.d);
		EXPECT_EQ(S(spLine->GetSurfaceName(0)), S(spSolid->GetSurfaceName(0)));
		const std::vector<fp32> lC = BoxNumbers(C);
		for (size_t i = 0; i < lA.size(); i++)
			EXPECT_NEAR(lC[i], lA[i], 0.00001f) << "mapping number " << i;
	}
}

TEST(SolidText, BrushOfKeysMeshesAndKeepsDuplicates)
{
	const char* const lValues[] = {
		"2, 64,0,0, 64,0,64, 64,64,0, a, 0, 0,0, 0, 1,1",   // +x
		"2, 0,0,0, 0,64,0, 0,0,64, b, 0, 0,0, 0, 1,1",      // -x
		"2, 0,64,0, 64,64,0, 0,64,64, c, 0, 0,0, 0, 1,1",   // +y
		"2, 0,0,0, 0,0,64, 64,0,0, d, 0, 0,0, 0, 1,1",      // -y
		"2, 0,0,64, 0,64,64, 64,0,64, e, 0, 0,0, 0, 1,1",   // +z
		"2, 0,0,0, 64,0,0, 0,64,0, f, 0, 0,0, 0, 1,1",      // -z
	};
	TPtr<CSolid> spSolid = new CSolid;
	for (int i = 0; i < 6; i++)
		ASSERT_TRUE(spSolid->ParsePlane(CStr("BRUSH_PLANE_%d", i), lValues[i]));
	// The same plane twice keeps both, in either form.
	TPtr<CSolid> spTwice = spSolid->Duplicate();
	ASSERT_TRUE(spTwice->ParsePlane("BRUSH_PLANE_0", lValues[0]));
	EXPECT_EQ(spTwice->AddPlane(spTwice->GetPlaneString(1)), 7);
	EXPECT_EQ(spTwice->GetNumPlanes(), 8);
	for (int i = 0; i < 6; i++)
	{
		const CSolid_Plane& P = *spSolid->m_lspPlanes[i];
		EXPECT_NEAR(P.m_Plane.Distance(CVec3Dfp64(32, 32, 32)), -32.0, 1e-9) << "plane " << i << " faces outwards";
	}
	spSolid->UpdateMesh();
	EXPECT_EQ(CheckSolid(*spSolid), "");
	EXPECT_EQ(spSolid->m_lVerticesD.Len(), 8);
	EXPECT_NEAR(spSolid->GetVolume(), 64.0f * 64.0f * 64.0f, 1.0f);
}

// Every cut of a valid text is read as a plane or refused, never a crash, and what
// was accepted meshes.
TEST(SolidText, EveryTruncationReadsOrRefuses)
{
	CLogCapture Log;
	const std::string Value = "2, 0,0,0, 0,64,0, 64,0,0, rock, 0, 8,-8, 45, 0.5,0.5";
	const std::string PlaneValue = "2, 0,0,64, 0,64,64, 64,0,64, water, 1, 0.5,0,0, 8.25, 0,-1,0, -4";
	const std::string Line = ROCK_LINE;
	int nAccepted = 0, nRefused = 0;
	for (const std::string& Text : {Value, PlaneValue})
		for (size_t n = 0; n <= Text.size(); n++)
		{
			TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(-128, -128, -128), CVec3Dfp64(128, 128, 128));
			bool bAccepted = false;
			const std::string Message = MessageOf([&] { bAccepted = spSolid->ParsePlane("BRUSH_PLANE_6", Text.substr(0, n).c_str()); });
			EXPECT_TRUE(Message.empty() || Message.rfind("Unsupported plane version", 0) == 0) << Message;
			EXPECT_EQ(spSolid->GetNumPlanes(), bAccepted ? 7 : 6) << n;
			(bAccepted ? nAccepted : nRefused)++;
			spSolid->UpdateMesh();
			EXPECT_EQ(CheckSolid(*spSolid), "") << Text.substr(0, n);
		}
	for (size_t n = 0; n <= Line.size(); n++)
	{
		TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(-128, -128, -128), CVec3Dfp64(128, 128, 128));
		const int iPlane = spSolid->AddPlane(CStr(Line.substr(0, n).c_str()));
		EXPECT_EQ(spSolid->GetNumPlanes(), (iPlane < 0) ? 6 : 7) << n;
		spSolid->UpdateMesh();
		EXPECT_EQ(CheckSolid(*spSolid), "") << Line.substr(0, n);
	}
	EXPECT_GT(nAccepted, 0);
	EXPECT_GT(nRefused, 0);
}
