// Fog dicing and PlayStation 2 splitting of the world compiler's BSP model: the grid
// over a fog volume, the volume size beyond which nothing is diced, sizes that cannot
// be diced, and faces cut by their texture span.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "MMath_Clip.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;

namespace
{
CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

std::vector<CVec3Dfp64> FacePoints(const CXR_BSP_Model& _Model, int _iFace)
{
	const CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	std::vector<CVec3Dfp64> l;
	for (int v = 0; v < int(Face.m_nVertices); v++)
		l.push_back(_Model.m_lVertices[int(_Model.m_liVertices[int(Face.m_iiVertices) + v])]);
	return l;
}

fp64 FaceArea(const CXR_BSP_Model& _Model, int _iFace)
{
	const std::vector<CVec3Dfp64> l = FacePoints(_Model, _iFace);
	return CalcPolygonArea(l.data(), int(l.size()));
}

std::vector<int> Group(const TList_Vector<int32>& _l)
{
	return std::vector<int>(_l.GetBasePtr(), _l.GetBasePtr() + _l.Len());
}

// The six walls of the box, facing into it.
std::vector<int> AddRoomWalls(CXR_BSP_Model& _Model, fp64 _s)
{
	return {AddFace(_Model, {V(0, 0, 0), V(0, _s, 0), V(0, _s, _s), V(0, 0, _s)}),
		AddFace(_Model, {V(_s, 0, 0), V(_s, 0, _s), V(_s, _s, _s), V(_s, _s, 0)}),
		AddFace(_Model, {V(0, 0, 0), V(0, 0, _s), V(_s, 0, _s), V(_s, 0, 0)}),
		AddFace(_Model, {V(0, _s, 0), V(_s, _s, 0), V(_s, _s, _s), V(0, _s, _s)}),
		AddFace(_Model, {V(0, 0, 0), V(_s, 0, 0), V(_s, _s, 0), V(0, _s, 0)}),
		AddFace(_Model, {V(0, 0, _s), V(0, _s, _s), V(_s, _s, _s), V(_s, 0, _s)})};
}

TList_Vector<int32> Dice(CXR_BSP_Model& _Model, const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, const std::vector<int>& _liFaces,
	fp32 _Size, int _iNode = 7)
{
	TPtr<CSolid> spVolume = CreateSolid(_Min, _Max);
	_Model.CalcFaceBounds();
	return _Model.DiceVolume(*spVolume, _liFaces.data(), int(_liFaces.size()), _Size, _iNode);
}
} // namespace

TEST(XWBSPDice, FogRoomWallsBecomeSixteenCellsEach)
{
	CXR_BSP_Model Model;
	const std::vector<int> liWalls = AddRoomWalls(Model, 256);
	const TList_Vector<int32> liDiced = Dice(Model, V(0, 0, 0), V(256, 256, 256), liWalls, 64);

	// The grid starts at 0 (0 / 64 - 0.5 rounds to the even 0): planes at 64, 128 and
	// 192 on each axis cut every wall into 4 x 4 squares.
	ASSERT_EQ(liDiced.Len(), 96);
	std::set<int> lFaces;
	std::vector<int> lPerWall(6, 0);
	for (int iFace : Group(liDiced))
	{
		lFaces.insert(iFace);
		EXPECT_NEAR(FaceArea(Model, iFace), 64.0 * 64.0, 1e-6) << iFace;
		for (const CVec3Dfp64& p : FacePoints(Model, iFace))
			for (int k = 0; k < 3; k++)
				EXPECT_NEAR(p.k[k], 64.0 * std::round(p.k[k] / 64.0), 1e-9) << iFace;
		for (int w = 0; w < 6; w++)
			lPerWall[w] += Model.m_lFaces[iFace].m_iPlane == Model.m_lFaces[liWalls[w]].m_iPlane;
	}
	EXPECT_EQ(lFaces.size(), 96u);
	EXPECT_EQ(lPerWall, std::vector<int>(6, 16));
}

TEST(XWBSPDice, OnlyVolumesUpToTheLimitAreDiced)
{
	// A box whose diagonal is exactly 100000 (36000, 48000, 80000) and one a unit wider;
	// a strip across x = 20000.
	for (fp64 xMax : {36000.0, 36001.0})
	{
		CXR_BSP_Model Model;
		const int iStrip = AddFace(Model, {V(0, 0, 100), V(30000, 0, 100), V(30000, 10, 100), V(0, 10, 100)});
		const TList_Vector<int32> liDiced = Dice(Model, V(0, 0, 0), V(xMax, 48000, 80000), {iStrip}, 20000);
		if (xMax == 36001.0)
		{
			EXPECT_EQ(Group(liDiced), std::vector<int>{iStrip});
			EXPECT_EQ(Model.m_lFaces.Len(), 1);
			continue;
		}
		ASSERT_EQ(liDiced.Len(), 2);
		EXPECT_NEAR(FaceArea(Model, liDiced[0]) + FaceArea(Model, liDiced[1]), 300000.0, 1e-6);
		EXPECT_NEAR(FaceArea(Model, iStrip), 100000.0, 1e-6); // the part beyond 20000
	}
}

