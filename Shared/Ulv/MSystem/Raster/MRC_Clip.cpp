// CRC_Core's software path: plane masks per vertex, rejection and culling of whole
// primitives, the polygon clipper that hands what remains to Internal_RenderPolygon,
// and the conversions of index lists, strips, fans and primitive streams into wires
// and triangle lists.
#include "Raster/MRC_Core.h"

#include "MRTC_Exception.h"
#include "MRTC_ScopeExit.h"
#include "MRTC_Misc.h"

#include <algorithm>

// Vertices closer than this to a plane count as inside it; an edge is cut only when it
// runs from beyond -CLIP_EPSILON to beyond +CLIP_EPSILON.
static const fp32 CLIP_EPSILON = 0.01f;

// ---------------------------------------------------------------------------------
// Clip buffers
// ---------------------------------------------------------------------------------
void CRC_ClipBuffer::CopyVertex(int _iDst, const CRC_ClipBuffer& _Src, int _iSrc, int _Components)
{
	// Arrays outside _Components keep whatever an earlier polygon left in the slot. The same mask
	// therefore has to reach every later step; Clip_DrawPolygon uses it to pass null for the stale
	// arrays.
	m_lV[_iDst] = _Src.m_lV[_iSrc];
	if (_Components & CRC_CLIPCOMP_NORMAL)
		m_lN[_iDst] = _Src.m_lN[_iSrc];
	if (_Components & CRC_CLIPCOMP_COL)
		m_lCol[_iDst] = _Src.m_lCol[_iSrc];
	if (_Components & CRC_CLIPCOMP_SPEC)
		m_lSpec[_iDst] = _Src.m_lSpec[_iSrc];
	if (_Components & CRC_CLIPCOMP_FOG)
		m_lFog[_iDst] = _Src.m_lFog[_iSrc];
	for (int t = 0; t < 4; t++)
		if (_Components & (CRC_CLIPCOMP_TV0 << t))
			m_lTV[t][_iDst] = _Src.m_lTV[t][_iSrc];
}

static CVec4Dfp32 Lerp4(const CVec4Dfp32& _a, const CVec4Dfp32& _b, fp32 _t)
{
	// _t is not clamped: 0 gives _a, 1 gives _b, and keeping it between them is up to the caller.
	return CVec4Dfp32(_a.x + _t * (_b.x - _a.x), _a.y + _t * (_b.y - _a.y), _a.z + _t * (_b.z - _a.z),
		_a.w + _t * (_b.w - _a.w));
}

// Writes the point at _t between two vertices of _Src into this buffer. Each chosen array uses the
// same _t, so colours and coordinates stay in step with the position: fog values 0.2 and 0.6 at
// 0.25 give 0.3.
void CRC_ClipBuffer::Lerp(int _iDst, const CRC_ClipBuffer& _Src, int _iA, int _iB, fp32 _t, int _Components)
{
	m_lV[_iDst] = _Src.m_lV[_iA] + (_Src.m_lV[_iB] - _Src.m_lV[_iA]) * _t;
	if (_Components & CRC_CLIPCOMP_NORMAL)
		m_lN[_iDst] = _Src.m_lN[_iA] + (_Src.m_lN[_iB] - _Src.m_lN[_iA]) * _t;
	if (_Components & CRC_CLIPCOMP_COL)
		m_lCol[_iDst] = Lerp4(_Src.m_lCol[_iA], _Src.m_lCol[_iB], _t);
	if (_Components & CRC_CLIPCOMP_SPEC)
		m_lSpec[_iDst] = Lerp4(_Src.m_lSpec[_iA], _Src.m_lSpec[_iB], _t);
	if (_Components & CRC_CLIPCOMP_FOG)
		m_lFog[_iDst] = _Src.m_lFog[_iA] + _t * (_Src.m_lFog[_iB] - _Src.m_lFog[_iA]);
	for (int t = 0; t < 4; t++)
		if (_Components & (CRC_CLIPCOMP_TV0 << t))
			m_lTV[t][_iDst] = Lerp4(_Src.m_lTV[t][_iA], _Src.m_lTV[t][_iB], _t);
}

// ---------------------------------------------------------------------------------
// Vertex masks and the facing test
// ---------------------------------------------------------------------------------
void CRC_Core::Clip_NeedVertexMasks(int _nV)
{
	// The spare 2048 entries keep slightly larger draws from resizing each time: a need of 3000
	// makes 5048. The list is not shrunk here and new entries carry no useful mask yet.
	if (m_lClipVertexMask.Len() < _nV)
		m_lClipVertexMask.SetLen(_nV + 2048);
}

