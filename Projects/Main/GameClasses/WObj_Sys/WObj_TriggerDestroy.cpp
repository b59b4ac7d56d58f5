// The destroy trigger: a volume that projectiles and shockwaves wear down; when its
// hit points are gone it fires its impulse at its target and at every object of its
// own name, and each destroy trigger among those ends itself on that impulse.
#include "WObj_Trigger.h"

#include "WDamageMsg.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <algorithm>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Destroy, CWObject_Trigger);

CWObject_Trigger_Destroy::CWObject_Trigger_Destroy() : m_HitPoints(100), m_MinDamage(0)
{
	m_TriggerObjects = 0;
	m_IntersectNotifyFlags = 0;
	m_OwnObjectFlags = OBJECT_FLAGS_TRIGGER;
	m_OwnIntersectFlags = OBJECT_FLAGS_PROJECTILE;
}

void CWObject_Trigger_Destroy::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "HITPOINTS")
		m_HitPoints = _pKey->GetThisValue().Val_int();
	else if (Name == "MINDAMAGE")
		m_MinDamage = _pKey->GetThisValue().Val_int();
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

mint CWObject_Trigger_Destroy::Hit(int _Damage)
{
	m_HitPoints -= _Damage;
	if (m_HitPoints <= 0)
		Trigger_OnDestroyed();
	return 1;
}

mint CWObject_Trigger_Destroy::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_PHYSICS_DAMAGE:
	{
		const CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg);
		if (!pDamage)
			return 0;
		const int Damage = int(uint16(pDamage->m_Damage));
		return (Damage <= m_MinDamage) ? 1 : Hit(Damage);
	}
	case OBJMSG_PHYSICS_SHOCKWAVE:
	{
		const CWO_ShockwaveMsg* pWave = CWO_ShockwaveMsg::GetSafe(_Msg);
		if (!pWave)
			return 0;
		const CVec3Dfp32 Dim = m_PhysState.m_nPrim > 0 ? m_PhysState.m_Prim[0].GetDim() : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		CWO_DamageMsg Damage;
		if (!pWave->GetTracedDamage(m_iObject, m_LinkedPos.GetRow(3), std::min(Dim.x, Dim.y), Dim.z * 2.0f, m_pWServer,
				Damage))
			return 0;
		const int Amount = int(uint16(Damage.m_Damage));
		return (Amount <= m_MinDamage) ? 0 : Hit(Amount);
	}
	case OBJMSG_IMPULSE:
		if (m_pWServer)
			m_pWServer->Object_Destroy(m_iObject);
		return 0;
	default: return CWObject_Trigger::OnMessage(_Msg);
	}
}

void CWObject_Trigger_Destroy::Trigger_OnDestroyed()
{
	if (!m_pWServer)
		return;
	TPtr<CWObject> spKeep = this;
	CWorld_Server* pServer = m_pWServer;
	const CWObject_Message Impulse(OBJMSG_IMPULSE, m_Mode, 0, -1);
	if (m_TargetName.Len())
		pServer->Message_SendToTarget(Impulse, m_TargetName.Str());
	// The name is copied: the impulse destroys this object.
	const CStr OwnName = m_Name;
	if (OwnName.Len())
		pServer->Message_SendToTarget(Impulse, OwnName.Str());
	else
		pServer->Message_SendToObject(Impulse, m_iObject);
}
