// The shared particle tables, the particle builders, the wire markers, surfaces of
// revolution and environment-map coordinates.
#include "XRUtil.h"

#include "MMisc.h"
#include "MSIMD.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Vertex buffers point straight into these tables instead of holding their own copies. Indices and
// vertex counts are 16-bit, so four vertices for each of CXR_UTIL_MAXPARTICLES particles must stay
// within 65535 if that limit is changed.
fp32 s_lQuadTV[CXR_UTIL_MAXPARTICLES * 4 * 2];
uint16 s_liQuad[CXR_UTIL_MAXPARTICLES * 6];
fp32 s_lTriTV[CXR_UTIL_MAXPARTICLES * 3 * 2];
uint16 s_liTri[CXR_UTIL_MAXPARTICLES * 3];
fp32 s_lBeamTV[CXR_UTIL_MAXBEAMS * 4 * 2];
uint16 s_liBeam[CXR_UTIL_MAXBEAMS * 6];
// The last segment's indices reach vertex 2 x 256 + 1: one more pair of coordinates
// than segments keeps every index inside the table.
fp32 s_lStripTV[(CXR_UTIL_MAXBEAMS + 1) * 2 * 2];
uint16 s_liStrip[CXR_UTIL_MAXBEAMS * 6];
bool s_bTables = false;

void Set2(fp32* _p, int _i, fp32 _u, fp32 _v)
{
	_p[_i * 2] = _u;
	_p[_i * 2 + 1] = _v;
}

// The record draws _nTri triangles of the given table with its texture coordinates on
// unit 0.
void UseTable(CXR_VertexBuffer* _pVB, fp32* _pTV, uint16* _piPrim, int _nTri)
{
	_pVB->m_pTV[0] = _pTV;
	_pVB->m_nTVComp[0] = 2;
	_pVB->Render_IndexedTriangles(_piPrim, _nTri);
}

// A wire marker record of its own attribute block.
CXR_VertexBuffer* MarkerVB(CXR_VBManager* _pVBM, int _nV, int _nIndices, CPixel32 _Color, CVec3Dfp32*& _pV, uint16*& _piPrim)
{
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	if (!pVB)
		return nullptr;
	_pV = _pVBM->Alloc_V3(_nV);
	_piPrim = _pVBM->Alloc_Int16(_nIndices);
	if (!_pV || !_piPrim)
		return nullptr;
	pVB->m_pAttrib->Attrib_RasterMode(0);
	pVB->m_Color = _Color;
	pVB->m_pV = _pV;
	pVB->m_nV = uint16(_nV);
	// Render_IndexedWires is given the number of indices, two for each line, whereas
	// Render_IndexedTriangles is given the number of triangles.
	pVB->Render_IndexedWires(_piPrim, _nIndices);
	return pVB;
}

// Allocates the vertex and colour arrays of a particle build: v per particle.
bool ParticleArrays(CXR_VBManager* _pVBM, int _nParticles, int _nPerParticle, CVec3Dfp32*& _pV, CPixel32*& _pCol)
{
	// The tables end at CXR_UTIL_MAXPARTICLES, so larger builds are refused before anything is
	// allocated.
	if (_nParticles < 1 || _nParticles > CXR_UTIL_MAXPARTICLES)
		return false;
	_pV = _pVBM->Alloc_V3(_nPerParticle * _nParticles);
	_pCol = _pVBM->Alloc_CPixel32(_nPerParticle * _nParticles);
	if (!_pV || !_pCol)
		return false;
	// FinishParticles hands out the static tables, which are filled here before either builder
	// reaches it.
	CXR_Util::InitTables();
	return true;
}

// Step 5 of both particle builders.
void FinishParticles(CXR_VertexBuffer* _pVB, int _Flags, int _nParticles, CVec3Dfp32* _pV, CPixel32* _pCol)
{
	_pVB->m_pCol = _pCol;
	// For this flag, and for the colour-only type below, the record receives its colours and
	// nothing else: vertex pointer, vertex count and indices stay as the caller set them.
	if (_Flags & CXR_PARTICLETYPE_NOPRIMITIVES)
		return;
	const int Type = _Flags & CXR_PARTICLETYPE_TYPEMASK;
	if (Type == CXR_PARTICLETYPE_COLORONLY)
		return;
	_pVB->m_pV = _pV;
	if (Type == CXR_PARTICLETYPE_TRIANGLE)
	{
		_pVB->m_nV = uint16(3 * _nParticles);
		UseTable(_pVB, CXR_Util::TriangleTexCoords(), CXR_Util::TriangleIndices(), _nParticles);
	}
	else
	{
		_pVB->m_nV = uint16(4 * _nParticles);
		UseTable(_pVB, CXR_Util::QuadTexCoords(), CXR_Util::QuadIndices(), 2 * _nParticles);
	}
}

CVec3Dfp32 Row3x3(const CMat4Dfp32& _Axes, int _iRow, const CMat4Dfp32& _WMat)
{
	// A row is treated as a direction: it is turned by _WMat but not moved by its translation.
	CVec3Dfp32 v(_Axes.k[_iRow][0], _Axes.k[_iRow][1], _Axes.k[_iRow][2]);
	v.MultiplyMatrix3x3(_WMat);
	return v;
}
} // namespace