// Gives each vertex a mask with bit j set when it lies behind plane j, and returns the AND of
// them: nonzero means one plane has every vertex behind it. The OR goes to m_ClipORMask. The draw
// functions read these masks, so this has to run first for the same geometry. With _piV only the
// listed vertices get a mask, and the draw has to keep to them.
int CRC_Core::Clip_InitVertexMasks(int _nV, const CVec3Dfp32* _pV, const uint16* _piV)
{
	// With an index list the masks are stored at the vertex's own index, so the list has to reach
	// the highest one: indices 5 and 9 need 10 entries although _nV is 2.
	int nMasks = _nV;
	if (_piV)
		for (int i = 0; i < _nV; i++)
			nMasks = std::max(nMasks, int(_piV[i]) + 1);
	Clip_NeedVertexMasks(nMasks);
	// Has to come before the planes are read below, since it brings them into the space of the
	// vertices.
	Clip_Update();
	m_lCounters[CRC_COUNTER_CLIPVERTICES] += uint32(std::max(_nV, 0));
	if (_nV <= 0)
	{
		// Leaves a bound of 0 for Clip_VertexBound when the geometry has no count of its own, so a
		// draw after an empty call finds no stale masks to use.
		m_ClipORMask = 0;
		m_nClipVertexMasks = 0;
		return -1;
	}

	const CPlane3Dfp32* pPlanes = m_ClipModelSpace.m_Planes;
	const int nPlanes = m_ClipModelSpace.m_nPlanes;
	uint16* pMasks = &m_lClipVertexMask[0];
	uint32 OrMask = 0;
	// All ones is the neutral start for an AND; every mask then clears the bits it lacks.
	uint32 AndMask = 0xffff;
	if (!_piV)
	{
		// Plane by plane over all vertices: a straight loop the compiler can widen.
		// The last plane's pass also gathers the OR and AND of the masks.
		if (!nPlanes)
		{
			// Without planes no pass runs, so the masks of the last draw are wiped here. The AND
			// must be 0 as well: left at all ones it would report everything as outside.
			for (int i = 0; i < _nV; i++)
				pMasks[i] = 0;
			AndMask = 0;
		}
		for (int j = 0; j < nPlanes; j++)
		{
			const CPlane3Dfp32 P = pPlanes[j];
			const uint16 Bit = uint16(1u << j);
			const bool bLast = j == nPlanes - 1;
			// The first pass assigns and the later ones add their bit, which removes the former
			// draw's masks without a separate clearing loop. The test is a strict less-than, so a
			// vertex exactly on a plane counts as inside.
			if (j == 0 && !bLast)
				for (int i = 0; i < _nV; i++)
					pMasks[i] = (P.n.x * _pV[i].x + P.n.y * _pV[i].y + P.n.z * _pV[i].z + P.d < 0.0f) ? Bit : 0;
			else if (!bLast)
				for (int i = 0; i < _nV; i++)
					pMasks[i] |= (P.n.x * _pV[i].x + P.n.y * _pV[i].y + P.n.z * _pV[i].z + P.d < 0.0f) ? Bit : 0;
			else
			{
				uint16 Or = 0, And = 0xffff;
				for (int i = 0; i < _nV; i++)
				{
					// When there is a single plane this pass is also the first, so the old mask
					// must not be read.
					const uint16 m = uint16((j ? pMasks[i] : 0) |
						((P.n.x * _pV[i].x + P.n.y * _pV[i].y + P.n.z * _pV[i].z + P.d < 0.0f) ? Bit : 0));
					pMasks[i] = m;
					Or |= m;
					And &= m;
				}
				OrMask = Or;
				AndMask = And;
			}
		}
	}
	else
		for (int i = 0; i < _nV; i++)
		{
			const int iV = _piV[i];
			const CVec3Dfp32& v = _pV[iV];
			uint32 Mask = 0;
			for (int j = 0; j < nPlanes; j++)
				if (pPlanes[j].Distance(v) < 0.0f)
					Mask |= 1u << j;
			pMasks[iV] = uint16(Mask);
			OrMask |= Mask;
			AndMask &= Mask;
		}
	m_ClipORMask = OrMask;
	m_nClipVertexMasks = nMasks;
	return int(AndMask);
}

// Compares the triangle's normal with the direction from the eye. With n = (0, 0, 1) and _p0 at
// the origin, an eye at (0, 0, 5) gives D = -5 and the triangle is culled, while an eye at (0, 0,
// -5) gives 5 and it stays. Inverted culling and mirroring each swap the sides, and together they
// cancel out. Edge-on and degenerate triangles give 0 and are kept. Whether culling is enabled at
// all is for the caller to test.
bool CRC_Core::Clip_IsCulled(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2) const
{
	CVec3Dfp32 n;
	(_p1 - _p0).CrossProduct(_p2 - _p0, n);
	fp32 D = n.Dot(_p0 - m_Eye);
	if (m_AttribApplied.m_Flags & CRC_FLAGS_CULLINVERT)
		D = -D;
	return m_bMirrored ? (D > 0.0f) : (D < 0.0f);
}

