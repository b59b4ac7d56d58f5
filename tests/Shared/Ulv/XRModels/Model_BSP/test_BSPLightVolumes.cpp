// Light volumes and the light octree: the integer lerp, the grid and tree lookups, the
// stored forms and the refusal of forged numbers.
#include "BSPRecordTestSupport.h"
#include "MDataFile.h"
#include "TraceBuffer.h"
#include "WBSPDef.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace NBSPRecordTest;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;
using NTestSupport::WrittenBytes;

namespace
{
// Narrows the arguments to the stored widths: directions to int8 and the extra value to uint8.
// Larger numbers wrap, so a test that passes them has to expect the wrapped value.
CXR_LightGridPoint Point(uint32 _Color, int _x, int _y, int _z, int _Extra)
{
	const int8 lDir[3] = {int8(_x), int8(_y), int8(_z)};
	return CXR_LightGridPoint(CPixel32(_Color), lDir, uint8(_Extra));
}

// A volume over the box (0,0,0)-(64 (nx-1), 64 (ny-1), 64 (nz-1)), one point per 64 units.
CBSP_LightVolumeInfo MakeVolume(int _nX, int _nY, int _nZ, const std::vector<CXR_LightGridPoint>& _lPoints)
{
	// The box, the inverse cell size and the counts must agree: n points on an axis span n - 1
	// cells of 64 units. SetPoints comes last because it checks the grid set above against the
	// length of the list. Points are ordered with x running fastest, then y, then z.
	CBSP_LightVolumeInfo Volume;
	Volume.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(64.0f * (_nX - 1), 64.0f * (_nY - 1), 64.0f * (_nZ - 1)));
	Volume.m_InvCellSize = CVec3Dfp32(1.0f / 64, 1.0f / 64, 1.0f / 64);
	Volume.m_nCellsX = int16(_nX);
	Volume.m_nCellsY = int16(_nY);
	Volume.m_nCellsZ = int16(_nZ);
	Volume.SetPoints(_lPoints.data(), int(_lPoints.size()));
	return Volume;
}

// Collects the three results of one lookup, of which Light_EvalVertex returns the extra value and
// writes the other two through references.
struct CEval
{
	CVec3Dfp32 m_Dir, m_Color;
	fp32 m_Extra;
};

// Takes the CXR_LightVolume interface, so the same helper drives both the grid volume and the
// octree.
CEval Eval(CXR_LightVolume& _Volume, fp32 _x, fp32 _y, fp32 _z)
{
	CEval Out;
	Out.m_Extra = _Volume.Light_EvalVertex(nullptr, CVec3Dfp32(_x, _y, _z), Out.m_Dir, Out.m_Color);
	return Out;
}
} // namespace

TEST(BSPLightLerp, IntegerStepsOnATable)
{
	// lerp(a, b, w) = a + (((b - a) w) >> 8) with an arithmetic shift, on one channel at
	// a time: c0 = a, c1 = b, the other corners equal a, y and z weights 0.
	const struct
	{
		// The shift rounds towards minus infinity, which makes the weight 255 lopsided. From -128
		// to 127 it gives 255 * 255 >> 8 = 254 and stops at 126, one short of b; from 127 to -128
		// it gives -65025 >> 8 = -255 and reaches b. Likewise 5 to 0 at weight 1 already drops to
		// 4, since -5 >> 8 is -1.
		int m_a, m_b, m_w, m_Expected;
	} lDirCases[] = {{10, -10, 128, 0}, {-7, 8, 255, 7}, {5, 0, 1, 4}, {0, 100, 0, 0}, {-128, 127, 255, 126}, {127, -128, 255, -128}};
	for (const auto& Case : lDirCases)
	{
		CXR_LightGridPoint A = Point(0xff000000, Case.m_a, -Case.m_a, Case.m_a, 0), B = Point(0xff000000, Case.m_b, -Case.m_b, Case.m_b, 0);
		// The y lane holds the negated values, and 128, the negation of -128, does not fit an
		// int8. It is zeroed for these cases, and only lanes 0 and 2 are compared.
		if (Case.m_a == -128 || Case.m_b == -128)
			A.m_Dir[1] = B.m_Dir[1] = 0;
		// In the corner order bit 0 of the index is x, bit 1 is y and bit 2 is z, so B at index 1
		// is the x neighbour of corner 0.
		const CXR_LightGridPoint* lp[8] = {&A, &B, &A, &A, &A, &A, &A, &A};
		const CXR_LightGridPoint R = XW_LightLerp8(lp, Case.m_w, 0, 0);
		EXPECT_EQ(R.m_Dir[0], Case.m_Expected) << Case.m_a << " " << Case.m_b << " " << Case.m_w;
		EXPECT_EQ(R.m_Dir[2], Case.m_Expected);
		EXPECT_EQ(R.m_Color.m_Pixel, 0u); // the top byte is not interpolated
	}
	const struct
	{
		// Colours follow the same rounding in each byte lane. In the third case one lane rises
		// from 0 to 255 and stops at 0xfe while another falls from 255 to 0 and arrives, which
		// shows that no borrow or carry crosses between lanes.
		uint32 m_a, m_b;
		int m_w;
		uint32 m_Expected;
	} lColorCases[] = {{0x00c80000, 0x00640000, 255, 0x00640000}, {0x000000ff, 0x00000000, 255, 0x00000000},
		{0xff0000ff, 0x12ff0000, 255, 0x00fe0000}, {0x00102030, 0x00102030, 77, 0x00102030}};
	for (const auto& Case : lColorCases)
	{
		CXR_LightGridPoint A = Point(Case.m_a, 0, 0, 0, 200), B = Point(Case.m_b, 0, 0, 0, 100);
		const CXR_LightGridPoint* lp[8] = {&A, &B, &A, &A, &A, &A, &A, &A};
		const CXR_LightGridPoint R = XW_LightLerp8(lp, Case.m_w, 0, 0);
		EXPECT_EQ(R.m_Color.m_Pixel, Case.m_Expected) << std::hex << Case.m_a << " " << Case.m_b;
		// The extra value is blended with the same weight: at 255 it is 200 - 100 = 100, and at 77
		// it is 200 + (-7700 >> 8) = 200 - 31 = 169.
		EXPECT_EQ(R.m_Extra, 200 + ((-100 * Case.m_w) >> 8));
	}
}