// -------------------------------------------------------------------------------------
// Tables
// -------------------------------------------------------------------------------------
void CXR_Util::InitTables()
{
	// The table accessors do not call this, so it has to run before a table is read. The flag is
	// set at the end, once the tables are filled.
	if (s_bTables)
		return;
	for (int i = 0; i < CXR_UTIL_MAXPARTICLES; i++)
	{
		Set2(s_lQuadTV, 4 * i + 0, 0, 0);
		Set2(s_lQuadTV, 4 * i + 1, 1, 0);
		Set2(s_lQuadTV, 4 * i + 2, 1, 1);
		Set2(s_lQuadTV, 4 * i + 3, 0, 1);
		// The two triangles 0, 1, 3 and 3, 1, 2 share the diagonal from corner 1 to corner 3. Quad
		// 2, for example, uses 8, 9, 11 and 11, 9, 10.
		const uint16 lQ[6] = {uint16(4 * i), uint16(4 * i + 1), uint16(4 * i + 3), uint16(4 * i + 3), uint16(4 * i + 1),
			uint16(4 * i + 2)};
		for (int k = 0; k < 6; k++)
			s_liQuad[6 * i + k] = lQ[k];
		// Coordinates up to 2 let three vertices cover a square texture: the triangle (0,0),
		// (2,0), (0,2) contains the whole 0 to 1 square, with (1,1) on its long side. The triangle
		// builders make the legs twice as long as the visible square to match.
		Set2(s_lTriTV, 3 * i + 0, 0, 0);
		Set2(s_lTriTV, 3 * i + 1, 2, 0);
		Set2(s_lTriTV, 3 * i + 2, 0, 2);
		for (int k = 0; k < 3; k++)
			s_liTri[3 * i + k] = uint16(3 * i + k);
	}
	for (int i = 0; i < CXR_UTIL_MAXBEAMS; i++)
	{
		Set2(s_lBeamTV, 4 * i + 0, 1, 1);
		Set2(s_lBeamTV, 4 * i + 1, 1, 0);
		Set2(s_lBeamTV, 4 * i + 2, 0, 0);
		Set2(s_lBeamTV, 4 * i + 3, 0, 1);
		const uint16 lB[6] = {uint16(4 * i), uint16(4 * i + 1), uint16(4 * i + 2), uint16(4 * i), uint16(4 * i + 2),
			uint16(4 * i + 3)};
		// Strip segments share vertices: segment i joins pair i to pair i + 1, so segment 0 uses
		// vertices 0 to 3 and segment 1 uses 2 to 5. Beam quads above have four vertices of their
		// own.
		const uint16 lS[6] = {uint16(2 * i), uint16(2 * i + 1), uint16(2 * i + 2), uint16(2 * i + 1), uint16(2 * i + 2),
			uint16(2 * i + 3)};
		for (int k = 0; k < 6; k++)
		{
			s_liBeam[6 * i + k] = lB[k];
			s_liStrip[6 * i + k] = lS[k];
		}
	}
	for (int j = 0; j <= CXR_UTIL_MAXBEAMS; j++)
	{
		Set2(s_lStripTV, 2 * j + 0, 1, fp32(j + 1));
		Set2(s_lStripTV, 2 * j + 1, 0, fp32(j + 1));
	}
	s_bTables = true;
}

fp32* CXR_Util::QuadTexCoords() { return s_lQuadTV; }
uint16* CXR_Util::QuadIndices() { return s_liQuad; }
fp32* CXR_Util::TriangleTexCoords() { return s_lTriTV; }
uint16* CXR_Util::TriangleIndices() { return s_liTri; }
fp32* CXR_Util::BeamQuadTexCoords() { return s_lBeamTV; }
uint16* CXR_Util::BeamQuadIndices() { return s_liBeam; }
fp32* CXR_Util::StripTexCoords() { return s_lStripTV; }
uint16* CXR_Util::StripIndices() { return s_liStrip; }

// Looks both values up in a 256-entry sine table with linear interpolation. A turn is 65536 steps,
// of which bits 8 to 15 select the entry and the low 8 bits are the fraction. A quarter turn is
// about 16384 steps, or entry 64; the cosine is the sine read a quarter turn, 0x4000 steps,
// further on.
void CXR_Util::SinCos(fp32 _Radians, fp32& _Sin, fp32& _Cos)
{
	static fp32* s_pTable = nullptr;
	if (!s_pTable)
		MFloat_GetSineTable(s_pTable);
	// Only the angle's place in its turn (the low 16 bits of 65536 steps a turn)
	// matters: steps beyond the integer range are reduced by whole turns before they
	// become an integer, so an angle of any number of turns is taken; one that is not a
	// number is 0.
	const fp32 Steps = _Radians * 10430.378f;
	int32 a = 0;
	if (M_Fabs(Steps) < 2147483520.0f)
		a = int32(Steps);
	else if (std::isfinite(Steps))
		a = int32(std::fmod(fp64(Steps), 65536.0));
	auto Lookup = [](int32 _a) {
		// The masks wrap negative steps too: -1 gives entry 255 with fraction 255/256, and the
		// neighbour of entry 255 is entry 0.
		const int i = (_a >> 8) & 0xFF;
		const fp32 f = fp32(_a & 0xFF) / 256.0f;
		return s_pTable[i] + (s_pTable[(i + 1) & 0xFF] - s_pTable[i]) * f;
	};
	_Sin = Lookup(a);
	_Cos = Lookup(a + 0x4000);
}

// -------------------------------------------------------------------------------------
// Particles
// -------------------------------------------------------------------------------------
bool CXR_Util::Render_Particles(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
	const CXR_Particle2* _pParticles, int _nParticles, const CMat4Dfp32* _pAxes, int _Flags, const uint32* _piParticles)
{
	const bool bTri = (_Flags & CXR_PARTICLETYPE_TYPEMASK) == CXR_PARTICLETYPE_TRIANGLE;
	const int nPer = bTri ? 3 : 4;
	CVec3Dfp32* pV;
	CPixel32* pCol;
	if (!ParticleArrays(_pVBM, _nParticles, nPer, pV, pCol))
		return false;
	const bool bRotate = (_Flags & CXR_PARTICLETYPE_ANGLE) != 0;
	CVec3Dfp32 A, B;
	if (_pAxes)
	{
		// Rows 1 and 2 of the axes matrix span the particle plane. They are the same for the whole
		// build, so they are turned once before the loop.
		A = Row3x3(*_pAxes, 1, _WMat);
		B = Row3x3(*_pAxes, 2, _WMat);
	}
	for (int i = 0; i < _nParticles; i++)
	{
		// The list changes the source, not the destination: output slot i takes particle
		// _piParticles[i]. It therefore sets the order in the buffer, and _nParticles counts its
		// entries.
		const CXR_Particle2& P = _pParticles[_piParticles ? _piParticles[i] : i];
		CVec3Dfp32 p = P.m_Pos;
		p.MultiplyMatrix(_WMat);
		CVec3Dfp32* pQ = pV + nPer * i;
		if (_pAxes)
		{
			fp32 s, c;
			// m_Angle counts turns. In this form the angle is applied whether or not the angle
			// flag is set, and m_Size is not read: the lengths of the axis rows give the size.
			SinCos(fp32(2.0 * MMATH_PI) * (P.m_Angle - 0.125f), s, c);
			const CVec3Dfp32 X = B * c + A * s;
			const CVec3Dfp32 Y = A * c - B * s;
			if (bTri)
			{
				// Each leg is 0.5 long and spans texture coordinates 0 to 2, so the 0 to 1 square
				// reaches from -0.125 to 0.125 along X and Y and is centred on p.
				pQ[0] = p - Y * 0.125f + X * 0.125f;
				pQ[1] = pQ[0] + Y * 0.5f;
				pQ[2] = pQ[0] - X * 0.5f;
			}
			else
			{
				// The corners are p plus or minus a quarter of X and of Y, so unit axes give a
				// square of side 0.5 around p.
				pQ[0] = p - Y * 0.25f + X * 0.25f;
				pQ[1] = pQ[0] + Y * 0.5f;
				pQ[2] = pQ[1] - X * 0.5f;
				pQ[3] = pQ[2] - Y * 0.5f;
			}
		}
		else if (bTri)
		{
			// For size 2 without rotation c is 1 and d is 0, which gives the corners (-1,-1),
			// (3,-1) and (-1,3). The 0 to 1 texture square then covers -1 to 1 around the
			// particle. With rotation, (c, d) is the turned half size, and the same corner
			// formulas apply.
			fp32 c = P.m_Size * 0.5f, d = 0.0f;
			if (bRotate)
			{
				fp32 sn, cs;
				SinCos(fp32(2.0 * MMATH_PI) * P.m_Angle, sn, cs);
				c = P.m_Size * cs * 0.5f;
				d = -P.m_Size * sn * 0.5f;
			}
			pQ[0] = p + CVec3Dfp32(-d - c, d - c, 0);
			pQ[1] = p + CVec3Dfp32(3 * c - d, -3 * d - c, 0);
			pQ[2] = p + CVec3Dfp32(3 * d - c, 3 * c + d, 0);
		}
		else
		{
			// Without rotation the corners are half a size from the centre along x and y. With it,
			// (c, d) runs on the circle through the corners, whose radius is size x 0.7071. The
			// eighth of a turn taken off keeps the sides parallel to x and y at angle 0: size 2
			// gives c and d of 1.
			fp32 c = P.m_Size * 0.5f, d = -c;
			if (bRotate)
			{
				fp32 sn, cs;
				SinCos(fp32(2.0 * MMATH_PI) * (P.m_Angle - 0.125f), sn, cs);
				c = P.m_Size * cs * 0.70710678f;
				d = -P.m_Size * sn * 0.70710678f;
			}
			pQ[0] = p + CVec3Dfp32(d, -c, 0);
			pQ[1] = p + CVec3Dfp32(c, d, 0);
			pQ[2] = p + CVec3Dfp32(-d, c, 0);
			pQ[3] = p + CVec3Dfp32(-c, -d, 0);
		}
		for (int k = 0; k < nPer; k++)
			pCol[nPer * i + k] = P.m_Color;
	}
	FinishParticles(_pVB, _Flags, _nParticles, pV, pCol);
	return true;
}

