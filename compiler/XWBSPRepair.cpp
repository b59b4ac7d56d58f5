// CXR_BSP_Model face repair helpers of clean-up, face splitting and the portal builder:
// T-junction removal, the start vertex of triangle fans, regrouping faces and vertices
// per portal leaf, vertex look-up through the tree, and a surface's texture scale.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"

#include <cmath>

namespace
{
constexpr fp64 g_RepairEpsilon = 0.001;
// Polygons grow to at most this many vertices during T-junction removal.
constexpr int g_MaxTCrossVertices = 32;
// FanStartVertexFix rotates arrays of at most this many vertices.
constexpr int g_MaxFanVertices = 128;
} // namespace

// ---------------------------------------------------------------------------------
// T-junctions
// ---------------------------------------------------------------------------------
// One leaf's visible faces against the polygon. Answers false when the polygon is full
// and the removal stops.
static bool TCrossLeaf(CXR_BSP_Model& _Model, TList_Vector<int32>& _liPoly, const CBSP_NodeZdk& _Leaf)
{
	const TList_Vector<CVec3Dfp64>& lV = _Model.m_lVertices;
	for (int iLF = 0; iLF < _Leaf.m_nFaces; iLF++)
	{
		const CBSP_FaceZdk& Face = _Model.m_lFaces[int(_Model.m_liFaces[_Leaf.m_iiFaces + iLF])];
		if (!(Face.m_Flags & XW_BSPFACE_VISIBLE))
			continue;
		const CPlane3Dfp64& Plane = _Model.m_lPlanes[Face.m_iPlane];
		const int nFV = Face.m_nVertices;
		bool bRestart = true;
		while (bRestart)
		{
			bRestart = false;
			const int nP = _liPoly.Len();
			for (int i = 0; i < nP && !bRestart; i++)
			{
				const CVec3Dfp64& p0 = lV[_liPoly[i]];
				const CVec3Dfp64& p1 = lV[_liPoly[(i + 1) % nP]];
				if (std::fabs(Plane.Distance(p0)) > g_RepairEpsilon || std::fabs(Plane.Distance(p1)) > g_RepairEpsilon)
					continue;
				const CVec3Dfp64 d = p1 - p0;
				const fp64 dLen = d.Length();
				if (!(dLen > g_RepairEpsilon))
					continue;
				for (int k = 0; k < nFV && !bRestart; k++)
				{
					const int ia = int(_Model.m_liVertices[int(Face.m_iiVertices) + k]);
					const int ib = int(_Model.m_liVertices[int(Face.m_iiVertices) + (k + 1) % nFV]);
					const CVec3Dfp64& a = lV[ia];
					const CVec3Dfp64& b = lV[ib];
					const CVec3Dfp64 e = b - a;
					const fp64 eLen = e.Length();
					if (!(eLen > 0.0))
						continue;
					if (std::fabs(e.Dot(d) / (eLen * dLen) + 1.0) > g_RepairEpsilon)
						continue; // not running opposite to the polygon edge
					const CVec3Dfp64 ap = a - p0;
					if (!(ap.Length() > g_RepairEpsilon))
						continue;
					CVec3Dfp64 Cross;
					ap.CrossProduct(d, Cross);
					if (!(Cross.Length() / dLen < g_RepairEpsilon))
						continue; // a is off the polygon edge's line
					const fp64 InvLen2 = 1.0 / (dLen * dLen);
					int iInsert = -1;
					fp64 tb = (b - p0).Dot(d) * InvLen2;
					if (tb > 0.001 && tb < 0.999)
						iInsert = ib;
					else
					{
						fp64 ta = ap.Dot(d) * InvLen2;
						if (ta > 0.001 && ta < 0.999)
							iInsert = ia;
					}
					if (iInsert < 0)
						continue;
					if (_liPoly.Len() >= g_MaxTCrossVertices)
					{
						LogToSystemLog("WARNING: TCross removal incomplete. Too many vertices in face.");
						return false;
					}
					_liPoly.Insert(i + 1, iInsert);
					bRestart = true;
				}
			}
		}
	}
	return true;
}

