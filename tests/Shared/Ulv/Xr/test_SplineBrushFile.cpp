// Spline brushes: the data-file directory, its reader's checks, and the "SPLINE_" keys.
#include "AnimTestSupport.h"
#include "SplineBrushTestSupport.h"

#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace NSplineTest;
using NAnimTest::CBytes;
using NAnimTest::CImage;
using NTestSupport::RaisedOf;

namespace
{
// All tests here use this one name, and each write replaces the directory before it. A test must
// read back what it needs before it writes again.
const char* const s_pDirFile = "RAM:splinebrush_test.xdf";

// A data file holding one "SPLINEBRUSH" directory filled by _Fill.
void WriteBrushFile(const std::function<void(CDataFile&)>& _Fill)
{
	// The empty "SPLINEBRUSH" entry has to be ended before BeginSubDir, which hangs the
	// subdirectory on it. _Fill then writes its entries inside, and Close comes only after
	// EndSubDir.
	CDataFile DF;
	DF.Create(CStr(s_pDirFile), 3);
	DF.BeginEntry("SPLINEBRUSH");
	DF.EndEntry(0, 0);
	DF.BeginSubDir();
	_Fill(DF);
	DF.EndSubDir();
	DF.Close();
}

// Reads the brush of the file into _B.
void ReadBrushFile(CSplineBrush& _B)
{
	// ASSERT needs a function returning void, so the brush comes in by reference. A failed ASSERT
	// leaves only this helper, and the calling test goes on. Exceptions from Read pass through to
	// the caller, which the refusal tests depend on.
	CDataFile DF;
	DF.Open(s_pDirFile);
	ASSERT_TRUE(DF.GetNext("SPLINEBRUSH"));
	ASSERT_TRUE(DF.GetSubDir());
	_B.Read(&DF);
	DF.Close();
}

// The entries of the brush directory: name, user words, data.
struct CEntry
{
	std::string m_Name;
	int32 m_User1, m_User2;
	CBytes m_Data;
};

// Lists the directory without using the brush's reader, so the writer is checked on its own. The
// checks are EXPECT because a function that returns a value can't use ASSERT.
std::vector<CEntry> EntriesOfFile()
{
	std::vector<CEntry> lEntries;
	CDataFile DF;
	DF.Open(s_pDirFile);
	EXPECT_TRUE(DF.GetNext("SPLINEBRUSH"));
	EXPECT_TRUE(DF.GetSubDir());
	// GetNext without a name steps through the entries in stored order and returns an empty string
	// after the last one.
	for (const char* pName = DF.GetNext(); *pName; pName = DF.GetNext())
	{
		TList_Vector<uint8> lData = DF.ReadEntry();
		// The user words belong to the current entry, so they are taken before the loop steps on.
		CEntry E{pName, DF.GetUserData(), DF.GetUserData2(), CBytes(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len())};
		lEntries.push_back(E);
	}
	DF.Close();
	return lEntries;
}

// One raw entry of a hand-made directory.
void RawEntry(CDataFile& _DF, const char* _pName, const CBytes& _Data, int32 _User1, int32 _User2 = 0)
{
	// The user words are written as given and not derived from the data, so a test can store a
	// count that contradicts the number of bytes.
	_DF.BeginEntry(_pName);
	if (!_Data.empty())
		_DF.GetFile()->Write(_Data.data(), mint(_Data.size()));
	_DF.EndEntry(_User1, _User2);
}

// The unit square of the golden directory: brush flags 16, a bit-16 entry, a light
// mapped face with surface index 3 and light-map info 5.
TPtr<CSplineBrush> MakeGoldenQuad()
{
	// The fields get mostly different values, so that two of them written in swapped order change
	// the bytes.
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->m_Flags = 16;
	spB->m_liEdges[1] |= SPLINEBRUSH_EDGE_TESSFLIP;
	CSplineBrush_Face& Face = spB->m_lFaces[0];
	Face.m_Flags = SPLINEBRUSH_FACE_LIGHTMAPPED;
	Face.m_iSurface = 3;
	Face.m_LightMapCount = 2;
	Face.m_iLightMapInfo = 5;
	const fp32 lMap[8] = {1, 0, 0, 1, 0.5f, 0.25f, 0, 0};
	std::copy(lMap, lMap + 8, Face.m_Mapping);
	const fp32 lLM[4] = {0.5f, 0.25f, 0.125f, 0};
	std::copy(lLM, lLM + 4, Face.m_LMMapping);
	spB->m_lEdges[2].m_TessOverride = 3;
	spB->Update(true); // bends stay 0
	return spB;
}

// The golden edge record of a straight edge from _P0 to _P1 (table order).
CBytes EdgeRecord(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, uint16 _Flags, int16 _Override, uint16 _iV0,
	uint16 _iV1, int16 _iF0, int16 _iF1)
{
	// The record has 12 floats, six 16-bit words and 2 floats: 48 + 12 + 8 = 68 bytes. The flags
	// are at byte 48, the override at 50, the vertices at 52 and 54, the faces at 56 and 58. The
	// refusal cases patch by these offsets.
	CImage I;
	// The coefficients are rows of a polynomial: the start point, the linear term, the quadratic
	// and the cubic one. For a straight edge the linear term is the whole chord.
	const CVec3Dfp32 A1 = _P1 - _P0;
	// A2 = -bulge: the negative zero of a straight edge.
	const fp32 lCoeff[12] = {_P0.x, _P0.y, _P0.z, A1.x, A1.y, A1.z, -0.0f, -0.0f, -0.0f, 0, 0, 0};
	for (fp32 c : lCoeff)
		I.F32(c);
	// The casts keep the bits of negative numbers, so a missing face, -1, is stored as 0xFFFF.
	I.U16(_Flags).U16(uint16(_Override)).U16(_iV0).U16(_iV1).U16(uint16(_iF0)).U16(uint16(_iF1));
	// The length is fixed at 1, so this helper fits only edges of unit length.
	I.F32(1.0f).F32(0.0f); // length, bend
	return I.m_Bytes;
}
} // namespace

