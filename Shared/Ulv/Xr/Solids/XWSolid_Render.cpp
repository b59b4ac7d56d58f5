// CSolid: face display through frame vertex buffers and the ray tests of a meshed
// solid. Face i lies in plane i, its vertex indices point into both vertex lists and
// it carries its texture coordinates (UpdateMesh leaves it so).
#include "XWSolid.h"
#include "XRVBSurfaceList.h"

#include "MRTC_Exception.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRSurf.h"

#include <cfloat>
#include <vector>

namespace
{
// The eye in the solid's space under M (a rotation and a translation).
CVec3Dfp32 EyeOf(const CMat4Dfp32& _M)
{
	// The inverse leads from view space back to the solid's space, so its translation row is where
	// the view origin lands.
	CMat4Dfp32 Inv;
	_M.InverseOrthogonal(Inv);
	return Inv.GetRow(3);
}

// The surface of plane _iPlane's mapping, or null.
CXW_Surface* PlaneSurface(const CSolid& _Solid, int _iPlane)
{
	const CSolid_Plane* pPlane = _Solid.m_lspPlanes[_iPlane];
	return (pPlane && pPlane->m_spMapping) ? pPlane->m_spMapping->m_pSurface : nullptr;
}

bool IsHiddenFace(const CSolid& _Solid, int _iPlane)
{
	// A face without a bound surface is shown, since only a surface can carry the flag.
	const CXW_Surface* pSurface = PlaneSurface(_Solid, _iPlane);
	return pSurface && (pSurface->m_Flags & SOLID_RAYHIDDEN_SURFFLAG);
}

bool IsBackFacing(const CSolid& _Solid, int _iPlane, const CVec3Dfp64& _Eye)
{
	// An eye exactly on the plane gives 0 and counts as in front, so the face is kept.
	return _Solid.m_lspPlanes[_iPlane]->m_Plane.Distance(_Eye) < 0.0;
}

CVec3Dfp64 ToDouble(const CVec3Dfp32& _v) { return CVec3Dfp64(_v.x, _v.y, _v.z); }

// One surface group of RenderSolidVB.
struct CSolidRenderGroup
{
	CXW_Surface* m_pKey;
	CXR_VertexBuffer* m_pVB;
	int m_nV;
	int m_nFaces;
	bool m_bTranslucent;
	int m_iNextV;
	int m_iNextPrim;
};
} // namespace

void CSolid::RenderSolidNoCull(
	CRenderContext* _pRC, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, CPixel32 _Color, int _Flags, int _Unused)
{
	(void)_Unused;
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	const CVec3Dfp64 Eye = ToDouble(EyeOf(M));
	_pRC->Attrib_Push();
	_pRC->Matrix_PushMultiply(M);
	_pRC->Attrib_Disable(16);
	for (int i = 0; i < m_lspFaces.Len(); i++)
	{
		if ((_Flags & SOLID_RENDER_CULL) && IsBackFacing(*this, i, Eye))
			continue;
		if (IsHiddenFace(*this, i))
			continue;
		CXW_Surface* pSurface = PlaneSurface(*this, i);
		if (pSurface && (_Flags & SOLID_RENDER_TEXTURED))
		{
			const CXW_SurfaceKeyFrame* pFrame = pSurface->GetBaseFrame();
			if (pFrame->m_lTextures.Len())
			{
				const CXW_SurfaceLayer& Layer = pFrame->m_lTextures[0];
				if (Layer.m_Flags & 0x10)
					_pRC->Attrib_AlphaCompare(7, Layer.m_AlphaRef);
				_pRC->Attrib_TextureID(0, Layer.m_TextureID);
			}
			else
				_pRC->Attrib_TextureID(0, 0);
		}
		else
			_pRC->Attrib_TextureID(0, 0);
		const CPixel32 FaceColor = _Color * m_Color;
		(void)FaceColor;
		// The immediate-mode drawing is retired; the caller's stacks are put back
		// before the error leaves.
		_pRC->Matrix_Pop();
		_pRC->Attrib_Pop();
		ThrowError("RenderSolidNoCull", "FixMe, using legacy rendering API.");
	}
	_pRC->Matrix_Pop();
	_pRC->Attrib_Pop();
}

