/*
 * Answers bounds, medium and collision queries for a sphere and an oriented box, over a base class
 * that turns array medium queries into single-point ones. Phys_Init stores a placement, and the
 * intersection tests read it, so it has to run before them; the sphere's bounds use the placement
 * passed in instead. The sphere's radius and the box's half-sizes are set separately and start at
 * zero. The box leaves its geometry to CPhysOBB and Phys_IntersectOBB_OBB, while the sphere
 * compares squared distances.
 */
#include "XRPhysicsModel.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

// ---------------------------------------------------------------------------------
// CXR_PhysicsModel
// ---------------------------------------------------------------------------------
CXR_PhysicsModel* CXR_PhysicsModel::Phys_GetInterface()
{
	return this;
}

void CXR_PhysicsModel::Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, CXR_MediumDesc* _pMediums)
{
	// The argument types pick the pure virtual single-point overload, so a derived class gets the
	// array form from that one override. A count of zero or less leaves the output untouched.
	for (int i = 0; i < _nPoints; i++)
		Phys_GetMedium(_pPoints[i], _pMediums[i]);
}

void CXR_PhysicsModel::Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, int* _pFlags)
{
	for (int i = 0; i < _nPoints; i++)
		_pFlags[i] = Phys_GetMedium(_pPoints[i]);
}

int CXR_PhysicsModel::Phys_GetCombinedMediumFlags(const CBox3Dfp32&)
{
	return XW_MEDIUM_AIR | XW_MEDIUM_VIS;
}

// ---------------------------------------------------------------------------------
// CXR_PhysicsModel_Sphere
// ---------------------------------------------------------------------------------
CXR_PhysicsModel_Sphere::CXR_PhysicsModel_Sphere() : m_Radius(0.0f)
{
	m_Pos.Unit();
}

void CXR_PhysicsModel_Sphere::OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*,
	TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
}

void CXR_PhysicsModel_Sphere::Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius)
{
	_Centre = _Pos.GetRow(3);
	_Radius = m_Radius;
}

void CXR_PhysicsModel_Sphere::Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	const CVec3Dfp32 c = _Pos.GetRow(3);
	// The margin makes the bound slightly larger than the sphere: radius 2 centred at x = 10 gives
	// 7.9999 to 12.0001.
	const fp32 r = m_Radius + 0.0001f;
	_Box.m_Min = CVec3Dfp32(c.k[0] - r, c.k[1] - r, c.k[2] - r);
	_Box.m_Max = CVec3Dfp32(c.k[0] + r, c.k[1] + r, c.k[2] + r);
}

void CXR_PhysicsModel_Sphere::Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec*, CRenderContext*)
{
	m_Pos = _Pos;
}

void CXR_PhysicsModel_Sphere::Phys_GetMedium(const CVec3Dfp32&, CXR_MediumDesc& _Medium)
{
	_Medium.SetAir();
}

int CXR_PhysicsModel_Sphere::Phys_GetMedium(const CVec3Dfp32&)
{
	return XW_MEDIUM_AIR | XW_MEDIUM_VIS;
}

bool CXR_PhysicsModel_Sphere::Phys_IntersectLine(const CVec3Dfp32&, const CVec3Dfp32&, int, CCollisionInfo*)
{
	// The literal is split after the escape because a hex escape takes in every hex digit that
	// follows, so c, f, 8 and 0 would become part of the same character.
	ConsoleWrite("\xA7" "cf80WARNING: (CXR_PhysicsModel_Sphere::Phys_IntersectLine) Function not implemented.");
	return false;
}

bool CXR_PhysicsModel_Sphere::Phys_IntersectSphere(const CMat4Dfp32&, const CVec3Dfp32& _Centre, fp32 _Radius, int,
	CCollisionInfo* _pInfo)
{
	const CVec3Dfp32 c = m_Pos.GetRow(3);
	const fp32 d2 = c.DistanceSqr(_Centre);
	const fp32 R = m_Radius;
	const fp32 s = _Radius + R;
	// Comparing squares saves the root on a miss. Spheres that just touch are no contact, and a
	// NaN distance also ends here because the comparison is negated.
	if (!(d2 < s * s))
		return false;
	if (!_pInfo)
		return true;

	CVec3Dfp32 n = _Centre - c;
	// Concentric spheres have no direction between them; push along z.
	if (n.LengthSqr() > 0.0f)
		n.Normalize();
	else
		n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	// Negative on overlap, with the depth as its size: centres 5 apart with radii 3 and 4 pass as
	// 25 < 49 and give 5 - 7 = -2.
	_pInfo->m_Distance = M_Sqrt(d2) - s;
	_pInfo->m_bIsValid = 1;
	// With radius 2 and normal (0, 0, 1) the plane distance is -2 and the position (0, 0, 2), both
	// measured from this sphere's centre and not from the world origin.
	_pInfo->m_Plane = CPlane3Dfp32(n, -R);
	_pInfo->m_Pos = n * R;
	(n * R).MultiplyMatrix(m_Pos, _pInfo->m_LocalPos);
	_pInfo->m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	return true;
}