// The walk; false once the polygon is full.
static bool TCrossWalk(CXR_BSP_Model& _Model, TList_Vector<int32>& _liPoly, int _iNode)
{
	if (_iNode == 0)
		return true;
	const CBSP_NodeZdk& Node = _Model.m_lNodes[_iNode];
	if (Node.IsLeaf())
		return TCrossLeaf(_Model, _liPoly, Node);
	const CPlane3Dfp64& P = _Model.m_lPlanes[Node.m_iPlane];
	int Mask = 0;
	for (int i = 0; i < _liPoly.Len(); i++)
		Mask |= P.GetPlaneSideMask(_Model.m_lVertices[_liPoly[i]], g_RepairEpsilon);
	const int iFront = Node.m_iFront, iBack = Node.m_iBack;
	if ((Mask & 5) && !TCrossWalk(_Model, _liPoly, iFront))
		return false;
	if (Mask & 6)
		return TCrossWalk(_Model, _liPoly, iBack);
	return true;
}

void CXR_BSP_Model::TCrossRemove_r(TList_Vector<int32>& _liPolygon, int _iNode)
{
	TCrossWalk(*this, _liPolygon, _iNode);
}

// ---------------------------------------------------------------------------------
// Fan start
// ---------------------------------------------------------------------------------
bool CXR_BSP_Model::IsCollinearVertex(int _i, const int32* _piV, int _nV, const CVec3Dfp64* _pV)
{
	const int iPrev = (_i == 0) ? _nV - 1 : _i - 1;
	const int iNext = (_i == _nV - 1) ? 0 : _i + 1;
	CVec3Dfp64 u = _pV[_piV[_i]] - _pV[_piV[iPrev]];
	CVec3Dfp64 v = _pV[_piV[iNext]] - _pV[_piV[_i]];
	u.Normalize();
	v.Normalize();
	CVec3Dfp64 Cross;
	u.CrossProduct(v, Cross);
	return std::fabs(1.0 - u.Dot(v)) < 0.001 && Cross.Length() < 0.001;
}

void CXR_BSP_Model::FanStartVertexFix(int32* _piV, int _nV, const CVec3Dfp64* _pV)
{
	int kStart = -1;
	for (int k = 0; k < _nV && kStart < 0; k++)
	{
		const int iPrev = (k + _nV - 1) % _nV, iNext = (k + 1) % _nV;
		if (!IsCollinearVertex(iPrev, _piV, _nV, _pV) && !IsCollinearVertex(iNext, _piV, _nV, _pV))
			kStart = k;
	}
	if (kStart < 0)
	{
		LogToSystemLog(CStr("(::FanStartVertexFix) Could not find a good fan start vertex. nV == %d", _nV));
		return;
	}
	if (_nV > g_MaxFanVertices)
		ThrowError_static("FanStartVertexFix", "Too many vertices.");
	int32 liOld[g_MaxFanVertices];
	for (int j = 0; j < _nV; j++)
		liOld[j] = _piV[j];
	for (int j = 0; j < _nV; j++)
		_piV[j] = liOld[(kStart + j) % _nV];
}

// ---------------------------------------------------------------------------------
// Regrouping per portal leaf
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::RegroupPortalLeaves_r(TList_Vector<CBSP_FaceZdk>& _lNewFaces, TList_Vector<uint32>& _liNewFaces,
	TList_Vector<CVec3Dfp64>& _lNewVertices, TList_Vector<uint32>& _liNewVertices, int _iNode, int _iVertexStart,
	int _iFaceIndexStart)
{
	if (_iNode == 0)
		return;
	if (m_lNodes[_iNode].IsPortalLeaf())
	{
		_iVertexStart = _lNewVertices.Len();
		_iFaceIndexStart = _liNewFaces.Len();
	}
	if (m_lNodes[_iNode].IsNode())
	{
		const int iFront = m_lNodes[_iNode].m_iFront, iBack = m_lNodes[_iNode].m_iBack;
		RegroupPortalLeaves_r(_lNewFaces, _liNewFaces, _lNewVertices, _liNewVertices, iFront, _iVertexStart, _iFaceIndexStart);
		RegroupPortalLeaves_r(_lNewFaces, _liNewFaces, _lNewVertices, _liNewVertices, iBack, _iVertexStart, _iFaceIndexStart);
		return;
	}

	const int iiOld = m_lNodes[_iNode].m_iiFaces;
	const int nFaces = m_lNodes[_iNode].m_nFaces;
	m_lNodes[_iNode].m_iiFaces = _liNewFaces.Len();
	for (int i = 0; i < nFaces; i++)
	{
		const int iOld = int(m_liFaces[iiOld + i]);
		int iNew = -1;
		for (int j = _iFaceIndexStart; j < _liNewFaces.Len() && iNew < 0; j++)
			if (_lNewFaces[int(_liNewFaces[j])].iOriginal == iOld)
				iNew = int(_liNewFaces[j]);
		if (iNew >= 0)
		{
			_liNewFaces.Add(uint32(iNew));
			continue;
		}
		CBSP_FaceZdk Face = m_lFaces[iOld];
		const int iiV = Face.m_iiVertices, nV = Face.m_nVertices;
		Face.iOriginal = iOld;
		Face.SetVertices(_liNewVertices.Len(), nV);
		for (int v = 0; v < nV; v++)
		{
			const CVec3Dfp64& p = m_lVertices[int(m_liVertices[iiV + v])];
			int iV = -1;
			for (int w = _iVertexStart; w < _lNewVertices.Len() && iV < 0; w++)
				if (_lNewVertices[w].AlmostEqual(p, g_RepairEpsilon))
					iV = w;
			if (iV < 0)
				iV = _lNewVertices.Add(p);
			_liNewVertices.Add(uint32(iV));
		}
		_liNewFaces.Add(uint32(_lNewFaces.Add(Face)));
	}
}