bool CXR_Util::Render_PointParticles(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
	const CXR_Particle3* _pParticles, int _nParticles, fp32 _Size, const CMat4Dfp32* _pAxes, int _Flags)
{
	// The orientation form always builds four corners: it draws quads.
	if (_pAxes)
		_Flags &= ~CXR_PARTICLETYPE_TRIANGLE;
	// This is read after the triangle flag has been cleared for the axes form. That form writes
	// four corners for each particle, and nPer sizes the arrays.
	const bool bTri = (_Flags & CXR_PARTICLETYPE_TYPEMASK) == CXR_PARTICLETYPE_TRIANGLE;
	const int nPer = bTri ? 3 : 4;
	CVec3Dfp32* pV;
	CPixel32* pCol;
	if (!ParticleArrays(_pVBM, _nParticles, nPer, pV, pCol))
		return false;
	// A quarter of the size is half the side, so size 4 gives a quad from -1 to 1. The triangle
	// starts at the same (-1,-1) with legs of 4, and its 0 to 1 texture square covers the same
	// area.
	const fp32 q = _Size * 0.25f;
	CVec3Dfp32 A, B;
	if (_pAxes)
	{
		A = Row3x3(*_pAxes, 1, _WMat);
		B = Row3x3(*_pAxes, 2, _WMat);
	}
	for (int i = 0; i < _nParticles; i++)
	{
		CVec3Dfp32 p = _pParticles[i].m_Pos;
		p.MultiplyMatrix(_WMat);
		CVec3Dfp32* pQ = pV + nPer * i;
		if (_pAxes)
		{
			// The corners are p plus or minus A and B times q, listed around the square to match
			// the shared quad indices. The length of the axis rows scales the result along with
			// _Size.
			pQ[0] = p + (B - A) * q;
			pQ[1] = p + (A + B) * q;
			pQ[2] = p + (A - B) * q;
			pQ[3] = p - (A + B) * q;
		}
		else if (bTri)
		{
			pQ[0] = CVec3Dfp32(p.x - q, p.y - q, p.z);
			pQ[1] = pQ[0] + CVec3Dfp32(_Size, 0, 0);
			pQ[2] = pQ[0] + CVec3Dfp32(0, _Size, 0);
		}
		else
		{
			pQ[0] = CVec3Dfp32(p.x - q, p.y - q, p.z);
			pQ[1] = CVec3Dfp32(p.x + q, p.y - q, p.z);
			pQ[2] = CVec3Dfp32(p.x + q, p.y + q, p.z);
			pQ[3] = CVec3Dfp32(p.x - q, p.y + q, p.z);
		}
		for (int k = 0; k < nPer; k++)
			pCol[nPer * i + k] = _pParticles[i].m_Color;
	}
	FinishParticles(_pVB, _Flags, _nParticles, pV, pCol);
	return true;
}

// -------------------------------------------------------------------------------------
// Wire markers
// -------------------------------------------------------------------------------------
CXR_VertexBuffer* CXR_Util::CreateBoxVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, const CBox3Dfp32& _Box, CPixel32 _Color)
{
	// Corner numbers are bit masks: bit 0 picks the minimum x, bit 1 the minimum y, bit 2 the
	// minimum z. Each pair of numbers differs in one bit, which makes it one of the 12 edges.
	static const uint16 s_liEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
	CVec3Dfp32* pV;
	uint16* piPrim;
	CXR_VertexBuffer* pVB = MarkerVB(_pVBM, 8, 24, _Color, pV, piPrim);
	if (!pVB)
		return nullptr;
	for (int i = 0; i < 8; i++)
	{
		pV[i] = CVec3Dfp32((i & 1) ? _Box.m_Min.x : _Box.m_Max.x, (i & 2) ? _Box.m_Min.y : _Box.m_Max.y,
			(i & 4) ? _Box.m_Min.z : _Box.m_Max.z);
		pV[i].MultiplyMatrix(_Mat);
	}
	memcpy(piPrim, s_liEdges, sizeof(s_liEdges));
	return pVB;
}

CXR_VertexBuffer* CXR_Util::CreateSphereVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, fp32 _Radius, CPixel32 _Color)
{
	CVec3Dfp32* pV;
	uint16* piPrim;
	CXR_VertexBuffer* pVB = MarkerVB(_pVBM, 48, 96, _Color, pV, piPrim);
	if (!pVB)
		return nullptr;
	// Draws three circles of 16 points, one in each coordinate plane. Vertex 3 x i + k is point i
	// of circle k.
	for (int i = 0; i < 16; i++)
	{
		fp32 s, c;
		SinCos(fp32(i) * fp32(2.0 * MMATH_PI) / 16.0f, s, c);
		s *= _Radius;
		c *= _Radius;
		pV[3 * i + 0] = CVec3Dfp32(0, s, c);
		pV[3 * i + 1] = CVec3Dfp32(s, 0, c);
		pV[3 * i + 2] = CVec3Dfp32(s, c, 0);
		for (int k = 0; k < 3; k++)
		{
			pV[3 * i + k].MultiplyMatrix(_Mat);
			piPrim[6 * i + 2 * k] = uint16(3 * i + k);
			// The mask closes each circle: point 15 is joined to point 0.
			piPrim[6 * i + 2 * k + 1] = uint16(3 * ((i + 1) & 15) + k);
		}
	}
	return pVB;
}

