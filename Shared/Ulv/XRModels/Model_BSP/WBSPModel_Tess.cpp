// Filling the model's vertex buffers: the vertices of BSP faces (positions, texture
// and light-map coordinates, colours, normals, tangents) and of spline-brush faces,
// into a buffer built on its first request.
//
// Every index these read (mappings, light-map infos and clusters, light-vertices
// infos and their colour runs, light normals) was checked when the model was loaded
// (CheckDrawableFace), so building a buffer later cannot fail on bad data.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Raster/MImage.h"
#include "Raster/MRC_VertexBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The reciprocal, or 0 for 0 (a degenerate axis maps every point to its offset).
fp32 SafeInv(fp32 _x)
{
	return (_x != 0.0f) ? 1.0f / _x : 0.0f;
}

// _v minus its part along _N, normalized; (0, 0, 0) when nothing is left.
CVec3Dfp32 Perpendicular(const CVec3Dfp32& _v, const CVec3Dfp32& _N)
{
	// Removes exactly the normal part only if _N has unit length. For example, _v = (1, 1, 0) and
	// _N = (0, 1, 0) leave (1, 0, 0).
	CVec3Dfp32 r = _v - _N * _v.Dot(_N);
	return r.Normalize();
}
} // namespace

// ---------------------------------------------------------------------------------
// Per-face vertex data shared by Tesselate and RenderTesselate
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Tess_FacePositions(const CBSP_Face& _Face, CVec3Dfp32* _pV) const
{
	// Two index steps: the face owns a run in m_liVertices, and each entry there picks the
	// position in m_lVertices.
	const int iiV = int(_Face.m_iiVertices);
	for (int v = 0; v < int(_Face.m_nVertices); v++)
		_pV[v] = m_lVertices[m_liVertices[iiV + v]];
}

// Chooses between white for a face without light vertices, a plain copy for a single run of light
// 0, and the blend in GetLightVertices for the rest.
void CXR_Model_BSP::Tess_FaceColors(int _iFace, CPixel32* _pCol)
{
	const CBSP_Face& Face = m_lFaces[_iFace];
	const int n = int(Face.m_nVertices);
	if (!(Face.m_Flags & XW_FACE_LIGHTVERTICES))
	{
		for (int v = 0; v < n; v++)
			_pCol[v] = CPixel32(0xFFFFFFFF);
		return;
	}
	if (Face.m_nLightInfo == 1)
	{
		const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[Face.m_iLightInfo];
		// Light 0 on its own skips the intensity table, so its stored colours are used unscaled.
		if (Info.m_iLight == 0)
		{
			for (int v = 0; v < n; v++)
				_pCol[v] = m_lLightVertices[Info.m_iLightVertices + v];
			return;
		}
	}
	// Matters for a face with no light runs: GetLightVertices then writes nothing and the face
	// stays zero instead of uninitialized.
	for (int v = 0; v < n; v++)
		_pCol[v] = CPixel32(0);
	GetLightVertices(_iFace, _pCol);
}

// Sums the face's light runs, each scaled by its light's current intensity. The first run sets the
// colours and later ones are added with saturation, so _pCol needs no clearing as long as there is
// at least one run.
void CXR_Model_BSP::GetLightVertices(int _iFace, CPixel32* _pCol)
{
	const CBSP_Face& Face = m_lFaces[_iFace];
	const int n = int(Face.m_nVertices);
	const TList_Vector<CXR_LightID>* plIntensity =
		(ms_spWLS && ms_spWLS->m_lLightIDs.Len() > 0) ? &ms_spWLS->m_lLightIDs : nullptr;
	// A light outside the intensity table keeps its colours unchanged.
	auto Intensity = [plIntensity](int _iLight) -> uint32 {
		// A null table, meaning no light state or an empty list, gives every light the neutral
		// 0x00FFFFFF.
		if (!plIntensity || _iLight < 0 || _iLight >= plIntensity->Len())
			return 0x00FFFFFF;
		return (*plIntensity)[_iLight].m_Color;
	};
	for (int k = 0; k < int(Face.m_nLightInfo); k++)
	{
		const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[Face.m_iLightInfo + k];
		const CPixel32* pSrc = &m_lLightVertices[Info.m_iLightVertices];
		const uint32 t = Intensity(Info.m_iLight);
		// The order of the tests matters: only run 0 may replace _pCol. The neutral value is
		// compared over all 32 bits, and a match takes the cheaper plain copy.
		if (k > 0)
			PPA_MulAddSaturate_RGB32(int32(t), pSrc, _pCol, n);
		else if (t != 0x00FFFFFF)
			PPA_Mul_RGB32(int32(t), pSrc, _pCol, n);
		else
			for (int v = 0; v < n; v++)
				_pCol[v] = pSrc[v];
	}
}