TEST(BSPLightVolume, TwoByTwoByTwoGrid)
{
	// Point k carries 32 k as extra value and in the red lane, and 16 k - 64 as x direction, so a
	// wrong corner or axis order shifts the results. The largest, 7 * 32 = 224, still fits a byte.
	std::vector<CXR_LightGridPoint> lPoints;
	for (int k = 0; k < 8; k++)
		lPoints.push_back(Point(0xff000000 | uint32(k * 32) << 16, k * 16 - 64, 0, 127, k * 32));
	CBSP_LightVolumeInfo Volume = MakeVolume(2, 2, 2, lPoints);

	// Centre: weights 128 on every axis. x pairs give 16, 80, 144, 208, y 48 and 176, z 112.
	CEval Centre = Eval(Volume, 32, 32, 32);
	EXPECT_FLOAT_EQ(Centre.m_Extra, 112.0f / 256);
	// The volume scales colour by 1/128 but the extra value by 1/256, so the same stored 112 gives
	// two different results. The octree tests below expect 1/256 for colour as well.
	EXPECT_FLOAT_EQ(Centre.m_Color.k[0], 112.0f / 128);
	EXPECT_FLOAT_EQ(Centre.m_Color.k[1], 0.0f);
	EXPECT_FLOAT_EQ(Centre.m_Dir.k[0], -8.0f / 127); // -64 .. 48 in steps of 16
	EXPECT_FLOAT_EQ(Centre.m_Dir.k[2], 1.0f);

	// Corner 0 and the clamps: below the box weight 0, above it the last pair at 255.
	EXPECT_FLOAT_EQ(Eval(Volume, 0, 0, 0).m_Extra, 0.0f);
	EXPECT_FLOAT_EQ(Eval(Volume, -1000, -5, -1e30f).m_Extra, 0.0f);
	// 255 * 32 >> 8 is 31, so a position beyond the box ends one step short of the stored 32.
	const fp32 High = fp32(255 * 32 >> 8) / 256; // x only, c0 = 0 and c1 = 32
	EXPECT_FLOAT_EQ(Eval(Volume, 5000, -1, -1).m_Extra, High);
	EXPECT_FLOAT_EQ(Eval(Volume, 1e30f, -1, -1).m_Extra, High);
	// NaN must give a defined result too; it ends at the low side like a position below the box.
	EXPECT_FLOAT_EQ(Eval(Volume, std::numeric_limits<fp32>::quiet_NaN(), 0, 0).m_Extra, 0.0f);
}

TEST(BSPLightVolume, ClampsToTheOuterCells)
{
	// Four points along x: extras 0, 40, 80, 120 (y and z copies equal).
	std::vector<CXR_LightGridPoint> lPoints(16);
	for (int i = 0; i < 16; i++)
		lPoints[i] = Point(0, 0, 0, 0, (i % 4) * 40);
	CBSP_LightVolumeInfo Volume = MakeVolume(4, 2, 2, lPoints);
	EXPECT_FLOAT_EQ(Eval(Volume, -30, 0, 0).m_Extra, 0.0f);
	EXPECT_FLOAT_EQ(Eval(Volume, 96, 0, 0).m_Extra, 60.0f / 256);   // cell 1, weight 128
	// x = 192 lies exactly on the last point, yet there is no pair to its right. The lookup stays
	// on the pair 80 and 120 with weight 255 and gives 80 + 39 = 119, not 120.
	EXPECT_FLOAT_EQ(Eval(Volume, 192, 0, 0).m_Extra, fp32(80 + (40 * 255 >> 8)) / 256); // last pair, 255
	EXPECT_FLOAT_EQ(Eval(Volume, 900, 0, 0).m_Extra, fp32(80 + (40 * 255 >> 8)) / 256);

	// The grid must lie in the point list.
	CBSP_LightVolumeInfo Short = Volume;
	// The grid needs 4 * 2 * 2 = 16 points, so starting at point 1 it would need 17 of the 16
	// given.
	Short.m_iFirstPoint = 1;
	auto Raised = RaisedOf([&] { Short.SetPoints(lPoints.data(), 16); });
	EXPECT_EQ(Raised.second, "::CBSP_LightVolumeInfo::SetPoints");
	// Through the interface, as the renderer's light state would call them.
	CXR_LightVolume& Interface = Volume;
	CPixel32 Color(0x12345678);
	const CVec3Dfp32 Pos(0, 0, 0);
	// On a grid volume both calls raise. The octree behaves differently: there they assert and
	// return, as TreeLookup checks.
	EXPECT_EQ(MessageOf([&] { Interface.Light_Vertex(Color, Pos); }), "Not implemented.");
	EXPECT_EQ(RaisedOf([&] { Interface.Light_Array(&Color, &Pos, 1); }).second, "::CBSP_LightVolumeInfo::Light_Array");
}