// ---------------------------------------------------------------------------------
// Directory
// ---------------------------------------------------------------------------------
TEST(SplineBrushFile, GoldenDirectoryOfAQuad)
{
	TPtr<CSplineBrush> spB = MakeGoldenQuad();
	WriteBrushFile([&](CDataFile& _DF) { spB->Write(&_DF); });
	const std::vector<CEntry> lEntries = EntriesOfFile();
	// An ASSERT, because the loop below indexes five entries.
	ASSERT_EQ(lEntries.size(), 5u); // no names: no "FACESURFACES"
	const char* lNames[5] = {"PARAMETERS", "VERTICES", "EDGES", "EDGEINDICES", "FACES"};
	// For the lists the first user word is the number of records, as the reader expects.
	const int32 lUser1[5] = {4, 4, 4, 4, 1};
	// The sizes follow from the records: 4 vertices of 12 bytes, 4 edges of 68, 4 entries of 4,
	// and one face of 16 bytes of integers and 18 floats, 16 + 72 = 88.
	const size_t lSizes[5] = {4, 48, 4 * 68, 16, 88};
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(lEntries[i].m_Name, lNames[i]);
		EXPECT_EQ(lEntries[i].m_User1, lUser1[i]) << lNames[i];
		EXPECT_EQ(lEntries[i].m_User2, 0) << lNames[i];
		EXPECT_EQ(lEntries[i].m_Data.size(), lSizes[i]) << lNames[i];
	}
	EXPECT_EQ(lEntries[0].m_Data, CImage().U32(16).m_Bytes);
	CImage Verts;
	for (fp32 v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f})
		Verts.F32(v);
	EXPECT_EQ(lEntries[1].m_Data, Verts.m_Bytes);
	// Each edge belongs to face 0 on one side and to none, -1, on the other. The records are
	// compared as bytes, so even the sign of a zero counts.
	CBytes Edges = EdgeRecord(V(0, 0, 0), V(1, 0, 0), 1, 0, 0, 1, 0, -1);
	for (const CBytes& b : {EdgeRecord(V(1, 0, 0), V(1, 1, 0), 1, 0, 1, 2, 0, -1),
			 EdgeRecord(V(1, 1, 0), V(0, 1, 0), 1, 3, 2, 3, 0, -1), EdgeRecord(V(0, 1, 0), V(0, 0, 0), 1, 0, 3, 0, 0, -1)})
		Edges.insert(Edges.end(), b.begin(), b.end());
	EXPECT_EQ(lEntries[2].m_Data, Edges);
	// Entry 1 is edge 1 with bit 16 set, 0x10000 + 1.
	EXPECT_EQ(lEntries[3].m_Data, CImage().U32(0).U32(0x10001).U32(2).U32(3).m_Bytes);
	CImage Face;
	// In order: the flags, the edge count, the first entry, the surface index, the light-map count
	// and the light-map info.
	Face.U16(4).U16(4).U32(0).U32(3).U16(2).U16(5);
	// Eight mapping values and four of the second mapping come first. The last six, (0, 0, 0) and
	// (1, 1, 0), are the corners of the square's bound.
	for (fp32 v : {1.f, 0.f, 0.f, 1.f, 0.5f, 0.25f, 0.f, 0.f, 0.5f, 0.25f, 0.125f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f})
		Face.F32(v);
	EXPECT_EQ(lEntries[4].m_Data, Face.m_Bytes);

	// With a surface name the names follow, one stored string each.
	spB->m_lSurfaceNames.Add(CStr("FLOOR"));
	WriteBrushFile([&](CDataFile& _DF) { spB->Write(&_DF); });
	const std::vector<CEntry> lNamed = EntriesOfFile();
	ASSERT_EQ(lNamed.size(), 6u);
	EXPECT_EQ(lNamed[5].m_Name, "FACESURFACES");
	EXPECT_EQ(lNamed[5].m_User1, 1);
	EXPECT_EQ(lNamed[5].m_Data, CImage().Str("FLOOR").m_Bytes);

	// An empty brush: five empty entries (and the parameters).
	TPtr<CSplineBrush> spEmpty(new CSplineBrush);
	WriteBrushFile([&](CDataFile& _DF) { spEmpty->Write(&_DF); });
	const std::vector<CEntry> lEmpty = EntriesOfFile();
	ASSERT_EQ(lEmpty.size(), 5u);
	// Starts at 1, as the parameters are written even for an empty brush.
	for (int i = 1; i < 5; i++)
	{
		EXPECT_EQ(lEmpty[i].m_User1, 0);
		EXPECT_TRUE(lEmpty[i].m_Data.empty());
	}
}

