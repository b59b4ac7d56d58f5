// Sample lighting (Light_TraceSamples) and the smoothed vertex normals of the compiler's
// BSP model: which faces meeting at a vertex shade as one surface (SMOOTHGROUP and
// SMOOTHANGLE of their surfaces), and the normals stored for the renderer.
#include "XWBSP_LightSample.h"
#include "XWBSPModel.h"
#include "XWTracer.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Raster/MImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr fp64 g_Pi = 3.14159265358979323846;

// Takes the first three components of a matrix row. The light code reads row 3 as the light's
// position and row 0 as the direction its light travels.
CVec3Dfp64 Row(const CMat4Dfp64& _M, int _r)
{
	return CVec3Dfp64(_M.k[_r][0], _M.k[_r][1], _M.k[_r][2]);
}

CVec3Dfp32 ToF(const CVec3Dfp64& _v)
{
	return CVec3Dfp32(fp32(_v.x), fp32(_v.y), fp32(_v.z));
}

// The 36 directions of the sky hemisphere: 12 azimuths, each with 3 elevations.
struct CSkyDirections
{
	// Kept in generation order, which matters: the sky case weights each direction by a running
	// total, so reordering the table changes the direction it reports.
	CVec3Dfp64 m_lDir[36];
	CSkyDirections()
	{
		int n = 0;
		for (int i = 0; i < 12; i++)
		{
			// The half steps centre each direction in its sector: azimuths 15, 45 up to 345
			// degrees, and below them angles of 15, 45 and 75 degrees from +z. No direction is
			// straight up or on the horizon.
			const fp64 Phi = (fp64(i) + 0.5) / 12.0 * 2.0 * g_Pi;
			for (int j = 0; j < 3; j++)
			{
				const fp64 Theta = (fp64(j) + 0.5) / 3.0 * g_Pi * 0.5;
				CVec3Dfp64 d(std::cos(Phi) * std::sin(Theta), std::sin(Phi) * std::sin(Theta), std::cos(Theta));
				m_lDir[n++] = d * (1.0 / d.Length());
			}
		}
	}
};
const CSkyDirections g_SkyDirections;