TEST(XWBSPDice, FaceInsideOneCellIsUnchanged)
{
	CXR_BSP_Model Model;
	const int iFace = AddFace(Model, {V(10, 10, 30), V(20, 10, 30), V(20, 20, 30), V(10, 20, 30)});
	const std::vector<CVec3Dfp64> lBefore = FacePoints(Model, iFace);
	const TList_Vector<int32> liDiced = Dice(Model, V(0, 0, 0), V(256, 256, 256), {iFace}, 64);
	EXPECT_EQ(Group(liDiced), std::vector<int>{iFace});
	EXPECT_EQ(FacePoints(Model, iFace), lBefore);
	EXPECT_EQ(Model.m_lFaces.Len(), 1);
}

TEST(XWBSPDice, SizesThatCannotDiceAreRefusedAndCellsCapped)
{
	for (fp32 Size : {0.0f, -64.0f, std::numeric_limits<fp32>::quiet_NaN(), std::numeric_limits<fp32>::infinity()})
	{
		CXR_BSP_Model Model;
		const std::vector<int> liWalls = AddRoomWalls(Model, 256);
		CLogCapture Log;
		const TList_Vector<int32> liDiced = Dice(Model, V(0, 0, 0), V(256, 256, 256), liWalls, Size, 7);
		EXPECT_EQ(Group(liDiced), liWalls) << Size;
		EXPECT_EQ(Model.m_lFaces.Len(), 6);
		ASSERT_EQ(Log.Lines().size(), 1u) << Size;
		EXPECT_NE(Log.Lines()[0].find("WARNING: Fog resolution "), std::string::npos);
		EXPECT_NE(Log.Lines()[0].find(" at node 7 is not a positive size; the volume is not diced."), std::string::npos);
	}

	// A size of 1 over a box of 1000: 256 cells per axis, with a warning for each. The
	// strip runs along x through all of them and lies inside one cell along y and z.
	CXR_BSP_Model Model;
	const int iStrip = AddFace(Model, {V(0, 0.5, 0.5), V(1000, 0.5, 0.5), V(1000, 3.5, 0.5), V(0, 3.5, 0.5)});
	CLogCapture Log;
	const TList_Vector<int32> liDiced = Dice(Model, V(0, 0, 0), V(1000, 1000, 1000), {iStrip}, 1.0f, 9);
	EXPECT_EQ(liDiced.Len(), 256);
	for (int Axis = 0; Axis < 3; Axis++)
		EXPECT_TRUE(Log.Has(CStr("WARNING: Fog volume at node 9 would have 1000 cells along axis %d; diced into 256.", Axis).Str()));
	for (int iFace : Group(liDiced))
		EXPECT_NEAR(FaceArea(Model, iFace), 3.0 * 1000.0 / 256.0, 1e-6);
}

// ---------------------------------------------------------------------------------
// PlayStation 2 splitting
// ---------------------------------------------------------------------------------
namespace
{
TPtr<CXW_Surface> Surface(std::vector<std::pair<int, uint32>> _lLayers)
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	for (const std::pair<int, uint32>& L : _lLayers)
	{
		CXW_SurfaceLayer Layer;
		Layer.m_TextureID = L.first;
		Layer.m_Flags = L.second;
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	}
	return spSurf;
}

// A quad in z = 0 from (0, 0) to (w, h), mapped with u = x / s and v = y.
int AddMappedQuad(CXR_BSP_Model& _Model, fp64 _w, fp64 _h, fp32 _s = 1.0f, int _iSurface = 0)
{
	const int iFace = AddFace(_Model, {V(0, 0, 0), V(_w, 0, 0), V(_w, _h, 0), V(0, _h, 0)});
	CXR_PlaneMapping Mapping;
	Mapping.m_U = CVec3Dfp32(_s, 0, 0);
	Mapping.m_V = CVec3Dfp32(0, 1, 0);
	_Model.m_lFaces[iFace].SetMapping(_Model.AddMapping(Mapping));
	_Model.m_lFaces[iFace].SetSurface(_iSurface);
	return iFace;
}