TEST(BSPLightVolume, SeventyOneBytes)
{
	// Nearly every field gets a value of its own, so two fields stored in the wrong order would
	// change the bytes. The negative word and halfword show up as 0xfffffffe and 0xfffd.
	CBSP_LightVolumeInfo Info;
	Info.m_VolumeWord = -2;
	Info.m_BoundBox = CBox3Dfp32(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6));
	Info.m_lCarried[0] = 7;
	Info.m_lCarried[1] = 8;
	Info.m_lCarried[2] = 9;
	Info.m_InvCellSize = CVec3Dfp32(0.5f, 0.25f, 0.125f);
	Info.m_nCellsX = 2;
	Info.m_nCellsY = 3;
	Info.m_nCellsZ = 4;
	Info.m_nGroupVolumes = 5;
	Info.m_VolumeWord2 = 0xa1b2c3d4;
	Info.m_iFirstPoint = 1000;
	Info.m_VolumeHalf = -3;
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Info.Write(_pF); });
	const CBytes Golden = CBytes().U16(0x0100).U32(0xfffffffe).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8).F32(9)
		.F32(0.5f).F32(0.25f).F32(0.125f).U16(2).U16(3).U16(4).U8(5).U32(0xa1b2c3d4).U32(1000).U16(0xfffd);
	EXPECT_EQ(Bytes, Golden.m_Bytes);
	EXPECT_EQ(Bytes.size(), 71u);
	CBSP_LightVolumeInfo Back;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { Back.Read(_pF); }), 71);
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Back.Write(_pF); }), Bytes);
	// The point list is not part of the stored form; after Read the volume has none until
	// SetPoints gives it one.
	EXPECT_EQ(Back.m_pPoints, nullptr);
	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CBSP_LightVolumeInfo().Read(_pF); }, "light-volume info");

	std::vector<uint8> Wrong = Bytes;
	Wrong[0] = 0x01;
	Wrong[1] = 0x01;
	auto Raised = RaisedOf([&] { ReadFrom(Wrong, [](CCFile* _pF) { CBSP_LightVolumeInfo().Read(_pF); }); });
	EXPECT_EQ(Raised.first, "Invalid light-volume version. 0101");
	EXPECT_EQ(Raised.second, "::CBSP_LightVolumeInfo::Read");
	for (int Axis = 0; Axis < 3; Axis++)
	{
		std::vector<uint8> Flat = Bytes;
		// The three 16-bit counts start at 2 + 4 + 24 + 12 + 12 = 54. Their high bytes are already
		// zero, so this sets one count to 1, and a single point leaves no pair to interpolate
		// between on that axis.
		Flat[54 + 2 * Axis] = 1;
		EXPECT_EQ(MessageOf([&] { ReadFrom(Flat, [](CCFile* _pF) { CBSP_LightVolumeInfo().Read(_pF); }); }).rfind("Invalid light-volume grid", 0), 0u);
	}
}

// ---------------------------------------------------------------------------------
// Octree
// ---------------------------------------------------------------------------------
namespace
{
// Root size 128 at the origin: the root (slot 0) has eight undivided children in slots
// 1-8, child c naming point c.
TPtr<CBSP_LightOcttree> MakeFlatTree(const std::vector<CXR_LightGridPoint>& _lPoints)
{
	// What m_Index means depends on the parent's mask. If the parent's bit for a child is set, the
	// child is divided and its m_Index is the first of eight consecutive child slots; if the bit
	// is clear, it is a point number. The root has no parent and is always read as divided, so
	// mask 0 with index 1 means eight undivided children from slot 1 on.
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	spTree->m_RootSize = 128;
	spTree->m_Origin = CVec3Dfp32(0, 0, 0);
	spTree->m_lNodes.SetLen(9);
	spTree->m_lNodes[0] = CBSP_LightOcttreeNode(0, 1);
	for (int c = 0; c < 8; c++)
		spTree->m_lNodes[1 + c] = CBSP_LightOcttreeNode(0, uint16(c));
	spTree->m_lPoints.SetLen(int(_lPoints.size()));
	for (size_t i = 0; i < _lPoints.size(); i++)
		spTree->m_lPoints[int(i)] = _lPoints[i];
	return spTree;
}

// Point k has 16 k in the green lane, direction (k, -k, 2 k) and extra value 10 k, so a result
// tells which point was read.
std::vector<CXR_LightGridPoint> EightPoints()
{
	std::vector<CXR_LightGridPoint> lPoints;
	for (int k = 0; k < 8; k++)
		lPoints.push_back(Point(uint32(k * 16) << 8, k, -k, 2 * k, k * 10));
	return lPoints;
}

// Writes a data file of one directory level holding what _Write writes, and reads it
// back through FindAndRead.
std::string WriteTreeFile(const NTestSupport::CTempFolder& _Folder, const std::function<void(CDataFile&)>& _Write)
{
	// The name is fixed, so another call with the same folder replaces the file, and a path
	// returned earlier then names the new content.
	const std::string Path = _Folder / "tree.xw";
	CDataFile DFile;
	DFile.Create(Path.c_str());
	_Write(DFile);
	// The file is closed before the path is handed out, so a reader opens finished content.
	DFile.Close();
	return Path;
}

// Returns null when the file has no LIGHTOCTTREE entry and lets the reader's exceptions through.
// The tree stays usable after the file is closed.
TPtr<CBSP_LightOcttree> ReadTreeFile(const std::string& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	TPtr<CBSP_LightOcttree> spTree = CBSP_LightOcttree::FindAndRead(&DFile);
	DFile.Close();
	return spTree;
}
} // namespace