bool CRC_Core::Clip_IsVisible(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2)
{
	// A log line only; the facing test still runs and its result is returned. The clip planes play
	// no part in it.
	if (!m_iClipStack)
		LogToSystemLog("(CRC_Core::Clip_IsVisible) Can only be used when clip is enabled.");
	return !Clip_IsCulled(_p0, _p1, _p2);
}

int CRC_Core::Clip_VertexBound() const
{
	// An index has to lie below both the vertex count and the number of masks made: 100 vertices
	// with 60 masks give 60. A vertex count of 0 means it is not known, and then the masks alone
	// decide.
	return m_Geom.m_nV ? std::min(int(m_Geom.m_nV), m_nClipVertexMasks) : m_nClipVertexMasks;
}

// ---------------------------------------------------------------------------------
// Clipped drawing
// ---------------------------------------------------------------------------------
void CRC_Core::Geometry_MoveToClipBuffer(int _iV, int _iSlot)
{
	// The cast to unsigned turns a negative slot into a large number, so one comparison covers
	// both ends.
	if (uint32(_iSlot) >= CRC_CLIPBUFFER_SIZE)
		ThrowError("Geometry_MoveToClipBuffer", CStr("Clip-buffer slot %d is outside 0-31.", _iSlot).Str());
	CRC_ClipBuffer& B = m_ClipBuffer;
	B.m_lV[_iSlot] = m_Geom.m_pV[_iV];
	// Stops at the first missing set, so a set behind a gap is not loaded.
	for (int t = 0; t < 4 && m_Geom.m_pTV[t]; t++)
	{
		// Missing components are filled from (0, 0, 0, 1): a pair (u, v) becomes (u, v, 0, 1).
		// Components beyond the fourth are dropped, but the step between vertices still uses the
		// full count.
		const int nComp = std::min(int(m_Geom.m_nTVComp[t]), 4);
		const fp32* pSrc = m_Geom.m_pTV[t] + _iV * m_Geom.m_nTVComp[t];
		CVec4Dfp32& Dst = B.m_lTV[t][_iSlot];
		for (int c = 0; c < 4; c++)
			Dst.k[c] = (c < nComp) ? pSrc[c] : ((c == 3) ? 1.0f : 0.0f);
	}
	if (m_Geom.m_pN)
		B.m_lN[_iSlot] = m_Geom.m_pN[_iV];
	// This is 1/255, which maps a colour byte of 255 to 1.0 and 51 to 0.2.
	const fp32 Scale = 0.003921569f;
	if (m_Geom.m_pCol)
	{
		const CPixel32 c = m_Geom.m_pCol[_iV];
		B.m_lCol[_iSlot] = CVec4Dfp32(c.GetR() * Scale, c.GetG() * Scale, c.GetB() * Scale, c.GetA() * Scale);
	}
	if (m_Geom.m_pSpec)
	{
		const CPixel32 c = m_Geom.m_pSpec[_iV];
		B.m_lSpec[_iSlot] = CVec4Dfp32(c.GetR() * Scale, c.GetG() * Scale, c.GetB() * Scale, c.GetA() * Scale);
	}
	if (m_Geom.m_pFog)
		B.m_lFog[_iSlot] = m_Geom.m_pFog[_iV];
}