// Without a tracer everything counts as visible, which gives unshadowed light. Filter is local, so
// whatever the trace leaves in it is dropped and only the yes or no answer counts.
bool Visible(CZdk_Tracer* _pTracer, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
{
	if (!_pTracer)
		return true;
	CVec3Dfp32 Filter(1, 1, 1);
	return _pTracer->TraceLine(_p0, _p1, &Filter) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Light_TraceSamples
// ---------------------------------------------------------------------------------
void Light_TraceSamples(CZdk_Tracer* _pTracer, const CZdk_Tracer_Light& _Light, CVec3Dfp32* _pColors,
	const CVec3Dfp64* _pNormals, const CVec3Dfp64* _pPositions, int _nSamples, fp32& _MaxIntensity,
	CVec3Dfp32* _pDirections)
{
	// The maximum covers this one light and starts over with each call, while _pColors is added
	// to. The caller must therefore initialise the colours before the first light.
	_MaxIntensity = 0.0f;
	// The floor keeps the falloff below from dividing by a zero range.
	const fp32 Range = std::max(_Light.m_Range, 0.01f);
	const fp64 Range2 = fp64(Range) * fp64(Range);
	const CVec3Dfp64 LightPos = Row(_Light.m_CurrentPlacementD, 3);
	const CVec3Dfp64 LightDir = Row(_Light.m_CurrentPlacementD, 0);
	const CVec3Dfp32 Color = _Light.m_Color;
	const fp64 TraceLen = _Light.m_TraceLen;

	for (int s = 0; s < _nSamples; s++)
	{
		const CVec3Dfp64& P = _pPositions[s];
		switch (_Light.m_Type)
		{
		case CZdk_Tracer_Light::TYPE_POINT:
		{
			const CVec3Dfp64 D = LightPos - P;
			const fp64 q = D.LengthSqr();
			// The float test also rejects a distance so small that its square vanishes in single
			// precision, so the division by Dist below is never by zero. A NaN fails the negated
			// test too.
			if (!(q <= Range2 && fp32(q) > 0.0f))
				break;
			const fp64 Dist = std::sqrt(q);
			const CVec3Dfp64 Dir = D * (1.0 / Dist);
			fp64 c = 1.0;
			if (_pNormals)
			{
				c = Dir.Dot(_pNormals[s]);
				if (c <= 0.0)
					break;
			}
			// The cosine's argument reduces to Dist / Range times 90 degrees, so light fades to
			// zero at the range. For Range 256, Dist 128 and c 1: 0.5 * cos(45 degrees) * 128 /
			// 256 is about 0.177.
			const fp32 I = fp32(0.5 * c * std::cos((1.0 - (fp64(Range) - Dist) / fp64(Range)) * g_Pi * 0.5) * 128.0 / (Dist + 128.0));
			if (I <= 0.0f)
				break;
			// The trace starts one unit off the surface so that the sample's own face does not
			// block it. Distance and angle are still taken from P.
			const CVec3Dfp64 Start = _pNormals ? P + _pNormals[s] : P;
			if (!Visible(_pTracer, Start, LightPos))
				break;
			_pColors[s] += Color * I;
			_MaxIntensity = std::max(_MaxIntensity, I);
			// The direction is overwritten, not summed: over several calls the last point or
			// directional light to reach the sample wins, and a sample this light misses keeps its
			// earlier value.
			if (_pDirections)
				_pDirections[s] = ToF(Dir);
			break;
		}
		case CZdk_Tracer_Light::TYPE_SKY:
		{
			fp64 Sum = 0.0;
			int n = 0;
			CVec3Dfp64 S(0, 0, 0);
			// The start is lifted 16 units along the normal, against one unit for the other light
			// types, while the end of each ray is still measured from P.
			const CVec3Dfp64 Start = _pNormals ? P + _pNormals[s] * 16.0 : P;
			for (const CVec3Dfp64& d : g_SkyDirections.m_lDir)
			{
				// The weight runs from 1 along the normal through 0.5 at right angles to 0
				// opposite it, so directions behind the surface plane still contribute. Without
				// normals each direction weighs 0.5.
				const fp64 w = _pNormals ? (d.Dot(_pNormals[s]) + 1.0) * 0.5 : 0.5;
				if (w >= 0.0 && Visible(_pTracer, Start, P + d * TraceLen))
				{
					// Each visible direction counts with the running total of the weights.
					Sum += w;
					S += d * Sum;
				}
				n++;
			}
			if (_pDirections)
			{
				// A near-zero sum is stored unnormalised. With nothing visible the direction
				// becomes (0, 0, 0), replacing what an earlier light stored.
				if (S.LengthSqr() > 0.001)
					S *= 1.0 / S.Length();
				_pDirections[s] = ToF(S);
			}
			// Blocked directions stay in the divisor, so n is 36 here and occlusion darkens the
			// sample. An open sky without normals gives 18 / 36 * 0.5 = 0.25.
			const fp32 I = fp32((Sum / fp64(n)) * 0.5);
			if (Sum > 0.0)
			{
				_pColors[s] += Color * I;
				_MaxIntensity = std::max(_MaxIntensity, I);
			}
			break;
		}
		case CZdk_Tracer_Light::TYPE_DIRECTIONAL:
		{
			fp64 c = 1.0;
			if (_pNormals)
			{
				// LightDir points the way the light travels, so a surface facing the light has a
				// negative dot product with it and the sign is turned.
				c = -LightDir.Dot(_pNormals[s]);
				if (c <= 0.0)
					break;
			}
			const CVec3Dfp64 Start = _pNormals ? P + _pNormals[s] : P;
			if (_pTracer && !Visible(_pTracer, Start, P - LightDir * TraceLen))
				break;
			// The cosine enters squared: a surface tilted 60 degrees from the light gets 0.25, not
			// 0.5. There is no distance falloff, and without normals the intensity is 1.
			const fp32 I = fp32(c * c);
			_pColors[s] += Color * I;
			_MaxIntensity = std::max(_MaxIntensity, I);
			if (_pDirections)
				_pDirections[s] = ToF(-LightDir);
			break;
		}
		default: break;
		}
	}
}

// ---------------------------------------------------------------------------------
// Geometry helpers
// ---------------------------------------------------------------------------------
bool Light_PointOnSegment(const CVec3Dfp64& _p, const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	const CVec3Dfp64 pa = _p - _a;
	// Tested before the edge length, so a point at _a is accepted even on an edge too short to
	// have a direction.
	if (pa.Length() < 0.001)
		return true;
	const CVec3Dfp64 e = _b - _a;
	const fp64 Len = e.Length();
	if (Len <= 0.001)
		return false;
	CVec3Dfp64 Cross;
	pa.CrossProduct(e, Cross);
	// The cross product's length over the edge length is the point's distance from the infinite
	// line; the test on u then limits it to the segment.
	if (Cross.Length() / Len >= 0.001)
		return false;
	const fp64 u = pa.Dot(e) / (Len * Len);
	// This tolerance is a fraction of the edge, not a distance: on an edge of 100 units it admits
	// points up to 0.1 beyond either end.
	return u > -0.001 && u < 1.001;
}

fp64 Light_DistanceToSegment(const CVec3Dfp64& _p, const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	return CVec3Dfp64::DistanceToSegment(_p, _a, _b);
}

// Weights each vertex normal by the product of the distances to the edges that do not touch that
// vertex. At the middle of edge 0 of a unit square the distances are 0, 0.5, 1, 0.5, so vertices 0
// and 1 weigh 0.5 each and the other two 0. The vertices must be in order around the polygon. If
// the weighted normals cancel or all weights vanish, the answer is the zero vector.
CVec3Dfp64 Light_InterpolateNormal(const CVec3Dfp64* _pNormals, const CVec3Dfp64* _pVertices, int _n, const CVec3Dfp64& _p)
{
	std::vector<fp64> lDist(size_t(std::max(_n, 0)));
	for (int i = 0; i < _n; i++)
		lDist[size_t(i)] = Light_DistanceToSegment(_p, _pVertices[i], _pVertices[(i + 1) % _n]);
	CVec3Dfp64 Sum(0, 0, 0);
	if (_n <= 32)
	{
		for (int j = 0; j < _n; j++)
		{
			// The edges that do not touch vertex j: edge j + 1 onwards, k - 2 of them.
			fp64 w = 1.0;
			for (int m = 1; m <= _n - 2; m++)
				w *= lDist[size_t((j + m) % _n)];
			Sum += _pNormals[j] * w;
		}
	}
	else
	{
		// A product of a hundred distances overflows a double: the weights are taken as
		// sums of logarithms, relative to the largest, which gives the same normal.
		fp64 LogAll = 0.0;
		// Zero distances have no logarithm, so they are counted apart from the sum.
		int nZero = 0;
		for (int i = 0; i < _n; i++)
		{
			if (lDist[size_t(i)] > 0.0)
				LogAll += std::log(lDist[size_t(i)]);
			else
				nZero++;
		}
		std::vector<fp64> lLog(static_cast<size_t>(_n));
		fp64 Max = -std::numeric_limits<fp64>::infinity();
		for (int j = 0; j < _n; j++)
		{
			// Vertex j leaves out edges j - 1 and j.
			const fp64 a = lDist[size_t((j + _n - 1) % _n)], b = lDist[size_t(j)];
			// Takes out the zeros that belong to the two edges at vertex j. Any zero left over
			// makes the product zero, which the logarithm expresses as minus infinity and exp
			// turns back into 0.
			const int nZeroLeft = nZero - (a > 0.0 ? 0 : 1) - (b > 0.0 ? 0 : 1);
			fp64 L = -std::numeric_limits<fp64>::infinity();
			if (nZeroLeft == 0)
				L = LogAll - (a > 0.0 ? std::log(a) : 0.0) - (b > 0.0 ? std::log(b) : 0.0);
			lLog[size_t(j)] = L;
			Max = std::max(Max, L);
		}
		// When every weight is zero, Max stays at minus infinity and subtracting it would give
		// NaN, so the sum is left at zero.
		if (Max > -std::numeric_limits<fp64>::infinity())
			for (int j = 0; j < _n; j++)
				Sum += _pNormals[j] * std::exp(lLog[size_t(j)] - Max);
	}
	const fp64 Len = Sum.Length();
	return (Len > 0.0) ? Sum * (1.0 / Len) : CVec3Dfp64(0, 0, 0);
}

// Blurs each byte of a pixel as a channel of its own, with weight 4 for the pixel and 1 for each
// of its four direct neighbours, over 8. A lone 255 among zeros becomes 127 and gives its
// neighbours 31, as the division truncates.
void Light_BlurPacked(CImage* _pImage)
{
	uint8* pMem = _pImage ? static_cast<uint8*>(_pImage->Lock()) : nullptr;
	if (!pMem)
		ThrowError_static("Light_BlurPacked", "Image cannot be locked.");
	// Unlocks on every way out, including an exception from allocating the copy.
	struct CUnlock
	{
		CImage* m_pImage;
		~CUnlock() { m_pImage->Unlock(); }
	} Unlock{_pImage};
	const int w = _pImage->GetWidth(), h = _pImage->GetHeight(), Bytes = _pImage->GetPixelSize();
	// The byte step between image rows may differ from the row's pixel bytes. The copy is packed
	// tightly, so the two are indexed with different strides.
	const int Modulo = _pImage->GetModulo();
	// A copy of the image: every pixel blurs from the original values.
	std::vector<uint8> lCopy(size_t(w) * size_t(h) * size_t(Bytes));
	const size_t RowBytes = size_t(w) * size_t(Bytes);
	for (int y = 0; y < h; y++)
		std::copy(pMem + size_t(y) * size_t(Modulo), pMem + size_t(y) * size_t(Modulo) + RowBytes, lCopy.begin() + ptrdiff_t(size_t(y) * RowBytes));
	// Coordinates are clamped, so a border pixel stands in for its missing neighbour and the
	// weights still add up to 8.
	auto At = [&](int _x, int _y, int _c) {
		_x = std::min(std::max(_x, 0), w - 1);
		_y = std::min(std::max(_y, 0), h - 1);
		return int(lCopy[size_t(_y) * RowBytes + size_t(_x) * size_t(Bytes) + size_t(_c)]);
	};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			for (int c = 0; c < Bytes; c++)
				pMem[size_t(y) * size_t(Modulo) + size_t(x) * size_t(Bytes) + size_t(c)] =
					uint8((4 * At(x, y, c) + At(x - 1, y, c) + At(x + 1, y, c) + At(x, y - 1, c) + At(x, y + 1, c)) / 8);
}

// ---------------------------------------------------------------------------------
// Smoothed normals
// ---------------------------------------------------------------------------------
bool CXR_BSP_Model::Light_CanSmooth(int _iFace1, int _iFace2)
{
	// Needed apart from the angle test: with a smoothing angle of 0 the limit is 1, and a face's
	// dot product with itself would not exceed it.
	if (_iFace1 == _iFace2)
		return true;
	const CBSP_FaceZdk& A = m_lFaces[_iFace1];
	const CBSP_FaceZdk& B = m_lFaces[_iFace2];
	auto Surface = [this](int _iSurface) -> const CXW_Surface* {
		return (_iSurface < m_lspSurfaces.Len()) ? m_lspSurfaces[_iSurface].Get() : nullptr;
	};
	const CXW_Surface* pA = Surface(A.m_iSurface);
	const CXW_Surface* pB = Surface(B.m_iSurface);
	const int32 GroupA = pA ? pA->m_SmoothGroup : 0, GroupB = pB ? pB->m_SmoothGroup : 0;
	// Faces of the same surface need no group; faces of different surfaces must share at least one
	// group bit.
	if (A.m_iSurface != B.m_iSurface && !(GroupA & GroupB))
		return false;
	// The larger of the two angles decides, so one surface with a wide angle is enough. An angle
	// of 45 gives a limit of about 0.707, and the normals must be closer than that.
	const fp32 Angle = std::max(pA ? pA->m_SmoothAngle : 0.0f, pB ? pB->m_SmoothAngle : 0.0f);
	const fp32 Limit = std::cos(Angle * 0.0055555557f * 3.14159265f);
	const fp32 Dot = fp32(m_lPlanes[A.m_iPlane].n.Dot(m_lPlanes[B.m_iPlane].n));
	return Dot > Limit;
}

// Index 0 means no child. A point within 0.001 of a splitting plane descends both sides, since
// faces touching it may lie in leaves on either one.
void CXR_BSP_Model::Light_FindFacesAtPoint_r(int _iNode, const CVec3Dfp64& _p, TList_Vector<int32>& _liFaces)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		const fp64 d = m_lPlanes[Node.m_iPlane].Distance(_p);
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		if (d > -0.001)
			Light_FindFacesAtPoint_r(iFront, _p, _liFaces);
		if (d < 0.001)
			Light_FindFacesAtPoint_r(iBack, _p, _liFaces);
		return;
	}
	for (int f = 0; f < Node.m_nFaces; f++)
	{
		const int iFace = int(m_liFaces[Node.m_iiFaces + f]);
		const CBSP_FaceZdk& Face = m_lFaces[iFace];
		// The light-map build commits other faces' light bits on the calling thread
		// while workers run this search: the flag word is read atomically.
		const uint16 FaceFlags = std::atomic_ref<uint16>(const_cast<uint16&>(Face.m_Flags)).load(std::memory_order_relaxed);
		if (!(FaceFlags & XW_BSPFACE_VISIBLE) || !(M_Fabs(m_lPlanes[Face.m_iPlane].Distance(_p)) < 0.001))
			continue;
		const int n = int(Face.m_nVertices), iiV = int(Face.m_iiVertices);
		// The whole edge is tested, not just its corners, so a face whose edge merely passes
		// through the point is found too. The break keeps a corner, which lies on two edges, from
		// adding the face twice in this leaf.
		for (int v = 0; v < n; v++)
		{
			const CVec3Dfp64& a = m_lVertices[int(m_liVertices[iiV + v])];
			const CVec3Dfp64& b = m_lVertices[int(m_liVertices[iiV + (v + 1) % n])];
			if (Light_PointOnSegment(_p, a, b))
			{
				_liFaces.Add(iFace);
				break;
			}
		}
	}
}

