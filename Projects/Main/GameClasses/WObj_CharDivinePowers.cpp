#include "WObj_CharDivinePowers.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObjCore.h"

CDivinePowers::CDivinePowers()
	: m_bActive(0), m_PowerType(POWER_NONE), m_Level(0), m_AttachedEffectID(0), m_BeamID(0), m_nBoltTargets(0)
{
	for (int i = 0; i < MAXBOLTS; i++)
		m_liBoltTargets[i] = 0;
}

void CDivinePowers::Reset()
{
	m_bActive = 0;
	m_PowerType = POWER_NONE;
	m_Level = 0;
	m_nBoltTargets = 0;
}

void CDivinePowers::Activate()
{
	if (m_Level)
		m_bActive = 1;
}

bool CDivinePowers::HasDivineAura(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld) const
{
	if (!_pWorld || !_pWorld->IsServer() || !m_AttachedEffectID)
		return false;
	CWorld_Server* pServer = static_cast<CWorld_Server*>(_pWorld);
	if (!pServer->Object_GetWithGUID(m_AttachedEffectID))
		return false;
	if (_pChar && !(_pChar->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		ConsoleWrite("DivinePowers: ERROR, bot has divine aura!!!");
	return true;
}