// The faces are walked twice because a group's arrays can be allocated only once its vertex and
// face totals are known: first grouping and counting, then filling. Submission comes last, so an
// early return for a failed allocation or an oversized group draws nothing of the solid.
void CSolid::RenderSolidVB(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat, CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList)
{
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	const CVec3Dfp32 Eye = EyeOf(M);
	const CVec3Dfp64 EyeD = ToDouble(Eye);
	const CVec3Dfp32 L = XR_DirectLightDirection();

	// Grouping: faces by the surface they are drawn with, in order of first appearance.
	const int nFaces = m_lspFaces.Len();
	// A face left at -1 was culled or hidden; the filling pass skips it by this mark and need not
	// repeat the tests.
	std::vector<int> liFaceGroup(size_t(nFaces), -1);
	std::vector<CSolidRenderGroup> lGroups;
	for (int i = 0; i < nFaces; i++)
	{
		if ((_Flags & SOLID_RENDER_CULL) && IsBackFacing(*this, i, EyeD))
			continue;
		if (IsHiddenFace(*this, i))
			continue;
		// Without the textured flag the key is null for all faces, so the whole solid falls into
		// one group.
		CXW_Surface* pKey = (_Flags & SOLID_RENDER_TEXTURED) ? PlaneSurface(*this, i) : nullptr;
		const CSolid_Face& Face = *m_lspFaces[i];
		const int nV = Face.m_liVertices.Len();
		int iGroup = -1;
		for (int g = 0; g < int(lGroups.size()); g++)
			if (lGroups[size_t(g)].m_pKey == pKey)
			{
				iGroup = g;
				break;
			}
		if (iGroup < 0)
		{
			CSolidRenderGroup G;
			G.m_pKey = pKey;
			if (!(G.m_pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0)))
				return;
			G.m_nV = nV;
			G.m_nFaces = 1;
			// The first face decides.
			G.m_bTranslucent = Face.m_Color.GetA() != 255 || _Color.GetA() != 255;
			G.m_iNextV = 0;
			G.m_iNextPrim = 0;
			iGroup = int(lGroups.size());
			lGroups.push_back(G);
		}
		else
		{
			lGroups[size_t(iGroup)].m_nV += nV;
			lGroups[size_t(iGroup)].m_nFaces++;
		}
		liFaceGroup[size_t(i)] = iGroup;
	}

	// Allocation: the arrays of every group and its primitive stream.
	for (CSolidRenderGroup& G : lGroups)
	{
		CXR_VertexBuffer* pVB = G.m_pVB;
		const int n = G.m_nV;
		// A face takes its indices plus two header words, and one more word ends the stream. Six
		// quads in one group need 24 vertices and 24 + 12 + 1 = 37 words.
		if (n > 0xffff || n + 2 * G.m_nFaces + 1 > 0xffff)
			return; // beyond what one record's counts and 16-bit indices hold
		if (!(pVB->m_pCol = _pVBM->Alloc_CPixel32(n)) || !(pVB->m_pV = _pVBM->Alloc_V3(n)))
			return;
		// Only a group with a surface gets texture coordinates and normals; the filling pass tests
		// these pointers, not the key, to know what to write.
		if (G.m_pKey)
		{
			CVec2Dfp32* pTV = _pVBM->Alloc_V2(n);
			if (!pTV || !(pVB->m_pN = _pVBM->Alloc_V3(n)))
				return;
			pVB->m_pTV[0] = &pTV->k[0];
			pVB->m_nTVComp[0] = 2;
		}
		const int nWords = n + 2 * G.m_nFaces + 1;
		uint16* pPrim = _pVBM->Alloc_Int16(nWords);
		if (!pPrim)
			return;
		pVB->m_nV = uint16(n);
		// The stream is attached while still empty, because filling writes through m_piPrim.
		pVB->Render_IndexedPrimitives(pPrim, nWords);
	}

	// Filling, face by face.
	for (int i = 0; i < nFaces; i++)
	{
		const int iGroup = liFaceGroup[size_t(i)];
		if (iGroup < 0)
			continue;
		CSolidRenderGroup& G = lGroups[size_t(iGroup)];
		CXR_VertexBuffer* pVB = G.m_pVB;
		const CSolid_Face& Face = *m_lspFaces[i];
		const CSolid_Plane& Plane = *m_lspPlanes[i];
		const int n = Face.m_liVertices.Len();
		const int b = G.m_iNextV;
		CPixel32 c = _Color * m_Color * Face.m_Color;
		if (_Flags & SOLID_RENDER_SHADED)
		{
			// Shading turns the normal by the world matrix alone before comparing it with L. The
			// factor is 1.0 for a normal along L, 0.6 at right angles and 0.2 the opposite way.
			const CVec3Dfp32 N0(fp32(Plane.m_Plane.n.x), fp32(Plane.m_Plane.n.y), fp32(Plane.m_Plane.n.z));
			CVec3Dfp32 N;
			N0.MultiplyMatrix3x3(_WMat, N);
			c = XR_DirectShadeColor(c, N.Dot(L) * 0.4f + 0.6f);
		}
		// In a face record the first word holds the record's length in words in its high byte and
		// 4 in its low byte; the vertex count and the indices follow. A quad starting at b = 8
		// writes 1540, 4, 8, 9, 10, 11. The length fits the high byte for up to 253 vertices.
		uint16* pPrim = pVB->m_piPrim + G.m_iNextPrim;
		*pPrim++ = uint16((n + 2) * 256 + 4);
		*pPrim++ = uint16(n);
		for (int k = 0; k < n; k++)
			*pPrim++ = uint16(b + k);
		for (int k = 0; k < n; k++)
		{
			m_lVertices[int(Face.m_liVertices[k])].MultiplyMatrix(M, pVB->m_pV[b + k]);
			pVB->m_pCol[b + k] = c;
		}
		if (pVB->m_pTV[0])
		{
			CVec2Dfp32* pTV = reinterpret_cast<CVec2Dfp32*>(pVB->m_pTV[0]);
			for (int k = 0; k < n; k++)
				pTV[b + k] = Face.m_lTVertices[k];
		}
		if (pVB->m_pN)
		{
			CVec3Dfp32 N;
			// This normal goes through M like the positions, not through _WMat like the shading
			// normal; the face's vertices share it, which keeps the face flat.
			Plane.m_PlaneF.n.MultiplyMatrix3x3(M, N);
			for (int k = 0; k < n; k++)
				pVB->m_pN[b + k] = N;
		}
		G.m_iNextPrim += n + 2;
		G.m_iNextV += n;
	}

	// Submission, in creation order.
	for (CSolidRenderGroup& G : lGroups)
	{
		// After the last face m_iNextPrim stands on the word kept back for the end mark. In the
		// layout of the face records, 256 is a record of length 1.
		G.m_pVB->m_piPrim[G.m_iNextPrim] = 256;
		_pList->Submit(_pRC, _pVBM, G.m_pVB, G.m_bTranslucent, m_BoundPos, Eye, _AnimTime, G.m_pKey);
	}
}