// Wraps the overload below and does the logging for it, at most 99 lines until
// UnifiedLight_CalcSmoothNormals resets the counter. The overload itself only reports the missing
// face through its flag.
CVec3Dfp64 CXR_BSP_Model::Light_CalcNormal(int _iFace, int _iVertex)
{
	bool bOwnFaceMissing = false;
	const CVec3Dfp64 N = Light_CalcNormal(_iFace, _iVertex, &bOwnFaceMissing);
	if (bOwnFaceMissing && m_nLightNormalLogs < 99)
	{
		m_nLightNormalLogs++;
		LogToSystemLog("(Light_CalcNormal) _this_ face not added.");
	}
	return N;
}

CVec3Dfp64 CXR_BSP_Model::Light_CalcNormal(int _iFace, int _iVertex, bool* _pbOwnFaceMissing)
{
	*_pbOwnFaceMissing = false;
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	// The point search skips invisible faces, so such a face keeps its plane normal and takes no
	// part in smoothing.
	if (!(Face.m_Flags & XW_BSPFACE_VISIBLE))
		return m_lPlanes[Face.m_iPlane].n;
	const CVec3Dfp64 P = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + _iVertex])];

	TList_Vector<int32> liFaces;
	liFaces.SetGrow(32);
	if (m_lNodes.Len() > 1)
		Light_FindFacesAtPoint_r(1, P, liFaces);
	bool bOwn = false;
	for (int i = 0; i < liFaces.Len() && !bOwn; i++)
		bOwn = liFaces[i] == _iFace;
	// The search can miss the face itself. Adding it here ensures that at least one face passes
	// Light_CanSmooth below.
	if (!bOwn)
	{
		*_pbOwnFaceMissing = true;
		liFaces.Add(_iFace);
	}
	if (liFaces.Len() == 0)
		ThrowError("Light_CalcNormal", "That's a bloody strange vertex.");
	// This limit protects the fixed arrays below: liB can receive at most every face, and liA
	// holds no more than that even after faces move over from liB.
	if (liFaces.Len() > 256)
		ThrowError("Light_CalcNormal", "Internal error.");

	// The faces that smooth with this one, then those that smooth with one of them.
	int liA[512], liB[256];
	int nA = 0, nB = 0;
	for (int i = 0; i < liFaces.Len(); i++)
	{
		if (Light_CanSmooth(_iFace, liFaces[i]))
			liA[nA++] = liFaces[i];
		else
			liB[nB++] = liFaces[i];
	}
	if (nA == 0)
		ThrowError("Light_CalcNormal", "No faces found. (!)");
	// Fixed before the loop, so faces added to liA do not become bridges themselves. If B smooths
	// with this face, C only with B and D only with C, then C joins and D does not.
	const int nBridges = nA;
	for (int a = 0; a < nBridges; a++)
		for (int b = 0; b < nB;)
		{
			if (Light_CanSmooth(liA[a], liB[b]))
			{
				liA[nA++] = liB[b];
				// The next candidate slides into slot b, so b is not advanced after a removal.
				std::copy(liB + b + 1, liB + nB, liB + b);
				nB--;
			}
			else
				b++;
		}
	// Each entry counts equally, whatever its area or its angle at the vertex. Two faces at right
	// angles give a normal halfway between them.
	CVec3Dfp64 Sum(0, 0, 0);
	for (int a = 0; a < nA; a++)
		Sum += m_lPlanes[m_lFaces[liA[a]].m_iPlane].n;
	const fp64 Len = Sum.Length();
	return (Len > 0.0) ? Sum * (1.0 / Len) : CVec3Dfp64(0, 0, 0);
}

