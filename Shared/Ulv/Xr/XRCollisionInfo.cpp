/*
 * Keeps the nearest contact of a query: a record starts out invalid, and offering every candidate
 * to Improve leaves the valid one with the smallest time.
 */
#include "XRCollisionInfo.h"

CCollisionInfo::CCollisionInfo()
{
	m_bCallerFlag = 0;
	m_Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_LocalPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	for (uint32& Word : m_lQueryData)
		Word = 0;
	m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_Spare = 0;
	m_Plane = CPlane3Dfp32(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
	m_iLocalNode = 0;
	m_LocalNodeMat.Unit();
	m_SolidType = 0;
	Clear();
}

void CCollisionInfo::Clear()
{
	m_bIsValid = 0;
	m_CollisionType = 0;
	m_iObject = -1;
	m_iObjectTag = 0;
	m_Time = 0.0f;
	m_Distance = 0.0f;
	m_Reserved = 0;
	m_pSurface = nullptr;
	m_UserData = 0;
}

bool CCollisionInfo::IsImprovedBy(const CCollisionInfo& _Other) const
{
	if (!_Other.m_bIsValid)
		return false;
	// Validity is tested first because Clear leaves the time at 0, which a real contact at 0.3
	// would not beat.
	return !m_bIsValid || _Other.m_Time < m_Time;
}

bool CCollisionInfo::Improve(const CCollisionInfo& _Other)
{
	if (!IsImprovedBy(_Other))
		return false;
	*this = _Other;
	return true;
}