void CXR_Model_BSP::Tess_FaceNormals(const CBSP_Face& _Face, CVec3Dfp32* _pN) const
{
	const int n = int(_Face.m_nVertices);
	// Light normals are stored among the model's vertices and reached through m_liLightNormals,
	// giving one per face vertex. Other faces are flat and repeat their plane's normal.
	if (_Face.m_Flags & XW_FACE_LIGHTNORMALS)
	{
		for (int v = 0; v < n; v++)
			_pN[v] = m_lVertices[m_liLightNormals[int(_Face.m_iiLightNormals) + v]];
		return;
	}
	const CVec3Dfp32 N = m_lPlanes[_Face.m_iPlane].n;
	for (int v = 0; v < n; v++)
		_pN[v] = N;
}

// ---------------------------------------------------------------------------------
// Tesselate
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Tesselate(const uint16* _piFaces, int _nFaces, int _nVExpected, CVec3Dfp32* _pV,
	CVec2Dfp32* _pTV, CVec2Dfp32* _pLMTV, CPixel32* _pCol, CVec3Dfp32* _pN, CVec3Dfp32* _pTangU, CVec3Dfp32* _pTangV,
	uint32* _piFaceVertices, CXW_Surface* _pSurf)
{
	MSCOPE(CXR_Model_BSP::Tesselate, XR_BSPMODEL);
	// Light-map coordinates are derived from lS and lT, which are filled only when texture
	// coordinates are requested.
	if (_pLMTV && !_pTV)
		ThrowError("Tesselate", "Internal error.");
	if (_pN && (!_pTangU != !_pTangV))
		ThrowError("Tessellate", "Both U and V tangent arrays be written.");
	// The caller's arrays hold the expected count: check the sum before writing.
	int nV = 0;
	for (int i = 0; i < _nFaces; i++)
		nV += int(m_lFaces[_piFaces[i]].m_nVertices);
	if (nV != _nVExpected)
		ThrowError("Tesselate", CStr("Vertex count missmatch. (%d != %d)", nV, _nVExpected).Str());

	fp32 InvW = 1.0f, InvH = 1.0f;
	if (_pTV)
	{
		// _pSurf is read only here, so it matters only when _pTV is given.
		const CVec3Dfp32 Dim = _pSurf->GetTextureMappingReferenceDimensions();
		// A surface without a reference texture maps in texture repeats.
		InvW = (Dim.k[0] > 0.0f) ? 1.0f / Dim.k[0] : 1.0f;
		InvH = (Dim.k[1] > 0.0f) ? 1.0f / Dim.k[1] : 1.0f;
	}
	// Tangents are made perpendicular to the written normals, so without _pN they are skipped even
	// if their arrays are given.
	const bool bTangents = _pN && _pTangU;

	// Texture-space coordinates of the face being written; a face has at most 255
	// vertices.
	fp32 lS[256], lT[256];
	// Running start of the current face in all output arrays; after the loop it is the total
	// vertex count.
	int k = 0;
	for (int i = 0; i < _nFaces; i++)
	{
		const CBSP_Face& Face = m_lFaces[_piFaces[i]];
		const int n = int(Face.m_nVertices);
		if (_piFaceVertices)
			_piFaceVertices[i] = uint32(k);
		// Must come first: the mapping below reads the positions back from _pV.
		Tess_FacePositions(Face, _pV + k);

		if (_pTV || bTangents)
		{
			const CXR_PlaneMapping& M = m_lMappings[Face.m_iMapping];
			if (_pTV)
			{
				// Dividing by the squared axis length makes a longer axis give smaller steps. With
				// U = (2, 0, 0), offset 3 and p = (8, 0, 0), s = 16 * 0.25 + 3 = 7.
				const fp32 InvU2 = SafeInv(M.m_U.LengthSqr());
				const fp32 InvV2 = SafeInv(M.m_V.LengthSqr());
				fp32 MinS = FLT_MAX, MaxS = -FLT_MAX, MinT = FLT_MAX, MaxT = -FLT_MAX;
				for (int v = 0; v < n; v++)
				{
					const CVec3Dfp32& p = _pV[k + v];
					lS[v] = M.m_U.Dot(p) * InvU2 + M.m_UOffset;
					lT[v] = M.m_V.Dot(p) * InvV2 + M.m_VOffset;
					MinS = std::min(MinS, lS[v]);
					MaxS = std::max(MaxS, lS[v]);
					MinT = std::min(MinT, lT[v]);
					MaxT = std::max(MaxT, lT[v]);
				}
				if (_pLMTV)
				{
					if (Face.m_Flags & XW_FACE_LIGHTMAP)
					{
						const CBSP_LightMapInfo& LMI = m_lLightMapInfo[Face.m_iLightInfo];
						const CXW_LMCluster_Ext& Cluster = *m_lspLMClusters[LMI.m_iCluster];
						const fp32 Bias = fp32(LMI.m_CoordBias);
						// Half a step puts the face's minimum at the middle of its first texel.
						// With MinS = 10, s = 26, Bias = 8, m_PosX = 3 and width 128: (16 + 4) / 8
						// = 2.5, plus 2 * 3 gives 8.5, and 8.5 / 128 is about 0.066. The position
						// thus counts in steps of two texels.
						const fp32 h = Bias * 0.5f;
						const fp32 InvCW = 1.0f / fp32(Cluster.m_Width);
						const fp32 InvCH = 1.0f / fp32(Cluster.m_Height);
						for (int v = 0; v < n; v++)
						{
							_pLMTV[k + v].k[0] = ((lS[v] - MinS + h) / Bias + 2.0f * fp32(LMI.m_PosX)) * InvCW;
							_pLMTV[k + v].k[1] = ((lT[v] - MinT + h) / Bias + 2.0f * fp32(LMI.m_PosY)) * InvCH;
						}
					}
					else
						for (int v = 0; v < n; v++)
							_pLMTV[k + v] = CVec2Dfp32(0, 0);
				}
				// Move the face by whole multiples of 16 repeats towards the origin.
				const fp32 cs = (MinS + MaxS) * InvW * 0.5f;
				const fp32 ct = (MinT + MaxT) * InvH * 0.5f;
				// One shift serves the whole face, so differences between its vertices are kept,
				// and a repeating texture looks the same. A centre of 50 repeats gives 50 / 16 =
				// 3.125, rounded to 3, so 48 is subtracted and the centre lands at 2.
				const fp32 os = 16.0f * fp32(M_RoundToInt(cs / 16.0f));
				const fp32 ot = 16.0f * fp32(M_RoundToInt(ct / 16.0f));
				for (int v = 0; v < n; v++)
					_pTV[k + v] = CVec2Dfp32(lS[v] * InvW - os, lT[v] * InvH - ot);
			}
			if (bTangents)
			{
				// One tangent pair per face, first laid into the face's plane; the loop at the end
				// refines it per vertex.
				const CVec3Dfp32 N = m_lPlanes[Face.m_iPlane].n;
				CVec3Dfp32 u = M.m_U, w = M.m_V;
				const CVec3Dfp32 TgU = Perpendicular(u.Normalize(), N);
				const CVec3Dfp32 TgV = Perpendicular(w.Normalize(), N);
				for (int v = 0; v < n; v++)
				{
					_pTangU[k + v] = TgU;
					_pTangV[k + v] = TgV;
				}
			}
		}
		if (_pCol)
			Tess_FaceColors(_piFaces[i], _pCol + k);
		if (_pN)
			Tess_FaceNormals(Face, _pN + k);
		k += n;
	}

	// Tangents against each vertex's own normal (light normals may differ from the
	// plane's).
	if (bTangents)
		for (int v = 0; v < k; v++)
		{
			// Runs after the face loop because it needs the finished normals. The check below only
			// logs; the tangents stay as written.
			const CVec3Dfp32& N = _pN[v];
			_pTangU[v] = Perpendicular(_pTangU[v], N);
			_pTangV[v] = Perpendicular(_pTangV[v], N);
			if (std::fabs(_pTangU[v].Dot(N)) > 0.01f || std::fabs(_pTangV[v].Dot(N)) > 0.01f)
				LogToSystemLog(CStr("Fuckade tangenter: ") + _pTangU[v].GetString() + ", " + _pTangV[v].GetString() +
							   ", " + N.GetString());
		}
}