TEST(SplineBrushFile, ReadGivesBackTheBrush)
{
	TPtr<CSplineBrush> spA = MakeStrip(100, 60, 20);
	spA->m_Flags = 0x55;
	spA->m_liEdges[2] |= SPLINEBRUSH_EDGE_TESSFLIP;
	spA->m_lEdges[3].m_TessOverride = 4;
	spA->Update();
	// Set between two updates: a plain Update would compute the bend anew, while Update(true)
	// keeps it. If 77 comes back, neither the writer nor the reader's own update has replaced it.
	spA->m_lEdges[0].m_Bend = 77.0f; // a stored statistic the reader keeps
	spA->Update(true);
	WriteBrushFile([&](CDataFile& _DF) { spA->Write(&_DF); });

	TPtr<CSplineBrush> spB(new CSplineBrush);
	// Put in before reading, to show that Read leaves the names of the target brush alone.
	spB->m_lSurfaceNames.Add(CStr("KEPT"));
	ReadBrushFile(*spB);
	EXPECT_EQ(spB->m_Flags, 0x55);
	ASSERT_EQ(spB->m_lVertices.Len(), spA->m_lVertices.Len());
	for (int i = 0; i < spA->m_lVertices.Len(); i++)
		EXPECT_TRUE(spB->m_lVertices[i] == spA->m_lVertices[i]);
	ASSERT_EQ(spB->m_lEdges.Len(), spA->m_lEdges.Len());
	for (int e = 0; e < spA->m_lEdges.Len(); e++)
	{
		const CSplineBrush_Edge &a = spA->m_lEdges[e], &b = spB->m_lEdges[e];
		// memcmp demands the same bits, so a 0 in place of a -0 would fail here though == would
		// accept it.
		EXPECT_EQ(std::memcmp(a.m_Coeff, b.m_Coeff, sizeof(a.m_Coeff)), 0);
		EXPECT_EQ(a.m_Flags, b.m_Flags);
		EXPECT_EQ(a.m_TessOverride, b.m_TessOverride);
		EXPECT_EQ(a.m_iFaces[0], b.m_iFaces[0]);
		EXPECT_EQ(a.m_iFaces[1], b.m_iFaces[1]);
		EXPECT_EQ(a.m_Length, b.m_Length);
		EXPECT_EQ(a.m_Bend, b.m_Bend);
	}
	EXPECT_EQ(spB->m_lEdges[0].m_Bend, 77.0f);
	ASSERT_EQ(spB->m_liEdges.Len(), 8);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(spB->m_liEdges[i], spA->m_liEdges[i]); // bits 15 and 16 too
	ASSERT_EQ(spB->m_lFaces.Len(), 2);
	for (int f = 0; f < 2; f++)
	{
		const CSplineBrush_Face &a = spA->m_lFaces[f], &b = spB->m_lFaces[f];
		EXPECT_EQ(a.m_Flags, b.m_Flags);
		EXPECT_EQ(a.m_iEdges, b.m_iEdges);
		EXPECT_EQ(std::memcmp(a.m_Mapping, b.m_Mapping, sizeof(a.m_Mapping)), 0);
		EXPECT_EQ(std::memcmp(a.m_LMMapping, b.m_LMMapping, sizeof(a.m_LMMapping)), 0);
		// Derived data as Update builds it when it keeps the statistics.
		EXPECT_EQ(a.m_BoundLevels, b.m_BoundLevels);
		EXPECT_EQ(a.m_nPlanes, b.m_nPlanes);
		EXPECT_EQ(a.m_iBoundNode, b.m_iBoundNode);
		EXPECT_TRUE(a.m_Bound.m_Min == b.m_Bound.m_Min && a.m_Bound.m_Max == b.m_Bound.m_Max);
	}
	// The nodes and planes aren't in the file. The reader rebuilds them, so equal counts show that
	// it ran the same update.
	EXPECT_EQ(spB->m_lBoundNodes.Len(), spA->m_lBoundNodes.Len());
	EXPECT_EQ(spB->m_lFacePlanes.Len(), spA->m_lFacePlanes.Len());
	EXPECT_TRUE(spB->m_BoundBox.m_Max == spA->m_BoundBox.m_Max);
	EXPECT_EQ(spB->m_MinTessDistance, spA->m_MinTessDistance);
	for (int e = 0; e < spA->m_lEdges.Len(); e++)
		EXPECT_EQ(spB->m_lEdgeTess[e], spA->m_lEdgeTess[e]);
	ASSERT_EQ(spB->m_lSurfaceNames.Len(), 1); // names are not read
	EXPECT_STREQ(spB->m_lSurfaceNames[0].Str(), "KEPT");
	ExpectBrushInvariants(*spB);
}