namespace
{
// The edge walk of Clip_CutFace over the planes of _ORMask. bPosOnly: the polygon
// carries positions alone, which are copied and cut without looking at the mask.
// Returns the vertex count (the result ends in _Main), or -1 when a 32nd vertex would be
// needed.
template <bool bPosOnly>
int CutFace(CRC_ClipBuffer& _Main, CRC_ClipBuffer& _Spare, uint32 _ORMask, int _nV, const CPlane3Dfp32* _pPlanes,
	int _nPlanes, int _Components, fp32 _Sign)
{
	// The two buffers take turns: each plane that cuts reads from one and writes to the other,
	// since the output can overtake the input when a vertex is added.
	CRC_ClipBuffer* pSrc = &_Main;
	CRC_ClipBuffer* pDst = &_Spare;
	fp32 lDist[CRC_CLIPBUFFER_SIZE];
	for (int j = 0; j < _nPlanes && j < 32; j++)
	{
		// A plane that has none of the polygon's vertices behind it cannot cut it, and cuts made
		// by other planes lie between those vertices. The limit of 32 in the loop keeps the shift
		// within the mask.
		if (!(_ORMask & (1u << j)))
			continue;
		const CPlane3Dfp32 P = _pPlanes[j];
		bool bAnyInside = false;
		bool bAnyOutside = false;
		for (int i = 0; i < _nV; i++)
		{
			// A sign of -1 swaps the sides, so the part behind the planes is kept instead.
			lDist[i] = P.Distance(pSrc->m_lV[i]) * _Sign;
			bAnyInside |= lDist[i] >= 0.0f;
			bAnyOutside |= lDist[i] < 0.0f;
		}
		if (!bAnyInside)
			return 0;
		// Nothing to remove, so the polygon stays where it is and the buffers do not change
		// places.
		if (!bAnyOutside)
			continue;

		int nOut = 0;
		auto Copy = [&](int _i) {
			if constexpr (bPosOnly)
				pDst->m_lV[nOut++] = pSrc->m_lV[_i];
			else
				pDst->CopyVertex(nOut++, *pSrc, _i, _Components);
		};
		auto Cut = [&](int _iPrev, int _iCur) {
			// s is the change in distance from one end of the edge to the other, and t the share
			// of it at which the distance reaches 0. From -1 to 3, s is 4 and t is 1 / 4 = 0.25.
			// An edge parallel to the plane would divide by zero, so it adds no vertex and the
			// walk goes on.
			const fp32 s = (pSrc->m_lV[_iCur] - pSrc->m_lV[_iPrev]).Dot(P.n) * _Sign;
			if (s == 0.0f)
				return true;
			if (nOut >= CRC_CLIPBUFFER_SIZE - 1)
				return false;
			const fp32 t = -lDist[_iPrev] / s;
			if constexpr (bPosOnly)
				pDst->m_lV[nOut++] = pSrc->m_lV[_iPrev] + (pSrc->m_lV[_iCur] - pSrc->m_lV[_iPrev]) * t;
			else
				pDst->Lerp(nOut++, *pSrc, _iPrev, _iCur, t, _Components);
			return true;
		};
		// Starts with the closing edge from the last vertex to the first. For a triangle A, B, C
		// with distances 2, 2 and -2 the output is the cut on CA, then A, B and the cut on BC:
		// four vertices in the old winding.
		int iPrev = _nV - 1;
		for (int iCur = 0; iCur < _nV; iPrev = iCur, iCur++)
		{
			// A previous vertex clearly outside is dropped, and its edge adds a cut only if it
			// ends clearly inside. Any other one is copied, and a cut follows only if the edge
			// leaves clearly. A vertex within the tolerance thus stands for the crossing itself,
			// which avoids a second vertex almost on top of it.
			if (lDist[iPrev] <= -CLIP_EPSILON)
			{
				if (lDist[iCur] > CLIP_EPSILON && !Cut(iPrev, iCur))
					return -1;
			}
			else
			{
				// Refused before a vertex the buffers have no room for is written.
				if (nOut >= CRC_CLIPBUFFER_SIZE - 1)
					return -1;
				Copy(iPrev);
				if (lDist[iCur] < -CLIP_EPSILON && lDist[iPrev] > CLIP_EPSILON && !Cut(iPrev, iCur))
					return -1;
			}
		}
		if (!nOut)
			return 0;
		_nV = nOut;
		std::swap(pSrc, pDst);
	}
	// After an odd number of cuts the result lies in the spare buffer, but callers read _Main.
	if (pSrc != &_Main)
		for (int i = 0; i < _nV; i++)
		{
			if constexpr (bPosOnly)
				_Main.m_lV[i] = pSrc->m_lV[i];
			else
				_Main.CopyVertex(i, *pSrc, i, _Components);
		}
	return _nV;
}
} // namespace

int CRC_Core::Clip_CutFace(int _nV, const CPlane3Dfp32* _pPlanes, int _nPlanes, int _Components, int _bInvert)
{
	// The distance array in CutFace has as many entries as a clip buffer, so a larger count would
	// write past it.
	_nV = std::min(_nV, int(CRC_CLIPBUFFER_SIZE));
	const fp32 Sign = _bInvert ? -1.0f : 1.0f;
	// The planes to cut come from m_ClipORMask, which the caller has to set for this very polygon
	// first. With positions alone, the variant without per-array tests is used.
	const int n = (_Components == CRC_CLIPCOMP_POS)
		? CutFace<true>(m_ClipBuffer, m_ClipBuffer2, m_ClipORMask, _nV, _pPlanes, _nPlanes, _Components, Sign)
		: CutFace<false>(m_ClipBuffer, m_ClipBuffer2, m_ClipORMask, _nV, _pPlanes, _nPlanes, _Components, Sign);
	if (n < 0)
		ThrowError("CutFace", "Too many vertices.");
	return n;
}

void CRC_Core::Clip_RenderPolygon(int _nV, int _Components, int)
{
	m_lCounters[CRC_COUNTER_CLIPPOLYGONS]++;
	// Clip_DrawPolygon expects the planes in model space already. Clip_RenderTriangle calls it
	// directly and saves this step for each triangle.
	Clip_Update();
	Clip_DrawPolygon(_nV, _Components);
}

