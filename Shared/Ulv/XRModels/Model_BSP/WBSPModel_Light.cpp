// Dynamic lights on the BSP model: each frame the faces and spline-brush faces that a
// dynamic light's sphere reaches are tagged with the light's bit and listed in the
// dynamic-lit list, and untagged after the frame. Also the attenuation coordinates and
// render state of the light passes.
//
// Face masks are 16 bits and spline-brush masks 32 bits: light i has bit i only while
// i is below the mask's width, so lights from the 17th reach no face and from the 33rd
// no spline brush (the bit is never a shift past the word).
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"

#include <cmath>

// Light_TagDynamics walks the BSP tree from its root for each light it handles, setting the
// light's bit in the masks of faces and spline brushes, while m_lTagBatch collects one entry per
// lit element. Light_UnTagDynamics goes through that list and zeroes the masks it names, so it has
// to run before the next tagging: an element whose mask is still set is not listed again.
// Separately, the projection functions turn a light into per-vertex texture coordinates and
// colours, or into coordinate-generation planes shared by a whole draw.
bool CXR_Model_BSP::ms_bLightSingleSided = false;
// One block per light index, filled on the light's first use and dropped by Light_UnTagDynamics,
// since the blocks live in the frame's heap.
CRC_Attributes* CXR_Model_BSP::ms_lpLightAttrib[CXR_Model_BSP::BSP_MAXCACHEDLIGHTS] = {};
int32 CXR_Model_BSP::ms_TextureID_Attenuation = 0;