void CXR_BSP_Model::UnifiedLight_CalcFaceSmoothNormals(int _iFace)
{
	// Sized by the face: faces from the clip reach 127 vertices and more.
	const int n = int(m_lFaces[_iFace].m_nVertices);
	std::vector<CVec3Dfp64> lNormals(static_cast<size_t>(n));
	for (int v = 0; v < n; v++)
		lNormals[size_t(v)] = Light_CalcNormal(_iFace, v);

	const CVec3Dfp64 PlaneN = m_lPlanes[m_lFaces[_iFace].m_iPlane].n;
	bool bFlat = true;
	for (int v = 0; v < n && bFlat; v++)
		for (int a = 0; a < 3; a++)
			if (!(M_Fabs(lNormals[size_t(v)].k[a] - PlaneN.k[a]) <= 0.01))
				bFlat = false;
	// A face whose normals all match its plane within 0.01 per component stores nothing and does
	// not get the light normal flag set.
	if (bFlat)
		return;

	CBSP_FaceZdk& Face = m_lFaces[_iFace];
	// The start index must be taken before the loop adds anything: the face's n entries follow
	// from there in vertex order, with no count stored here.
	Face.SetLightNormals(m_liLightNormals.Len());
	Face.m_Flags |= XW_BSPFACE_LIGHTNORMALS;
	for (int v = 0; v < n; v++)
	{
		// Normals go into the same list as vertex positions. The search start passed along is
		// where the normals begin, which keeps them from being matched with a position of similar
		// value.
		const int iV = AddVertex(lNormals[size_t(v)], fp64(0.01f), m_iLightNormalSearchStart);
		m_liLightNormals.Add(uint32(iV));
	}
}