// A curved face has up to 26 planes, so the average planes of a brush of the most
// faces the reader takes lie far past 32767: each face's index must still name its own
// average plane, after Update and after a round trip. One face more is refused by
// both.
TEST(SplineBrushFile, PlaneIndicesOfTheLargestBrush)
{
	struct CCase
	{
		int m_nFaces;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{SPLINEBRUSH_MAXFACES, ""},
		{SPLINEBRUSH_MAXFACES + 1, "Too many faces. (2049 > 2048)"},
	};
	// The average plane comes right after the face's own planes, so its index must be first plane
	// plus plane count. The last check makes sure the indices really pass 0x7fff: with 26 planes a
	// face, 2048 faces need 53248.
	auto ExpectOwnPlanes = [](const CSplineBrush& _B) {
		int iLast = 0;
		for (int f = 0; f < _B.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& F = _B.m_lFaces[f];
			// An index cut to signed 16 bits would turn 32768 into -32768 and fail here.
			ASSERT_EQ(int(F.m_iAvgPlane), F.m_iFirstPlane + F.m_nPlanes) << f;
			ASSERT_LT(int(F.m_iAvgPlane), _B.m_lFacePlanes.Len()) << f;
			iLast = F.m_iAvgPlane;
		}
		EXPECT_GT(iLast, 0x7fff);
	};
	for (const CCase& Case : lCases)
	{
		// Copies of one dome over the same four edges, large enough that every face
		// samples 25 planes.
		TPtr<CSplineBrush> spB = MakeDome(400, 400, 100);
		// Starts at 1 because the dome brings its own face 0.
		for (int f = 1; f < Case.m_nFaces; f++)
			spB->AddFace(0, 1, 2, 3);
		// An empty message means that nothing was raised.
		EXPECT_EQ(NTestSupport::MessageOf([&] { spB->Update(); }), Case.m_pMessage);
		if (*Case.m_pMessage)
		{
			// Update has refused, but Write doesn't check the count. The file therefore holds 2049
			// faces, and the reader's own limit is tested.
			WriteBrushFile([&](CDataFile& _DF) { spB->Write(&_DF); });
			TPtr<CSplineBrush> spBack(new CSplineBrush);
			std::string Message = NTestSupport::MessageOf([&] { ReadBrushFile(*spBack); });
			EXPECT_EQ(Message, Case.m_pMessage);
			continue;
		}
		ExpectOwnPlanes(*spB);
		WriteBrushFile([&](CDataFile& _DF) { spB->Write(&_DF); });
		TPtr<CSplineBrush> spBack(new CSplineBrush);
		ReadBrushFile(*spBack);
		ASSERT_EQ(spBack->m_lFaces.Len(), Case.m_nFaces);
		ExpectOwnPlanes(*spBack);
	}
}

TEST(SplineBrushFile, ReaderRefusals)
{
	// Read has to check the whole directory before it changes the brush. Each case breaks one
	// valid directory, then compares the message and looks for traces in a brush that already had
	// content.
	TPtr<CSplineBrush> spGood = MakeGoldenQuad();
	WriteBrushFile([&](CDataFile& _DF) { spGood->Write(&_DF); });
	const std::vector<CEntry> lGood = EntriesOfFile();

	// Each case rewrites the directory from the good entries with one change.
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(std::vector<CEntry>&)> m_Change;
		std::string m_Message;
	};
	// Both overwrite bytes inside a record, and the size stays the same. Only the check of that
	// one field can then raise the error.
	auto Patch32 = [](CBytes& _b, size_t _Pos, uint32 _v) { memcpy(&_b[_Pos], &_v, 4); };
	auto Patch16 = [](CBytes& _b, size_t _Pos, uint16 _v) { memcpy(&_b[_Pos], &_v, 2); };
	// The positions follow the record layouts: 68 + 54 is the second vertex of edge 1, and bytes 2
	// and 4 of a face are its edge count and first entry. 0x8004 is edge 4 with bit 15 set, so the
	// reader must strip the flag before comparing. The 99 in the first case shows that the number
	// of bytes is checked, not the user word.
	const CCase lCases[] = {
		{"8 parameter bytes", [](std::vector<CEntry>& _l) { _l[0].m_Data.resize(8); _l[0].m_User1 = 99; },
			"Unsupported parameters-version. (8 != 4)"},
		{"no vertices", [](std::vector<CEntry>& _l) { _l.erase(_l.begin() + 1); }, "No VERTICES entry."},
		{"no edges", [](std::vector<CEntry>& _l) { _l.erase(_l.begin() + 2); }, "No EDGES entry."},
		{"no entries", [](std::vector<CEntry>& _l) { _l.erase(_l.begin() + 3); }, "No EDGEINDICES entry."},
		{"no faces", [](std::vector<CEntry>& _l) { _l.erase(_l.begin() + 4); }, "No FACES entry."},
		{"no vertices or faces", [](std::vector<CEntry>& _l) { _l.erase(_l.begin() + 4); _l.erase(_l.begin() + 1); },
			"No VERTICES entry."},
		{"vertex count above the data", [](std::vector<CEntry>& _l) { _l[1].m_User1 = 5; },
			"Invalid VERTICES entry: 48 bytes for 5 records of 12 bytes."},
		{"negative edge count", [](std::vector<CEntry>& _l) { _l[2].m_User1 = -1; },
			"Invalid EDGES entry: 272 bytes for -1 records of 68 bytes."},
		{"short face data", [](std::vector<CEntry>& _l) { _l[4].m_Data.resize(87); },
			"Invalid FACES entry: 87 bytes for 1 records of 88 bytes."},
		{"edge vertex missing", [&](std::vector<CEntry>& _l) { Patch16(_l[2].m_Data, 68 + 54, 4); },
			"Edge 1 names vertex 4 of 4."},
		{"edge face missing", [&](std::vector<CEntry>& _l) { Patch16(_l[2].m_Data, 56, 1); }, "Edge 0 names face 1 of 1."},
		{"entry edge missing", [&](std::vector<CEntry>& _l) { Patch32(_l[3].m_Data, 8, 0x8004); },
			"Edge-index entry 2 names edge 4 of 4."},
		{"three-edge face", [&](std::vector<CEntry>& _l) { Patch16(_l[4].m_Data, 2, 3); }, "Face 0 has 3 edges, not 4."},
		{"face entries past the list", [&](std::vector<CEntry>& _l) { Patch32(_l[4].m_Data, 4, 1); },
			"Face 0 names entries 1 to 4 of 4."},
	};
	for (const CCase& c : lCases)
	{
		// A fresh copy, so that no case inherits the change of another.
		std::vector<CEntry> lEntries = lGood;
		c.m_Change(lEntries);
		WriteBrushFile(
			[&](CDataFile& _DF)
			{
				for (const CEntry& E : lEntries)
					RawEntry(_DF, E.m_Name.c_str(), E.m_Data, E.m_User1, E.m_User2);
			});
		// Two faces, six vertices and flags 7 differ from the file's one face, four vertices and
		// flags 16, so a partial read would show.
		TPtr<CSplineBrush> spB = MakeStrip(10, 10, 2);
		spB->m_Flags = 7;
		spB->Update();
		// The pair holds the message first and the place that raised it second.
		const auto Raised = RaisedOf([&] { ReadBrushFile(*spB); });
		EXPECT_EQ(Raised.first, c.m_Message) << c.m_pWhat;
		EXPECT_EQ(Raised.second, "class CSplineBrush::Read") << c.m_pWhat;
		// The brush is untouched.
		EXPECT_EQ(spB->m_Flags, 7) << c.m_pWhat;
		EXPECT_EQ(spB->m_lFaces.Len(), 2) << c.m_pWhat;
		EXPECT_EQ(spB->m_lVertices.Len(), 6) << c.m_pWhat;
		ExpectBrushInvariants(*spB);
	}

	// Without "PARAMETERS" the flags stay.
	WriteBrushFile(
		[&](CDataFile& _DF)
		{
			// Starts at 1 to leave out "PARAMETERS".
			for (size_t i = 1; i < lGood.size(); i++)
				RawEntry(_DF, lGood[i].m_Name.c_str(), lGood[i].m_Data, lGood[i].m_User1);
		});
	TPtr<CSplineBrush> spB(new CSplineBrush);
	spB->m_Flags = 9;
	ReadBrushFile(*spB);
	EXPECT_EQ(spB->m_Flags, 9);
	EXPECT_EQ(spB->m_lFaces.Len(), 1);
	ExpectBrushInvariants(*spB);
}