void CRC_Core::Clip_DrawPolygon(int _nV, int _Components)
{
	// An OR mask of 0 means no vertex lies behind a plane, so the polygon goes on uncut.
	if (m_ClipORMask)
		_nV = Clip_CutFace(_nV, m_ClipModelSpace.m_Planes, m_ClipModelSpace.m_nPlanes, _Components, 0);
	// Fewer than three vertices enclose no area, which includes the 0 returned for a polygon that
	// was clipped away.
	if (_nV <= 2)
		return;
	CRC_ClipBuffer& B = m_ClipBuffer;
	auto TV = [&](int _t) { return (_Components & (CRC_CLIPCOMP_TV0 << _t)) ? &B.m_lTV[_t][0].k[0] : nullptr; };
	Internal_RenderPolygon(_nV, B.m_lV, (_Components & CRC_CLIPCOMP_NORMAL) ? B.m_lN : nullptr,
		(_Components & CRC_CLIPCOMP_COL) ? B.m_lCol : nullptr, (_Components & CRC_CLIPCOMP_SPEC) ? B.m_lSpec : nullptr,
		(_Components & CRC_CLIPCOMP_FOG) ? B.m_lFog : nullptr, TV(0), TV(1), TV(2), TV(3), m_ClipColor);
}

void CRC_Core::Clip_RenderTriangle(int _i0, int _i1, int _i2, int _nBound)
{
	// Comes first because the masks and the vertices are both read by these indices.
	if (_i0 >= _nBound || _i1 >= _nBound || _i2 >= _nBound)
		return;
	const uint16* pMasks = m_pClipMasks;
	// A common bit means all three corners lie behind the same plane. Corners behind different
	// planes pass, since the triangle may still reach into the view.
	if (pMasks[_i0] & pMasks[_i1] & pMasks[_i2])
		return;
	if ((m_AttribApplied.m_Flags & CRC_FLAGS_CULL) && Clip_IsCulled(m_Geom.m_pV[_i0], m_Geom.m_pV[_i1], m_Geom.m_pV[_i2]))
		return;
	Clip_MoveVertex(_i0, 0);
	Clip_MoveVertex(_i1, 1);
	Clip_MoveVertex(_i2, 2);
	// Replaces the mask of the whole draw with that of this triangle, so the clipper looks only at
	// the planes it crosses.
	m_ClipORMask = uint32(pMasks[_i0] | pMasks[_i1] | pMasks[_i2]);
	// The planes were brought into model space with the masks.
	m_lCounters[CRC_COUNTER_CLIPPOLYGONS]++;
	Clip_DrawPolygon(3, m_ClipComponents);
}

void CRC_Core::Render_IndexedTriangles(uint16* _pIndices, int _nTriangles)
{
	// Without an active clip this base version draws nothing. CRenderContextCapture overrides it
	// and calls Clip_DrawTriangles whether or not a clip is active.
	if (m_iClipStack)
		Clip_DrawTriangles(_pIndices, _nTriangles);
}

void CRC_Core::Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords)
{
	if (m_iClipStack)
		Clip_DrawPrimitives(_pPrimStream, _nWords);
}

void CRC_Core::Clip_DrawTriangles(uint16* _pIndices, int _nTriangles)
{
	if (!m_Geom.m_pV)
		return;
	m_ClipColor = m_Geom.m_Color;
	m_ClipComponents = Geometry_GetComponentMask(m_Geom);
	m_lCounters[CRC_COUNTER_CLIPTRIANGLES] += uint32(std::max(_nTriangles, 0));
	const int nBound = Clip_VertexBound();
	if (!nBound)
		return;
	// Taken after the bound is known to be nonzero. The pointer goes stale if the mask list is
	// resized, so masks must not be rebuilt until the draw has ended.
	m_pClipMasks = &m_lClipVertexMask[0];
	if (m_ClipComponents != CRC_CLIPCOMP_POS || m_Geom.m_pN)
	{
		for (int t = 0; t < _nTriangles; t++)
			Clip_RenderTriangle(_pIndices[3 * t], _pIndices[3 * t + 1], _pIndices[3 * t + 2], nBound);
		return;
	}

	// Positions alone: the same steps as Clip_RenderTriangle with the state read once,
	// and a triangle no plane cuts handed to the back end straight from the buffer.
	const CVec3Dfp32* pV = m_Geom.m_pV;
	const uint16* pMasks = m_pClipMasks;
	const bool bCull = (m_AttribApplied.m_Flags & CRC_FLAGS_CULL) != 0;
	CVec3Dfp32* pB = m_ClipBuffer.m_lV;
	for (int t = 0; t < _nTriangles; t++)
	{
		const int i0 = _pIndices[3 * t], i1 = _pIndices[3 * t + 1], i2 = _pIndices[3 * t + 2];
		if (i0 >= nBound || i1 >= nBound || i2 >= nBound)
			continue;
		const uint32 m0 = pMasks[i0], m1 = pMasks[i1], m2 = pMasks[i2];
		if (m0 & m1 & m2)
			continue;
		if (bCull && Clip_IsCulled(pV[i0], pV[i1], pV[i2]))
			continue;
		pB[0] = pV[i0];
		pB[1] = pV[i1];
		pB[2] = pV[i2];
		// Set per triangle, because Clip_DrawPolygon takes the planes to cut from it.
		m_ClipORMask = m0 | m1 | m2;
		m_lCounters[CRC_COUNTER_CLIPPOLYGONS]++;
		if (m_ClipORMask)
			Clip_DrawPolygon(3, CRC_CLIPCOMP_POS);
		else
			Internal_RenderPolygon(
				3, pB, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m_ClipColor);
	}
}