bool CXR_PhysicsModel_Sphere::Phys_IntersectBox(const CPhysOBB&, const CPhysOBB& _End, int, CCollisionInfo* _pInfo)
{
	// Cleared up front because an overlap yields no contact data here; callers have to go by the
	// return value.
	if (_pInfo)
		_pInfo->m_bIsValid = 0;
	CVec3Dfp32 p;
	// Taking the centre into the end box's space reduces the test to a point against half-sizes.
	// The start box plays no part.
	_End.TransformToBoxSpace(m_Pos.GetRow(3), p);
	return _End.LocalPointDistanceSqr(p) < m_Radius * m_Radius;
}

void CXR_PhysicsModel_Sphere::CollectPCS(uint8, CPotColSet*, int, int)
{
}

int CXR_PhysicsModel_Sphere::Phys_GetCombinedMediumFlags(const CBox3Dfp32&)
{
	return XW_MEDIUM_AIR | XW_MEDIUM_VIS;
}

// ---------------------------------------------------------------------------------
// CXR_PhysicsModel_Box
// ---------------------------------------------------------------------------------
CXR_PhysicsModel_Box::CXR_PhysicsModel_Box()
{
	CMat4Dfp32 Unit;
	Unit.Unit();
	m_Box.SetPosition(Unit);
	m_Box.SetDimensions(CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CXR_PhysicsModel_Box::OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*,
	TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
}

void CXR_PhysicsModel_Box::Phys_GetBound_Sphere(const CMat4Dfp32&, CVec3Dfp32&, fp32&)
{
	ThrowError("Phys_GetBound_Sphere", "Not implemented.");
}

void CXR_PhysicsModel_Box::Phys_GetBound_Box(const CMat4Dfp32&, CBox3Dfp32&)
{
	ThrowError("Phys_GetBound_Box", "Not implemented.");
}

void CXR_PhysicsModel_Box::Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec*, CRenderContext*)
{
	m_Box.SetPosition(_Pos);
}

void CXR_PhysicsModel_Box::Phys_GetMedium(const CVec3Dfp32&, CXR_MediumDesc& _Medium)
{
	_Medium.SetAir();
}

int CXR_PhysicsModel_Box::Phys_GetMedium(const CVec3Dfp32&)
{
	return XW_MEDIUM_AIR | XW_MEDIUM_VIS;
}

bool CXR_PhysicsModel_Box::Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int,
	CCollisionInfo* _pInfo)
{
	// Clearing before the tests covers both early returns below, so a stale valid bit cannot
	// survive a miss or a start inside.
	if (_pInfo)
		_pInfo->m_bIsValid = 0;
	CVec3Dfp32 q0, q1;
	m_Box.TransformToBoxSpace(_p0, q0);
	m_Box.TransformToBoxSpace(_p1, q1);
	if (m_Box.LocalPointInside(q0))
		return true;

	CVec3Dfp32 Hit;
	if (!m_Box.LocalIntersectLine(q0, q1, Hit))
		return false;
	if (_pInfo)
	{
		_pInfo->m_LocalPos = Hit;
		// Hit and q0 are both in box space, so the length is taken before anything is moved back
		// to the world.
		_pInfo->m_Distance = (Hit - q0).Length();
		const fp32 Len = (q1 - q0).Length();
		// Time is the fraction of the segment covered: a hit 2 along a segment of length 8 gives
		// 0.25. The guard avoids dividing by zero when both ends coincide.
		_pInfo->m_Time = (Len > 0.0f) ? _pInfo->m_Distance / Len : 0.0f;
		m_Box.TransformFromBoxSpace(Hit, _pInfo->m_Pos);
		m_Box.GetPlaneFromLocalPoint(Hit, _pInfo->m_Plane);
		_pInfo->m_pSurface = nullptr;
		_pInfo->m_bIsValid = 1;
	}
	return true;
}

bool CXR_PhysicsModel_Box::Phys_IntersectSphere(const CMat4Dfp32&, const CVec3Dfp32&, fp32, int, CCollisionInfo*)
{
	// The record is left as it came, valid bit included, so only the return value tells of the
	// miss.
	return false;
}

bool CXR_PhysicsModel_Box::Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int,
	CCollisionInfo* _pInfo)
{
	return Phys_IntersectOBB_OBB(m_Box, _Start, _End, _pInfo);
}

void CXR_PhysicsModel_Box::CollectPCS(uint8, CPotColSet*, int, int)
{
}

int CXR_PhysicsModel_Box::Phys_GetCombinedMediumFlags(const CBox3Dfp32&)
{
	return XW_MEDIUM_AIR | XW_MEDIUM_VIS;
}