TEST(SplineBrushFile, EveryTruncationRefusesOrReads)
{
	TPtr<CSplineBrush> spGood = MakeGoldenQuad();
	spGood->m_lSurfaceNames.Add(CStr("FLOOR"));
	WriteBrushFile([&](CDataFile& _DF) { spGood->Write(&_DF); });
	std::string Whole;
	{
		// The braces close this file before the loop opens the same name for writing.
		CCFile File;
		File.Open(s_pDirFile, FILEMODE_READ | FILEMODE_BINARY);
		Whole.resize(size_t(File.Length()));
		File.Read(Whole.data(), mint(Whole.size()));
	}
	ASSERT_GT(Whole.size(), 100u);
	// Cuts the file after every byte count from 0 up to one less than its full length. Each cut
	// must raise an exception and leave the brush empty, or read to a consistent brush.
	for (size_t n = 0; n < Whole.size(); n++)
	{
		{
			CCFile File;
			File.Open(s_pDirFile, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
			if (n)
				File.Write(Whole.data(), mint(n));
			File.Close();
		}
		TPtr<CSplineBrush> spB(new CSplineBrush);
		// Opening the data file lies inside the try as well, since a damaged directory can already
		// be refused there.
		try
		{
			CDataFile DF;
			DF.Open(s_pDirFile);
			if (DF.GetNext("SPLINEBRUSH") && DF.GetSubDir())
				spB->Read(&DF);
		}
		catch (CCException&)
		{
			EXPECT_EQ(spB->m_lFaces.Len(), 0) << n;
			continue;
		}
		// No exception may also mean that the entry wasn't found. The brush is then still empty
		// and has nothing to check.
		if (spB->m_lFaces.Len())
			ExpectBrushInvariants(*spB);
	}
}

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
namespace
{
// Starts from an empty brush, so indices in the keys are also indices in the result. If Parse
// raises, the exception goes on to the caller.
TPtr<CSplineBrush> ParseKeys(const std::vector<std::pair<const char*, const char*>>& _lKeys)
{
	CKeyContainer Keys;
	for (const auto& k : _lKeys)
		Keys.AddKey(k.first, k.second);
	TPtr<CSplineBrush> spB(new CSplineBrush);
	spB->Parse(Keys);
	return spB;
}

std::string KeyOf(const CKeyContainer& _Keys, const char* _pName)
{
	const int i = _Keys.GetKeyIndex(_pName);
	return (i < 0) ? std::string("<none>") : std::string(_Keys.GetKeyValue(i).Str() ? _Keys.GetKeyValue(i).Str() : "");
}

// Four vertices of a unit square and its four edges in the quadratic form.
const std::vector<std::pair<const char*, const char*>> s_lSquareKeys = {
	{"SPLINE_VERTICES", "0, 0, 0,   1, 0, 0,   1, 1, 0,   0, 1, 0"},
	{"SPLINE_EDGE0", "0, 1, 0, 0, 0"},
	{"SPLINE_EDGE1", "1, 2, 0, 0, 0"},
	{"SPLINE_EDGE2", "2, 3, 0, 0, 0"},
	{"SPLINE_EDGE3", "3, 0, 0, 0, 0"},
};

// Appends keys to the unit square, so a face case needs to give only its own key and can use edges
// 0 to 3.
std::vector<std::pair<const char*, const char*>> SquarePlus(std::vector<std::pair<const char*, const char*>> _lMore)
{
	std::vector<std::pair<const char*, const char*>> l = s_lSquareKeys;
	l.insert(l.end(), _lMore.begin(), _lMore.end());
	return l;
}
} // namespace

TEST(SplineBrushKeys, ParserCases)
{
	// Flags and an edge without vertices: the flags and nothing else, no update.
	TPtr<CSplineBrush> spB = ParseKeys({{"SPLINE_FLAGS", "0x10"}, {"SPLINE_EDGE0", "0, 1, 0, 0, 0"}});
	EXPECT_EQ(spB->m_Flags, 16);
	EXPECT_EQ(spB->m_lEdges.Len(), 0);
	EXPECT_EQ(spB->m_lEdgeTess.Len(), 0);
	EXPECT_EQ(spB->m_MinTessDistance, 0.0f);

	// Vertices relative to the origin, as the writer separates them; a short last one.
	spB = ParseKeys({{"SPLINE_ORIGIN", "8 8 0"}, {"SPLINE_VERTICES", "0, 0, 16,   64, 0, 16,   1, 2"}});
	// The origin is added to each vertex. The last one has no z, which counts as 0: (1, 2, 0) +
	// (8, 8, 0) = (9, 10, 0).
	ASSERT_EQ(spB->m_lVertices.Len(), 3);
	EXPECT_TRUE(spB->m_lVertices[0] == V(8, 8, 16));
	EXPECT_TRUE(spB->m_lVertices[1] == V(72, 8, 16));
	EXPECT_TRUE(spB->m_lVertices[2] == V(9, 10, 0));
	// "ORIGIN" serves when "SPLINE_ORIGIN" is absent; values snap to 1/16.
	spB = ParseKeys({{"ORIGIN", "1.004 2 3"}, {"SPLINE_VERTICES", "0.499, 0, 0"}});
	// 1.004 + 0.499 = 1.503, and the nearest sixteenth is 24/16 = 1.5.
	EXPECT_TRUE(spB->m_lVertices[0] == V(1.5f, 2, 3));

	// Face keys 0 and 2: one face. Flags 0x181C keep the mapping type, lose bits 2, 3.
	spB = ParseKeys(SquarePlus({{"SPLINE_QUAD2_0", "0x181C, 0, 1, 2, 3,  floor_b , 1, 0, 0, 0, 0, 1, 0, 0"},
		{"SPLINE_QUAD2_2", "0, 0, 1, 2, 3, X, 1, 0, 0, 0, 0, 1, 0, 0"}}));
	// Reading stops at the first missing number: without a key 1, key 2 is never reached.
	ASSERT_EQ(spB->m_lFaces.Len(), 1);
	// 0x181C without bits 2 and 3, which are 0xC, is 0x1810. The name loses its outer blanks but
	// keeps its case, unlike in the older face form below.
	EXPECT_EQ(spB->m_lFaces[0].m_Flags, 0x1810);
	EXPECT_STREQ(spB->m_lSurfaceNames[0].Str(), "floor_b");
	ExpectBrushInvariants(*spB);

	// "SPLINE_EDGE%d" wins over "SPLINE_EDGE3_%d" for one index; the forms alternate.
	spB = ParseKeys({{"SPLINE_VERTICES", "0, 0, 0,   64, 0, 0,   64, 64, 0"}, {"SPLINE_EDGE3_0", "0, 1, 64, 0, 32, 64, 0, -32, 6, 5"},
		{"SPLINE_EDGE1", "1, 2, 0, 0, 8"}, {"SPLINE_EDGE3_1", "2, 0, 1, 1, 1, 1, 1, 1, 0, 0"},
		{"SPLINE_EDGE3_2", "2, 0, 1, 1, 1, 1, 1, 1, 0x8001, 2"}});
	ASSERT_EQ(spB->m_lEdges.Len(), 3);
	EXPECT_EQ(spB->m_lEdges[0].m_Flags, 6); // replaces what the construction set
	EXPECT_EQ(spB->m_lEdges[0].m_TessOverride, 5);
	// The two keys for index 1 start at different vertices, 1 and 2, so the start vertex shows
	// which one was used.
	EXPECT_EQ(spB->m_lEdges[1].m_iVertices[0], 1); // from "SPLINE_EDGE1"
	// The quadratic coefficient is the negated bulge: 8 in the key gives -8.
	EXPECT_TRUE(spB->m_lEdges[1].m_Coeff[2] == V(0, 0, -8));
	EXPECT_EQ(spB->m_lEdges[2].m_Flags, 0x8001);
	EXPECT_EQ(spB->m_lEdges[2].m_TessOverride, 2);

	// The older face: rotation 90, scales 2 and 3, the name trimmed and upper-cased.
	spB = ParseKeys(SquarePlus({{"SPLINE_QUAD0", "0, 1, 2, 3,  floor_a , 0.5, 0.25, 90, 2, 3"}}));
	// This form fills a 2 by 2 matrix in entries 0 to 3. With cos 90 = 0 and sin 90 = 1, the first
	// row is 2 * (0, -1) and the second 3 * (1, 0). The offsets again go to entries 6 and 7.
	ASSERT_EQ(spB->m_lFaces.Len(), 1);
	const fp32* m = spB->m_lFaces[0].m_Mapping;
	EXPECT_NEAR(m[0], 0.0f, 1e-6f);
	EXPECT_NEAR(m[1], -2.0f, 1e-6f);
	EXPECT_NEAR(m[2], 3.0f, 1e-6f);
	EXPECT_NEAR(m[3], 0.0f, 1e-6f);
	EXPECT_EQ(m[4], 0.0f);
	EXPECT_EQ(m[6], 0.5f);
	EXPECT_EQ(m[7], 0.25f);
	EXPECT_STREQ(spB->m_lSurfaceNames[0].Str(), "FLOOR_A");
	EXPECT_EQ(spB->Face_GetMappingType(0), 0);
}

TEST(SplineBrushKeys, ParserRefusalsLeaveTheBrush)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->m_Flags = 3;
	spB->Update();
	struct CCase
	{
		std::vector<std::pair<const char*, const char*>> m_lKeys;
		std::string m_Message;
	} lCases[] = {
		// The keys append: their vertex numbers count the brush's 4 vertices too.
		{{{"SPLINE_VERTICES", "0, 0, 0,   1, 0, 0"}, {"SPLINE_EDGE0", "0, 6, 0, 0, 0"}}, "Edge-vertex index out of range."},
		{{{"SPLINE_VERTICES", "0, 0, 0"}, {"SPLINE_EDGE0", "9, 0, 0, 0, 0"}}, "Edge-vertex index out of range."},
		// The whole number counts: 16384 + 1 is not vertex 1.
		{{{"SPLINE_VERTICES", "0, 0, 0,   1, 0, 0"}, {"SPLINE_EDGE3_0", "16385, 0, 1, 0, 0, 1, 0, 0, 0, 0"}},
			"Edge-vertex index out of range."},
		{{{"SPLINE_VERTICES", "0, 0, 0,   1, 0, 0"}, {"SPLINE_EDGE0", "0, -1, 0, 0, 0"}}, "Edge-vertex index out of range."},
		// A face entry naming an edge that does not exist.
		{SquarePlus({{"SPLINE_QUAD2_0", "0, 0, 1, 2, 20, X"}}), "Index out of range. (20, 8)"},
	};
	// The same brush goes through all cases, so anything a refused parse left behind would also
	// upset the next one.
	for (const CCase& c : lCases)
	{
		CKeyContainer Keys;
		for (const auto& k : c.m_lKeys)
			Keys.AddKey(k.first, k.second);
		const auto Raised = RaisedOf([&] { spB->Parse(Keys); });
		// Only the start is compared, so the message may go on after it. In the last case the
		// brush's 4 edges and the 4 from the keys make the 8 in the text.
		EXPECT_EQ(Raised.first.substr(0, c.m_Message.size()), c.m_Message);
		// The vertex keys of each case are valid and precede the bad index, so these counts show
		// that nothing was kept from them.
		EXPECT_EQ(spB->m_lVertices.Len(), 4);
		EXPECT_EQ(spB->m_lEdges.Len(), 4);
		EXPECT_EQ(spB->m_lFaces.Len(), 1);
		EXPECT_EQ(spB->m_Flags, 3);
		ExpectBrushInvariants(*spB);
	}
	const auto Raised = RaisedOf(
		[&]
		{
			CKeyContainer Keys;
			Keys.AddKey("SPLINE_VERTICES", "0, 0, 0");
			Keys.AddKey("SPLINE_EDGE0", "0, 9, 0, 0, 0");
			spB->Parse(Keys);
		});
	EXPECT_EQ(Raised.second, "class CSplineBrush::Parse");
}