// ---------------------------------------------------------------------------------
// Building a buffer
// ---------------------------------------------------------------------------------
CBSP_VertexBuffer* CXR_Model_BSP::GetVertexBuffer(int _iLocal)
{
	// Builds on first use. m_lspVB keeps ownership of the returned buffer.
	if (!m_lspVB[_iLocal])
		CreateVertexBuffer(_iLocal);
	return m_lspVB[_iLocal];
}

void CXR_Model_BSP::CreateVertexBuffer(int _iLocal)
{
	MSCOPE(CreateVertexBuffer, XR_BSPMODEL);
	if (m_lspVB[_iLocal])
		return;
	CBSP_VBInfo& Info = *m_lspVBInfo[_iLocal];
	TPtr<CBSP_VertexBuffer> spVB = new CBSP_VertexBuffer;
	if (!spVB)
		throw CCExceptionMemory(this, "CreateVertexBuffer", MRTC_LOCATION);
	CBSP_VertexBuffer& VB = *spVB;
	// Sized for both kinds of vertices: the BSP faces fill the first m_nBSPVertices, and the
	// spline faces follow in list order.
	VB.Create(Info.m_nVertices, Info.GetComponents());

	CXW_Surface* pSurf = m_lspSurfaces[int(Info.m_iSurface & 0xffff)];
	Tesselate(Info.m_liFaces.GetBasePtr(), Info.m_liFaces.Len(), Info.m_nBSPVertices, VB.m_lV.GetBasePtr(),
		VB.m_lTV1.GetBasePtr(), VB.m_lTV2.GetBasePtr(), VB.m_lCol.GetBasePtr(), VB.m_lN.GetBasePtr(),
		VB.m_lTangU.GetBasePtr(), VB.m_lTangV.GetBasePtr(), nullptr, pSurf);

	// Next free vertex. With 100 BSP vertices and spline faces of 25 and 9, the faces start at 100
	// and 125, and the final 134 must equal m_nVertices.
	int A = Info.m_nBSPVertices;
	for (int i = 0; i < Info.m_lSBFaces.Len(); i++)
	{
		const CBSP_SBFaceID ID = Info.m_lSBFaces[i];
		CSplineBrush* pSB = m_lspSplineBrushes[ID.m_iBrush];
		// Set before both the size query and the tessellation, so that the two work at the same
		// level.
		pSB->SetTessLevel(m_SplineTessLevel);
		int nV = 0, nI = 0;
		pSB->GetTessSize(ID.m_iFace, nV, nI);
		CreateSBTess(&VB, A, -1, pSB, ID.m_iFace);
		A += nV;
	}
	if (A != Info.m_nVertices)
		ThrowError("CreateVertexBuffer", CStr("Internal error. (%d != %d)", A, int(Info.m_nVertices)).Str());
	// Kept only once whole: a failed build leaves the entry empty.
	m_lspVB[_iLocal] = spVB;
}

