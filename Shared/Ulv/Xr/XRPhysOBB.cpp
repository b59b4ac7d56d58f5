/*
 * Answers geometric queries about an oriented box and finds the contact when a moving box ends up
 * overlapping a static one. Placement and half-sizes are set separately, and both must be in place
 * before a query, since a new box holds undefined values. The Local functions expect points
 * already taken through TransformToBoxSpace, while GetPlaneFromLocalPoint turns a box-space face
 * point back into a world plane. The plane distances give the support planes, and the swept test
 * combines both: it first runs the static overlap test at the end placement, then measures the
 * moving box against support planes of the static one.
 */
#include "XRPhysOBB.h"
#include "XRCollisionInfo.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Str.h"

#include <algorithm>

void CPhysOBB::SetPosition(const CMat4Dfp32& _Pos)
{
	m_C = _Pos.GetRow(3);
	for (int i = 0; i < 3; i++)
		m_A[i] = _Pos.GetRow(i);
}

void CPhysOBB::GetBoundBox(CBox3Dfp32& _Box) const
{
	for (int k = 0; k < 3; k++)
	{
		// Each axis adds its reach whichever way it points, hence the absolute values. A box of
		// half-sizes 1, 1, 1 turned 45 degrees about z reaches 0.707 + 0.707 = 1.414 along world
		// x.
		const fp32 h = M_Fabs(m_A[0].k[k]) * m_E.k[0] + M_Fabs(m_A[1].k[k]) * m_E.k[1] + M_Fabs(m_A[2].k[k]) * m_E.k[2];
		_Box.m_Min.k[k] = m_C.k[k] - h;
		_Box.m_Max.k[k] = m_C.k[k] + h;
	}
}