// The widest span of the face's vertices along u and along v (in texture units).
std::pair<fp64, fp64> Span(const CXR_BSP_Model& _Model, int _iFace)
{
	const CXR_PlaneMapping& M = _Model.m_lMappings[_Model.m_lFaces[_iFace].m_iMapping];
	fp64 u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
	for (const CVec3Dfp64& p : FacePoints(_Model, _iFace))
	{
		const fp64 u = p.x * M.m_U.x / (fp64(M.m_U.x) * M.m_U.x), v = p.y;
		u0 = std::min(u0, u);
		u1 = std::max(u1, u);
		v0 = std::min(v0, v);
		v1 = std::max(v1, v);
	}
	return {u1 - u0, v1 - v0};
}
} // namespace

TEST(XWBSPDice, PS2SplitCutsFacesByTheirTextureSpan)
{
	NTextureTest::CContextScope TC;
	struct CCase
	{
		fp64 m_w, m_h;
		int m_nPieces;
	} lCases[] = {
		{2047, 100, 1},  // exactly the widest span: not cut
		{4100, 100, 3},  // two planes, three pieces
		{100, 4100, 3},  // the same along v
		{4100, 4100, 9}, // the first face is cut along v too; the pieces along u later
		{6000, 2047, 3},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		Model.m_lspSurfaces.Add(Surface({}));
		const int iFace = AddMappedQuad(Model, Case.m_w, Case.m_h);
		Model.CalcFaceBounds();
		CLogCapture Log;
		TPtr<CSolid> spVolume = CreateSolid(V(-1, -1, -1), V(1, 1, 1));
		const TList_Vector<int32> liSplit = Model.SplitVolumePS2(*spVolume, &iFace, 1, 3);
		ASSERT_EQ(liSplit.Len(), Case.m_nPieces) << Case.m_w << " x " << Case.m_h;
		fp64 Area = 0;
		for (int f : Group(liSplit))
		{
			Area += FaceArea(Model, f);
			EXPECT_LE(Span(Model, f).first, 2047.0 + 1e-3);
			EXPECT_LE(Span(Model, f).second, 2047.0 + 1e-3);
		}
		EXPECT_NEAR(Area, Case.m_w * Case.m_h, 1e-3);
		EXPECT_TRUE(Log.Lines().empty());
	}
}

TEST(XWBSPDice, PS2SplitScalesByTheConsoleTextureAndCapsTheCuts)
{
	NTextureTest::CContextScope TC;
	spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
	auto Flat = [](int _w, int _h) {
		return NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff808080); });
	};
	spTextures->AddTexture(Flat(64, 32), CTC_TextureProperties(), 1, "BASE");
	spTextures->AddTexture(Flat(256, 128), CTC_TextureProperties(), 1, "HIGH");
	auto ID = [&](const char* _pName) { return spTextures->GetTextureID(spTextures->GetLocal(_pName)); };
	// The console's version of the surface has four times the texels on both axes.
	TPtr<CXW_Surface> spSurf = Surface({{ID("BASE"), 0}});
	spSurf->m_Options = 1;
	spSurf->m_spNextSurf = Surface({{ID("HIGH"), 0}});
	spSurf->m_spNextSurf->m_Requirements = 0x40;

	{
		CXR_BSP_Model Model;
		Model.m_lspSurfaces.Add(spSurf);
		const int iFace = AddMappedQuad(Model, 1025, 500);
		Model.CalcFaceBounds();
		TPtr<CSolid> spVolume = CreateSolid(V(-1, -1, -1), V(1, 1, 1));
		// 1025 x 4 = 4100 texels along u: three pieces; 500 x 4 = 2000 along v: none.
		EXPECT_EQ(Model.SplitVolumePS2(*spVolume, &iFace, 1, 3).Len(), 3);
	}

	// u = 1000 x over a face 1000 wide: a span of 10^6 would take 488 cuts; 256 are made,
	// into 257 pieces of 3891 texels. The 256 pieces cut off are visited in their turn
	// and cut once more each; the face itself keeps the last piece.
	CXR_BSP_Model Model;
	Model.m_lspSurfaces.Add(Surface({}));
	const int iFace = AddMappedQuad(Model, 1000, 10, 0.001f);
	Model.CalcFaceBounds();
	TPtr<CSolid> spVolume = CreateSolid(V(-1, -1, -1), V(1, 1, 1));
	CLogCapture Log;
	const TList_Vector<int32> liSplit = Model.SplitVolumePS2(*spVolume, &iFace, 1, 5);
	EXPECT_EQ(liSplit.Len(), 1 + 2 * 256);
	ASSERT_EQ(Log.Lines().size(), 1u);
	EXPECT_NE(Log.Lines()[0].find("WARNING: Face 0 at node 5 would need "), std::string::npos) << Log.Lines()[0];
	EXPECT_NE(Log.Lines()[0].find(" cuts along u; cut 256 times."), std::string::npos) << Log.Lines()[0];
	fp64 Area = 0;
	for (int f : Group(liSplit))
		Area += FaceArea(Model, f);
	EXPECT_NEAR(Area, 10000.0, 1e-3);
}