// Writes one spline face's grid into the buffer from vertex _iV on, filling only the arrays the
// buffer has. The unnamed parameter is ignored.
void CXR_Model_BSP::CreateSBTess(CBSP_VertexBuffer* _pVB, int _iV, int, CSplineBrush* _pSB, int _iFace)
{
	CBSP_VertexBuffer& VB = *_pVB;
	(void)VB.m_lV[_iV]; // the first vertex must lie in the buffer (range error)
	int nV = 0, nI = 0, nS = 0, nT = 0;
	_pSB->GetTessSize(_iFace, nV, nI, nS, nT);
	const int Len = VB.m_lV.Len();
	// Checked before anything is written; an empty grid is refused as well.
	if (_iV + nV > Len || nV == 0)
		ThrowError("CreateSBTess", CStr("Internal error. (%d+%d > %d)(%dx%d)", _iV, nV, Len, nS, nT).Str());

	CVec2Dfp32 lST[SPLINEBRUSH_TESS_CAPACITY];
	CVec3Dfp32* pV = VB.m_lV.GetBasePtr() + _iV;
	int gS = 0, gT = 0;
	_pSB->Tesselate(_iFace, Len - _iV, pV, lST, SPLINEBRUSH_TESS_CAPACITY, gS, gT);
	const int g = gS * gT;
	// The grid must have exactly the size announced, since CreateVertexBuffer advances by that
	// size to place the next face.
	if (g != nV)
		ThrowError("CreateSBTess", CStr("Internal error. (%d+%d > %d)(%dx%d)", _iV, g, Len, gS, gT).Str());

	CSplineBrush_Face& Face = _pSB->m_lFaces[_iFace];
	// The buffer's arrays decide here, not the face's light-map flag as in SplineFace_Tesselate. A
	// buffer with m_lTV2 must also have m_lTV1, because both are written.
	if (VB.m_lTV2.Len())
		Face.CalcTVerticesLM(g, pV, lST, VB.m_lTV1.GetBasePtr() + _iV, VB.m_lTV2.GetBasePtr() + _iV);
	else if (VB.m_lTV1.Len())
		Face.CalcTVertices(g, pV, lST, VB.m_lTV1.GetBasePtr() + _iV);
	if (VB.m_lCol.Len())
		for (int v = 0; v < g; v++)
			VB.m_lCol[_iV + v] = CPixel32(0xFFFFFFFF);
	// Tangent spaces need all three arrays; with normals alone, only those are evaluated.
	if (VB.m_lN.Len() && VB.m_lTangU.Len() && VB.m_lTangV.Len())
		_pSB->Face_EvalTangentSpaces(_iFace, g, lST, VB.m_lN.GetBasePtr() + _iV, VB.m_lTangU.GetBasePtr() + _iV,
			VB.m_lTangV.GetBasePtr() + _iV);
	else if (VB.m_lN.Len())
		_pSB->Face_EvalNormals(_iFace, g, lST, VB.m_lN.GetBasePtr() + _iV, true);
	// Records where the face starts in its buffer. The field is 16 bits wide, so the start must be
	// below 65536.
	Face.m_iVBVertex = uint16(_iV);
}
