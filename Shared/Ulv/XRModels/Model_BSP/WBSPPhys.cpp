// The BSP model's physics query state and the contact geometry of its queries.
#include "WBSPPhys.h"

#include "CSplineBrush.h"
#include "XRCollisionInfo.h"

CBSP_PhysState::CBSP_PhysState()
{
	m_Pos.Unit();
	m_InvPos.Unit();
	m_LineStart = CVec3Dfp32(0, 0, 0);
	m_LineEnd = CVec3Dfp32(0, 0, 0);
	m_PCSBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	m_MediumBox = m_PCSBox;
	m_PCSCentre = CVec3Dfp32(0, 0, 0);
	m_PCSLocalBox = m_PCSBox;
	for (fp32& b : m_PCSBounds)
		b = 0;
}

void CBSP_PhysState::Reserve(int _nBrushes)
{
	if (_nBrushes < 1)
		_nBrushes = 1;
	if (m_liTraceIDs.Len() >= _nBrushes)
		return;
	m_liTraceIDs.SetLen(_nBrushes);
	m_liBoxIDs.SetLen(_nBrushes);
	m_liPCSIDs.SetLen(_nBrushes);
}

void CBSP_PhysState::Init(const CMat4Dfp32& _Pos, CRenderContext* _pDebugRC)
{
	m_Pos = _Pos;
	_Pos.InverseOrthogonal(m_InvPos);
	m_pDebugRC = _pDebugRC;
}

// ---------------------------------------------------------------------------------
// Sphere against polygon
// ---------------------------------------------------------------------------------
bool BSPPhys_IntersectSphere_Polygon(const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CPlane3Dfp32& _Plane,
	const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo)
{
	const fp32 d = _Plane.Distance(_c);
	// Also false for a NaN centre or radius: no comparison below can then succeed.
	if (!(d >= -_r && d <= _r) || _nV <= 0)
		return false;

	const fp32 r2 = _r * _r;
	fp32 Best = 4.0f * r2;
	int nInside = 0;
	bool bFound = false;
	CVec3Dfp32 ContactPoint(0, 0, 0);
	CPlane3Dfp32 ContactPlane(CVec3Dfp32(0, 0, 0), 0);

	// Takes a corner or edge point at squared distance _q when it is the nearest yet.
	auto Take = [&](fp32 _q, const CVec3Dfp32& _Point, const CVec3Dfp32& _Normal) {
		Best = _q;
		ContactPoint = _Point;
		CVec3Dfp32 n = _Normal;
		n.Normalize();
		ContactPlane = CPlane3Dfp32(n, -n.Dot(_Point));
		bFound = true;
	};

	const CVec3Dfp32* pPrev = &_pV[_piV[_nV - 1]];
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32& Cur = _pV[_piV[i]];
		const CVec3Dfp32& Prev = *pPrev;
		pPrev = &Cur;
		CVec3Dfp32 h = _c - Cur;
		CVec3Dfp32 e = Prev - Cur;
		CVec3Dfp32 m;
		h.CrossProduct(e, m);
		if (!(m.Dot(_Plane.n) > 0.0f))
		{
			nInside++;
			continue;
		}

		// The centre lies outside this edge: its nearest point is on the edge's span
		// or at one of its ends.
		const fp32 ee = e.Dot(e);
		const fp32 s = e.Dot(h) / ee;
		if (s < 0.0f || s > 1.0f)
		{
			// Nearest to the end the projection passed: cur below 0, prev above 1.
			const CVec3Dfp32& End = (s < 0.0f) ? Cur : Prev;
			CVec3Dfp32 he = _c - End;
			fp32 q = he.Dot(he);
			if (q <= r2)
			{
				if (!_pInfo)
					return true;
				if (q < Best)
					Take(q, End, he);
			}
		}
		else
		{
			fp32 q = m.Dot(m) / ee;
			if (!(q <= r2))
				return false; // farther than r from the edge's line: the sphere misses
			if (!_pInfo)
				return true;
			if (q < Best)
			{
				CVec3Dfp32 es = e * s;
				Take(q, Cur + es, h - es);
			}
		}
	}

	if (nInside == _nV)
	{
		// The centre projects into the polygon.
		if (_pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane = _Plane;
			_pInfo->m_Distance = std::abs(d) - _r;
			_pInfo->m_LocalPos = _c - _Plane.n * d;
			_pInfo->m_Velocity = CVec3Dfp32(0, 0, 0);
		}
		return true;
	}
	if (bFound)
	{
		if (_pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane = ContactPlane;
			_pInfo->m_LocalPos = ContactPoint;
			_pInfo->m_Distance = std::sqrt(Best) - _r;
			_pInfo->m_Velocity = CVec3Dfp32(0, 0, 0);
		}
		return true;
	}
	return false;
}