TEST(BSPLightOcttree, TreeLookup)
{
	TPtr<CBSP_LightOcttree> spTree = MakeFlatTree(EightPoints());
	// Corner (128, 0, 64) alone (weights 0): only x exceeds the half size 64, so it is
	// root slot m_Index + 1, which names point 1.
	CEval At = Eval(*spTree, 96, -32, 32);
	EXPECT_FLOAT_EQ(At.m_Extra, 10.0f / 256);
	EXPECT_FLOAT_EQ(At.m_Color.k[1], 16.0f / 256);
	EXPECT_FLOAT_EQ(At.m_Dir.k[1], -1.0f / 127);
	// origin - 32 gives V = 0, weights 0: corner 0 alone, point 0.
	EXPECT_FLOAT_EQ(Eval(*spTree, -32, -32, -32).m_Extra, 0.0f);
	// 31.6 rounds to 32: V = 64, base 64, weight 0 on x; corners at x 64 and 128 read
	// child 0 and child 1.
	EXPECT_FLOAT_EQ(Eval(*spTree, 31.6f, -32, -32).m_Extra, 0.0f);
	// The position 95 gives V = 127, thus base 64 and weight 63 * 4 = 252. Child 0 holds 0 and
	// child 1 holds 10, and 2520 >> 8 = 9, so the result is 9/256.
	EXPECT_FLOAT_EQ(Eval(*spTree, 32.0f + 63, -32, -32).m_Extra, fp32(((10 * 252) >> 8)) / 256);
	// Far outside: walks the boundary cells, never past the tree.
	EXPECT_FLOAT_EQ(Eval(*spTree, 1e30f, 1e30f, 1e30f).m_Extra, 70.0f / 256);
	EXPECT_FLOAT_EQ(Eval(*spTree, -1e30f, std::numeric_limits<fp32>::quiet_NaN(), -1e30f).m_Extra, 0.0f);

	// Equal samples give that sample exactly.
	std::vector<CXR_LightGridPoint> lSame(8, Point(0x00402010, -5, 6, 127, 33));
	TPtr<CBSP_LightOcttree> spSame = MakeFlatTree(lSame);
	CEval Same = Eval(*spSame, 17.3f, 80.9f, -3.2f);
	EXPECT_FLOAT_EQ(Same.m_Color.k[0], 64.0f / 256);
	EXPECT_FLOAT_EQ(Same.m_Color.k[1], 32.0f / 256);
	EXPECT_FLOAT_EQ(Same.m_Color.k[2], 16.0f / 256);
	EXPECT_FLOAT_EQ(Same.m_Dir.k[0], -5.0f / 127);
	EXPECT_FLOAT_EQ(Same.m_Dir.k[2], 1.0f);
	EXPECT_FLOAT_EQ(Same.m_Extra, 33.0f / 256);

	NTestSupport::CTraceBuffer Trace;
	CXR_LightVolume& Interface = *spTree;
	CPixel32 Color(0x12345678), Colors[2] = {CPixel32(1), CPixel32(2)};
	const CVec3Dfp32 lPos[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)};
	// On the octree this call asserts, sets the colour to 0 and returns.
	Interface.Light_Vertex(Color, lPos[0]);
	EXPECT_EQ(Color.m_Pixel, 0u);
	Interface.Light_Array(Colors, lPos, 2);
	EXPECT_EQ(Colors[0].m_Pixel, 1u); // nothing written
	EXPECT_EQ(Colors[1].m_Pixel, 2u);
	// One line for each call: Light_Array asserts once, not once for each of its two elements.
	EXPECT_EQ(std::string(Trace.Text()), "MRTC Assert: !\nMRTC Assert: !\n");
}

