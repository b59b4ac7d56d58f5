// Building blocks of hand-made BSP models for tests: filling a model's arrays from
// lists, tree nodes (split nodes and leaves), and a model of one structure leaf built
// face by face (CHandModel) with the post-read steps of its vertex buffers.
#ifndef BSPHANDMADEMODEL_H
#define BSPHANDMADEMODEL_H

#include "BSPViewFrameTrace.h"
#include "CSplineBrush.h"
#include "TestSupport.h"
#include "WBSPModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace NBSPHandMade
{
template <class T>
void Fill(TThinArray<T>& _l, std::initializer_list<T> _Items)
{
	_l.SetLen(int(_Items.size()));
	int i = 0;
	for (const T& Item : _Items)
		_l[i++] = Item;
}

inline CBSP_Node SplitNode(int _iPlane, int _iFront, int _iBack, int _iParent)
{
	CBSP_Node N;
	N.m_iPlane = uint16(_iPlane);
	N.m_iNodeFront = uint16(_iFront);
	N.m_iNodeBack = uint16(_iBack);
	N.m_iNodeParent = uint16(_iParent);
	return N;
}

inline CBSP_Node LeafNode(int _iParent, int _nFaces, int _iiFaces, int _Flags = 0, int _iPL = 0, int _iMedium = 0)
{
	CBSP_Node N;
	N.m_nFaces = uint16(_nFaces);
	N.m_iMedium = uint16(_iMedium);
	N.m_iNodeParent = uint16(_iParent);
	N.m_iiFaces = uint32(_iiFaces);
	N.m_Flags = uint16(_Flags);
	N.m_iPortalLeaf = uint16(_iPL);
	return N;
}
// The raising function (without the class the text names) and the message.
template <class F>
std::pair<std::string, std::string> Raised(F _f)
{
	const std::pair<std::string, std::string> r = NTestSupport::RaisedOf(_f);
	const size_t p = r.second.rfind("::");
	return {(p == std::string::npos) ? r.second : r.second.substr(p + 2), r.first};
}

// The scene graph's cache is not what these tests look at.
class CTestBSP : public CXR_Model_BSP
{
public:
	void SceneGraph_PVSInitCache(int) override {}
};

// A model of one structure leaf (node 1, portal leaf 0 unless the model has no portal
// leaves) holding every face added, all in the plane z = 0 facing up.
class CHandModel
{
public:
	TPtr<CTestBSP> m_spModel = new CTestBSP;
	CTestBSP& M = *m_spModel;
	std::vector<CBSP_Face> m_lFaces;

	CHandModel()
	{
		M.m_lPlanes.SetLen(2);
		M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
		M.m_lPlanes[1] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
		M.m_lMappings.SetLen(1);
		M.m_liVertices.SetGrow(1 << 16);
	}

	int AddSurface(uint32 _Flags = 0)
	{
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		spSurf->m_Flags = _Flags;
		spSurf->m_Name = CStr("S%d", M.m_lspSurfaces.Len());
		// One key frame without layers, as a surface read from a world has at least.
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		return M.m_lspSurfaces.Add(spSurf);
	}
	// A light-map info of cluster _iCluster (clusters are made 64 x 32 as needed).
	int AddLightMap(int _iCluster, int _Bias = 4, int _PosX = 0, int _PosY = 0)
	{
		while (M.m_lspLMClusters.Len() <= _iCluster)
		{
			const int n = M.m_lspLMClusters.Len();
			M.m_lspLMClusters.SetLen(n + 1);
			M.m_lspLMClusters[n] = new CXW_LMCluster_Ext;
			M.m_lspLMClusters[n]->m_Width = 64;
			M.m_lspLMClusters[n]->m_Height = 32;
		}
		CBSP_LightMapInfo LMI;
		LMI.m_CoordBias = uint8(_Bias);
		LMI.m_PosX = uint8(_PosX);
		LMI.m_PosY = uint8(_PosY);
		LMI.m_iCluster = uint8(_iCluster);
		return M.m_lLightMapInfo.Add(LMI);
	}
	// A convex polygon of _nV vertices: new ones on a circle around (_cx, _cy), or the
	// run of existing vertices from _iShared.
	int AddFace(int _nV, int _iSurface, int _Flags = 0, int _iLightInfo = 0, fp32 _cx = 0, fp32 _cy = 0,
		int _iShared = -1)
	{
		CBSP_Face F;
		F.m_iiVertices = uint32(M.m_liVertices.Len());
		F.m_nVertices = uint32(_nV);
		F.m_iSurface = uint16(_iSurface);
		F.m_iPlane = 1;
		F.m_Flags = uint16(_Flags);
		F.m_iLightInfo = uint16(_iLightInfo);
		F.m_nLightInfo = (_Flags & (XW_FACE_LIGHTMAP | XW_FACE_LIGHTVERTICES)) ? 1 : 0;
		if ((_Flags & XW_FACE_LIGHTVERTICES) && !(_Flags & XW_FACE_LIGHTMAP))
		{
			// Pre-lit colours 0xFF0000nn, nn the face's number.
			CBSP_LightVerticesInfo Info;
			Info.m_iLightVertices = M.m_lLightVertices.Len();
			F.m_iLightInfo = uint16(M.m_lLightVerticesInfo.Len());
			M.m_lLightVerticesInfo.SetLen(F.m_iLightInfo + 1);
			M.m_lLightVerticesInfo[F.m_iLightInfo] = Info;
			M.m_lLightVertices.SetLen(Info.m_iLightVertices + _nV);
			for (int v = 0; v < _nV; v++)
				M.m_lLightVertices[Info.m_iLightVertices + v] = CPixel32(0xFF000000 | uint32(m_lFaces.size()));
		}
		for (int v = 0; v < _nV; v++)
		{
			if (_iShared >= 0)
			{
				M.m_liVertices.Add(uint16(_iShared + v));
				continue;
			}
			const fp32 a = -2.0f * 3.14159265f * fp32(v) / fp32(_nV);
			AddVertex(CVec3Dfp32(_cx + std::cos(a), _cy + std::sin(a), 0));
		}
		m_lFaces.push_back(F);
		return int(m_lFaces.size()) - 1;
	}
	void AddVertex(const CVec3Dfp32& _p)
	{
		M.m_liVertices.Add(uint16(M.m_lVertices.Len()));
		const int n = M.m_lVertices.Len();
		M.m_lVertices.SetLen(n + 1);
		M.m_lVertices[n] = _p;
	}
	// Quads of one surface whose texture coordinates span _s0 to _s1 along x.
	int AddStrip(int _iSurface, fp32 _s0, fp32 _s1, int _Flags = 0, int _iLightInfo = 0)
	{
		const int iFace = AddFace(0, _iSurface, _Flags, _iLightInfo);
		for (const CVec3Dfp32& p : {CVec3Dfp32(_s0, 0, 0), CVec3Dfp32(_s1, 0, 0), CVec3Dfp32(_s1, 1, 0), CVec3Dfp32(_s0, 1, 0)})
			AddVertex(p);
		m_lFaces[iFace].m_nVertices = 4;
		return iFace;
	}
	// A spline brush of one patch (a 3 x 4 grid: 2 segments along s, 3 along t).
	int AddSplineBrush(int _iSurface, int _Flags = 0, int _iLightInfo = 0, int _nS = 2, int _nT = 3)
	{
		TPtr<CSplineBrush> spSB = new CSplineBrush;
		for (const CVec3Dfp32& v : {CVec3Dfp32(0, 0, 0), CVec3Dfp32(64, 0, 0), CVec3Dfp32(64, 64, 0), CVec3Dfp32(0, 64, 0)})
			spSB->m_lVertices.Add(v);
		for (int e = 0; e < 4; e++)
		{
			spSB->AddEdge(e, (e + 1) & 3, CVec3Dfp32(0, 0, 8));
			spSB->m_lEdges[e].m_TessOverride = int16((e & 1) ? _nT : _nS);
		}
		spSB->AddFace(0, 1, 2, 3);
		spSB->m_lSurfaceNames.Add(CStr("S"));
		spSB->Update();
		spSB->m_lFaces[0].m_iSurface = uint32(_iSurface);
		spSB->m_lFaces[0].m_Flags = uint16(spSB->m_lFaces[0].m_Flags | _Flags);
		spSB->m_lFaces[0].m_iLightMapInfo = uint16(_iLightInfo);
		const int n = M.m_lspSplineBrushes.Len();
		M.m_lspSplineBrushes.SetLen(n + 1);
		M.m_lspSplineBrushes[n] = spSB;
		return n;
	}
	// The tree of one leaf over every face, the portal leaf when asked for, and the
	// face tag lists the enumeration needs.
	void Finish(bool _bPortalLeaf = true)
	{
		M.m_lFaces.SetLen(int(m_lFaces.size()));
		M.m_liFaces.SetLen(int(m_lFaces.size()));
		for (int i = 0; i < int(m_lFaces.size()); i++)
		{
			M.m_lFaces[i] = m_lFaces[i];
			M.m_liFaces[i] = uint16(i);
		}
		M.m_lNodes.SetLen(2);
		M.m_lNodes[1].m_nFaces = uint16(m_lFaces.size());
		M.m_lNodes[1].m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
		if (_bPortalLeaf)
		{
			M.m_lPortalLeaves.SetLen(1);
			M.m_lPortalLeaves[0].m_LeafWord = 1;
			M.m_lPortalLeaves[0].m_iNode = 1;
			M.m_nStructureLeaves = 1;
		}
		M.PostRead_TagLists();
	}
	void PostRead_Raw()
	{
		M.PostRead_PLFaceLists();
		M.CreateVBs();
		M.CreateVBFP();
		M.PostRead_Fog(M.PostRead_VertexRanges());
		M.PostRead_FaceQueues();
	}
	void PostRead()
	{
		const std::pair<std::string, std::string> r = Raised([&] { PostRead_Raw(); });
		if (!r.second.empty())
			ADD_FAILURE() << r.first << ": " << r.second;
	}
	CBSP_VBInfo& Info(int _i) { return *M.m_lspVBInfo[_i]; }
	int VBOf(int _iFace) { return M.m_lFaces[_iFace].m_iVB; }
};

// The class-wide frame state back as no frame left it, for the next test.
inline void ResetFrameStatics()
{
	NTestSupport::ClearBSPFrameStatics();
	CXR_Model_BSP::ms_RenderState.m_Options = uint32(BSP_RENDEROPT_DEFAULT);
}

inline std::vector<uint16> Words(const uint16* _p, int _n)
{
	return std::vector<uint16>(_p, _p + _n);
}
} // namespace NBSPHandMade

#endif