void CXR_BSP_Model::UnifiedLight_CalcSmoothNormals()
{
	// Must be set before the first face is handled, because storing normals lengthens m_lVertices.
	m_iLightNormalSearchStart = m_lVertices.Len();
	m_nLightNormalLogs = 0;
	m_liLightNormals.SetGrow(0x4000);
	for (int f = 0; f < m_lFaces.Len(); f++)
		UnifiedLight_CalcFaceSmoothNormals(f);
	m_liLightNormals.OptimizeMemory();
}

// ---------------------------------------------------------------------------------
// Helpers no compile step calls
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_SumNormalsAtPoint_r(int _iSurface, CVec3Dfp64& _Result, const CVec3Dfp64& _Dir,
	const CVec3Dfp64& _p, int _iNode)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		const fp64 d = m_lPlanes[Node.m_iPlane].Distance(_p);
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		if (d > -0.001)
			Light_SumNormalsAtPoint_r(_iSurface, _Result, _Dir, _p, iFront);
		if (d < 0.001)
			Light_SumNormalsAtPoint_r(_iSurface, _Result, _Dir, _p, iBack);
		return;
	}
	for (int f = 0; f < Node.m_nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[int(m_liFaces[Node.m_iiFaces + f])];
		const CPlane3Dfp64& Plane = m_lPlanes[Face.m_iPlane];
		// Only visible faces of the one surface that touch the point and face towards _Dir count.
		// Their plane normals are added to _Result without normalising, so the caller sets its
		// starting value.
		if (!(Face.m_Flags & XW_BSPFACE_VISIBLE) || Face.m_iSurface != _iSurface || !(M_Fabs(Plane.Distance(_p)) < 0.001) ||
			!(Plane.n.Dot(_Dir) > 0.0))
			continue;
		const int n = int(Face.m_nVertices), iiV = int(Face.m_iiVertices);
		for (int v = 0; v < n; v++)
			if (Light_PointOnSegment(_p, m_lVertices[int(m_liVertices[iiV + v])], m_lVertices[int(m_liVertices[iiV + (v + 1) % n])]))
			{
				_Result += Plane.n;
				break;
			}
	}
}