void CRC_Core::Clip_DrawPrimitives(uint16* _pPrimStream, int _nWords)
{
	if (!m_Geom.m_pV)
		return;
	CRCPrimStreamIterator It(_pPrimStream, _nWords, m_Geom.m_pPrimSubStreams, int(m_Geom.m_nPrimSubStreams));
	if (!It.IsValid())
		return;
	m_ClipColor = m_Geom.m_Color;
	m_ClipComponents = Geometry_GetComponentMask(m_Geom);
	const int nBound = Clip_VertexBound();
	if (!nBound)
		return;
	m_pClipMasks = &m_lClipVertexMask[0];
	uint32& TriCounter = m_lCounters[CRC_COUNTER_CLIPTRIANGLES];
	for (; It.IsValid(); It.Next())
	{
		const uint16* p = It.GetCurrentPointer();
		// The first word is a count whose meaning depends on the type: triangles, quads, or
		// indices for strips and fans. The indices follow it.
		const int n = p[0];
		const uint16* v = p + 1;
		switch (It.GetCurrentType())
		{
		case CRC_RIP_TRIANGLES:
			for (int t = 0; t < n; t++)
			{
				TriCounter++;
				Clip_RenderTriangle(v[3 * t], v[3 * t + 1], v[3 * t + 2], nBound);
			}
			break;
		case CRC_RIP_QUADS:
			for (int q = 0; q < n; q++)
			{
				const uint16* pQ = v + 4 * q;
				if (pQ[0] >= nBound || pQ[1] >= nBound || pQ[2] >= nBound || pQ[3] >= nBound)
					continue;
				const uint16* pMasks = m_pClipMasks;
				if (pMasks[pQ[0]] & pMasks[pQ[1]] & pMasks[pQ[2]] & pMasks[pQ[3]])
					continue;
				// The first three corners decide the facing for the whole quad, which fits a flat
				// one.
				if ((m_AttribApplied.m_Flags & CRC_FLAGS_CULL) &&
					Clip_IsCulled(m_Geom.m_pV[pQ[0]], m_Geom.m_pV[pQ[1]], m_Geom.m_pV[pQ[2]]))
					continue;
				for (int k = 0; k < 4; k++)
					Clip_MoveVertex(pQ[k], k);
				m_ClipORMask = uint32(pMasks[pQ[0]] | pMasks[pQ[1]] | pMasks[pQ[2]] | pMasks[pQ[3]]);
				Clip_RenderPolygon(4, m_ClipComponents);
			}
			break;
		case CRC_RIP_TRISTRIP:
		case CRC_RIP_TRIFAN:
			// Leaves the switch and goes on with the next primitive. Subtracting 2 from a smaller
			// count would add a huge unsigned number to the counter; a strip of 5 indices adds 3.
			if (n < 3)
				break;
			TriCounter += uint32(n - 2);
			CRCPrimStreamIterator::ForEachTriangle(It.GetCurrentType(), n, v,
				[&](int _i0, int _i1, int _i2) { Clip_RenderTriangle(_i0, _i1, _i2, nBound); });
			break;
		default:
			// Primitives earlier in the stream have already been drawn when this throws.
			ThrowError("Render_IndexedPrimitives",
				CStr("Clipping not supported for primtive %d", It.GetCurrentType()).Str());
		}
	}
}

// ---------------------------------------------------------------------------------
// Wires
// ---------------------------------------------------------------------------------
void CRC_Core::DrawWireBuffer(uint16* _pBuffer, int _nIndices)
{
	// The closing flush may find nothing left, when the last triangle has just filled the buffer.
	if (_nIndices > 0)
		Render_IndexedWires(_pBuffer, _nIndices);
}

void CRC_Core::BeginPlainWires(CPixel32*& _pPrevCol, CPixel32& _PrevColor)
{
	// Without a colour array wires take the constant colour, so all of them come out white. Each
	// call needs its EndPlainWires. Pairs may be nested, as when a primitive stream calls the
	// triangle version: the inner pair saves and restores the plain state of the outer one.
	Attrib_Push();
	Attrib_TextureID(0, 0);
	Attrib_TextureID(1, 0);
	_pPrevCol = m_Geom.m_pCol;
	_PrevColor = m_Geom.m_Color;
	m_Geom.m_pCol = nullptr;
	m_Geom.m_Color = 0xffffffff;
}

