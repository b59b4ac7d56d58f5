/*
 * Keeps a single flame object going for the item: Sustain spawns it on one call and renews it on
 * later ones, finding it again through the object index kept in m_iFlame. The template keys set
 * how long each renewal lasts.
 */
#include "WRPGMagicFlame.h"

#include "../WObj_Weapons/WObj_SpellEffects.h"

#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WMapData.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_MagicFlame, CRPG_Object_Item);

CRPG_Object_MagicFlame::CRPG_Object_MagicFlame() { CRPG_Object_MagicFlame::OnCreate(); }

void CRPG_Object_MagicFlame::OnCreate()
{
	CRPG_Object_Item::OnCreate();
	m_lAttribs.SetLen(1);
	m_iFlame = -1;
	m_Range = 256.0f;
	m_Duration = 399;
}

bool CRPG_Object_MagicFlame::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	// DURATION is turned from seconds into ticks at 20 a second, so 1.5 gives 30.
	if (Name == "RANGE")
		m_Range = fp32(_pKey->GetThisValue().Val_fp8());
	else if (Name == "DURATION")
		m_Duration = WObj_TruncToInt(_pKey->GetThisValue().Val_fp8() * 20.0);
	else
		return CRPG_Object_Item::OnEvalKey(_pKey);
	return true;
}

void CRPG_Object_MagicFlame::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Item::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
	if (_pMapData)
		_pMapData->GetResourceIndex_Class("Weapon_MagicFlame");
}

bool CRPG_Object_MagicFlame::Sustain(const CMat4Dfp32& _Mat, int, int, int _iOwner)
{
	if (!m_pWServer)
		return false;
	CWObject_Weapon_MagicFlame* pFlame =
		(m_iFlame > 0) ? dynamic_cast<CWObject_Weapon_MagicFlame*>(m_pWServer->Object_Get(m_iFlame)) : nullptr;
	// An object flagged as destroyed can still be found by its index, so it counts as gone and a
	// new flame replaces it.
	if (pFlame && (pFlame->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
		pFlame = nullptr;
	if (!pFlame)
	{
		m_iFlame = m_pWServer->Object_Create_3("Weapon_MagicFlame", _Mat, _iOwner);
		return false;
	}
	pFlame->SetAnimTick(m_pWServer, 0.0f);
	pFlame->SetDuration(m_Duration);
	return true;
}