CXR_VertexBuffer* CXR_Util::CreateStarVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, fp32 _Radius, CPixel32 _Color)
{
	CVec3Dfp32* pV;
	uint16* piPrim;
	CXR_VertexBuffer* pVB = MarkerVB(_pVBM, 18, 18, _Color, pV, piPrim);
	if (!pVB)
		return nullptr;
	// The factor 0.707 gives the six diagonal lines about the same length as the three axis lines.
	// The end points of a line stand next to each other in the list, so the indices simply count
	// up.
	const fp32 r = _Radius, h = _Radius * 0.707f;
	const CVec3Dfp32 lV[18] = {CVec3Dfp32(r, 0, 0), CVec3Dfp32(-r, 0, 0), CVec3Dfp32(0, r, 0), CVec3Dfp32(0, -r, 0),
		CVec3Dfp32(0, 0, r), CVec3Dfp32(0, 0, -r), CVec3Dfp32(h, h, 0), CVec3Dfp32(-h, -h, 0), CVec3Dfp32(0, h, h),
		CVec3Dfp32(0, -h, -h), CVec3Dfp32(h, 0, h), CVec3Dfp32(-h, 0, -h), CVec3Dfp32(-h, h, 0), CVec3Dfp32(h, -h, 0),
		CVec3Dfp32(0, -h, h), CVec3Dfp32(0, h, -h), CVec3Dfp32(-h, 0, h), CVec3Dfp32(h, 0, -h)};
	for (int i = 0; i < 18; i++)
	{
		pV[i] = lV[i];
		pV[i].MultiplyMatrix(_Mat);
		piPrim[i] = uint16(i);
	}
	return pVB;
}

// -------------------------------------------------------------------------------------
// Surfaces of revolution
// -------------------------------------------------------------------------------------
CXR_VertexBuffer* CXR_Util::CreateRevolvedVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, const CVec3Dfp32* _pPoints,
	int _nPoints, fp32 _nSegments, CPixel32 _Color, int _Mapping, fp32 _MappingRadius)
{
	// Turns a profile of n points around the z axis into Z + 1 columns, with point k of column c
	// at vertex c x n + k. The last column lies on the first one, but needs vertices of its own
	// because its u coordinate is 1 where the first has 0.
	const int n = _nPoints;
	// Fewer than two points or no column would divide by zero; more vertices than a
	// 16-bit index reaches cannot be drawn (so a segment count beyond that is refused
	// before it becomes an integer).
	if (n < 2 || !(_nSegments > 0.0f) || !(_nSegments <= fp32(0xFFFF)))
		return nullptr;
	// The count rounded up, in double precision: in single precision s + 0.99999
	// rounds to s + 1 for whole counts from 256 on.
	const int Z = int(fp64(_nSegments) + 0.99999);
	// Vertices and indices must both be countable in 16 bits; the 64-bit products keep the test
	// itself from overflowing. With two points the index limit comes first, at 10922 segments (6 x
	// 10922 = 65532).
	if (Z < 1 || int64(Z + 1) * n > 0xFFFF || int64(6) * (n - 1) * Z > 0xFFFF)
		return nullptr;
	const int nV = (Z + 1) * n;
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB | CXR_VB_VERTICES | CXR_VB_TVERTICES0, nV);
	uint16* piPrim = _pVBM->Alloc_Int16(6 * (n - 1) * Z);
	if (!pVB || !piPrim)
		return nullptr;
	CVec3Dfp32* pV = pVB->m_pV;
	fp32* pTV = pVB->m_pTV[0];
	pVB->m_nTVComp[0] = 2;
	// A zero radius would divide by zero; with scale 0 the disc mapping puts every vertex at (0.5,
	// 0.5).
	const fp32 DiscScale = (_MappingRadius != 0.0f) ? 0.5f / _MappingRadius : 0.0f;
	for (int c = 0; c <= Z; c++)
	{
		// A segment count with a fraction makes the last segment narrower. For 2.5, Z is 3, the
		// columns stand at 0, 0.4 and 0.8 of a turn, and the closing column returns to angle 0. It
		// is set directly, so the seam meets without rounding.
		fp32 s = 0.0f, co = 1.0f;
		if (c < Z)
			SinCos(fp32(c) * fp32(2.0 * MMATH_PI) / _nSegments, s, co);
		for (int k = 0; k < n; k++)
		{
			const CVec3Dfp32& P = _pPoints[k];
			CVec3Dfp32 q(P.x * co - P.y * s, P.x * s + P.y * co, P.z);
			const int iV = c * n + k;
			if (_Mapping == 1)
			{
				// Disc mapping projects along z: at the mapping radius x runs from 0 to 1 in u,
				// and the axis falls on 0.5. It uses the position before _Mat is applied.
				Set2(pTV, iV, q.x * DiscScale + 0.5f, q.y * DiscScale + 0.5f);
				q.MultiplyMatrix(_Mat);
			}
			else
				Set2(pTV, iV, (c < Z) ? fp32(c) / _nSegments : 1.0f, fp32(k) / fp32(n - 1));
			pV[iV] = q;
		}
	}
	int iI = 0;
	for (int k = 0; k < n - 1; k++)
		for (int c = 0; c < Z; c++)
		{
			const uint16 lT[6] = {uint16(k + 1 + c * n), uint16(k + c * n), uint16(k + (c + 1) * n), uint16(k + 1 + c * n),
				uint16(k + (c + 1) * n), uint16(k + 1 + (c + 1) * n)};
			for (int t = 0; t < 6; t++)
				piPrim[iI++] = lT[t];
		}
	pVB->Render_IndexedTriangles(piPrim, 2 * (n - 1) * Z);
	pVB->m_Color = _Color;
	return pVB;
}

CXR_VertexBuffer* CXR_Util::CreateRevolvedColouredVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat,
	const CVec3Dfp32* _pPoints, const CPixel32* _pColors, int _nPoints, fp32 _nSegments, CPixel32 _Color)
{
	CXR_VertexBuffer* pVB = CreateRevolvedVB(_pVBM, _Mat, _pPoints, _nPoints, _nSegments, _Color, 0, 1.0f);
	if (!pVB)
		return nullptr;
	CPixel32* pCol = _pVBM->Alloc_CPixel32(pVB->m_nV);
	if (!pCol)
		return nullptr;
	// Columns are _nPoints vertices long, so the remainder is the profile point, and _pColors
	// needs one colour for each of those points.
	for (int i = 0; i < pVB->m_nV; i++)
		pCol[i] = _pColors[i % _nPoints];
	pVB->m_pCol = pCol;
	return pVB;
}