void CRC_Core::EndPlainWires(CPixel32* _pPrevCol, CPixel32 _PrevColor)
{
	m_Geom.m_pCol = _pPrevCol;
	m_Geom.m_Color = _PrevColor;
	Attrib_Pop();
}

void CRC_Core::Internal_IndexedTriangles2Wires(uint16* _pIndices, int _nTriangles)
{
	CPixel32* pPrevCol;
	CPixel32 PrevColor;
	BeginPlainWires(pPrevCol, PrevColor);
	// The colours and attributes come back also when a draw throws.
	TScopeExit End([&] { EndPlainWires(pPrevCol, PrevColor); });
	// A triangle is added only while n is below the flush limit, so its six indices fit in the
	// extra room.
	uint16 lBuffer[CRC_WIRETRIANGLES_FLUSH + 6];
	int n = 0;
	for (int t = 0; t < _nTriangles; t++)
	{
		const uint16* p = _pIndices + 3 * t;
		lBuffer[n++] = p[0];
		lBuffer[n++] = p[1];
		lBuffer[n++] = p[1];
		lBuffer[n++] = p[2];
		lBuffer[n++] = p[2];
		lBuffer[n++] = p[0];
		if (n >= CRC_WIRETRIANGLES_FLUSH)
		{
			DrawWireBuffer(lBuffer, n);
			n = 0;
		}
	}
	DrawWireBuffer(lBuffer, n);
}

void CRC_Core::Internal_IndexedTriStrip2Wires(uint16* _pIndices, int _nIndices)
{
	if (_nIndices < 2)
		return;
	CPixel32* pPrevCol;
	CPixel32 PrevColor;
	BeginPlainWires(pPrevCol, PrevColor);
	// The colours and attributes come back also when a draw throws.
	TScopeExit End([&] { EndPlainWires(pPrevCol, PrevColor); });
	uint16 lBuffer[CRC_WIREBUFFER_SIZE];
	int n = 0;
	// The first edge is drawn once, and each further vertex is joined to the two before it. Four
	// indices give the wires 01, 12, 02, 23 and 13, with no shared edge drawn twice.
	lBuffer[n++] = _pIndices[0];
	lBuffer[n++] = _pIndices[1];
	for (int i = 2; i < _nIndices; i++)
	{
		// A strip longer than the buffer holds is drawn in pieces.
		if (n + 4 > CRC_WIREBUFFER_SIZE)
		{
			DrawWireBuffer(lBuffer, n);
			n = 0;
		}
		lBuffer[n++] = _pIndices[i - 1];
		lBuffer[n++] = _pIndices[i];
		lBuffer[n++] = _pIndices[i - 2];
		lBuffer[n++] = _pIndices[i];
	}
	DrawWireBuffer(lBuffer, n);
}

void CRC_Core::Internal_IndexedTriFan2Wires(uint16* _pIndices, int _nIndices)
{
	if (_nIndices < 2)
		return;
	uint16 lBuffer[CRC_WIREBUFFER_SIZE];
	int n = 0;
	// Each vertex adds a spoke to the first one and, from the second spoke on, a rim edge to its
	// predecessor. Four indices give 01, 02, 12, 03 and 23. The colours in force are used:
	// Internal_IndexedPrimitives2Wires has already switched to plain ones when it calls here.
	for (int j = 1; j < _nIndices; j++)
	{
		if (n + 4 > CRC_WIREBUFFER_SIZE)
		{
			DrawWireBuffer(lBuffer, n);
			n = 0;
		}
		lBuffer[n++] = _pIndices[0];
		lBuffer[n++] = _pIndices[j];
		if (j >= 2)
		{
			lBuffer[n++] = _pIndices[j - 1];
			lBuffer[n++] = _pIndices[j];
		}
	}
	DrawWireBuffer(lBuffer, n);
}

void CRC_Core::Internal_IndexedPrimitives2Wires(uint16* _pPrimStream, int _nWords)
{
	CRCPrimStreamIterator It(_pPrimStream, _nWords, m_Geom.m_pPrimSubStreams, int(m_Geom.m_nPrimSubStreams));
	if (!It.IsValid())
		return;
	CPixel32* pPrevCol;
	CPixel32 PrevColor;
	BeginPlainWires(pPrevCol, PrevColor);
	// The colours and attributes come back also when a draw throws.
	TScopeExit End([&] { EndPlainWires(pPrevCol, PrevColor); });
	for (; It.IsValid(); It.Next())
	{
		// The constness can be dropped because the three functions below only copy the indices
		// into their own buffers.
		uint16* p = const_cast<uint16*>(It.GetCurrentPointer());
		switch (It.GetCurrentType())
		{
		case CRC_RIP_TRIANGLES: Internal_IndexedTriangles2Wires(p + 1, p[0]); break;
		case CRC_RIP_TRISTRIP: Internal_IndexedTriStrip2Wires(p + 1, p[0]); break;
		case CRC_RIP_TRIFAN: Internal_IndexedTriFan2Wires(p + 1, p[0]); break;
		default: break;
		}
	}
}