TEST(SplineBrushKeys, WriterGoldensAndRoundTrip)
{
	// Vertex bound (0, 0, 0)-(2, 2, 2): origin 1, 1, 1.
	TPtr<CSplineBrush> spB(new CSplineBrush);
	for (const CVec3Dfp32& v : {V(0, 0, 0), V(2, 0, 0), V(2, 2, 2), V(0, 2, 2)})
		spB->m_lVertices.Add(v);
	spB->AddEdge(0, 1, V(0, 0, 0));
	spB->AddEdgeHermite(1, 2, V(0, 4, 2), V(0, 2, 4));
	spB->AddEdge(2, 3, V(0, 0, 1));
	spB->AddEdge(3, 0, V(0, 0, 0));
	spB->m_lEdges[1].m_TessOverride = -2;
	// The flag is bit 16, so this entry is written as 65536 + 1 = 65537.
	spB->AddFace(0, 1 | SPLINEBRUSH_EDGE_TESSFLIP, 2, 3);
	spB->m_lSurfaceNames.Add(CStr("FLOOR_A"));
	spB->m_Flags = 16;
	spB->m_lFaces[0].m_Flags = 0x0801;
	spB->Face_SetDefaultMapping(0, CVec2Dfp32(0.5f, 0), CVec2Dfp32(2, 4), 0);
	spB->Update();

	CKeyContainer Keys;
	spB->WriteKeys(Keys);
	// Origin, flags and vertices, four edges and one face make eight keys.
	ASSERT_EQ(Keys.GetnKeys(), 8);
	const char* lOrder[8] = {"SPLINE_ORIGIN", "SPLINE_FLAGS", "SPLINE_VERTICES", "SPLINE_EDGE3_0", "SPLINE_EDGE3_1",
		"SPLINE_EDGE3_2", "SPLINE_EDGE3_3", "SPLINE_QUAD2_0"};
	for (int i = 0; i < 8; i++)
		EXPECT_STREQ(Keys.GetKeyName(i).Str(), lOrder[i]);
	EXPECT_EQ(KeyOf(Keys, "SPLINE_ORIGIN"), "1.000000, 1.000000, 1.000000");
	EXPECT_EQ(KeyOf(Keys, "SPLINE_FLAGS"), "0x00000010");
	// Vertices are written relative to the origin: (0, 0, 0) - (1, 1, 1) gives -1,-1,-1. The
	// parser adds the origin again.
	EXPECT_EQ(KeyOf(Keys, "SPLINE_VERTICES"), "-1,-1,-1,   1,-1,-1,   1,1,1,   -1,1,1");
	// Straight: both handles are twice the chord; the Hermite edge as given.
	EXPECT_EQ(KeyOf(Keys, "SPLINE_EDGE3_0"), "0, 1, 4,0,0, 4,0,0, 1, 0");
	// The last two numbers are the edge's flags and its tessellation override, so the negative
	// override has to survive as text.
	EXPECT_EQ(KeyOf(Keys, "SPLINE_EDGE3_1"), "1, 2, 0,4,2, 0,2,4, 0, -2");
	// The sloped face takes the floor's axes: U = (1, 0, 0) / 2, V = (0, -1, 0) / 4.
	EXPECT_EQ(KeyOf(Keys, "SPLINE_QUAD2_0"), "0x00000801, 0, 65537, 2, 3, FLOOR_A, 0.5, 0, 0, 0.5, 0, -0.25, 0, 0");

	// Reading what was written gives the same brush.
	TPtr<CSplineBrush> spC(new CSplineBrush);
	spC->Parse(Keys);
	EXPECT_EQ(spC->m_Flags, 16);
	ASSERT_EQ(spC->m_lVertices.Len(), 4);
	// Compared with a tolerance, because the values went through decimal text and the parser's
	// snapping.
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(spC->m_lVertices[i].AlmostEqual(spB->m_lVertices[i], 0.01f)) << i;
	ASSERT_EQ(spC->m_lEdges.Len(), 4);
	for (int e = 0; e < 4; e++)
	{
		CVec3Dfp32 a[4], b[4];
		spB->m_lEdges[e].GetHermite(a[0], a[1], a[2], a[3]);
		spC->m_lEdges[e].GetHermite(b[0], b[1], b[2], b[3]);
		for (int k = 0; k < 4; k++)
			EXPECT_TRUE(a[k].AlmostEqual(b[k], 0.01f)) << e << " " << k;
		EXPECT_EQ(spC->m_lEdges[e].m_iVertices[0], spB->m_lEdges[e].m_iVertices[0]);
		EXPECT_EQ(spC->m_lEdges[e].m_Flags, spB->m_lEdges[e].m_Flags);
		EXPECT_EQ(spC->m_lEdges[e].m_TessOverride, spB->m_lEdges[e].m_TessOverride);
	}
	ASSERT_EQ(spC->m_lFaces.Len(), 1);
	// The parser drops the bits missing from 0xF993, among them bits 2 and 3. 0x0801 has none of
	// these and comes back whole.
	EXPECT_EQ(spC->m_lFaces[0].m_Flags, spB->m_lFaces[0].m_Flags & 0xF993);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(spC->m_liEdges[i], spB->m_liEdges[i]);
	EXPECT_STREQ(spC->m_lSurfaceNames[0].Str(), "FLOOR_A");
	for (int k = 0; k < 8; k++)
		EXPECT_NEAR(spC->m_lFaces[0].m_Mapping[k], spB->m_lFaces[0].m_Mapping[k], 1e-6f) << k;
	ExpectBrushInvariants(*spC);

	// Every truncation of every key value ends in a refusal or a valid brush.
	for (int i = 0; i < Keys.GetnKeys(); i++)
	{
		const std::string Value = Keys.GetKeyValue(i).Str() ? Keys.GetKeyValue(i).Str() : "";
		// Stops before the full length, which the round trip above has covered. At n = 0 the key
		// is present but empty.
		for (size_t n = 0; n < Value.size(); n++)
		{
			CKeyContainer Cut;
			// Only key i is cut. The others stay whole, so a shortened vertex list meets edges
			// that still name the lost vertices.
			for (int j = 0; j < Keys.GetnKeys(); j++)
				Cut.AddKey(Keys.GetKeyName(j), (j == i) ? CStr(Value.substr(0, n).c_str()) : Keys.GetKeyValue(j));
			TPtr<CSplineBrush> spD(new CSplineBrush);
			try
			{
				spD->Parse(Cut);
			}
			catch (CCException&)
			{
				// A refusal must leave the new brush without faces, even if the cut key came after
				// valid ones.
				EXPECT_EQ(spD->m_lFaces.Len(), 0);
				continue;
			}
			if (spD->m_lFaces.Len())
				ExpectBrushInvariants(*spD);
		}
	}
}