TEST(BSPLightOcttree, DividedChildren)
{
	// Root 256: child 0 divided into slots 9-16, so the corner (0, 0, 0) walks two levels
	// and the corner (192, 0, 0) one.
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	// m_CellSize is not set here; the value 64 read back below is what a new tree carries.
	spTree->m_RootSize = 256;
	spTree->m_lNodes.SetLen(17);
	// Mask 0x01 marks child 0 as divided, so the 9 in slot 1 is its first child slot and not a
	// point number. Children 1 to 7 name points 1 to 7, and point 0 is named by no slot.
	spTree->m_lNodes[0] = CBSP_LightOcttreeNode(0x01, 1);
	spTree->m_lNodes[1] = CBSP_LightOcttreeNode(0, 9);
	for (int c = 1; c < 8; c++)
		spTree->m_lNodes[1 + c] = CBSP_LightOcttreeNode(0, uint16(c));
	for (int c = 0; c < 8; c++)
		spTree->m_lNodes[9 + c] = CBSP_LightOcttreeNode(0, uint16(8 + c));
	spTree->m_lPoints.SetLen(16);
	for (int i = 0; i < 16; i++)
		spTree->m_lPoints[i] = Point(0, 0, 0, 0, i * 10);
	EXPECT_FLOAT_EQ(Eval(*spTree, -32, -32, -32).m_Extra, 80.0f / 256);  // slot 9, point 8
	EXPECT_FLOAT_EQ(Eval(*spTree, 160, -32, -32).m_Extra, 10.0f / 256);  // root child 1
	EXPECT_FLOAT_EQ(Eval(*spTree, 32, -32, -32).m_Extra, 80.0f / 256);   // x = 64 is not above 64: slot 9
	// At the root 128 is not above the half size 128, so the walk enters child 0. There the half
	// size is 64, 128 is above it, and child 1 in slot 10 names point 9. A comparison with >=
	// would take root child 1 and read 10 instead of 90.
	EXPECT_FLOAT_EQ(Eval(*spTree, 96, -32, -32).m_Extra, 90.0f / 256);   // x = 128: slot 10

	// Write and read back through a data file.
	NTestSupport::CTempFolder Folder;
	const std::string Path = WriteTreeFile(Folder, [&](CDataFile& _DFile) {
		// An unrelated entry goes first, so the search for the tree has to step past it.
		_DFile.BeginEntry("BEFORE");
		_DFile.EndEntry(0, 0);
		spTree->Write(&_DFile);
	});
	TPtr<CBSP_LightOcttree> spBack = ReadTreeFile(Path);
	ASSERT_TRUE(spBack != nullptr);
	EXPECT_EQ(spBack->m_RootSize, 256);
	EXPECT_EQ(spBack->m_CellSize, 64);
	ASSERT_EQ(spBack->m_lNodes.Len(), 17);
	for (int i = 0; i < 17; i++)
	{
		EXPECT_EQ(spBack->m_lNodes[i].m_ChildMask, spTree->m_lNodes[i].m_ChildMask);
		EXPECT_EQ(spBack->m_lNodes[i].m_Index, spTree->m_lNodes[i].m_Index);
	}
	ASSERT_EQ(spBack->m_lPoints.Len(), 16);
	EXPECT_EQ(spBack->m_lPoints[15].m_Extra, 150);
	EXPECT_FLOAT_EQ(Eval(*spBack, 96, -32, -32).m_Extra, 90.0f / 256);

	// No LIGHTOCTTREE entry: no tree.
	const std::string None = WriteTreeFile(Folder, [](CDataFile& _DFile) {
		_DFile.BeginEntry("LIGHTVOLUMES");
		_DFile.EndEntry(0, 0x0100);
	});
	EXPECT_TRUE(ReadTreeFile(None) == nullptr);

	// Every truncation of the file ends in an exception, never a crash.
	const std::vector<uint8> lFile = NTestSupport::ReadBytes(Path);
	const std::string Cut = Folder / "cut.xw";
	int nRaised = 0;
	for (size_t n = 0; n < lFile.size(); n++)
	{
		NTestSupport::WriteBytes(Cut, std::vector<uint8>(lFile.begin(), lFile.begin() + std::ptrdiff_t(n)));
		nRaised += MessageOf([&] { ReadTreeFile(Cut); }) != "";
	}
	EXPECT_EQ(nRaised, int(lFile.size()));
}

