// The character's answers to the AI's questions (CWObject_Interface_AI): every AI asks
// its own character and every other character it deals with through these, never
// through the members. Each opens a profiling scope of its full name.
#include "WObj_Char.h"

#include "MRTC_Misc.h"
#include "Server/WServer.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharAnimGraph.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGItem.h"
#include "WMapData.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <cmath>

namespace
{
enum
{
	// AI_GetControlMode answers 3 when this bit is missing, unless a bow bit is set.
	STATEFLAGS_INPUT = 0x10,
	// Two bits tested together: a nonzero AND means at least one of them is set, not both.
	STATEFLAGS_BOW = 0x400 | 0x800,
	STATEFLAGS_LOCKED = 0x40000,
	ITEMFLAGS_CANBLOCK = 0x20,
	CHARFLAGS_FIGHT = 0x4000000,
	CLIENTFLAGS_EYELOW = 0x100000,
};

const char* const g_pMustExist = "Must exist here. Code error!";
const char* const g_pShouldExist = "Should exist here. Fix code error!";
} // namespace

void CWObject_Character::AI_GetActivatePosition(CMat4Dfp32& _Mat)
{
	// The activation frame of item use; the character's own matrix without client data.
	if (!GetActivatePosition(_Mat))
		_Mat = m_LinkedPos;
}

// Reads only the flags, so it works without client data. A noclip character counts as not alive
// too, and so drops out of AI_GetOpponents.
bool CWObject_Character::AI_IsAlive()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsAlive", "Character");
	return !(m_ClientFlags & (CLIENTFLAGS_DEAD | CLIENTFLAGS_NOCLIP));
}

// Missing client data is reported and then answered with true, so the caller sees a locked
// character.
bool CWObject_Character::AI_IsStateLocked()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsStateLocked", "Character");
	if (!GetClientData(this))
	{
		MRTC_AssertReport(g_pMustExist);
		return true;
	}
	return (m_ClientFlags & CLIENTFLAGS_ANIMPHYS) || (Char_GetStateFlags() & STATEFLAGS_LOCKED);
}

fp32 CWObject_Character::AI_GetMaxSpeed(int _SpeedKind)
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetMaxSpeed", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	// Kind 7 is a constant and is answered before the client data check, so it works without
	// client data and raises no report.
	if (_SpeedKind == 7)
		return 4.0f;
	if (!pCD)
	{
		MRTC_AssertReport(g_pMustExist);
		return 0.0f;
	}
	switch (_SpeedKind)
	{
	case 3: return pCD->m_SpeedSideways;
	case 4: return pCD->m_SpeedJump;
	case 5:
	case 6: return pCD->m_SpeedUp;
	// Kinds without a case of their own, such as 0 or 8, get the forward speed.
	default: return pCD->m_SpeedForward;
	}
}

void CWObject_Character::AI_GetAimPosition(CVec3Dfp32& _Pos)
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetAimPosition", "Character");
	// Written before the check, so the caller gets at least the origin when client data is
	// missing.
	_Pos = m_LinkedPos.GetRow(3);
	if (!GetClientData(this))
	{
		MRTC_AssertReport(g_pMustExist);
		return;
	}
	// Only the height changes: with the origin at z 100 the aim point is at 164, or at 108 when
	// the low eye flag is set.
	_Pos.k[2] += (m_ClientFlags & CLIENTFLAGS_EYELOW) ? 8.0f : 64.0f;
}

// Kinds 4 and 5 give -1 when slot 2 is empty, which keeps "no item" apart from a count of 0. A
// missing RPG character and an unknown kind both give 0.
int CWObject_Character::AI_GetRPGAttribute(int _Kind)
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetRPGAttribute", "Character");
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	if (!pRPG)
		return 0;
	CRPG_Object_Item* pThird = pRPG->GetEquippedItem(2);
	switch (_Kind)
	{
	case 0: return M_RoundToInt(pRPG->Health().m_Value);
	case 1: return M_RoundToInt(pRPG->Health().m_Max);
	case 4: return pThird ? pThird->GetNumItems() : -1;
	case 5: return pThird ? 1 : -1;
	default: return 0;
	}
}