// Sums the directions to the bound point lights, each scaled by its intensity at the point. No
// visibility is traced, so shadowed lights count too, and the result's length reflects the
// combined strength. Unlike in Light_TraceSamples, the tracer must not be null.
CVec3Dfp64 CXR_BSP_Model::Light_GetLightDirection(CZdk_Tracer* _pTracer, const CVec3Dfp64& _p, const CVec3Dfp64& _Normal)
{
	CVec3Dfp64 Sum(0, 0, 0);
	const int nLights = _pTracer->GetNumBoundLights();
	const CZdk_Tracer_Light* pLights = _pTracer->GetBoundLights();
	for (int l = 0; l < nLights && pLights; l++)
	{
		const CZdk_Tracer_Light& Light = pLights[l];
		if (Light.m_Type != CZdk_Tracer_Light::TYPE_POINT)
			continue;
		const fp32 Range = std::max(Light.m_Range, 0.01f);
		const CVec3Dfp64 D = Row(Light.m_CurrentPlacementD, 3) - _p;
		const fp64 q = D.LengthSqr();
		if (!(q <= fp64(Range) * fp64(Range) && fp32(q) > 0.0f))
			continue;
		const fp64 Dist = std::sqrt(q);
		const CVec3Dfp64 Dir = D * (1.0 / Dist);
		const fp64 c = Dir.Dot(_Normal);
		if (c <= 0.0)
			continue;
		const fp64 I = 0.5 * c * std::cos((1.0 - (fp64(Range) - Dist) / fp64(Range)) * g_Pi * 0.5) * 128.0 / (Dist + 128.0);
		if (I <= 0.0)
			continue;
		// The colour is reduced to one brightness with green counted twice: (1, 0.5, 0) gives (1 +
		// 1 + 0) * 0.25 = 0.5.
		Sum += Dir * (I * fp64(Light.m_Color.x + 2.0f * Light.m_Color.y + Light.m_Color.z) * 0.25);
	}
	return Sum;
}

