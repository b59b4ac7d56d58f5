// The client creatures' behaviour objects: the getter that asks a copy's class for its
// behaviour, and the blood drop thrown along a ballistic path.
#include "WObj_Creatures.h"

#include "Client/WClient.h"

#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "XRCollisionInfo.h"
#include "XRSurfaceContext.h"

#include <cmath>

CCreature* CCreature::Get(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pObj || !_pWClient || _pWClient->GetMode() == CWorld_Client::MODE_LIGHT)
		return nullptr;
	if (CCreature* pFound = dynamic_cast<CCreature*>(_pObj->m_lspClientObj[CLIENTOBJ].Get()))
		return pFound;
	CWObject_Message Msg(OBJMSG_CREATURE_CREATE);
	Msg.m_iSender = -1;
	CCreature* pNew = reinterpret_cast<CCreature*>(_pWClient->ClientMessage_SendToObject(Msg, _pObj->m_iObject));
	if (pNew)
	{
		// The slot's reference owns the new behaviour from here on.
		_pObj->m_lspClientObj[CLIENTOBJ] = pNew;
		pNew->Attach(_pObj, _pWClient);
	}
	// A behaviour made now first runs on the next call.
	return nullptr;
}

// ---------------------------------------------------------------------------------
// CBloodTraces
// ---------------------------------------------------------------------------------
namespace
{
const char* const g_lpBloodPools[] = {"bloodpoola1", "bloodpoola2", "bloodpoola3", "bloodpoola4"};
} // namespace

CBloodTraces::CBloodTraces()
	: m_Pos(0.0f, 0.0f, 0.0f), m_Velocity(0.0f, 0.0f, 0.0f), m_bFlying(true), m_Spread(0.1f), m_Step(5.0f),
	  m_Gravity(0.2f), m_MarkSize(40.0f), m_MarkValue(100.0f), m_MarkSurface(0)
{
}

void CBloodTraces::Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CCreature::Attach(_pObj, _pWClient);
	m_Pos = _pObj->m_Pos.GetRow(3);
	m_Velocity = _pObj->m_Pos.GetRow(0);
	for (int i = 0; i < 3; i++)
		m_Velocity[i] += (MFloat_GetRand(i) - 0.5f) * m_Spread;
	m_bFlying = true;
	CXR_SurfaceContext* pSC =
		dynamic_cast<CXR_SurfaceContext*>(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT").Get());
	m_MarkSurface = pSC ? pSC->GetSurfaceID(g_lpBloodPools[MRTC_Rand() % 4]) : 0;
}

CVec3Dfp32 CBloodTraces::StepTarget(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Velocity, fp32 _Step)
{
	CVec3Dfp32 Step = _Velocity * _Step;
	const fp32 LenSqr = Step.LengthSqr();
	// A long step keeps its direction, at the longest step a drop may take.
	if (LenSqr > fp32(MAXSTEP * MAXSTEP))
		Step *= fp32(MAXSTEP) / std::sqrt(LenSqr);
	if (!std::isfinite(Step.x) || !std::isfinite(Step.y) || !std::isfinite(Step.z))
		Step = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	return _Pos + Step;
}

void CBloodTraces::Refresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!m_bFlying || !_pObj || !_pWClient)
		return;
	const CVec3Dfp32 Target = StepTarget(m_Pos, m_Velocity, m_Step);
	m_Velocity.z -= m_Gravity;

	CCollisionInfo Info;
	Info.Clear();
	const bool bHit = _pWClient->Phys_IntersectLine_2(m_Pos, Target, OBJECT_FLAGS_PROJECTILE, 39,
		CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, &Info, _pObj->m_iObject);
	if (bHit)
	{
		_pWClient->Debug_RenderWire(m_Pos, Info.m_bIsValid ? Info.m_Pos : Target, CPixel32(0xFF00FF00u), 20.0f, false);
		// A trace that starts inside what it touches (the drop passing through a
		// character) reports no contact: only a contact with something that is not a
		// character stops the drop.
		CWObject_CoreData* pHit = Info.m_bIsValid ? _pWClient->Object_GetCD(Info.m_iObject) : nullptr;
		if (Info.m_bIsValid && (!pHit || !(pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER)))
			m_bFlying = false;
	}
	else
		_pWClient->Debug_RenderWire(m_Pos, Target, CPixel32(0xFFFF0000u), 20.0f, false);
	m_Pos = Target;
}
