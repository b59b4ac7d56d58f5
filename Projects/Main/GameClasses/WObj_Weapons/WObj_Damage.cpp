/*
 * Collects damage settings from keys, merges in the creator's spawn record, and deals contact
 * damage through the pain box. Keys fill the fields first come, first served by name, and
 * ApplySpawnParams then combines them with the creator's values in place. The pain box keeps a
 * small table of touchers: OnRefresh ages the entries, and a touch message reaches OnToucher,
 * which decides from the age whether DamageToucher runs.
 */
#include "WObj_Damage.h"
#include "WObj_WeaponsUtil.h"

#include "Server/WServer.h"
#include "WRPGCore.h"

#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Damage, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_PainBox, CWObject_Damage);

// ---------------------------------------------------------------------------------
// CWObject_Damage
// ---------------------------------------------------------------------------------
CWObject_Damage::CWObject_Damage() : m_ResponseID(-1), m_Strength(0) {}

void CWObject_Damage::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "DAMAGE")
		m_Damage.Parse(_pKey->GetThisValue(), g_lpDamageTypeNames);
	else if (Name == "DAMAGE_EFFECT")
		m_DamageEffect = _pKey->GetThisValue();
	else if (Name == "RESPONSEID")
		m_ResponseID = int16(_pKey->GetThisValue().Val_int());
	else if (Name == "STRENGTH")
		m_Strength = int16(_pKey->GetThisValue().Val_int());
	else if (Name == "SHOCKWAVE")
		m_Shockwave.Parse(_pKey->GetThisValue(), g_lpDamageTypeNames);
	else
		CWObject_Ext_Model::OnEvalKey(_pKey);
}

void CWObject_Damage::MergeShockwave(CWO_ShockwaveDesc& _Own, const CWO_ShockwaveDesc& _Creator)
{
	// _Own is both an input and the result, so Combine has to cope with its output overlapping its
	// first argument.
	CWO_ShockwaveDesc::Combine(_Own, _Creator, _Own);
}

void CWObject_Damage::ApplySpawnParams(const CSpawnParams& _Params)
{
	if (_Params.m_pDamage)
		CWO_DamageDesc::Combine(m_Damage, *_Params.m_pDamage, m_Damage);
	if (_Params.m_pShockwave)
		MergeShockwave(m_Shockwave, *_Params.m_pShockwave);
	// The object's own effect wins; the creator's fills in only when the name is empty.
	if (m_DamageEffect.Len() == 0 && _Params.m_pDamageEffect)
		m_DamageEffect = _Params.m_pDamageEffect;
	// A creator of 0 leaves the present owner in place.
	if (_Params.m_iCreator)
		m_iOwner = int16(_Params.m_iCreator);
}

void CWObject_Damage::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Ext_Model::OnInitInstance_Args(_pArgs, _nArgs);
	if (const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs))
		ApplySpawnParams(*pParams);
}

mint CWObject_Damage::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_DAMAGE_DESTROY)
	{
		Destroy();
		return 1;
	}
	return CWObject_Ext_Model::OnMessage(_Msg);
}

// ---------------------------------------------------------------------------------
// CWObject_PainBox
// ---------------------------------------------------------------------------------
void CWObject_PainBox::OnCreate()
{
	CWObject_Damage::OnCreate();
	// Object index 0 marks a free slot, which the search in OnToucher relies on.
	for (CToucher& T : m_lTouchers)
		T = CToucher{0, 0};
}

void CWObject_PainBox::OnRefresh()
{
	// Only used slots age. Stopping at the largest 32-bit value avoids signed overflow, which
	// would turn an old entry negative and block its next hit.
	for (CToucher& T : m_lTouchers)
		if (T.m_iObject && T.m_Ticks < 0x7FFFFFFF)
			T.m_Ticks++;
	CWObject_Ext_Model::OnRefresh();
}

int CWObject_PainBox::OnToucher(int _iObject)
{
	const int Period = m_Damage.m_Duration;
	// Without a positive period the box hurts nobody and records no toucher.
	if (Period < 1)
		return 0;
	for (CToucher& T : m_lTouchers)
		if (T.m_iObject == _iObject)
		{
			// With a period of 10, touches at counters 0 to 9 do nothing; one at 10 hurts and
			// restarts the count. Entries are not cleared when contact ends, so an object that
			// returns is still known while its slot lasts.
			if (T.m_Ticks < Period)
				return 0;
			T.m_Ticks = 0;
			return DamageToucher(_iObject, false);
		}
	// A free slot first; in a full table the slot with the largest counter (the lowest
	// on ties). Taking the largest counter among free slots too would evict a known
	// toucher while slots are free, and two touchers would then both be hurt on every
	// touch instead of once per period.
	int iBest = -1;
	for (int i = 0; i < NUMTOUCHERS && iBest < 0; i++)
		if (!m_lTouchers[i].m_iObject)
			iBest = i;
	if (iBest < 0)
	{
		// Counters of 3, 9, 9, 1, 0 give up slot 1, because the strict comparison keeps the first
		// of equals.
		iBest = 0;
		for (int i = 1; i < NUMTOUCHERS; i++)
			if (m_lTouchers[i].m_Ticks > m_lTouchers[iBest].m_Ticks)
				iBest = i;
	}
	m_lTouchers[iBest] = CToucher{_iObject, 0};
	return DamageToucher(_iObject, true);
}

int CWObject_PainBox::DamageToucher(int _iObject, bool _bFirstTouch)
{
	if (m_Damage.m_Damage > 0 && m_pWServer)
	{
		const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
		m_Damage.SendSimple(_iObject, m_iOwner, m_pWServer, &Pos,
			(_bFirstTouch && m_DamageEffect.Len()) ? m_DamageEffect.Str() : nullptr);
	}
	// Answers 1 even when the damage is 0 and nothing was sent, so OnToucher reports the touch as
	// handled.
	return 1;
}

mint CWObject_PainBox::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_EXTMODEL_TOUCHED)
		return OnToucher(_Msg.m_Param0);
	return CWObject_Damage::OnMessage(_Msg);
}
