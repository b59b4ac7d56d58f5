// The character's answers to other objects: the hit response a projectile meets and
// the name shown when a player points at it.
#include "WObj_Char.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"

namespace
{
enum
{
	HITRESPONSE_BLOCKING = 9,
	ITEMFLAGS_CANBLOCK = 0x20,
	AG_STATECONST_PHYSMODE = 10, // state constant 10: the physics mode and the blocking bit
	AG_STATEFLAG_BLOCKING = 0x20,
	AG_STATEFLAG_DAMAGEIMMUNE = 0x200,
	HITRESPONSE_STATEIMMUNE = 10,
	HITRESPONSE_DIVINEAURA = 11,
};
} // namespace

int CWObject_Character::Char_GetHitResponse()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	const CFixedTime Now = CFixedTime(m_pWServer ? m_pWServer->GetGameTime() : 0.0f);
	CWAGI_Context Context(this, m_pWServer, pCD->GetScaledTime(Now), m_pWServer ? m_pWServer->GetGameTickTime() : 0.05f);

	// A player's aura swallows the hit; a damage-immune state answers for itself.
	if (!IsBot())
	{
		if (pCD->m_DivinePowers.HasDivineAura(&Context))
			return HITRESPONSE_DIVINEAURA;
		if (pCD->GetStateFlags(&Context) & AG_STATEFLAG_DAMAGEIMMUNE)
			return HITRESPONSE_STATEIMMUNE;
	}

	// The character blocks while its current state says so (bit 0x20 of state constant
	// 10 of token 0).
	const int32 PhysMode = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, AG_STATECONST_PHYSMODE, int32(0));
	if (!(PhysMode & AG_STATEFLAG_BLOCKING))
		return m_HitMaterial;

	CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get());
	CRPG_Object_Item* pBlocker = nullptr;
	if (pRPGChar)
	{
		CRPG_Object_Item* pOffHand = pRPGChar->GetEquippedItem(1);
		CRPG_Object_Item* pWeapon = pRPGChar->GetEquippedItem(0);
		if (pOffHand && (pOffHand->GetFlags() & ITEMFLAGS_CANBLOCK))
			pBlocker = pOffHand;
		else if (pWeapon && (pWeapon->GetFlags() & ITEMFLAGS_CANBLOCK))
			pBlocker = pWeapon;
	}
	if (!pBlocker)
		return HITRESPONSE_BLOCKING;
	return pBlocker->m_HitMaterial >= 0 ? pBlocker->m_HitMaterial : int(HITRESPONSE_BLOCKING);
}

void CWObject_Character::RPG_GetMouseOverIdentification(CStr& _Text)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
	{
		CWObject_Player::RPG_GetMouseOverIdentification(_Text);
		return;
	}
	if (m_pWServer && m_pWServer->Player_Get(pCD->m_iPlayer))
	{
		const int iClient = m_pWServer->Player_GetClient(pCD->m_iPlayer);
		if (iClient >= 0)
		{
			CRegistry* pVars = m_pWServer->Registry_GetClientVar(iClient);
			_Text = pVars ? pVars->GetValue("NAME", CStr("Player")) : CStr("Player");
			return;
		}
	}
	_Text = CStr("%s", pCD->m_Name.Get().Str());
}