// -------------------------------------------------------------------------------------
// Environment-map coordinates and texture-coordinate helpers
// -------------------------------------------------------------------------------------
void CXR_Util::CalcEnvMapCoords(const CVec3Dfp32& _Eye, int _nV, const uint16* _piV, const CVec3Dfp32* _pN,
	const CVec3Dfp32* _pV, CVec2Dfp32* _pTV)
{
	// The vertices are handled in blocks of 256, which lets the scratch arrays live on the stack
	// however many vertices come in. The last block may be shorter.
	enum
	{
		BLOCK = 256
	};
	CVec3Dfp32 lR[BLOCK];
	alignas(16) fp32 lLenSqr[BLOCK];
	alignas(16) fp32 lRecp[BLOCK];
	for (int iBase = 0; iBase < _nV; iBase += BLOCK)
	{
		const int nBlock = std::min(int(BLOCK), _nV - iBase);
		for (int i = 0; i < nBlock; i++)
		{
			const int iV = _piV ? _piV[iBase + i] : iBase + i;
			const CVec3Dfp32 D = _Eye - _pV[iV];
			const CVec3Dfp32& N = _pN[iV];
			// Mirrors the direction to the eye at the surface. The formula needs normals of unit
			// length; R itself may have another length, which is why its reciprocal length is
			// computed next.
			lR[i] = D - N * (2.0f * N.Dot(D));
			lLenSqr[i] = lR[i].LengthSqr();
		}
		SIMD_RecpSqrt8(lLenSqr, lRecp, nBlock);
		for (int i = 0; i < nBlock; i++)
		{
			const int iV = _piV ? _piV[iBase + i] : iBase + i;
			const CVec3Dfp32& R = lR[i];
			const fp32 e = lRecp[i];
			// Maps a direction onto nested squares around (0.5, 0.5). f is half the side of the
			// square and shrinks to 0 as R nears the diagonal (1,-1,0) or its opposite; the larger
			// of |d| and h picks the edge. R (0,0,-1) gives f 0.5, d 0 and h 1, hence (0.5, 1).
			const fp32 f = (1.0f - M_Fabs((R.x - R.y) * 0.70710677f * e)) * 0.5f;
			const fp32 d = (R.x + R.y) * 0.70710677f * e;
			const fp32 h = M_Fabs(R.z * e);
			fp32 u, v;
			if (M_Fabs(d) > h)
			{
				u = f * (d < 0.0f ? -1.0f : 1.0f) + 0.5f;
				v = 0.5f - R.z * e * f / M_Fabs(d);
			}
			else
			{
				// h is 0 here when d is 0 as well, which is R along that diagonal; the test avoids
				// 0 / 0 and the result is the centre.
				u = (h > 0.0f ? d * f / h : 0.0f) + 0.5f;
				v = 0.5f - (R.z < 0.0f ? -1.0f : (R.z > 0.0f ? 1.0f : 0.0f)) * f;
			}
			// Results go to the vertex number, not to the place in the list, so with an index list
			// the coordinates of unlisted vertices are left alone.
			_pTV[iV] = CVec2Dfp32(u, v);
		}
	}
}

void CXR_Util::TranslateTexCoords(CXR_VertexBuffer* _pVB, const CVec2Dfp32& _Offset, int _iTxt)
{
	// A unit outside 0 to 3, one without coordinates or one with fewer than two components is
	// ignored without an error.
	if (_iTxt < 0 || _iTxt > 3 || !_pVB->m_pTV[_iTxt] || _pVB->m_nTVComp[_iTxt] < 2)
		return;
	fp32* pTV = _pVB->m_pTV[_iTxt];
	const int Stride = _pVB->m_nTVComp[_iTxt];
	for (int i = 0; i < _pVB->m_nV; i++)
	{
		// The array is changed in place: repeated calls add up, and another record that points at
		// the same array shifts with it. Components past the second are kept.
		pTV[i * Stride] += _Offset.x;
		pTV[i * Stride + 1] += _Offset.y;
	}
}