TEST(BSPLightOcttree, DirectoryForms)
{
	NTestSupport::CTempFolder Folder;
	TPtr<CBSP_LightOcttree> spFlat = MakeFlatTree(EightPoints());
	// Writes a LIGHTOCTTREE directory of the given TREEINFO, NODES and POINTS forms.
	auto WriteForged = [&](int _InfoVersion, const std::vector<uint8>& _Info, int _nNodes, const std::vector<uint8>& _Nodes,
						   int _NodeVersion, int _nPoints, const std::vector<uint8>& _Points, int _PointVersion) {
		return WriteTreeFile(Folder, [&](CDataFile& _DFile) {
			_DFile.BeginEntry("LIGHTOCTTREE");
			_DFile.EndEntry(0x0101, 0);
			// The subdirectory is opened after the LIGHTOCTTREE entry has ended and belongs to it;
			// the entries up to EndSubDir lie inside.
			_DFile.BeginSubDir();
			TPtr<CCFile> spFile = _DFile.GetFile();
			if (_InfoVersion >= 0)
			{
				_DFile.BeginEntry("TREEINFO");
				spFile->Write(_Info.data(), mint(_Info.size()));
				_DFile.EndEntry(_InfoVersion, 0);
			}
			if (_nNodes >= 0)
			{
				_DFile.BeginEntry("NODES");
				spFile->Write(_Nodes.data(), mint(_Nodes.size()));
				_DFile.EndEntry(_nNodes, _NodeVersion);
			}
			if (_nPoints >= 0)
			{
				_DFile.BeginEntry("POINTS");
				spFile->Write(_Points.data(), mint(_Points.size()));
				_DFile.EndEntry(_nPoints, _PointVersion);
			}
			_DFile.EndSubDir();
		});
	};
	std::vector<uint8> lNodes, lPoints;
	// A stored node is 3 bytes, the mask and then the index with its low byte first, which makes
	// 27 bytes for nine slots. The points below take 8 bytes each, 64 in all.
	for (int i = 0; i < 9; i++)
		lNodes.insert(lNodes.end(), {spFlat->m_lNodes[i].m_ChildMask, uint8(spFlat->m_lNodes[i].m_Index), uint8(spFlat->m_lNodes[i].m_Index >> 8)});
	for (int i = 0; i < 8; i++)
	{
		std::vector<uint8> One = WrittenBytes([&](CCFile* _pF) { spFlat->m_lPoints[i].Write(_pF, 0x100); });
		lPoints.insert(lPoints.end(), One.begin(), One.end());
	}

	// The legacy TREEINFO: root size and origin, 16 bytes; the cell size becomes 64.
	const std::vector<uint8> Legacy = CBytes().U32(128).F32(10).F32(20).F32(30).m_Bytes;
	TPtr<CBSP_LightOcttree> spOld = ReadTreeFile(WriteForged(0x0100, Legacy, 9, lNodes, 0x0100, 8, lPoints, 0x0100));
	EXPECT_EQ(spOld->m_RootSize, 128);
	EXPECT_EQ(spOld->m_CellSize, 64);
	EXPECT_EQ(spOld->m_Origin.z, 30.0f);
	const std::vector<uint8> Current = CBytes().U32(128).U32(64).F32(10).F32(20).F32(30).m_Bytes;
	EXPECT_EQ(ReadTreeFile(WriteForged(0x0101, Current, 9, lNodes, 0x0100, 8, lPoints, 0x0100))->m_lPoints.Len(), 8);
	// The writer's TREEINFO is the same 20 bytes.
	spFlat->m_Origin = CVec3Dfp32(10, 20, 30);
	TPtr<CBSP_LightOcttree> spWritten = ReadTreeFile(WriteTreeFile(Folder, [&](CDataFile& _DFile) { spFlat->Write(&_DFile); }));
	EXPECT_EQ(spWritten->m_Origin.y, 20.0f);

	// The node count is derived from the bytes, so the check of count against size passes and the
	// forged content itself is what gets refused.
	auto Forged = [&](const std::vector<uint8>& _Nodes, const std::vector<uint8>& _Points, int _nPoints) {
		return RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, int(_Nodes.size() / 3), _Nodes, 0x0100, _nPoints, _Points, 0x0100)); });
	};
	// Works on a copy of the valid nodes, so each case differs from a readable tree in one slot.
	auto WithNode = [&](int _iSlot, uint8 _Mask, uint16 _Index) {
		std::vector<uint8> l = lNodes;
		l[3 * _iSlot] = _Mask;
		l[3 * _iSlot + 1] = uint8(_Index);
		l[3 * _iSlot + 2] = uint8(_Index >> 8);
		return l;
	};
	// The reads run while the array is being built, and the loop below only compares the recorded
	// errors. In the count cases 10 nodes would need 30 bytes where 27 are stored, and 7 points
	// would need 56 where 64 are stored.
	const struct
	{
		const char* m_pWhat;
		std::pair<std::string, std::string> m_Raised;
		const char* m_pMessage;
	} lCases[] = {
		{"TREEINFO version", RaisedOf([&] { ReadTreeFile(WriteForged(0x0102, Current, 9, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"Unsupported TREEINFO version 0102"},
		{"no TREEINFO", RaisedOf([&] { ReadTreeFile(WriteForged(-1, Current, 9, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"TREEINFO entry not found."},
		{"no NODES", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, -1, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"NODES entry not found."},
		{"no POINTS", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, 9, lNodes, 0x0100, -1, lPoints, 0x0100)); }),
			"POINTS entry not found."},
		{"short TREEINFO", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Legacy, 9, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"Invalid light octree: TREEINFO of 16 bytes, 20 expected."},
		{"root size 100", RaisedOf([&] { ReadTreeFile(WriteForged(0x0100, CBytes().U32(100).U32(0).U32(0).U32(0).m_Bytes, 9, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"Invalid light octree: root size 100 is not a positive multiple of 64."},
		{"root size 0", RaisedOf([&] { ReadTreeFile(WriteForged(0x0100, CBytes().U32(0).U32(0).U32(0).U32(0).m_Bytes, 9, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"Invalid light octree: root size 0 is not a positive multiple of 64."},
		{"node count", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, 10, lNodes, 0x0100, 8, lPoints, 0x0100)); }),
			"Invalid light octree: 10 nodes in 27 bytes."},
		{"point count", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, 9, lNodes, 0x0100, 7, lPoints, 0x0100)); }),
			"Invalid light octree: 7 points of version 0100 in 64 bytes."},
		{"node version", RaisedOf([&] { ReadTreeFile(WriteForged(0x0101, Current, 9, lNodes, 0x0200, 8, lPoints, 0x0100)); }),
			"Unsupported version 0200"},
		{"children past the nodes", Forged(WithNode(0, 0, 2), lPoints, 8), "Invalid light octree: node 0 has children 2 to 9 of 9 slots."},
		{"point past the points", Forged(WithNode(8, 0, 8), lPoints, 8), "Invalid light octree: slot 8 names point 8 of 8."},
		{"no root", Forged({}, lPoints, 8), "Invalid light octree: no root node."},
	};
	for (const auto& Case : lCases)
	{
		EXPECT_EQ(Case.m_Raised.first, Case.m_pMessage) << Case.m_pWhat;
	}
	// Positions 0 and 9 are the TREEINFO version and node version cases; adding or moving a case
	// before them means changing these indices. An unknown node version is reported by the node's
	// own Read, not by the tree's.
	EXPECT_EQ(lCases[0].m_Raised.second, "class CBSP_LightOcttree::Read");
	EXPECT_EQ(lCases[9].m_Raised.second, "::CBSP_LightOcttreeNode::Read");

	// A slot divided into itself is reached twice.
	std::vector<uint8> lLoop = lNodes;
	lLoop[3 * 1] = 0x01; // slot 1 divided, its children are slots 1-8 again
	lLoop[3 * 1 + 1] = 1;
	lLoop[0] = 0x01;
	EXPECT_EQ(Forged(lLoop, lPoints, 8).first, "Invalid light octree: slot 1 is reached twice.");
}

namespace
{
// Each corner's own walk, step by step as the tree is defined: halve, pick the child
// of the coordinates above the half, descend while the child is divided.
const CXR_LightGridPoint& ReferenceCorner(const CBSP_LightOcttree& _Tree, int _x, int _y, int _z)
{
	// The coordinates are relative to the origin and are made relative to the chosen child on the
	// way down. In the tree of the next test (320, 320, 0) picks child 3 at half size 256, slot 4,
	// and continues as (64, 64, 0) at half size 128 into child 0, slot 17, which names point 16.
	int lP[3] = {_x, _y, _z};
	int iNode = 0, Size = _Tree.m_RootSize;
	for (;;)
	{
		Size >>= 1;
		int Child = 0;
		for (int a = 0; a < 3; a++)
			if (lP[a] > Size)
			{
				Child |= 1 << a;
				lP[a] -= Size;
			}
		const CBSP_LightOcttreeNode& Node = _Tree.m_lNodes[iNode];
		// The mask consulted is the current node's, not the child's; it decides whether the
		// child's index is a slot or a point.
		if (Node.m_ChildMask & (1 << Child))
			iNode = Node.m_Index + Child;
		else
			return _Tree.m_lPoints[_Tree.m_lNodes[Node.m_Index + Child].m_Index];
	}
}
} // namespace

TEST(BSPLightOcttree, CornersWalkAsTheirOwnWalks)
{
	// A tree of root size 512 divided unevenly: the root's children 0, 3 and 6 are
	// divided, child 0's child 5 once more. Every undivided slot names its own point.
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	spTree->m_RootSize = 512;
	spTree->m_Origin = CVec3Dfp32(-100, 50, 7);
	std::vector<CBSP_LightOcttreeNode> lNodes(1);
	int nPoints = 0;
	// Appends eight undivided children and turns _iSlot into their parent, replacing the point
	// number it had. The parent's slot must exist already, and its bit must be set in its own
	// parent's mask, which is why the calls below run from the root down. The slot is written by
	// index after the resize, as a reference taken earlier could dangle.
	std::function<void(int, int)> Divide = [&](int _iSlot, int _Mask) {
		const int iFirst = int(lNodes.size());
		lNodes.resize(lNodes.size() + 8);
		lNodes[size_t(_iSlot)] = CBSP_LightOcttreeNode(uint8(_Mask), uint16(iFirst));
		for (int c = 0; c < 8; c++)
			lNodes[size_t(iFirst + c)] = CBSP_LightOcttreeNode(0, uint16(nPoints++));
	};
	Divide(0, 0x49);
	Divide(1, 0x20);
	Divide(4, 0);
	Divide(7, 0);
	Divide(9 + 5, 0); // child 5 of slot 1, whose children are slots 9-16
	// One root and five divisions give 1 + 5 * 8 = 41 slots and 40 points. The points of the four
	// slots divided later are named by no slot.
	spTree->m_lNodes.SetLen(int(lNodes.size()));
	for (size_t i = 0; i < lNodes.size(); i++)
		spTree->m_lNodes[int(i)] = lNodes[i];
	spTree->m_lPoints.SetLen(nPoints);
	for (int i = 0; i < nPoints; i++)
		spTree->m_lPoints[i] = Point(uint32(i * 0x030507), i - 20, 3 * i - 60, 100 - 5 * i, i * 7);

	// A fixed seed and wrapping unsigned arithmetic give the same positions in each run, so a
	// failure can be repeated.
	uint32 Seed = 99;
	for (int n = 0; n < 3000; n++)
	{
		fp32 lPos[3];
		for (int a = 0; a < 3; a++)
		{
			Seed = Seed * 1664525u + 1013904223u;
			// The upper 24 bits over 2^24 give a fraction from 0 to just below 1, so positions run
			// from -200 to 700. On each axis that reaches past both ends of the tree, whose x
			// range is -100 to 412.
			lPos[a] = -200.0f + 900.0f * fp32(Seed >> 8) / fp32(1 << 24);
		}
		CEval Got = Eval(*spTree, lPos[0], lPos[1], lPos[2]);
		int lBase[3], lW[3];
		for (int a = 0; a < 3; a++)
		{
			// Rounds to a whole unit first and then adds half a cell. At x = -100, the origin, V
			// is 32, which gives base 0 and weight 128.
			const int V = int(std::lrint(lPos[a] - spTree->m_Origin.k[a])) + 32;
			// The mask rounds down for negative values too: -68 gives base -128 and remainder 60,
			// thus weight 240. A division would round towards zero and pick the wrong cell.
			lBase[a] = V & ~63;
			lW[a] = (V & 63) * 4;
		}
		const CXR_LightGridPoint* lp[8];
		for (int c = 0; c < 8; c++)
			lp[c] = &ReferenceCorner(*spTree, lBase[0] + (c & 1) * 64, lBase[1] + ((c >> 1) & 1) * 64, lBase[2] + (c >> 2) * 64);
		// The expected value goes through the same lerp as the tree, so a difference here points
		// to the base, the weights or the corner points and not to the blending.
		const CXR_LightGridPoint Want = XW_LightLerp8(lp, lW[0], lW[1], lW[2]);
		// Exact comparison works because dividing a byte by 256 loses nothing in a float; the
		// direction's division by 127 is not exact and gets a tolerance.
		ASSERT_EQ(Got.m_Extra, fp32(Want.m_Extra) / 256) << lPos[0] << " " << lPos[1] << " " << lPos[2];
		ASSERT_EQ(Got.m_Color.k[2], fp32(Want.m_Color.GetB()) / 256);
		ASSERT_FLOAT_EQ(Got.m_Dir.k[1], fp32(Want.m_Dir[1]) / 127);
	}
}

TEST(BSPLightOcttree, EntryErrorsAndTheWrittenTreeInfo)
{
	NTestSupport::CTempFolder Folder;
	// Read without a LIGHTOCTTREE entry, and with one that has no directory.
	const std::string None = WriteTreeFile(Folder, [](CDataFile& _DFile) {
		_DFile.BeginEntry("OTHER");
		_DFile.EndEntry(0, 0);
	});
	// A name of its own, since WriteTreeFile would replace the file that None names.
	const std::string Flat = Folder / "flat.xw";
	{
		CDataFile DFile;
		DFile.Create(Flat.c_str());
		DFile.BeginEntry("LIGHTOCTTREE");
		// The version matches the one the writer stores and no subdirectory follows, so the
		// missing directory is the only reason left to refuse the entry.
		DFile.EndEntry(0x0101, 0);
		DFile.Close();
	}
	for (const auto& [Path, Message] : {std::make_pair(None, "LIGHTOCTTREE entry not found."), std::make_pair(Flat, "Invalid LIGHTOCTTREE entry.")})
	{
		CDataFile DFile;
		DFile.Open(Path.c_str());
		TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
		// Read insists on the entry and raises without it, while FindAndRead returns null for such
		// a file.
		auto Raised = RaisedOf([&] { spTree->Read(&DFile); });
		EXPECT_EQ(Raised.first, Message);
		EXPECT_EQ(Raised.second, "class CBSP_LightOcttree::Read");
	}

	// The writer's entries: LIGHTOCTTREE (0x0101, 0), TREEINFO of 20 bytes (0x0101),
	// NODES (n, 0x0100) and POINTS (m, 0x0100).
	TPtr<CBSP_LightOcttree> spTree = MakeFlatTree(EightPoints());
	spTree->m_Origin = CVec3Dfp32(1.5f, -2, 3);
	const std::string Path = WriteTreeFile(Folder, [&](CDataFile& _DFile) { spTree->Write(&_DFile); });
	CDataFile DFile;
	DFile.Open(Path.c_str());
	// The search has to succeed before the user values mean anything, hence ASSERT, which ends the
	// test at the first entry that is missing.
	ASSERT_TRUE(DFile.GetNext("LIGHTOCTTREE"));
	EXPECT_EQ(DFile.GetUserData(), 0x0101);
	EXPECT_EQ(DFile.GetUserData2(), 0);
	ASSERT_TRUE(DFile.GetSubDir());
	ASSERT_TRUE(DFile.GetNext("TREEINFO"));
	EXPECT_EQ(DFile.GetUserData(), 0x0101);
	TList_Vector<uint8> lInfo = DFile.ReadEntry();
	EXPECT_EQ(std::vector<uint8>(lInfo.GetBasePtr(), lInfo.GetBasePtr() + lInfo.Len()),
		CBytes().U32(128).U32(64).F32(1.5f).F32(-2).F32(3).m_Bytes);
	ASSERT_TRUE(DFile.GetNext("NODES"));
	// For NODES and POINTS the first user value is the count and the second the version. The sizes
	// follow from it: 9 * 3 = 27 and 8 * 8 = 64 bytes.
	EXPECT_EQ(DFile.GetUserData(), 9);
	EXPECT_EQ(DFile.GetUserData2(), 0x0100);
	EXPECT_EQ(DFile.GetEntrySize(), 27);
	ASSERT_TRUE(DFile.GetNext("POINTS"));
	EXPECT_EQ(DFile.GetUserData(), 8);
	EXPECT_EQ(DFile.GetUserData2(), 0x0100);
	EXPECT_EQ(DFile.GetEntrySize(), 64);
	DFile.Close();
}