void CRC_Core::BeginLines()
{
	// Texture changes come before the flush so that it takes them in. They are not undone
	// afterwards, unlike those of BeginPlainWires.
	Attrib_TextureID(0, 0);
	Attrib_TextureID(1, 0);
	if (m_AttribChanged)
		Attrib_Update();
	if (m_MatrixChanged)
		Matrix_Update();
}

void CRC_Core::Render_WireStrip(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color)
{
	BeginLines();
	// n points give n - 1 wires. Without an index list the points are taken in their order in _pV.
	for (int i = 1; i < _nCount; i++)
		Render_Wire(_pV[_pIndices ? _pIndices[i - 1] : uint32(i - 1)], _pV[_pIndices ? _pIndices[i] : uint32(i)], _Color);
}

void CRC_Core::Render_WireLoop(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color)
{
	BeginLines();
	if (_nCount < 2)
		return;
	auto At = [&](int _i) -> const CVec3Dfp32& { return _pV[_pIndices ? _pIndices[_i] : uint32(_i)]; };
	// The closing wire is drawn first. Two points give two wires over the same segment, one in
	// each direction.
	Render_Wire(At(_nCount - 1), At(0), _Color);
	for (int i = 1; i < _nCount; i++)
		Render_Wire(At(i - 1), At(i), _Color);
}

// ---------------------------------------------------------------------------------
// Counts and triangle lists
// ---------------------------------------------------------------------------------
int CRC_Core::Geometry_GetVertexCount(const uint16* _piV, int _nIndices)
{
	// A known count wins over the indices, which are then not read. Otherwise the highest index
	// decides: 4, 7 and 2 give 8 vertices.
	if (m_Geom.m_nV)
		return m_Geom.m_nV;
	int Max = 0;
	for (int i = 0; i < _nIndices; i++)
		Max = std::max(Max, int(_piV[i]));
	return Max + 1;
}

int CRC_Core::Geometry_GetVertexCount_Primitives(const uint16* _pPrimStream, int _nWords)
{
	if (m_Geom.m_nV)
		return m_Geom.m_nV;
	CRCPrimStreamIterator It(_pPrimStream, _nWords, m_Geom.m_pPrimSubStreams, int(m_Geom.m_nPrimSubStreams));
	if (!It.IsValid())
		return 0;
	int Max = 0;
	for (; It.IsValid(); It.Next())
	{
		const uint16* p = It.GetCurrentPointer();
		const int Type = It.GetCurrentType();
		// Turns the leading count into a number of indices: 2 triangles give 6, 2 quads give 8,
		// while strips and fans already count indices.
		const int n = (Type == CRC_RIP_TRIANGLES) ? 3 * p[0] : ((Type == CRC_RIP_QUADS) ? 4 * p[0] : p[0]);
		for (int i = 0; i < n; i++)
			Max = std::max(Max, int(p[1 + i]));
	}
	return Max + 1;
}

bool CRC_Core::Geometry_BuildTriangleListFromPrimitives(CRCPrimStreamIterator& _Iter, uint16* _pOut, int& _nInOut)
{
	// _nInOut comes in as the room in indices and goes out as the number written.
	const int Room = _nInOut;
	int n = 0;
	for (; _Iter.IsValid(); _Iter.Next())
	{
		const uint16* p = _Iter.GetCurrentPointer();
		const int Type = _Iter.GetCurrentType();
		const int Need = CRCPrimStreamIterator::GetTriangleIndexCount(Type, p[0]);
		if (Need < 0)
			ThrowError("Geometry_BuildTriangleListFromPrimitives", CStr("Unsupported primitive: %d", Type).Str());
		// The iterator stays on the primitive that did not fit, so the caller can draw the list
		// and call again to go on from there. With room for 12 indices, a strip of 5 takes 9 and
		// two further triangles would need 15, so this returns false with 9. A primitive larger
		// than the whole room returns 0 each time, so the room has to suit the largest one.
		if (n + Need > Room)
		{
			_nInOut = n;
			return false;
		}
		CRCPrimStreamIterator::ForEachTriangle(Type, p[0], p + 1, [&](int _i0, int _i1, int _i2) {
			_pOut[n++] = uint16(_i0);
			_pOut[n++] = uint16(_i1);
			_pOut[n++] = uint16(_i2);
		});
	}
	_nInOut = n;
	return true;
}