void CWObject_Character::AI_GetVulnerablePos(CVec3Dfp32& _Pos)
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetVulnerablePos", "Character");
	_Pos = m_LinkedPos.GetRow(3);
	// The body's vulnerable point: attach point 5 of the model's skeleton, by its
	// local height.
	CMapData* pMapData = m_pWServer ? m_pWServer->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
	const CXR_SkeletonAttachPoint* pPoint = pSkel ? pSkel->GetAttachPoint(5) : nullptr;
	// Every step of the lookup may yield null, and a height that is not finite would spoil the
	// position. Either case falls through to the physics height below.
	if (pPoint && std::isfinite(pPoint->m_LocalPos.k[2]))
	{
		// The local height is added straight along world z, without the character's rotation; x
		// and y stay at the origin.
		_Pos.k[2] += pPoint->m_LocalPos.k[2];
		return;
	}
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
	{
		MRTC_AssertReport(g_pShouldExist);
		return;
	}
	// Three quarters of the physics height: a height of 80 puts the point 60 above the origin.
	_Pos.k[2] += 0.75f * fp32(pCD->m_PhysHeight.Get());
}

bool CWObject_Character::AI_HasBow()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_HasBow", "Character");
	if (!GetClientData(this))
	{
		MRTC_AssertReport(g_pShouldExist);
		return false;
	}
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	return pRPG && pRPG->HasBow();
}

bool CWObject_Character::AI_IsBowLoaded()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsBowLoaded", "Character");
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	return pRPG && pRPG->CanShootBow();
}

bool CWObject_Character::AI_IsUsingWeapon()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsUsingWeapon", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
	{
		MRTC_AssertReport(g_pShouldExist);
		return false;
	}
	// The anim graph: an attack window of the weapon's slot is open now.
	const CWAGI_Context Context = Char_GetAGContext();
	// An index of 0 or more means an open window. Only when there is none does the RPG character
	// decide.
	if (pCD->GetActiveAttackIndex(&Context, 0) >= 0)
		return true;
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	return pRPG && pRPG->IsUsingWeapon();
}

bool CWObject_Character::AI_IsBot()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsBot", "Character");
	return IsBot();
}

// The same for every character, moving or not, unlike AI_GetVisibility.
fp32 CWObject_Character::AI_GetNoise() { return 75.0f; }

fp32 CWObject_Character::AI_GetVisibility()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetVisibility", "Character");
	// Squared distance between the last and the current position, so the limits below are squares:
	// 1 stands for 1 unit and 16 for 4. A move of 3 units gives 9 and the answer 2; a move of
	// exactly 4 gives 5.
	const fp32 d = (m_LinkedPos.GetRow(3) - m_LastPos.GetRow(3)).LengthSqr();
	if (d < 1.0f)
		return 1.0f;
	if (d < 16.0f)
		return 2.0f;
	return 5.0f;
}

// The order of the tests decides: a bow bit gives 2 even without the input bit, and the target
// matters only once both tests are passed.
int CWObject_Character::AI_GetControlMode()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetControlMode", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	const int32 Flags = Char_GetStateFlags();
	if (Flags & STATEFLAGS_BOW)
		return 2;
	if (!(Flags & STATEFLAGS_INPUT))
		return 3;
	return (pCD->m_iCurTarget > 0) ? 1 : 0;
}

bool CWObject_Character::AI_IsFlyer() { return m_bNoGravity != 0; }

// Tests the same bits as control mode 2 but needs no client data, without which AI_GetControlMode
// answers 0.
bool CWObject_Character::AI_IsStateBusy()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_IsStateBusy", "Character");
	return (Char_GetStateFlags() & STATEFLAGS_BOW) != 0;
}