// -------------------------------------------------------------------------------------
// Beams, strips and ribbons
// -------------------------------------------------------------------------------------
namespace
{
// The offset from a point in _WMat's rotated frame to the eye: _WMat's translation
// plus the camera's translation turned back by the camera's rotation.
CVec3Dfp32 EyeOffset(const CMat4Dfp32& _WMat, const CMat4Dfp32& _Camera)
{
	// Multiplying the camera translation by the rows of its rotation undoes that rotation, which
	// holds for a rotation without scale. Adding the result to a turned point gives the vector
	// from the eye to it. With no rotation and a camera translation of (0,0,10) the eye is at
	// (0,0,-10), and a point at the origin gets (0,0,10).
	CVec3Dfp32 Off;
	for (int j = 0; j < 3; j++)
		Off[j] = _WMat.k[3][j] + _Camera.k[3][0] * _Camera.k[j][0] + _Camera.k[3][1] * _Camera.k[j][1] +
			_Camera.k[3][2] * _Camera.k[j][2];
	return Off;
}

// The record's matrix of the beam-quad and strip builders: a translation by _WMat's
// translation, then the camera.
CMat4Dfp32* BeamMatrix(CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _Camera)
{
	CMat4Dfp32* pM = _pVBM->Alloc_M4();
	if (!pM)
		return nullptr;
	// The rotation of _WMat is left out because the builders have already turned their vertices by
	// it; passing _WMat whole would turn them twice.
	CMat4Dfp32 T;
	T.Unit();
	T.k[3][0] = _WMat.k[3][0];
	T.k[3][1] = _WMat.k[3][1];
	T.k[3][2] = _WMat.k[3][2];
	T.Multiply(_Camera, *pM);
	return pM;
}

CVec3Dfp32 Normalized(const CVec3Dfp32& _v)
{
	// A zero vector stays zero instead of dividing by zero. A beam seen exactly end-on thus
	// collapses to no width.
	const fp32 Len = _v.Length();
	return (Len > 0.0f) ? _v * (1.0f / Len) : CVec3Dfp32(0, 0, 0);
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return CVec3Dfp32(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}

CPixel32 ScaleAlpha(CPixel32 _Col, fp32 _Factor)
{
	// The colour bytes are kept and the alpha is truncated and clamped to 0 to 255: 200 at factor
	// 0.5 becomes 100.
	const int a = int(fp32(_Col.GetA()) * _Factor);
	return CPixel32((uint32(_Col) & 0x00FFFFFF) | (uint32(std::max(0, std::min(255, a))) << 24));
}
} // namespace

bool CXR_Util::Render_BeamQuads(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _Camera, const CXR_Beam* _pBeams, int _nBeams, int)
{
	if (_nBeams < 1 || _nBeams > CXR_UTIL_MAXBEAMS)
		return false;
	CMat4Dfp32* pM = BeamMatrix(_pVBM, _WMat, _Camera);
	CVec3Dfp32* pV = _pVBM->Alloc_V3(4 * _nBeams);
	CPixel32* pCol = _pVBM->Alloc_CPixel32(4 * _nBeams);
	if (!pM || !pV || !pCol)
		return false;
	InitTables();
	const CVec3Dfp32 EyeOff = EyeOffset(_WMat, _Camera);
	for (int i = 0; i < _nBeams; i++)
	{
		const CXR_Beam& B = _pBeams[i];
		CVec3Dfp32 P = B.m_Pos, D = B.m_Dir;
		P.MultiplyMatrix3x3(_WMat);
		D.MultiplyMatrix3x3(_WMat);
		// The side vector is perpendicular to both the line of sight and the beam, which turns the
		// quad's flat side to the eye. It is added on both sides, so the quad is twice m_Width
		// wide. D keeps its length and reaches from the start of the beam to its end.
		const CVec3Dfp32 S = Normalized(Cross(P + EyeOff, D)) * B.m_Width;
		pV[4 * i + 0] = P + S;
		pV[4 * i + 1] = P + S + D;
		pV[4 * i + 2] = P - S + D;
		pV[4 * i + 3] = P - S;
		pCol[4 * i + 0] = B.m_Color0;
		pCol[4 * i + 1] = B.m_Color1;
		pCol[4 * i + 2] = B.m_Color1;
		pCol[4 * i + 3] = B.m_Color0;
	}
	_pVB->m_pTransform[0] = pM;
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(4 * _nBeams);
	_pVB->m_pCol = pCol;
	UseTable(_pVB, s_lBeamTV, s_liBeam, 2 * _nBeams);
	return true;
}

bool CXR_Util::Render_BeamStrip(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _Camera, const CXR_BeamStrip* _pPoints, int _nPoints, int _Flags)
{
	const int n = _nPoints;
	if (n < 1 || n > CXR_UTIL_MAXBEAMS - 1)
		return false;
	CMat4Dfp32* pM = BeamMatrix(_pVBM, _WMat, _Camera);
	CVec3Dfp32* pV = _pVBM->Alloc_V3(2 * n);
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(2 * n);
	CPixel32* pCol = _pVBM->Alloc_CPixel32(2 * n);
	uint16* piPrim = _pVBM->Alloc_Int16(6 * n);
	if (!pM || !pV || !pTV || !pCol || !piPrim)
		return false;
	const CVec3Dfp32 EyeOff = EyeOffset(_WMat, _Camera);
	int nIdx = 0;
	for (int i = 0; i < n; i++)
	{
		const CXR_BeamStrip& Pt = _pPoints[i];
		const bool bVisible = Pt.m_Color.GetA() != 0;
		// A segment is left out when both its ends have alpha 0. Alphas 255, 0, 0, 255 draw the
		// first and the third segment and leave a gap between them.
		const bool bJoined = i > 0 && (bVisible || _pPoints[i - 1].m_Color.GetA() != 0);
		CVec3Dfp32 D(0, 0, 0);
		// A visible inner point takes its direction from the neighbours on both sides, which
		// smooths the bend. The last point, or one that has faded out, looks back; the first point
		// of a run looks ahead.
		if (bJoined)
			D = (bVisible && i < n - 1) ? _pPoints[i + 1].m_Pos - _pPoints[i - 1].m_Pos : Pt.m_Pos - _pPoints[i - 1].m_Pos;
		else if (i < n - 1)
			D = _pPoints[i + 1].m_Pos - Pt.m_Pos;
		// Segments with almost no direction are not indexed; the limit is on the squared length,
		// so it is about 0.32 units. The two vertices are still written below, which keeps the
		// numbering at 2 x i for later points.
		if (bJoined && D.LengthSqr() > 0.1f)
		{
			const uint16 lT[6] = {uint16(2 * i - 2), uint16(2 * i - 1), uint16(2 * i), uint16(2 * i - 1), uint16(2 * i),
				uint16(2 * i + 1)};
			for (int k = 0; k < 6; k++)
				piPrim[nIdx++] = lT[k];
		}
		CVec3Dfp32 P = Pt.m_Pos;
		P.MultiplyMatrix3x3(_WMat);
		D.MultiplyMatrix3x3(_WMat);
		const CVec3Dfp32 E = P + EyeOff;
		const CVec3Dfp32 S = Normalized(Cross(E, D)) * Pt.m_Width;
		pV[2 * i] = P + S;
		pV[2 * i + 1] = P - S;
		CPixel32 Col = Pt.m_Color;
		if (_Flags & CXR_BEAMFLAGS_EDGEFADE)
		{
			// The fade depends on the angle between strip and line of sight: seen end-on the
			// factor is 0, seen from the side it is 255. The shift divides by 256, so a full alpha
			// of 255 comes out as 254.
			const int a = int(255.0f - 255.0f * M_Fabs(Normalized(E).Dot(Normalized(D))));
			Col = CPixel32((uint32(Col) & 0x00FFFFFF) | (uint32((Col.GetA() * a) >> 8) << 24));
		}
		pCol[2 * i] = pCol[2 * i + 1] = Col;
		pTV[2 * i] = CVec2Dfp32(1.0f, fp32(i) + Pt.m_TextureYOfs);
		pTV[2 * i + 1] = CVec2Dfp32(0.0f, fp32(i) + Pt.m_TextureYOfs);
	}
	// With no segment to draw the call fails before the record is changed.
	if (!nIdx)
		return false;
	_pVB->m_pTransform[0] = pM;
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(2 * n);
	_pVB->m_pTV[0] = reinterpret_cast<fp32*>(pTV);
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pCol = pCol;
	_pVB->Render_IndexedTriangles(piPrim, nIdx / 3);
	return true;
}

bool CXR_Util::Render_Beams(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Mat0,
	const CMat4Dfp32& _Mat1, const CXR_BeamStrip* _pPoints, int _nPoints, int _Flags)
{
	enum
	{
		MAXSTRIPPOINTS = 126, // 2 header words + 2 indices per point within an 8-bit length
	};
	const int n = _nPoints;
	if (n < 1 || n > CXR_UTIL_MAXBEAMS - 1)
		return false;
	CVec3Dfp32* pV = _pVBM->Alloc_V3(2 * n);
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(2 * n);
	CPixel32* pCol = _pVBM->Alloc_CPixel32(2 * n);
	// A band of two points takes 6 words, 2 for the header and 4 indices, where 8 are reserved.
	// Splitting a long band adds 4 words at each cut, which the four words a point also cover. The
	// extra word is the end marker.
	uint16* piPrim = _pVBM->Alloc_Int16(4 * n + 1);
	if (!pV || !pTV || !pCol || !piPrim)
		return false;
	CMat4Dfp32 M;
	// Points are taken through both matrices here, so the eye is at the origin and a position
	// doubles as the line of sight. For the same reason the record gets no transform at the end.
	_Mat0.Multiply(_Mat1, M);
	CVec3Dfp32 lP[CXR_UTIL_MAXBEAMS];
	for (int i = 0; i < n; i++)
	{
		lP[i] = _pPoints[i].m_Pos;
		lP[i].MultiplyMatrix(M);
	}

	int nV = 0, nWords = 0;
	CVec3Dfp32 lN[CXR_UTIL_MAXBEAMS];
	fp32 lFade[CXR_UTIL_MAXBEAMS];
	int iStart = 0;
	while (iStart < n)
	{
		// The band runs from iStart to iEnd: to the last point, the point before a
		// break, or the first of two points at the same place.
		int iEnd = iStart;
		while (iEnd < n - 1 && !(_pPoints[iEnd + 1].m_Flags & CXR_BEAMFLAGS_BEGINCHAIN) && !(lP[iEnd + 1] == lP[iEnd]))
			iEnd++;
		if (iEnd > iStart)
		{
			const int nSeg = iEnd - iStart;
			for (int s = 0; s < nSeg; s++)
			{
				const CVec3Dfp32 D = lP[iStart + s + 1] - lP[iStart + s];
				const CVec3Dfp32 Mid = (lP[iStart + s + 1] + lP[iStart + s]) * 0.5f;
				CVec3Dfp32 Nrm = Normalized(Cross(Mid, D));
				// The eighth power keeps the fade to segments seen nearly end-on: a cosine of 0.5
				// leaves about 0.996 of the alpha, 0.9 leaves 0.57 and 1 leaves nothing.
				if (_Flags & CXR_BEAMFLAGS_EDGEFADE)
					lFade[s] = 1.0f - std::pow(M_Fabs(Normalized(D).Dot(Normalized(Mid))), 8.0f);
				else
				{
					if (s > 0)
						Nrm = lN[s - 1] + (Nrm - lN[s - 1]) * 0.99f;
					lFade[s] = 0.99f;
				}
				lN[s] = Nrm;
			}
			const int iV0 = nV;
			for (int k = 0; k <= nSeg; k++)
			{
				const int iP = iStart + k;
				const CXR_BeamStrip& Pt = _pPoints[iP];
				CVec3Dfp32 Side;
				fp32 Fade;
				if (k == 0)
				{
					Side = lN[0];
					Fade = lFade[0];
				}
				else if (k == nSeg)
				{
					Side = lN[nSeg - 1];
					Fade = lFade[nSeg - 1];
				}
				else
				{
					// Inner points average the side vectors of their two segments, so both
					// segments meet in the same pair of vertices, and take the weaker fade.
					// Opposite vectors cancel, and the band then has no width at that point.
					Side = Normalized((lN[k - 1] + lN[k]) * 0.5f);
					Fade = std::min(lFade[k - 1], lFade[k]);
				}
				// Half the width goes to either side, so m_Width is the full width here, while
				// Render_BeamQuads and Render_BeamStrip add it on both sides.
				Side = Normalized(Side) * (Pt.m_Width * 0.5f);
				const fp32 v = (_Flags & CXR_BEAMFLAGS_TEXFROMOFFSET) ? fp32(iP) : Pt.m_TextureYOfs;
				const CPixel32 Col = (_Flags & CXR_BEAMFLAGS_EDGEFADE) ? ScaleAlpha(Pt.m_Color, Fade) : Pt.m_Color;
				pV[nV] = lP[iP] - Side;
				pV[nV + 1] = lP[iP] + Side;
				pTV[nV] = CVec2Dfp32(0.0f, v);
				pTV[nV + 1] = CVec2Dfp32(1.0f, v);
				pCol[nV] = pCol[nV + 1] = Col;
				nV += 2;
			}
			// Strip entries of at most MAXSTRIPPOINTS points; each next one starts at the
			// previous one's last point.
			for (int k0 = 0; k0 < nSeg;)
			{
				// For a band of 200 segments the first entry takes points 0 to 125, which is 252
				// indices and a length of 254, and the second takes 125 to 200. Repeating point
				// 125 keeps the band unbroken.
				const int k1 = std::min(nSeg, k0 + MAXSTRIPPOINTS - 1);
				const int nIdx = 2 * (k1 - k0 + 1);
				// The high byte is the length of the entry in words, with its two header words
				// included, and the low byte is its type. The end marker follows the same form
				// with length 1.
				piPrim[nWords++] = uint16(((nIdx + 2) << 8) | CRC_RIP_TRISTRIP);
				piPrim[nWords++] = uint16(nIdx);
				for (int k = k0; k <= k1; k++)
				{
					piPrim[nWords++] = uint16(iV0 + 2 * k);
					piPrim[nWords++] = uint16(iV0 + 2 * k + 1);
				}
				k0 = k1;
			}
		}
		// Continues at the point that begins the next chain, or at the second of two equal points.
		// A band of one point has written neither vertices nor indices.
		iStart = iEnd + 1;
	}
	if (!nV)
		return false;
	piPrim[nWords++] = uint16((1 << 8) | CRC_RIP_END);
	_pVB->m_pTransform[0] = nullptr;
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(nV);
	_pVB->m_pTV[0] = reinterpret_cast<fp32*>(pTV);
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pCol = pCol;
	_pVB->Render_IndexedPrimitives(piPrim, nWords);
	return true;
}

bool CXR_Util::Render_Ribbon(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Mat0,
	const CMat4Dfp32& _Mat1, const CXR_Ribbon* _pRows, int _nRows, int _Flags)
{
	if (_nRows < 3 || _nRows > CXR_UTIL_MAXBEAMS - 1)
		return false;
	// When several width flags are set the largest count wins; without one the ribbon has a single
	// column.
	const int n = (_Flags & CXR_RIBBONFLAGS_8) ? 8 : (_Flags & CXR_RIBBONFLAGS_4) ? 4 : (_Flags & CXR_RIBBONFLAGS_2) ? 2 : 1;
	const int nPerRow = n + 1;
	CMat4Dfp32* pM = _pVBM->Alloc_M4();
	CVec3Dfp32* pV = _pVBM->Alloc_V3(nPerRow * _nRows);
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(nPerRow * _nRows);
	CPixel32* pCol = _pVBM->Alloc_CPixel32(nPerRow * _nRows);
	uint16* piPrim = _pVBM->Alloc_Int16(6 * n * _nRows);
	if (!pM || !pV || !pTV || !pCol || !piPrim)
		return false;
	// Positions stay untransformed in this builder and the record carries the combined matrix,
	// unlike Render_Beams.
	_Mat0.Multiply(_Mat1, *pM);
	int nIdx = 0;
	for (int j = 0; j < _nRows; j++)
	{
		const CXR_Ribbon& R = _pRows[j];
		for (int k = 0; k <= n; k++)
		{
			const fp32 t = fp32(k) / fp32(n);
			const int iV = j * nPerRow + k;
			pV[iV] = R.m_Pos0 + (R.m_Pos1 - R.m_Pos0) * t;
			pTV[iV] = CVec2Dfp32(1.0f - t, R.m_TextureYOfs);
			// The last column takes the second colour and the others the first, so the change of
			// colour lies within the last of the n strips.
			pCol[iV] = (k < n) ? R.m_Color0 : R.m_Color1;
		}
		if (j == 0)
			continue;
		// Triangles join a row to the one before it, so row 0 adds vertices but no indices.
		const int iPrev = (j - 1) * nPerRow, iCur = j * nPerRow;
		for (int k = 0; k < n; k++)
		{
			const uint16 lT[6] = {uint16(iPrev + k), uint16(iPrev + k + 1), uint16(iCur + k), uint16(iPrev + k + 1),
				uint16(iCur + k), uint16(iCur + k + 1)};
			for (int t = 0; t < 6; t++)
				piPrim[nIdx++] = lT[t];
		}
	}
	if (!nIdx)
		return false;
	_pVB->m_pTransform[0] = pM;
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(nPerRow * _nRows);
	_pVB->m_pTV[0] = reinterpret_cast<fp32*>(pTV);
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pCol = pCol;
	_pVB->Render_IndexedTriangles(piPrim, nIdx / 3);
	return true;
}

// -------------------------------------------------------------------------------------
// Debug view of a record
// -------------------------------------------------------------------------------------
CXR_VertexBuffer* CXR_Util::CreateDebugVB(CXR_VBManager* _pVBM, const CXR_VertexBuffer* _pSrc, int _Flags, CPixel32 _Color)
{
	// Builds up to three views of a record: points for 0x1, texture coordinates as colours for 0x8
	// and wires for 0x2. They are added to the manager here, unlike the records of the other
	// Create functions, so the caller must not add the result again. The return value is the last
	// view added, or null.
	CXR_VertexBuffer* pLast = nullptr;
	const bool bTriangles = _pSrc->m_PrimType == CRC_PRIMTYPE_TRIANGLELIST && _pSrc->m_piPrim && _pSrc->m_pV;
	if ((_Flags & 0x1) && _pSrc->m_pV && _pSrc->m_nV > 0)
	{
		int n = _pSrc->m_nV;
		// Render_PointParticles refuses a larger count outright, so the surplus is cut off and the
		// first points are still shown.
		if (n > CXR_UTIL_MAXPARTICLES)
		{
			ConsoleWrite(CStr("CXR_Util::CreateDebugVB, Too many particles"));
			n = CXR_UTIL_MAXPARTICLES;
		}
		CXR_Particle3* pPts = (CXR_Particle3*)_pVBM->Alloc(int(sizeof(CXR_Particle3)) * n);
		CXR_VertexBuffer* pVB = pPts ? _pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0) : nullptr;
		if (pVB)
		{
			for (int i = 0; i < n; i++)
			{
				pPts[i].m_Pos = _pSrc->m_pV[i];
				pPts[i].m_Color = _Color;
			}
			CMat4Dfp32 M;
			M.Unit();
			// The source's transform is applied while the points are built, so this record is
			// given none of its own.
			if (_pSrc->m_pTransform[0])
				M = *_pSrc->m_pTransform[0];
			M.k[0][3] = M.k[1][3] = M.k[2][3] = 0.0f;
			M.k[3][3] = 1.0f;
			if (Render_PointParticles(_pVBM, pVB, M, pPts, n, 5.0f))
			{
				_pVBM->AddVB(pVB);
				pLast = pVB;
			}
		}
	}
	if ((_Flags & 0x8) && bTriangles && _pSrc->m_pTV[0] && _pSrc->m_nTVComp[0] >= 2)
	{
		CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
		CPixel32* pCol = _pVBM->Alloc_CPixel32(_pSrc->m_nV);
		if (pVB && pCol)
		{
			const fp32* pTV = _pSrc->m_pTV[0];
			const int Stride = _pSrc->m_nTVComp[0];
			// Coordinates outside 0 to 1 are clamped, so tiling does not show. Red is u and green
			// is v; 0.5 becomes 127.
			auto Byte = [](fp32 _x) { return std::min(255, int(std::max(0.0f, std::min(1.0f, _x)) * 255.0f)); };
			for (int i = 0; i < _pSrc->m_nV; i++)
				pCol[i] = CPixel32(Byte(pTV[i * Stride]), Byte(pTV[i * Stride + 1]), 0, 255);
			// Vertices, indices and transform are shared with the source, so they must stay in
			// place until this record has been drawn.
			pVB->m_pV = _pSrc->m_pV;
			pVB->m_nV = _pSrc->m_nV;
			pVB->m_pCol = pCol;
			pVB->m_pTransform[0] = _pSrc->m_pTransform[0];
			pVB->Render_IndexedTriangles(_pSrc->m_piPrim, _pSrc->m_nPrim);
			_pVBM->AddVB(pVB);
			pLast = pVB;
		}
	}
	// Wires take six indices for each triangle, and the 16-bit limit allows 10922 triangles; a
	// larger record gets no wire view.
	if ((_Flags & 0x2) && bTriangles && 6 * int(_pSrc->m_nPrim) <= 0xFFFF)
	{
		CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB | CXR_VB_VERTICES, _pSrc->m_nV);
		uint16* piWire = _pVBM->Alloc_Int16(6 * _pSrc->m_nPrim);
		if (pVB && piWire)
		{
			memcpy(pVB->m_pV, _pSrc->m_pV, sizeof(CVec3Dfp32) * _pSrc->m_nV);
			const uint16* piTri = _pSrc->m_piPrim;
			for (int t = 0; t < _pSrc->m_nPrim; t++)
			{
				const uint16 a = piTri[3 * t], b = piTri[3 * t + 1], c = piTri[3 * t + 2];
				// A triangle becomes its three sides, so an edge shared by two triangles is drawn
				// twice.
				const uint16 lW[6] = {a, b, b, c, c, a};
				memcpy(piWire + 6 * t, lW, sizeof(lW));
			}
			pVB->m_Color = _Color;
			pVB->m_pTransform[0] = _pSrc->m_pTransform[0];
			pVB->Render_IndexedWires(piWire, 6 * _pSrc->m_nPrim);
			_pVBM->AddVB(pVB);
			pLast = pVB;
		}
	}
	return pLast;
}