// ---------------------------------------------------------------------------------
// Vertex look-up
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::FindVertex_r(const CVec3Dfp64& _p, int _iNode)
{
	if (_iNode == 0 || _iNode >= m_lNodes.Len())
		return XW_BSP_NOVERTEX;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		const fp64 d = m_lPlanes[Node.m_iPlane].Distance(_p);
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		int Best = XW_BSP_NOVERTEX;
		if (d > -g_RepairEpsilon)
		{
			int r = FindVertex_r(_p, iFront);
			if (r < Best)
				Best = r;
		}
		if (d < g_RepairEpsilon)
		{
			int r = FindVertex_r(_p, iBack);
			if (r < Best)
				Best = r;
		}
		return Best;
	}
	int Best = XW_BSP_NOVERTEX;
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[int(m_liFaces[Node.m_iiFaces + i])];
		for (int v = 0; v < int(Face.m_nVertices); v++)
		{
			const int iV = int(m_liVertices[int(Face.m_iiVertices) + v]);
			if (iV < Best && m_lVertices[iV].AlmostEqual(_p, g_RepairEpsilon))
				Best = iV;
		}
	}
	return Best;
}

// ---------------------------------------------------------------------------------
// Texture scale
// ---------------------------------------------------------------------------------
// The size of the texture a surface's texture mappings refer to, or (0, 0).
static void GetReferenceTextureSize(CTextureContext* _pTC, CXW_Surface* _pSurface, int& _Width, int& _Height)
{
	_Width = _Height = 0;
	CXW_SurfaceKeyFrame* pKey = _pSurface->GetBaseFrame();
	const int nLayers = pKey->m_lTextures.Len();
	auto IsValid = [](int _ID) { return _ID != 0 && !(_ID & XW_SURFTEX_SPECIALBASE); };
	auto Record = [&](int _ID) {
		CImage Desc;
		int nMipmaps = 0;
		_pTC->GetTextureDesc(_ID, &Desc, nMipmaps);
		_Width = Desc.GetWidth();
		_Height = Desc.GetHeight();
	};
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
		if (!(Layer.m_Flags & XW_LAYERFLAGS_MAPPINGREFERENCE))
			continue;
		if (IsValid(Layer.m_TextureID))
		{
			Record(Layer.m_TextureID);
			return;
		}
		break;
	}
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
		if (!IsValid(Layer.m_TextureID))
			continue;
		CTC_TextureProperties Properties;
		_pTC->GetTextureProperties(Layer.m_TextureID, Properties);
		if (Properties.m_Flags & (CTC_TEXTUREFLAGS_CUBEMAP | CTC_TEXTUREFLAGS_CUBEMAPCHAIN))
			continue;
		Record(Layer.m_TextureID);
		return;
	}
}

void CXR_BSP_Model::GetSurfaceTextureScale(CXW_Surface* _pSurface, fp32& _sx, fp32& _sy)
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		ThrowError_static("GetSurfaceTextureScale", "No texture context (SYSTEM.TEXTURECONTEXT).");
	int w0, h0, w1, h1;
	GetReferenceTextureSize(spTC, _pSurface, w0, h0);
	GetReferenceTextureSize(spTC, _pSurface->GetSurface(0, 0x40), w1, h1);
	if (w1 > 256)
		w1 = 256;
	if (h1 > 256)
		h1 = 256;
	// Without a size on either pass there is nothing to compare: no scaling.
	if (w0 <= 0 || h0 <= 0 || w1 <= 0 || h1 <= 0)
	{
		_sx = _sy = 1.0f;
		return;
	}
	_sx = fp32(w1) / fp32(w0);
	_sy = fp32(h1) / fp32(h0);
}