void CSolid::RenderSolidVisible(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat, CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList)
{
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	if (!XR_SphereInView(_pRC, M, m_BoundPos, m_BoundRadius))
		return;
	RenderSolidVB(_pRC, _pVBM, _WMat, _VMat, _Color, _Flags, _AnimTime, _pList);
}

void CSolid::Render(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
	CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList)
{
	if (_Flags & SOLID_RENDER_WIRE)
		RenderWireVisible(_pRC, _WMat, _VMat, _Color);
	else
		RenderSolidVisible(_pRC, _pVBM, _WMat, _VMat, _Color, _Flags, _AnimTime, _pList);
}

fp32 CSolid::Face_IntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, int _iFace) const
{
	const CVec3Dfp64 o = ToDouble(_Origin);
	CVec3Dfp64 d = ToDouble(_Dir);
	// The unit direction makes the result a distance in map units whatever the length of _Dir, and
	// the ray a segment of 10 million units.
	d.Normalize();
	const CVec3Dfp64 e = o + d * 10000000.0;
	const CPlane3Dfp64& P = m_lspPlanes[_iFace]->m_Plane;
	const fp64 a = P.Distance(o), b = P.Distance(e);
	// The segment's ends must lie on opposite sides by more than 0.00001, so a ray that starts on
	// the plane or runs along it misses.
	if (!((a > 0.00001 && b < -0.00001) || (b > 0.00001 && a < -0.00001)))
		return -1.0f;
	CVec3Dfp64 h;
	P.GetIntersectionPoint(o, e, h);
	// The hit must lie behind every side plane through an edge and the origin.
	const CSolid_Face& Face = *m_lspFaces[_iFace];
	const int n = Face.m_liVertices.Len();
	if (n < 3)
		return -1.0f;
	int iPrev = int(Face.m_liVertices[n - 1]);
	for (int k = 0; k < n; k++)
	{
		const int iV = int(Face.m_liVertices[k]);
		CPlane3Dfp64 S;
		// A point on an edge still counts as inside. The side planes turn over when the origin
		// moves to the other side of the face, so although the plane test takes both directions, a
		// hit inside the face passes from one side only, the one the vertex order sets.
		S.Create(m_lVerticesD[iV], m_lVerticesD[iPrev], o);
		if (S.Distance(h) > 0.0)
			return -1.0f;
		iPrev = iV;
	}
	return fp32(o.Distance(h));
}

// Returns the nearest shown face, or -1 with FLT_MAX in *_pDistance when nothing is hit. Of two
// faces at the same distance the lower index wins.
int CSolid::TraceRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32* _pDistance) const
{
	fp32 Best = FLT_MAX;
	int iBest = -1;
	for (int i = 0; i < m_lspFaces.Len(); i++)
	{
		if (IsHiddenFace(*this, i))
			continue;
		const fp32 t = Face_IntersectRay(_Origin, _Dir, i);
		if (t > 0.0f && t < Best)
		{
			Best = t;
			iBest = i;
		}
	}
	*_pDistance = Best;
	return iBest;
}