void CXR_BSP_Model::Light_CalcLightVectors(CZdk_Tracer* _pTracer, const CVec3Dfp64* _pPos, const CVec3Dfp64* _pNormals,
	int _n, int _iFirst, const CVec3Dfp64& _Axis1, const CVec3Dfp64& _Axis2)
{
	if (_iFirst < 0 || _n < 0)
		ThrowError("Light_CalcLightVectors", CStr("Invalid run %d + %d.", _iFirst, _n).Str());
	// The list only grows, so runs may be written in any order and a shorter run does not cut off
	// a longer one.
	if (m_lBumpDirections.Len() < _iFirst + _n)
		m_lBumpDirections.SetLen(_iFirst + _n);
	for (int i = 0; i < _n; i++)
	{
		CVec3Dfp64 d = Light_GetLightDirection(_pTracer, _pPos[i], _pNormals[i]);
		const fp64 Len = d.Length();
		if (Len > 0.0)
			d *= 1.0 / Len;
		// Stores the unit direction's components along the two axes, then the length before
		// normalising as the third value. A sum of (3, 0, 4) with the x and y axes gives (0.6, 0,
		// 5); with no light all three are 0.
		m_lBumpDirections[_iFirst + i] = CVec3Dfp32(fp32(d.Dot(_Axis1)), fp32(d.Dot(_Axis2)), fp32(Len));
	}
}