CAI_Core* CWObject_Character::AI_GetAI() { return m_spAI.Get(); }

CRPG_Object* CWObject_Character::AI_GetRPGItem(int _iHandSlot)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	// The slot is checked here, so an index out of range gives null and never reaches
	// GetEquippedItem.
	if (!pRPG || _iHandSlot < 0 || _iHandSlot >= CRPG_Object_Char::NUM_HANDS)
		return nullptr;
	return pRPG->GetEquippedItem(_iHandSlot);
}

CRPG_Object* CWObject_Character::AI_GetRPGInventory(int _iInventory)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	if (!pRPG || _iInventory < 0 || _iInventory >= CRPG_Object_Char::NUM_INVENTORIES)
		return nullptr;
	return pRPG->GetInventory(_iInventory);
}

// 0 also stands for missing client data; AI_GetControlMode counts only values above 0 as a target.
int CWObject_Character::AI_GetTarget()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	return pCD ? pCD->m_iCurTarget : 0;
}

bool CWObject_Character::AI_CanBlock()
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_CanBlock", "Character");
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	if (!pRPG)
		return false;
	for (int iHand : {1, 0})
		if (CRPG_Object_Item* pItem = pRPG->GetEquippedItem(iHand))
			if (pItem->GetFlags() & ITEMFLAGS_CANBLOCK)
				return true;
	return false;
}

bool CWObject_Character::AI_IsFightFlagSet()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	// The flag counts only in control mode 1: input bit set, no bow bit and a target above 0. With
	// target 12 and bit 0x400 set the mode is 2, so the answer is false.
	return pCD && AI_GetControlMode() == 1 && (pCD->m_CharFlags.Get() & CHARFLAGS_FIGHT);
}

int CWObject_Character::AI_GetStateFlags() { return Char_GetStateFlags(); }

// Returns the number of living opponents that pass the filters. Ids are appended to the list
// without clearing it, and a null list just counts. A rank limit of 0 turns the rank filter off.
int CWObject_Character::AI_GetOpponents(int _iExclude, int _RankLimit, TList_Vector<int>* _plOpponents)
{
	MRTC_ProfileScope Scope("CWObject_Character::AI_GetOpponents", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return 0;
	int n = 0;
	// A copy: asking another character may change this one's list.
	const TList_Vector<int32> liOpponents = pCD->m_OpponentList;
	for (int i = 0; i < liOpponents.Len(); i++)
	{
		const int iOpp = liOpponents[i];
		if (iOpp == _iExclude)
			continue;
		CWObject* pObj = m_pWServer->Object_Get(iOpp);
		// An id with no object behind it, or with one that is not a character, is skipped.
		CWObject_Interface_AI* pAI = (pObj && IsCharacter(pObj)) ? dynamic_cast<CWObject_Interface_AI*>(pObj) : nullptr;
		if (!pAI || !pAI->AI_IsAlive())
			continue;
		if (_RankLimit != 0)
		{
			// The AI is tested first because AI_GetRank gives 0 for a character without one, which
			// would pass any positive limit. The limit itself is excluded: 3 lets ranks up to 2
			// through.
			if (!pAI->AI_GetAI() || pAI->AI_GetRank() >= _RankLimit)
				continue;
		}
		n++;
		if (_plOpponents)
			_plOpponents->Add(iOpp);
	}
	return n;
}

// Without client data the hint is dropped silently.
void CWObject_Character::AI_SetControlHint(uint8 _Hint)
{
	if (CWO_Character_ClientData* pCD = GetClientData(this))
		pCD->m_ControlHint = _Hint;
}

// 0 can mean rank 0 or no AI at all; AI_GetAI tells them apart.
int CWObject_Character::AI_GetRank() { return m_spAI ? int(m_spAI->m_iRank) : 0; }