namespace
{
constexpr int kMaxFaceLights = 16;
constexpr int kMaxSplineLights = 32;
// Tells the two kinds of batch entry apart: below this value an entry is a face index, from it on
// a brush index plus the offset, so brush 5 is stored as 0x1000005.
constexpr uint32 kSplineBrushEntry = 1u << 24;
constexpr int kMaxLinkedBrushes = 512;

bool IsStructureLeaf(const CBSP_Node& _N)
{
	return (_N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
}
} // namespace

// Clamps before rounding, so an overbright product never reaches the integer conversion and a
// negative one gives 0. A channel of 0.5 at scale 1 is 127.5 and rounds to 128.
CPixel32 CXR_Model_BSP::Light_ScaledColor(const CXR_Light& _Light, fp32 _Scale)
{
	auto Channel = [_Scale](fp32 _c) {
		const fp32 v = _c * _Scale * 255.0f;
		return v >= 255.0f ? 255 : (v > 0.0f ? int(std::lround(v)) : 0);
	};
	return CPixel32(Channel(_Light.m_Color.k[0]), Channel(_Light.m_Color.k[1]), Channel(_Light.m_Color.k[2]), 255);
}

// Clears the masks only when the brush count has changed; otherwise the bits of this frame
// survive, which lets Light_FlagSplineBrush call it for each brush.
void CXR_Model_BSP::SizeSplineBrushMasks()
{
	const int n = m_lspSplineBrushes.Len();
	if (m_lSBLightMask.Len() == n)
		return;
	m_lSBLightMask.SetLen(n);
	for (int i = 0; i < n; i++)
		m_lSBLightMask[i] = 0;
}

// Tests the sphere's centre against the planes through the face's edges, perpendicular to the
// face. It does not look at the distance to the face's own plane, which the caller checks first.
// Near a corner it can accept a sphere that just misses the face.
bool CXR_Model_BSP::Light_IntersectSphere_CheckFace(int _iFace, const CVec3Dfp32& _Centre, fp32 _Radius)
{
	const CBSP_Face& F = m_lFaces[_iFace];
	const CVec3Dfp32& n = m_lPlanes[F.m_iPlane].n;
	const int nV = int(F.m_nVertices);
	if (nV <= 0)
		return false;
	const fp32 R2 = _Radius * _Radius;
	int iPrev = m_liVertices[int(F.m_iiVertices) + nV - 1];
	for (int i = 0; i < nV; i++)
	{
		const int iV = m_liVertices[int(F.m_iiVertices) + i];
		const CVec3Dfp32& v = m_lVertices[iV];
		CVec3Dfp32 e;
		(m_lVertices[iPrev] - v).CrossProduct(n, e);
		// With a unit normal, e is as long as the edge, so l is the distance outside the edge
		// times that length; comparing squares avoids a root and a division. Edge length 2, radius
		// 5 and l = 12 (distance 6) give 100 < 144: rejected.
		const fp32 l = e.Dot(_Centre - v);
		if (l > 0.0f && R2 * e.LengthSqr() < l * l)
			return false;
		iPrev = iV;
	}
	return true;
}

void CXR_Model_BSP::Light_TagDynamics()
{
	if (!ms_spWLS)
		return;
	if (m_pEngine && !m_pEngine->GetVar(XR_ENGINE_DYNLIGHT))
		return;
	// The frame's engine decides single-sided lighting; without one the switch stays
	// as it was set.
	if (ms_pEngine)
		ms_bLightSingleSided = ms_pEngine->GetLightSingleSided();
	const int nLights = ms_spWLS->GetNumDynamic();
	if (nLights > kMaxFaceLights)
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Too many dynamic lights %d/%d", nLights, kMaxFaceLights));
	SizeSplineBrushMasks();
	const int nTag = nLights < kMaxSplineLights ? nLights : kMaxSplineLights;
	for (int i = 0; i < nTag; i++)
	{
		const CXR_Light& L = ms_spWLS->m_lDynamic[i];
		const uint32 Bit = 1u << i;
		// Node 0 stands for "no child", so a tree has its root at 1 and needs at least two nodes.
		if (m_lNodes.Len() > 1)
			Light_FlagTree_r(1, L.m_Pos, L.m_Range, Bit);
		// Without the link table the walk cannot find brushes through portal leaves, so each brush
		// is tested directly.
		if (!m_spSBLink)
			for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
				Light_FlagSplineBrush(b, L.m_Pos, L.m_Range, Bit);
	}
}

// Loops down one side and recurses only where the sphere straddles a plane. nLeft bounds the loop
// by the node count.
void CXR_Model_BSP::Light_FlagTree_r(int _iNode, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit)
{
	const int Capacity = m_lTagBatch.Len();
	for (int nLeft = m_lNodes.Len(); _iNode && nLeft > 0; nLeft--)
	{
		const CBSP_Node& N = m_lNodes[_iNode];
		// There is no return after a visible structure leaf: the same node goes on to the tests
		// below, for its children or its faces. An invisible one ends this branch.
		if (IsStructureLeaf(N))
		{
			const int iPL = N.m_iPortalLeaf;
			if (!Fog_PortalLeafVisible(iPL))
				return;
			if (m_spSBLink)
				Light_TagSplineBrushes(iPL, _Pos, _Range, _Bit);
			m_lPortalLeaves[iPL].m_LightMarker = -1;
		}
		if (N.IsNode())
		{
			const fp32 d = m_lPlanes[N.m_iPlane].Distance(_Pos);
			if (d >= _Range)
				_iNode = N.m_iNodeFront;
			else if (d <= -_Range)
				_iNode = N.m_iNodeBack;
			else
			{
				// The side holding the light goes first, so the nearer half gets the batch's
				// remaining room. With d = 30 and range 50, the front is walked, then the back.
				const int iFirst = d > 0.0f ? N.m_iNodeFront : N.m_iNodeBack;
				const int iSecond = d > 0.0f ? N.m_iNodeBack : N.m_iNodeFront;
				Light_FlagTree_r(iFirst, _Pos, _Range, _Bit);
				if (m_nLightTagged >= Capacity)
					return;
				_iNode = iSecond;
			}
			continue;
		}
		// A leaf: its faces. Face masks are 16 bits wide.
		const uint16 FaceBit = uint16(_Bit & 0xFFFF);
		// Lights from bit 16 on still walk the tree this far, because the structure leaves on the
		// way tag spline brushes for them.
		if (!FaceBit)
			return;
		for (int f = 0; f < N.m_nFaces; f++)
		{
			const int iFace = m_liFaces[int(N.m_iiFaces) + f];
			const CBSP_Face& F = m_lFaces[iFace];
			if (!(F.m_Flags & (XW_FACE_LIGHTMAP | XW_FACE_LIGHTVERTICES)))
				continue;
			if (m_lspSurfaces[F.m_iSurface]->m_Flags & XW_SURFFLAGS_NODYNAMICLIGHT)
				continue;
			const fp32 m = m_lPlanes[F.m_iPlane].Distance(_Pos);
			if (std::fabs(m) > _Range || (ms_bLightSingleSided && m < 0.0f))
				continue;
			if (!Light_IntersectSphere_CheckFace(iFace, _Pos, _Range))
				continue;
			// Checked before the bit is set: a mask set without a list entry would never be
			// cleared by Light_UnTagDynamics.
			if (m_nLightTagged >= Capacity)
				return;
			// Must precede the |= below, as an empty mask means "not listed yet". Lights 0 and 2
			// on one face leave mask 0x0005 and a single entry.
			if (!m_liTagFaces[iFace])
				m_lTagBatch[m_nLightTagged++] = uint32(iFace);
			m_liTagFaces[iFace] |= FaceBit;
		}
		return;
	}
}

// A brush linked to several leaves turns up here more than once for the same light;
// Light_FlagSplineBrush returns early if the bit is already set.
void CXR_Model_BSP::Light_TagSplineBrushes(int _iPL, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit)
{
	uint16 liBrushes[kMaxLinkedBrushes];
	const int n = m_spSBLink->EnumIDs(_iPL, liBrushes, kMaxLinkedBrushes, nullptr, 0);
	for (int i = 0; i < n; i++)
		Light_FlagSplineBrush(liBrushes[i], _Pos, _Range, _Bit);
}

void CXR_Model_BSP::Light_FlagSplineBrush(int _iSB, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit)
{
	SizeSplineBrushMasks();
	CSplineBrush* pSB = m_lspSplineBrushes[_iSB];
	if (!pSB || !_Bit || (m_lSBLightMask[_iSB] & _Bit) || m_nLightTagged >= m_lTagBatch.Len())
		return;
	const fp32 R2 = _Range * _Range;
	// The strict comparison means a light of zero range tags nothing, even from inside the box.
	if (!(pSB->m_BoundBox.GetMinSqrDistance(_Pos) < R2))
		return;
	bool bTagged = false;
	for (int f = 0; f < pSB->m_lFaces.Len(); f++)
	{
		CSplineBrush_Face& F = pSB->m_lFaces[f];
		if (!(F.m_Bound.GetMinSqrDistance(_Pos) < R2))
			continue;
		const CXW_Surface* pSurf = F.m_pSurface;
		if (pSurf && (pSurf->m_Flags & XW_SURFFLAGS_NODYNAMICLIGHT))
			continue;
		if (ms_bLightSingleSided && !pSB->Face_PointInFront(f, _Pos))
			continue;
		F.m_LightMask |= int32(_Bit);
		bTagged = true;
	}
	if (bTagged)
	{
		// Listed once, as faces are: a second light only adds its bit.
		if (!m_lSBLightMask[_iSB])
			m_lTagBatch[m_nLightTagged++] = kSplineBrushEntry + uint32(_iSB);
		m_lSBLightMask[_iSB] |= _Bit;
	}
}

void CXR_Model_BSP::Light_UnTagDynamics()
{
	const int Capacity = m_lTagBatch.Len();
	if (m_nLightTagged >= Capacity && Capacity != m_lFaces.Len())
		ConsoleWrite(CStr("Reached maximum dynamically lit elements (%d)", m_nLightTagged));
	for (int i = 0; i < m_nLightTagged; i++)
	{
		const uint32 Entry = m_lTagBatch[i];
		if (Entry < kSplineBrushEntry)
		{
			m_liTagFaces[int(Entry)] = 0;
			continue;
		}
		const int iSB = int(Entry - kSplineBrushEntry);
		m_lSBLightMask[iSB] = 0;
		if (CSplineBrush* pSB = m_lspSplineBrushes[iSB])
			for (int f = 0; f < pSB->m_lFaces.Len(); f++)
				pSB->m_lFaces[f].m_LightMask = 0;
	}
	m_nLightTagged = 0;
	// Every entry, not only as many as there are lights now: a block of an earlier
	// frame lives in a heap that has been emptied since.
	for (int i = 0; i < BSP_MAXCACHEDLIGHTS; i++)
		ms_lpLightAttrib[i] = nullptr;
}

// Projects the light onto the face's plane and centres the texture on the foot point Lp. One
// colour serves the whole face, since the height h is the same for all its vertices.
void CXR_Model_BSP::Light_ProjectDynamic(
	int _iFace, const CXR_Light& _Light, CVec2Dfp32* _pTV, CPixel32* _pColors, int _iFirst)
{
	const CBSP_Face& F = m_lFaces[_iFace];
	const CPlane3Dfp32& P = m_lPlanes[F.m_iPlane];
	const CXR_PlaneMapping& Map = m_lMappings[F.m_iMapping];
	const fp32 h = P.Distance(_Light.m_Pos);
	const CVec3Dfp32 Lp = _Light.m_Pos - P.n * h;
	fp32 o = (_Light.m_Range - std::fabs(h)) * _Light.m_RangeInv;
	if (o < 0.0f)
		o = 0.0f;
	const CPixel32 Color = Light_ScaledColor(_Light, o);
	// The spot narrows as the light moves off the plane. For range 100, the texture spans 100
	// units either side of Lp at h = 0 (o = 1), about 92 at h = 50 and about 71 at h = 100.
	const fp32 k = (_Light.m_RangeInv * 0.5f) / std::cos((1.0f - o) * fp32(M_PI) * 0.25f);
	CVec3Dfp32 UxN, VxN;
	Map.m_U.CrossProduct(P.n, UxN);
	Map.m_V.CrossProduct(P.n, VxN);
	const fp32 lU = UxN.Length(), lV = VxN.Length();
	// Dividing by the length of the axis within the plane cancels the mapping's own texture scale.
	// An axis parallel to the normal gives scale 0, hence coordinate 0.5 throughout.
	const fp32 ks = lU > 0.0f ? k / lU : 0.0f;
	const fp32 kt = lV > 0.0f ? k / lV : 0.0f;
	const fp32 LpU = Lp.Dot(Map.m_U), LpV = Lp.Dot(Map.m_V);
	for (int i = 0; i < int(F.m_nVertices); i++)
	{
		const CVec3Dfp32& v = m_lVertices[m_liVertices[int(F.m_iiVertices) + i]];
		_pTV[_iFirst + i] = CVec2Dfp32((v.Dot(Map.m_U) - LpU) * ks + 0.5f, (v.Dot(Map.m_V) - LpV) * kt + 0.5f);
		_pColors[_iFirst + i] = Color;
	}
}

// Unlike Light_ProjectDynamic, fades each vertex by its own distance from the light along the
// plane's normal. _S and _T are used unnormalised, so they must be unit length for the texture to
// span the light's range.
void CXR_Model_BSP::Light_ProjectDynamic_3(const CXR_Light& _Light, const CVec3Dfp32& _S, const CVec3Dfp32& _T,
	const CPlane3Dfp32& _Plane, int _nV, const CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pColors)
{
	const fp32 LightDist = _Plane.Distance(_Light.m_Pos);
	const fp32 k = _Light.m_RangeInv * 0.5f;
	const fp32 LS = _Light.m_Pos.Dot(_S), LT = _Light.m_Pos.Dot(_T);
	for (int i = 0; i < _nV; i++)
	{
		const fp32 x = _Light.m_RangeInv * (_Light.m_Range - std::fabs(LightDist - _Plane.Distance(_pV[i])));
		// Clamps x to 0..1 without a branch: x = -0.5 gives (0.5 - 1.5 + 1) / 2 = 0, and x = 0.25
		// stays 0.25.
		const fp32 o = (std::fabs(x) - std::fabs(x - 1.0f) + 1.0f) * 0.5f;
		_pColors[i] = Light_ScaledColor(_Light, o);
		_pTV[i] = CVec2Dfp32(k * (_pV[i].Dot(_S) - LS) + 0.5f, k * (_pV[i].Dot(_T) - LT) + 0.5f);
	}
}

bool CXR_Model_BSP::Light_SetAttenuation(CXR_VBManager* _pVBM, CRC_Attributes* _pA, const CXR_Light& _Light, int _iTxt)
{
	fp32* pP = _pVBM ? _pVBM->Alloc_fp4(16) : nullptr;
	if (!pP)
		return false;
	// Maps -range..+range around the light to 0..1: at range 200, a vertex 100 units along x gets
	// s = 0.75. A zero range gives 0.5 everywhere.
	const fp32 k = _Light.m_Range > 0.0f ? 0.5f / _Light.m_Range : 0.0f;
	const CVec3Dfp32& P = _Light.m_Pos;
	const fp32 lPlanes[16] = {
		k, 0, 0, 0.5f - k * P.k[0], 0, k, 0, 0.5f - k * P.k[1], // unit _iTxt: s, t
		0, 0, k, 0.5f - k * P.k[2], 0, 0, 0, 0.5f,              // unit _iTxt + 1: s, t
	};
	for (int i = 0; i < 16; i++)
		pP[i] = lPlanes[i];
	for (int u = 0; u < 2; u++)
	{
		_pA->Attrib_TextureID(_iTxt + u, ms_TextureID_Attenuation);
		_pA->Attrib_TexGenU(_iTxt + u, 1, pP + 8 * u);
		_pA->Attrib_TexGenV(_iTxt + u, 1, pP + 8 * u + 4);
	}
	return true;
}

// The light's position and range are baked into the cached block, while its colour goes on the
// vertex buffer. On failure _pVB is left untouched.
bool CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(
	CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, int _iLight, const CXR_Light& _Light)
{
	const bool bCached = _iLight >= 0 && _iLight < BSP_MAXCACHEDLIGHTS;
	CRC_Attributes* pA = bCached ? ms_lpLightAttrib[_iLight] : nullptr;
	if (!pA)
	{
		pA = _pVBM ? _pVBM->Alloc_Attrib() : nullptr;
		if (!pA)
			return false;
		pA->SetDefault();
		if (!Light_SetAttenuation(_pVBM, pA, _Light, 0))
			return false;
		pA->Attrib_Disable(0x4);
		pA->Attrib_Enable(0x800);
		pA->Attrib_RasterMode(4); // "add"
		// Stored only once complete, so a refused allocation leaves the slot null and the next
		// call tries again.
		if (bCached)
			ms_lpLightAttrib[_iLight] = pA;
	}
	_pVB->m_pAttrib = pA;
	_pVB->m_Color = Light_ScaledColor(_Light, 1.0f);
	return true;
}