void CPhysOBB::GetVertices(CVec3Dfp32* _pV) const
{
	// Signs of the three axes per corner.
	static const int8 lSigns[8][3] = {
		{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
	const CVec3Dfp32 a0 = m_A[0] * m_E.k[0], a1 = m_A[1] * m_E.k[1], a2 = m_A[2] * m_E.k[2];
	for (int v = 0; v < 8; v++)
	{
		CVec3Dfp32 p = m_C;
		p += (lSigns[v][0] > 0) ? a0 : -a0;
		p += (lSigns[v][1] > 0) ? a1 : -a1;
		p += (lSigns[v][2] > 0) ? a2 : -a2;
		_pV[v] = p;
	}
}

fp32 CPhysOBB::GetRadiusSqr() const
{
	// With perpendicular unit axes each half-diagonal has the squared length e0² + e1² + e2², so
	// half-sizes 1, 2, 2 give 9.
	const CVec3Dfp32 a0 = m_A[0] * m_E.k[0], a1 = m_A[1] * m_E.k[1], a2 = m_A[2] * m_E.k[2];
	const fp32 r0 = (a0 - a1 - a2).LengthSqr();
	const fp32 r1 = (a0 + a1 - a2).LengthSqr();
	const fp32 r2 = (a0 - a1 + a2).LengthSqr();
	return std::max(r0, std::max(r1, r2));
}

void CPhysOBB::TransformToBoxSpace(const CVec3Dfp32& _p, CVec3Dfp32& _Out) const
{
	const CVec3Dfp32 d = _p - m_C;
	_Out = CVec3Dfp32(d.Dot(m_A[0]), d.Dot(m_A[1]), d.Dot(m_A[2]));
}

void CPhysOBB::TransformFromBoxSpace(const CVec3Dfp32& _q, CVec3Dfp32& _Out) const
{
	_Out = m_C + m_A[0] * _q.x + m_A[1] * _q.y + m_A[2] * _q.z;
}

fp32 CPhysOBB::MinDistance(const CPlane3Dfp32& _Plane) const
{
	const CVec3Dfp32& n = _Plane.n;
	return n.Dot(m_C) + _Plane.d -
		   (M_Fabs(n.Dot(m_A[0])) * m_E.k[0] + M_Fabs(n.Dot(m_A[1])) * m_E.k[1] + M_Fabs(n.Dot(m_A[2])) * m_E.k[2]);
}

fp32 CPhysOBB::MaxDistance(const CPlane3Dfp32& _Plane) const
{
	const CVec3Dfp32& n = _Plane.n;
	return n.Dot(m_C) + _Plane.d +
		   (M_Fabs(n.Dot(m_A[0])) * m_E.k[0] + M_Fabs(n.Dot(m_A[1])) * m_E.k[1] + M_Fabs(n.Dot(m_A[2])) * m_E.k[2]);
}

namespace
{
CVec3Dfp64 ToDouble(const CVec3Dfp32& _v)
{
	return CVec3Dfp64(_v.x, _v.y, _v.z);
}

// Sum of abs(n . ri) ei in double.
fp64 ProjectedRadius(const CPhysOBB& _Box, const CVec3Dfp64& _n)
{
	fp64 r = 0.0;
	for (int i = 0; i < 3; i++)
		r += M_Fabs(_n.Dot(ToDouble(_Box.m_A[i]))) * fp64(_Box.m_E.k[i]);
	return r;
}
} // namespace

fp64 CPhysOBB::MinDistance(const CPlane3Dfp64& _Plane) const
{
	return _Plane.n.Dot(ToDouble(m_C)) + _Plane.d - ProjectedRadius(*this, _Plane.n);
}

fp64 CPhysOBB::MaxDistance(const CPlane3Dfp64& _Plane) const
{
	return _Plane.n.Dot(ToDouble(m_C)) + _Plane.d + ProjectedRadius(*this, _Plane.n);
}

void CPhysOBB::GetSupportPlane(const CVec3Dfp32& _n, CPlane3Dfp32& _Plane) const
{
	// With d = 0, MaxDistance is the largest n . x over the box, and its negative is the d that
	// puts that point on the plane. A box centred at x = 5 with half-size 1 and normal +x gives 6,
	// so d = -6.
	_Plane = CPlane3Dfp32(_n, -MaxDistance(CPlane3Dfp32(_n, 0.0f)));
}

void Phys_OBBSupportPlane(const CPhysOBB& _Box, const CVec3Dfp64& _n, CPlane3Dfp64& _Plane)
{
	_Plane = CPlane3Dfp64(_n, -_Box.MaxDistance(CPlane3Dfp64(_n, 0.0)));
}

bool CPhysOBB::LocalPointInside(const CVec3Dfp32& _p) const
{
	// The comparison is written negated so that a NaN coordinate counts as outside.
	for (int i = 0; i < 3; i++)
		if (!(_p.k[i] >= -m_E.k[i] && _p.k[i] <= m_E.k[i]))
			return false;
	return true;
}

fp32 CPhysOBB::LocalPointDistanceSqr(const CVec3Dfp32& _p) const
{
	fp32 Sum = 0.0f;
	for (int i = 0; i < 3; i++)
	{
		fp32 Excess = 0.0f;
		if (_p.k[i] > m_E.k[i])
			Excess = _p.k[i] - m_E.k[i];
		else if (_p.k[i] < -m_E.k[i])
			Excess = _p.k[i] + m_E.k[i];
		Sum += Excess * Excess;
	}
	return Sum;
}

fp32 CPhysOBB::LocalPointMaxDistanceSqr(const CVec3Dfp32& _p) const
{
	fp32 Sum = 0.0f;
	for (int i = 0; i < 3; i++)
	{
		// The farthest corner lies on the opposite side of the centre from the point: at 3 with
		// half-size 1 the distance is 4.
		const fp32 f = m_E.k[i] + M_Fabs(_p.k[i]);
		Sum += f * f;
	}
	return Sum;
}

namespace
{
// Moves _pMove along the segment to the plane where axis _iAxis has the value _v.
void MoveToPlane(CVec3Dfp32& _pMove, const CVec3Dfp32& _Other, int _iAxis, fp32 _v)
{
	// Callers clip only when the two ends lie on different sides of the plane, so the divisor is
	// not zero.
	const fp32 t = (_v - _pMove.k[_iAxis]) / (_Other.k[_iAxis] - _pMove.k[_iAxis]);
	for (int k = 0; k < 3; k++)
		if (k != _iAxis)
			_pMove.k[k] += (_Other.k[k] - _pMove.k[k]) * t;
	// Assigned rather than interpolated, so rounding cannot leave the point slightly off the face.
	_pMove.k[_iAxis] = _v;
}
} // namespace

bool CPhysOBB::LocalIntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CVec3Dfp32& _Hit) const
{
	CVec3Dfp32 p0 = _p0, p1 = _p1;
	// Each axis clips what the earlier ones left. With half-sizes 1, the segment (-3,0,0) to
	// (1,2,0) is cut at x = -1 with t = 0.5, so p0 becomes (-1,1,0), which is then the hit.
	for (int i = 0; i < 3; i++)
	{
		const fp32 e = m_E.k[i];
		// Equal coordinates come here too; once past the rejection they lie within the slab, so
		// neither move runs.
		if (!(p1.k[i] > p0.k[i]))
		{
			if (p1.k[i] > e || p0.k[i] < -e)
				return false;
			if (p1.k[i] < -e)
				MoveToPlane(p1, p0, i, -e);
			if (p0.k[i] > e)
				MoveToPlane(p0, p1, i, e);
		}
		else
		{
			if (p0.k[i] > e || p1.k[i] < -e)
				return false;
			if (p0.k[i] < -e)
				MoveToPlane(p0, p1, i, -e);
			if (p1.k[i] > e)
				MoveToPlane(p1, p0, i, e);
		}
	}
	// If p0 started inside, this point need not lie on a face, as GetPlaneFromLocalPoint requires.
	_Hit = p0;
	return true;
}

void CPhysOBB::GetPlaneFromLocalPoint(const CVec3Dfp32& _p, CPlane3Dfp32& _Plane) const
{
	CVec3Dfp32 nl(0.0f, 0.0f, 0.0f);
	fp32 dl = 0.0f;
	bool bFound = false;
	for (int i = 0; i < 3 && !bFound; i++)
	{
		if (M_Fabs(_p.k[i] + m_E.k[i]) < 0.001f)
			nl.k[i] = -1.0f;
		else if (M_Fabs(_p.k[i] - m_E.k[i]) < 0.001f)
			nl.k[i] = 1.0f;
		else
			continue;
		// The same d serves both faces because the normal points outward: with half-size 2, the
		// point x = -2 and normal -x give 2 - 2 = 0.
		dl = -m_E.k[i];
		bFound = true;
	}
	if (!bFound)
	{
		ConsoleWrite("(CPhysOBB::GetPlaneFromLocalPoint) Invalid point.");
		nl = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		dl = 1.0f;
	}
	const CVec3Dfp32 n = m_A[0] * nl.x + m_A[1] * nl.y + m_A[2] * nl.z;
	_Plane = CPlane3Dfp32(n, dl - n.Dot(m_C));
}

void CPhysOBB::Transform(const CMat4Dfp32& _M, CPhysOBB& _Out) const
{
	// Results are gathered in locals and stored last, which lets _Out be this box.
	CVec3Dfp32 Axes[3];
	for (int i = 0; i < 3; i++)
		m_A[i].MultiplyMatrix3x3(_M, Axes[i]);
	CVec3Dfp32 c = m_C;
	c *= _M;
	_Out.m_E = m_E;
	_Out.m_C = c;
	for (int i = 0; i < 3; i++)
		_Out.m_A[i] = Axes[i];
}

// ---------------------------------------------------------------------------------
// Box against box
// ---------------------------------------------------------------------------------

int Phys_TestOBB_OBB(const CPhysOBB& _A, const CPhysOBB& _B)
{
	const CVec3Dfp32 T = _B.m_C - _A.m_C;
	fp32 R[3][3], AbsR[3][3];
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
		{
			// R holds B's axes in A's frame, so the tests below need no cross products. They take
			// the axes as orthonormal.
			R[i][j] = _A.m_A[i].Dot(_B.m_A[j]);
			AbsR[i][j] = M_Fabs(R[i][j]);
		}
	const fp32* a = _A.m_E.k;
	const fp32* b = _B.m_E.k;
	fp32 Ta[3];
	for (int i = 0; i < 3; i++)
		Ta[i] = T.Dot(_A.m_A[i]);

	for (int i = 0; i < 3; i++)
	{
		const fp32 rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
		if (M_Fabs(Ta[i]) > a[i] + rb)
			return 1 + i;
	}
	for (int j = 0; j < 3; j++)
	{
		const fp32 ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
		if (M_Fabs(T.Dot(_B.m_A[j])) > ra + b[j])
			return 4 + j;
	}
	for (int i = 0; i < 3; i++)
	{
		const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
		for (int j = 0; j < 3; j++)
		{
			const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
			// This is T . (ai x bj) written out in A's frame. For exactly parallel axes both sides
			// come to zero, and the strict comparison reports no separation.
			const fp32 t = Ta[i2] * R[i1][j] - Ta[i1] * R[i2][j];
			const fp32 ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
			const fp32 rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
			if (M_Fabs(t) > ra + rb)
				return 7 + 3 * i + j;
		}
	}
	return 0;
}

bool Phys_IntersectOBB_OBB(const CPhysOBB& _S, const CPhysOBB& _B0, const CPhysOBB& _B1, CCollisionInfo* _pInfo)
{
	if (Phys_TestOBB_OBB(_S, _B1))
		return false;
	if (!_pInfo)
		return true;

	const CVec3Dfp32 m = _B1.m_C - _B0.m_C;
	fp32 Best = -100001.0f;
	bool bChosen = false;
	CPlane3Dfp32 Contact(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);

	// Candidates: B1's axes, S's axes, then B1's axis i x S's axis j, normalised.
	CVec3Dfp32 lAxes[15];
	for (int i = 0; i < 3; i++)
	{
		lAxes[i] = _B1.m_A[i];
		lAxes[3 + i] = _S.m_A[i];
		for (int j = 0; j < 3; j++)
			_B1.m_A[i].CrossProduct(_S.m_A[j], lAxes[6 + 3 * i + j]);
	}
	for (int k = 0; k < 15; k++)
	{
		CVec3Dfp32 L = lAxes[k];
		// Nearly parallel axes give a cross product too short to have a usable direction.
		if (L.LengthSqr() < 0.001f)
			continue;
		if (k >= 6)
			L.Normalize();
		// Turned against the movement, so that the plane faces the incoming box.
		const CVec3Dfp32 n = (m.Dot(L) < 0.0f) ? L : -L;
		CPlane3Dfp32 Plane;
		_S.GetSupportPlane(n, Plane);
		const fp32 u = _B1.MinDistance(Plane);
		// The boxes overlap, so the largest u is the shallowest penetration: -0.1 beats -0.5. On a
		// tie the earlier candidate stays, which favours face axes over edge pairs.
		if (u > Best)
		{
			Best = u;
			Contact = Plane;
			bChosen = true;
		}
	}

	_pInfo->m_Plane = Contact;
	if (bChosen)
		_pInfo->m_bIsValid = 1;
	_pInfo->m_Distance = _B1.MinDistance(Contact) - 0.001f;
	const CVec3Dfp32 Proj = _B1.m_C - Contact.n * Contact.Distance(_B1.m_C);
	_pInfo->m_Pos = Proj;
	_pInfo->m_LocalPos = Proj;
	_pInfo->m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	const fp32 k = m.Dot(Contact.n);
	// Distance at the end minus k is the distance at the start. With k = -2 and distance -0.5 the
	// box began 1.5 away, so contact came at 1 - 0.25 = 0.75 of the movement. Without a clear
	// approach the time is 1.
	_pInfo->m_Time = (k < -0.001f) ? std::clamp(1.0f - _pInfo->m_Distance / k, 0.0f, 1.0f) : 1.0f;
	return true;
}
