// The damage trigger: hurts what touches it once per hit interval, from the object
// SENDER names (or from itself), never a character that is dead or dying.
#include "WObj_Trigger.h"

#include "WDamageMsg.h"
#include "WObj_Char.h"

#include "Server/WServer.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Damage, CWObject_Trigger);

namespace
{
// A character counts as dying while its death sequence runs.
bool IsDying(CWObject* _pObj)
{
	CWObject_Character* pChar = CWObject_Character::IsCharacter(_pObj);
	return pChar && pChar->m_DeathSeqState != 0;
}
} // namespace

CWObject_Trigger_Damage::CWObject_Trigger_Damage()
	: m_DamagePerSecond(20), m_HitInterval(1), m_DamageType(1), m_LastHitTick(0)
{
	m_TriggerObjects = OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PICKUP;
	m_IntersectNotifyFlags = OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PICKUP;
	m_bActive = 0;
}

void CWObject_Trigger_Damage::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "DAMAGE")
		m_DamagePerSecond = Trigger_ClampInt16(Value.Val_int());
	else if (Name == "DAMAGETYPE")
		m_DamageType = int16(uint16(Value.Val_int() & 0xFFFF)); // the 16 damage-type bits
	else if (Name == "SENDER")
		m_SenderName = Value;
	else if (Name == "HITSPERSECOND")
	{
		// 20 ticks a second: a hit every 20 / h ticks, at least every tick; -1 hits on
		// every notification. Anything else cannot be an interval.
		const int h = Value.Val_int();
		if (h == -1)
			m_HitInterval = -1;
		else if (h >= 1)
			m_HitInterval = int16(std::max(1, 20 / h));
		else
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CWObject_Trigger_Damage::OnEvalKey) Invalid HITSPERSECOND %d, one hit per "
							   "tick is used.",
				h));
			m_HitInterval = 1;
		}
	}
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

void CWObject_Trigger_Damage::Hurt(int _iVictim)
{
	if (!m_pWServer)
		return;
	const int Tick = m_pWServer->GetGameTick();
	CWObject* pVictim = m_pWServer->Object_Get(_iVictim);
	if (m_HitInterval != -1)
	{
		const bool bCounts = !pVictim || (CWObject_Character::Char_IsAlive(pVictim) && !IsDying(pVictim));
		if (Tick == m_LastHitTick || (Tick % m_HitInterval) != 0 || !bCounts)
			return;
	}

	CWO_DamageMsg Damage;
	Damage.Clear();
	Damage.m_DamageType = uint16(Damage.m_DamageType | uint16(m_DamageType));
	Damage.m_Damage = (m_HitInterval == -1) ? int16(KILLDAMAGE)
											: int16(WObj_TruncToInt(fp64(m_DamagePerSecond) * m_HitInterval * 0.05));

	const int iSource = m_SenderName.Len() ? m_pWServer->Object_FindTarget(m_SenderName.Str()) : -1;
	CWObject* pSource = m_pWServer->Object_Get(iSource);
	const CVec3Dfp32 Source = (pSource ? pSource : this)->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 VictimPos = pVictim ? pVictim->m_LinkedPos.GetRow(3) : m_LinkedPos.GetRow(3);
	CVec3Dfp32 d = VictimPos - Source;
	const fp32 Len = d.Length();
	if (Len > 0.0f)
		d = d * (1.0f / Len);
	Damage.m_Position = VictimPos + CVec3Dfp32(0.0f, 0.0f, 32.0f);
	Damage.m_Force = d * fp32(m_DamagePerSecond);
	Damage.m_Flags |= CWO_DamageMsg::FLAGS_POSITION | CWO_DamageMsg::FLAGS_FORCE;
	// The hit-location byte (offset 4 of the record) and the word after the three
	// response ids (offset 20).
	Damage.m_HitLocation = 8;
	Damage.m_Attack = 1;
	Damage.m_pDamageEffect = "";
	Damage.Send(_iVictim, m_iObject, m_pWServer);
	m_LastHitTick = Tick;
}

mint CWObject_Trigger_Damage::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_TRIGGER_FIRE || _Msg.m_Msg == OBJMSG_TRIGGER_INSIDE)
	{
		Hurt(_Msg.m_Param0);
		return 0;
	}
	return CWObject::OnMessage(_Msg);
}