bool BSPPhys_IntersectSphere_Triangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c,
	const CVec3Dfp32& _Centre, fp32 _r, CCollisionInfo* _pInfo)
{
	CVec3Dfp32 n;
	(_b - _a).CrossProduct(_c - _a, n);
	n.Normalize();
	CPlane3Dfp32 Plane(n, -n.Dot(_a));
	const CVec3Dfp32 lV[3] = {_a, _c, _b};
	static const uint16 liV[3] = {0, 1, 2};
	return BSPPhys_IntersectSphere_Polygon(lV, liV, 3, Plane, _Centre, _r, _pInfo);
}

// ---------------------------------------------------------------------------------
// Segment through polygon
// ---------------------------------------------------------------------------------
bool BSPPhys_LineInsidePolygonEdges(
	const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	if (_nV <= 0)
		return false;
	const CVec3Dfp32 Dir = _p1 - _p0;
	// Edge (u, w) with a = w - p0: (w - u) x a . Dir > 0.001 means outside (1); an int,
	// so four edges combine without branches.
	auto Outside = [&](const CVec3Dfp32& u, const CVec3Dfp32& w) -> int {
		CVec3Dfp32 a = w - _p0, m;
		(w - u).CrossProduct(a, m);
		return m.Dot(Dir) > 0.001f;
	};
	int i = 0;
	const CVec3Dfp32* pU = &_pV[_piV[_nV - 1]];
	// Four edges a step while four remain.
	for (; i + 4 <= _nV; i += 4)
	{
		const CVec3Dfp32& w0 = _pV[_piV[i]];
		const CVec3Dfp32& w1 = _pV[_piV[i + 1]];
		const CVec3Dfp32& w2 = _pV[_piV[i + 2]];
		const CVec3Dfp32& w3 = _pV[_piV[i + 3]];
		if (Outside(*pU, w0) | Outside(w0, w1) | Outside(w1, w2) | Outside(w2, w3))
			return false;
		pU = &w3;
	}
	for (; i < _nV; i++)
	{
		const CVec3Dfp32& w = _pV[_piV[i]];
		if (Outside(*pU, w))
			return false;
		pU = &w;
	}
	return true;
}

void BSPPhys_TakeNearer(CCollisionInfo& _Info, const CCollisionInfo& _Work, bool _bByTime)
{
	if (!_Info.m_bIsValid ||
		(_Work.m_bIsValid && (_bByTime ? _Work.m_Time < _Info.m_Time : _Work.m_Distance < _Info.m_Distance)))
		_Info = _Work;
}

void BSPPhys_CellCorners(const CSplineBrush& _Brush, int _iFace, uint32 _Cell, CVec3Dfp32* _pQ)
{
	const uint8 Levels = _Brush.m_lFaces[_iFace].m_BoundLevels;
	const fp32 ns = fp32(1 << (Levels & 15)), nt = fp32(1 << (Levels >> 4));
	const fp32 s = fp32(_Cell & 0x7fff), t = fp32(_Cell >> 16);
	_Brush.Face_EvalXYZ(_iFace, s / ns, t / nt, _pQ[0]);
	_Brush.Face_EvalXYZ(_iFace, (s + 1) / ns, t / nt, _pQ[1]);
	_Brush.Face_EvalXYZ(_iFace, (s + 1) / ns, (t + 1) / nt, _pQ[2]);
	_Brush.Face_EvalXYZ(_iFace, s / ns, (t + 1) / nt, _pQ[3]);
}
