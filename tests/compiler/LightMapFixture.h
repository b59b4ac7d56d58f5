// Helpers of the light-map tests: lit surfaces, a room world with pillars and spline
// brushes lit by a point, a sky and a directional light, and a snapshot of everything a
// light build leaves in a model (the maps' float bits, the info records, the face and
// spline-face fields and the log), for comparing builds.
#ifndef LIGHTMAPFIXTURE_H
#define LIGHTMAPFIXTURE_H

#include "LightOcttreeFixture.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace NLightMapTest
{
using namespace NTracerTest;
using NLightOcttreeTest::CLitWorld;
using NTestSupport::CLogCapture;

// Every surface of the model lit by light maps.
inline void LightAllSurfaces(CXR_BSP_Model& _Model)
{
	for (int i = 0; i < _Model.m_lspSurfaces.Len(); i++)
		_Model.m_lspSurfaces[i]->m_Flags |= XW_SURFFLAGS_LIGHTING;
}

// A spline brush of one face over [_x0, _x1] x [_y0, _y1] at height _z whose edges 0 and
// 2 bulge by _Bulge, on surface _iSurface, its mapping of parameter type with the given
// extents (scales).
inline TPtr<CSplineBrush> SplinePatch(fp32 _x0, fp32 _y0, fp32 _x1, fp32 _y1, fp32 _z, fp32 _Bulge, int _iSurface,
	fp32 _ScaleS, fp32 _ScaleT, int _MappingType = SPLINEBRUSH_MAPPING_PARAMETER)
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	spB->m_lVertices.Add(F(_x0, _y0, _z));
	spB->m_lVertices.Add(F(_x1, _y0, _z));
	spB->m_lVertices.Add(F(_x1, _y1, _z));
	spB->m_lVertices.Add(F(_x0, _y1, _z));
	for (int i = 0; i < 4; i++)
		spB->AddEdge(i, (i + 1) & 3, (i & 1) ? F(0, 0, 0) : F(0, 0, _Bulge));
	spB->AddFace(0, 1, 2, 3);
	spB->m_lFaces[0].m_iSurface = uint32(_iSurface);
	spB->Update();
	spB->m_lFaces[0].SetMappingTypeBits(_MappingType);
	spB->Face_SetDefaultMapping(0, CVec2Dfp32(0, 0), CVec2Dfp32(_ScaleS, _ScaleT), 0.0f);
	return spB;
}

// A world room of 512 x 512 x 256 with pillars and two spline patches on its floor,
// every surface lit, and a tracer with a point, a sky and a directional light.
inline CLitWorld* NewLitRoomWorld()
{
	TPtr<CXR_BSP_Model> spModel = GeneratedWorld(1, 12, 5);
	LightAllSurfaces(*spModel);
	spModel->m_lspSplineBrushes.Add(SplinePatch(40, 300, 140, 420, 2, 6, 0, 100, 120));
	spModel->m_lspSplineBrushes.Add(SplinePatch(300, 40, 460, 120, 2, 0, 0, 160, 80));
	return new CLitWorld(spModel);
}

// What a light build leaves in the model, bit for bit.
struct CLightSnapshot
{
	std::vector<std::vector<uint32>> m_llMaps; // per map: width, height, format, then every float's bits
	std::vector<std::array<uint8, 6>> m_lInfo;
	std::vector<std::array<uint32, 3>> m_lFaces;        // flags, first map, map count
	std::vector<std::array<uint32, 7>> m_lSplineFaces;  // flags, first map, map count, second-coordinate bits
	std::vector<std::string> m_lLog;                     // without the timing line

	bool operator==(const CLightSnapshot& _o) const
	{
		return m_llMaps == _o.m_llMaps && m_lInfo == _o.m_lInfo && m_lFaces == _o.m_lFaces && m_lSplineFaces == _o.m_lSplineFaces &&
			   m_lLog == _o.m_lLog;
	}
};

inline std::vector<uint32> MapBits(CImage& _Image)
{
	std::vector<uint32> l = {uint32(_Image.GetWidth()), uint32(_Image.GetHeight()), uint32(_Image.GetFormat())};
	const CClipRect Clip(0, 0, _Image.GetWidth(), _Image.GetHeight());
	for (int y = 0; y < _Image.GetHeight(); y++)
		for (int x = 0; x < _Image.GetWidth(); x++)
		{
			const CVec3Dfp32 c = _Image.GetPixel3f(Clip, CPnt(x, y));
			for (int k = 0; k < 3; k++)
			{
				uint32 Bits;
				memcpy(&Bits, &c.k[k], 4);
				l.push_back(Bits);
			}
		}
	return l;
}

inline CLightSnapshot Snapshot(CXR_BSP_Model& _Model, const std::vector<std::string>& _lLog)
{
	CLightSnapshot S;
	for (int i = 0; i < _Model.m_lspLightMaps.Len(); i++)
		S.m_llMaps.push_back(MapBits(*_Model.m_lspLightMaps[i]));
	for (int i = 0; i < _Model.m_lLightMapInfo.Len(); i++)
	{
		const CBSP_LightMapInfo& I = _Model.m_lLightMapInfo[i];
		S.m_lInfo.push_back({I.m_CoordBias, I.m_PosX, I.m_PosY, I.m_iCluster, I.m_lCarried[0], I.m_lCarried[1]});
	}
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		S.m_lFaces.push_back({Face.m_Flags, Face.m_iLightInfo, Face.m_nLightInfo});
	}
	for (int b = 0; b < _Model.m_lspSplineBrushes.Len(); b++)
		for (int f = 0; f < _Model.m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = _Model.m_lspSplineBrushes[b]->m_lFaces[f];
			std::array<uint32, 7> a = {Face.m_Flags, Face.m_iLightMapInfo, Face.m_LightMapCount, 0, 0, 0, 0};
			memcpy(&a[3], Face.m_LMMapping, 16);
			S.m_lSplineFaces.push_back(a);
		}
	for (const std::string& L : _lLog)
		if (L.rfind("Total: ", 0) != 0)
			S.m_lLog.push_back(L);
	return S;
}

// One light build of the world's model on _nWorkers workers: texel size 32, 2 x 2
// samples a texel, light octree cells of 128.
inline CLightSnapshot BuildAndSnapshot(CLitWorld& _World, int _nWorkers, fp32 _TexelSize = 32.0f, int _MultiSample = 1)
{
	CLogCapture Log;
	_World.m_spModel->Light_Build(_World.m_spTracer, 0, _TexelSize, _MultiSample, 128, _nWorkers);
	return Snapshot(*_World.m_spModel, Log.Lines());
}
} // namespace NLightMapTest

#endif
