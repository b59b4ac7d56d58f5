// The summoning weapons' query, delay and spawn, the spread of the multi-spread
// summon, and the two bows' draw and shot.
#include "WRPGSummon.h"

#include "WRPGChar.h"
#include "WRPGInventory.h"
#include "WRPGUtil.h"

#include "../WObj_CharClientData.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WClass.h"
#include "WMapData.h"
#include "XRAnimState.h"
#include "XRModel.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Summon, CRPG_Object_Weapon);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_MultiSpreadSummon, CRPG_Object_Summon);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_TestBow, CRPG_Object_Summon);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_BotBow, CRPG_Object_Summon);

namespace
{
const fp64 TICKS_PER_SECOND = 20.0;
// The multi-spread summon keeps its angles in turns; multiplying by this gives the radians that
// std::cos and std::sin take.
const fp32 TWO_PI = 2.0f * fp32(MMATH_PI);

// A draw of 32767 gives exactly 1, so the top end of a count or spread range can be reached.
fp32 Rand01() { return fp32(MRTC_Rand()) / 32767.0f; }

// Asks for the index only so that the map data knows the class before the first spawn; the answer
// is dropped. Without map data or with an empty name nothing is asked.
void PrecacheClass(CMapData* _pMapData, const CStr& _Name)
{
	if (_pMapData && _Name.Len())
		_pMapData->GetResourceIndex_Class(_Name.Str());
}
} // namespace

// ---------------------------------------------------------------------------------
// Summon
// ---------------------------------------------------------------------------------
CRPG_Object_Summon::CRPG_Object_Summon() { CRPG_Object_Summon::OnCreate(); }

// The constructor calls this by its qualified name, and the derived OnCreate methods call it
// before setting their own defaults, so a value set here can be replaced there.
void CRPG_Object_Summon::OnCreate()
{
	CRPG_Object_Weapon::OnCreate();
	m_SpawnName = CStr();
	m_SpawnEffectName = CStr();
	m_StartOffset = 0.0f;
	m_SummonDelay = 0;
	m_DelayCountdown = 0;
}

// Stores the summon's own keys and hands every other key to the weapon. Derived classes test their
// keys first and then come here, so a key they take, such as the bows' "DAMAGE", does not reach
// this level.
bool CRPG_Object_Summon::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "SPAWN" || Name == "PROJECTILE")
	{
		m_SpawnName = Value;
		PrecacheClass(GetMapData(), Value);
	}
	else if (Name == "SPAWNEFFECT" || Name == "EFFECT")
	{
		m_SpawnEffectName = Value;
		PrecacheClass(GetMapData(), Value);
	}
	else if (Name == "SUMMONDELAY")
		m_SummonDelay = WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND);
	else if (Name == "STARTOFFSET")
		m_StartOffset = fp32(Value.Val_fp8());
	else
		return CRPG_Object_Weapon::OnEvalKey(_pKey);
	return true;
}

void CRPG_Object_Summon::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Weapon::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
	IncludeClassFromKey("SPAWN", _pTemplate, _pMapData);
	IncludeClassFromKey("PROJECTILE", _pTemplate, _pMapData);
	IncludeClassFromKey("SPAWNEFFECT", _pTemplate, _pMapData);
}

int CRPG_Object_Summon::OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject)
{
	if (_Msg.m_Msg != RPG_MSG_SUMMONQUERY)
		return CRPG_Object::OnMessage(_pParent, _Msg, _iObject);
	CSpawnParams* pParams = static_cast<CSpawnParams*>(_Msg.m_pData);
	if (!pParams)
		return 0;
	// Cleared first, so that no field left from an earlier use survives in the record.
	pParams->Clear();
	pParams->m_iCreator = _iObject;
	pParams->m_pRPGCreator = _pParent;
	// The record borrows raw pointers to the weapon, its damage description and its effect text.
	// They hold only while this weapon lives and its effect text stays unchanged.
	pParams->m_pRPGCreatorItem = this;
	pParams->m_pDamage = GetDamageDesc();
	pParams->m_pDamageEffect = GetDamageEffect().Len() ? GetDamageEffect().Str() : nullptr;
	pParams->m_iTarget = -1;
	return 1;
}

// Works in two phases. With a delay it only arms m_DelayCountdown and answers 1; OnProcess counts
// that down and calls again with a delay of 0, which does the spawning.
int CRPG_Object_Summon::Summon(const CMat4Dfp32* _pMat, CRPG_Object* _pChar, int _iObject, int _Flag0, int _Flag1,
	int _Delay)
{
	// A running countdown refuses both a new delay and an immediate spawn. OnProcess must
	// therefore bring the countdown to 0 before its own call, or that call would be refused too.
	if (m_DelayCountdown > 0)
		return 0;
	if (_Delay > 0)
	{
		// Sent once as the delay starts, not when the object finally appears.
		SendIdMessage(_iObject, GetCharacterQuery(_iObject), 1);
		m_DelayCountdown = _Delay;
		return 1;
	}
	CSpawnParams Params;
	// The weapon queries itself through the virtual OnMessage, so a derived class can change the
	// spawn record there without overriding Summon. An answer of 0 stops the spawn.
	CWObject_Message Msg(RPG_MSG_SUMMONQUERY);
	Msg.m_pData = &Params;
	Msg.m_DataSize = 48;
	if (!OnMessage(_pChar, Msg, _iObject))
		return 0;
	// Without a launch matrix the identity is used, which places the object at the world origin
	// facing along the first axis.
	CMat4Dfp32 Mat;
	if (_pMat)
		Mat = *_pMat;
	else
		Mat.Unit();
	return SpawnObject(m_SpawnName.Str(), Mat, Params, _Flag0, _Flag1);
}

int CRPG_Object_Summon::SpawnObject(const char* _pName, const CMat4Dfp32& _Mat, CSpawnParams& _Params, int, int)
{
	if (!m_pWServer)
		return 0;
	// Row 3 is the position and row 0 the forward direction. With an offset of 16, position (100,
	// 0, 0) and forward (1, 0, 0), the object starts at (116, 0, 0). The caller's matrix stays
	// unchanged.
	CMat4Dfp32 Mat = _Mat;
	Mat.SetRow(3, Mat.GetRow(3) + Mat.GetRow(0) * m_StartOffset);
	// The record travels as its address in an integer argument. It is a local of Summon, so the
	// created object has to read it during creation and must not keep the pointer.
	const mint lArgs[1] = {mint(&_Params)};
	const int iObj = m_pWServer->Object_Create_Args(_pName ? _pName : "", Mat, _Params.m_iCreator, lArgs, 1);
	// Zero and negative indices both become 0, so callers need to test only for 0.
	return (iObj > 0) ? iObj : 0;
}

// Summon's answer is dropped: this gives true even when a running countdown has refused the
// request.
bool CRPG_Object_Summon::Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	Summon(_pMat, _pChar, _iObject, 0, 0, m_SummonDelay);
	return true;
}

// Asks the wielder's animation graph whether an attack is running for this weapon's inventory
// number. A missing server, a missing object or one whose first client object is not character
// data gives 0, read by OnProcess as no attack.
int CRPG_Object_Summon::GetWielderAttack(int _iWielder)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iWielder) : nullptr;
	CWO_Character_ClientData* pCD = pObj ? dynamic_cast<CWO_Character_ClientData*>(pObj->m_lspClientObj[0].Get()) : nullptr;
	if (!pCD)
		return 0;
	CWAGI_Context Context(pObj, m_pWServer, pCD->GetCurrentScaledTime(), m_pWServer->GetGameTickTime(), 1);
	return pCD->GetActiveAttackID(&Context, GetInventoryNumber());
}

// Runs once per item step. Activate is virtual, so in the bows the reported attack reaches their
// own Activate and starts a draw instead of a summon.
bool CRPG_Object_Summon::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	if (GetWielderAttack(_iObject))
		Activate(_pChar, _pMat, _iObject);
	// The countdown runs in the same step that armed it. A delay of 3 goes to 2 in the attack's
	// step, to 1 in the next and to 0 in the third, which spawns. The object uses that last step's
	// matrix, not the one from the start of the attack.
	if (m_DelayCountdown > 0)
	{
		m_DelayCountdown--;
		if (m_DelayCountdown == 0)
			Summon(_pMat, _pChar, _iObject, 0, 0, 0);
	}
	return CRPG_Object_Weapon::OnProcess(_pChar, _pMat, _iObject);
}

void CRPG_Object_Summon::TakeOne(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pStack, int _iWielder)
{
	if (!_pStack)
		return;
	// The count drops even without a character; only the inventory update depends on having one.
	_pStack->RemoveNumItems(1);
	if (!_pChar)
		return;
	if (_pStack->GetNumItems() > 0)
		_pChar->UpdateItemInInvReg(_pStack);
	else
	{
		// The name is copied first because removing the item may release the stack, and the text
		// passed to the removal must outlive it.
		const CStr Name = _pStack->m_Name;
		_pChar->RemoveItemByName(_iWielder, Name.Str());
	}
}

bool CRPG_Object_Summon::ShootFromSkeleton(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pArrow,
	const CMat4Dfp32& _Launch, int _iWielder, const CWO_DamageDesc* _pDamage)
{
	CMapData* pMapData = GetMapData();
	if (!m_pWServer || !pMapData || !_pArrow)
		return false;
	// The damage pointer is set after InitLaunchParams, so the bow's own damage stands whatever
	// that call filled in.
	CSpawnParams Params;
	InitLaunchParams(Params, _iWielder, _pChar);
	Params.m_pDamage = _pDamage;
	CXR_AnimStateRec AnimState;
	if (!RPG_GetAnimState(m_pWServer, _iWielder, AnimState) || !AnimState.m_pSkeletonInst)
		return false;
	const CWObject_CoreData* pWielder = m_pWServer->Object_GetCD(_iWielder);
	CXR_Model* pModel = pWielder ? pMapData->GetResource_Model(pWielder->m_iModel[0]) : nullptr;
	CXR_Skeleton* pSkel = pModel ? pModel->GetSkeleton() : nullptr;
	// The arrow's model and the wielder's skeleton together give the arrow's place in the animated
	// hand; without either there is no launch point and no shot.
	CMat4Dfp32 Attach;
	if (!pSkel || !pMapData->GetResource_Model(_pArrow->GetModel()) ||
		!_pArrow->GetAttachMatrix(AnimState.m_pSkeletonInst, pSkel, Attach, pMapData))
		return false;
	// Only the position comes from the skeleton. The direction stays that of the launch matrix, so
	// the hand's rotation does not turn the shot.
	CMat4Dfp32 Launch = _Launch;
	Launch.SetRow(3, Attach.GetRow(3));
	const mint lArgs[2] = {mint(&Params), 0};
	if (m_pWServer->Object_Create_Args(m_SpawnName.Str(), Launch, _iWielder, lArgs, 2) <= 0)
		return false;
	// The arrow goes only with a shot that left.
	TakeOne(_pChar, _pArrow, _iWielder);
	return true;
}

// ---------------------------------------------------------------------------------
// Multi-spread summon
// ---------------------------------------------------------------------------------
CRPG_Object_MultiSpreadSummon::CRPG_Object_MultiSpreadSummon() { CRPG_Object_MultiSpreadSummon::OnCreate(); }

// By default one object leaves, within a quarter turn (90 degrees) of heading.
void CRPG_Object_MultiSpreadSummon::OnCreate()
{
	CRPG_Object_Summon::OnCreate();
	m_HeadingSpread = m_PitchSpread = 0.25f;
	m_MinCount = m_MaxCount = 1;
}

bool CRPG_Object_MultiSpreadSummon::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Degrees become turns: 90 gives 0.25. The counts are stored as read; SpawnObject applies the
	// upper limit.
	if (Name == "HEADINGSPREAD")
		m_HeadingSpread = fp32(Value.Val_fp8()) * (1.0f / 360.0f);
	else if (Name == "PITCHSPREAD")
		m_PitchSpread = fp32(Value.Val_fp8()) * (1.0f / 360.0f);
	else if (Name == "MAXPROJECTILES")
		m_MaxCount = Value.Val_int();
	else if (Name == "MINPROJECTILES")
		m_MinCount = Value.Val_int();
	else
		return CRPG_Object_Summon::OnEvalKey(_pKey);
	return true;
}

int CRPG_Object_MultiSpreadSummon::Count(int _Min, int _Max, fp32 _r)
{
	return WObj_TruncToInt(fp64(_Min) + std::nearbyint(fp64(_r) * (fp64(_Max) - fp64(_Min))));
}

// Replaces the single spawn of the base class, so m_StartOffset is not applied here. A count of 0
// or less creates nothing.
int CRPG_Object_MultiSpreadSummon::SpawnObject(const char* _pName, const CMat4Dfp32& _Mat, CSpawnParams& _Params, int,
	int)
{
	if (!m_pWServer)
		return 0;
	int n = Count(m_MinCount, m_MaxCount, Rand01());
	if (n > SUMMON_MAXSPREAD)
	{
		ConsoleWrite(CStr("CRPG_Object_MultiSpreadSummon::SpawnObject, %d objects of %s cut to %d", n, _pName ? _pName : "",
			int(SUMMON_MAXSPREAD)));
		n = SUMMON_MAXSPREAD;
	}
	for (int i = 0; i < n; i++)
	{
		// The height part of the aim is removed, so the fan is laid around the horizontal heading,
		// and the pitch draw below alone adds height.
		CVec3Dfp32 F = _Mat.GetRow(0);
		F.k[2] = 0.0f;
		F.Normalize();
		// The heading swings to both sides: a spread of 0.25 gives -0.125 to 0.125 turns, or 45
		// degrees each way.
		const fp32 h = Rand01() * m_HeadingSpread - m_HeadingSpread * 0.5f;
		const CVec3Dfp32 F1 = F * std::cos(TWO_PI * h) + _Mat.GetRow(1) * std::sin(TWO_PI * h);
		// The pitch goes one way only, toward row 2: a spread of 0.25 gives 0 to 0.125 turns, or
		// up to 45 degrees.
		const fp32 p = Rand01() * m_PitchSpread * 0.5f;
		const CVec3Dfp32 F2 = F1 * std::cos(TWO_PI * p) + _Mat.GetRow(2) * std::sin(TWO_PI * p);
		CMat4Dfp32 Mat = _Mat;
		Mat.SetRow(0, F2);
		// The axes are rebuilt from rows 0 and 1, which needs a direction of some length that is
		// not nearly parallel to row 1. The limit of 0.999 is an angle of about 2.6 degrees;
		// closer than that the other rows stay as they were.
		if (F2.Length() > 0.0f && std::fabs(F2.Dot(Mat.GetRow(1))) < 0.999f * F2.Length())
			Mat.RecreateMatrix(0, 1);
		if (m_pWServer->Debug_IsEnabled(1))
			m_pWServer->Debug_RenderMatrix(Mat, 4.0f, false, CPixel32(0xff7f0000), CPixel32(0xff007f00), CPixel32(0xff00007f));
		// All objects of one summon receive the same record.
		const mint lArgs[1] = {mint(&_Params)};
		m_pWServer->Object_Create_Args(_pName ? _pName : "", Mat, _Params.m_iCreator, lArgs, 1);
	}
	return 0;
}

// ---------------------------------------------------------------------------------
// Test bow
// ---------------------------------------------------------------------------------
CRPG_Object_TestBow::CRPG_Object_TestBow() { CRPG_Object_TestBow::OnCreate(); }

void CRPG_Object_TestBow::OnCreate()
{
	CRPG_Object_Summon::OnCreate();
	m_bDrawn = 0;
	m_BowDamage = CWO_DamageDesc();
	m_iFPModel = -1;
	m_ItemType = RPG_ITEMTYPE_BOW;
}

// "DAMAGE" fills m_BowDamage here, the description handed to ShootFromSkeleton, and no longer the
// weapon's m_DamageDesc.
bool CRPG_Object_TestBow::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "DAMAGE")
		m_BowDamage.Parse(_pKey->GetThisValue(), g_lpDamageTypeNames);
	else if (Name == "FPMODEL")
	{
		CMapData* pMapData = GetMapData();
		m_iFPModel = int16(pMapData ? pMapData->GetResourceIndex_Model(_pKey->GetThisValue().Str()) : -1);
	}
	else
		return CRPG_Object_Summon::OnEvalKey(_pKey);
	return true;
}

void CRPG_Object_TestBow::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server*)
{
	IncludeModelFromKey("FPMODEL", _pTemplate, _pMapData);
}

// Only marks the bow as drawn, and only with at least one arrow selected in inventory 2. The shot
// itself is left to OnProcess.
bool CRPG_Object_TestBow::Activate(CRPG_Object* _pChar, const CMat4Dfp32*, int)
{
	CRPG_Object_Char* pChar = IsCharacter(_pChar);
	CRPG_Object_Inventory* pInv = pChar ? pChar->GetInventory(2) : nullptr;
	CRPG_Object_Item* pArrows = pInv ? pInv->GetSelectedItem() : nullptr;
	if (!pArrows || pArrows->GetNumItems() < 1)
		return false;
	m_bDrawn = 1;
	m_LastUseTick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	m_Flags |= RPG_ITEMFLAGS_DRAWN;
	return true;
}

bool CRPG_Object_TestBow::Deactivate(CRPG_Object*, const CMat4Dfp32*, int)
{
	m_bDrawn = 0;
	m_Flags &= ~uint32(RPG_ITEMFLAGS_DRAWN);
	return true;
}

// The drawn state is tested before the base step, and it is the base step that calls Activate on
// an attack. A draw made in one step therefore shoots in the next.
bool CRPG_Object_TestBow::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	if (m_bDrawn)
	{
		CRPG_Object_Char* pChar = IsCharacter(_pChar);
		CRPG_Object_Inventory* pInv = pChar ? pChar->GetInventory(2) : nullptr;
		CRPG_Object_Item* pArrow = pInv ? pInv->GetSelectedItem() : nullptr;
		CWObject* pWielder = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
		CMat4Dfp32 Launch;
		if (_pMat)
			Launch = *_pMat;
		else
			Launch.Unit();
		// A wielder without the player flag shoots from its skeleton. A player, or a wielder
		// object that is not found, takes the other branch, where the arrow item launches itself.
		if (pWielder && !(pWielder->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		{
			if (!ShootFromSkeleton(pChar, pArrow, Launch, _iObject, &m_BowDamage))
				return false; // drawn and flag 0x200 stay: the next step tries again
			m_bDrawn = 0;
		}
		else
		{
			// Taking the last arrow removes the stack from the character, which may
			// release it: the arrow is held until it has fired itself.
			TPtr<CRPG_Object_Item> spArrow = pArrow;
			TakeOne(pChar, pArrow, _iObject);
			if (spArrow)
				spArrow->Activate(_pChar, &Launch, _iObject);
			m_bDrawn = 0;
		}
		m_Flags &= ~uint32(RPG_ITEMFLAGS_DRAWN);
	}
	return CRPG_Object_Summon::OnProcess(_pChar, _pMat, _iObject);
}

// Tells the new owner which first-person model to show; with -1 nothing is sent.
void CRPG_Object_TestBow::OnPickup(int _iOwner, CRPG_Object*)
{
	if (m_iFPModel != -1 && m_pWServer)
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SETFPMODEL, m_iFPModel), _iOwner);
}

// ---------------------------------------------------------------------------------
// Bot bow
// ---------------------------------------------------------------------------------
CRPG_Object_BotBow::CRPG_Object_BotBow() { CRPG_Object_BotBow::OnCreate(); }

// A draw tick of 0 stands for "not drawn", which Activate relies on.
void CRPG_Object_BotBow::OnCreate()
{
	CRPG_Object_Summon::OnCreate();
	m_DrawnTimer = 0;
	m_DrawnLimit = 100;
	m_DrawLimit = 20;
	m_TimeToDraw = 0.75f;
	m_ReleaseTimerSpeed = 1;
	m_Range = 500.0f;
	m_bReleasePending = 0;
	m_DrawTick = 0;
	m_iAnimHoldEmpty = m_iAnimLoadArrow = m_iAnimShootArrow = -1;
	m_BowDamage = CWO_DamageDesc();
	m_ItemType = RPG_ITEMTYPE_BOW;
}

bool CRPG_Object_BotBow::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// "RELEASETIMERSPEED" is limited to 0 to 255 before it goes into its 8-bit field, so 300 is
	// stored as 255 instead of wrapping to 44.
	if (Name == "DRAWNTIMER")
		m_DrawnTimer = Value.Val_int();
	else if (Name == "DRAWNLIMIT")
		m_DrawnLimit = Value.Val_int();
	else if (Name == "DRAWLIMIT")
		m_DrawLimit = Value.Val_int();
	else if (Name == "TIMETODRAW")
		m_TimeToDraw = fp32(Value.Val_fp8());
	else if (Name == "RELEASETIMERSPEED")
		m_ReleaseTimerSpeed = uint8(std::max(0, std::min(255, Value.Val_int())));
	else if (Name == "RANGE")
		m_Range = fp32(Value.Val_fp8());
	else if (Name == "DAMAGE")
		m_BowDamage.Parse(Value, g_lpDamageTypeNames);
	else if (Name == "BOWANIM_HOLDEMPTY" || Name == "BOWANIM_LOADARROW" || Name == "BOWANIM_SHOOTARROW")
	{
		// An answer of -1 leaves the field as it was, so a failed lookup does not wipe an
		// animation set earlier.
		const int iAnim = int(AskGameControl(Value.Str()));
		int16& Field = (Name == "BOWANIM_HOLDEMPTY") ? m_iAnimHoldEmpty
					   : (Name == "BOWANIM_LOADARROW") ? m_iAnimLoadArrow
													   : m_iAnimShootArrow;
		if (iAnim != -1)
			Field = int16(iAnim);
	}
	else
		return CRPG_Object_Summon::OnEvalKey(_pKey);
	return true;
}

void CRPG_Object_BotBow::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (_pTemplate && _pMapData)
		for (const char* pKey : {"BowAnim_HoldEmpty", "BowAnim_LoadArrow", "BowAnim_ShootArrow"})
			if (const CRegistry* pReg = _pTemplate->FindChild(pKey))
			{
				CStr Value = pReg->GetThisValue();
				// GetStrSep cuts the part before the colon off Value: "animlist:Name" compares as
				// "animlist" and leaves "Name" to load. The length must be tested after the cut.
				if (Value.GetStrSep(":").CompareNoCase("animlist") == 0 && Value.Len())
					_pMapData->GetResourceIndex_AnimList(Value.Str());
			}
	CRPG_Object_Summon::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
}

// Each call either draws or releases. With arrows and calls at ticks 100, 102 and 107, the first
// draws, the second draws again as 102 is not past 103, and the third releases as 107 is past 105.
// The answer is true only for a draw.
bool CRPG_Object_BotBow::Activate(CRPG_Object* _pChar, const CMat4Dfp32*, int _iObject)
{
	CRPG_Object_Char* pChar = IsCharacter(_pChar);
	if (!pChar || !m_pWServer)
		return false;
	CRPG_Object_Item* pQuiver = pChar->GetEquippedItem(2);
	const int Tick = m_pWServer->GetGameTick();
	if (m_DrawTick && Tick > m_DrawTick + BOW_RELEASE_TICKS)
	{
		m_Flags &= ~uint32(RPG_ITEMFLAGS_DRAWN);
		m_DrawTick = 0;
		// The release is only noted here; OnProcess fires it, because this method is normally
		// reached from the end of that same step.
		m_bReleasePending = 1;
		UpdateAttachModel(m_iAnimShootArrow, m_pWServer->GetGameTime(), _iObject, 1);
		return false;
	}
	if (pQuiver && pQuiver->GetNumItems() >= 1)
	{
		m_DrawTick = m_LastUseTick = Tick;
		UpdateAttachModel(m_iAnimLoadArrow, m_pWServer->GetGameTime(), _iObject, 1);
		return true;
	}
	return false;
}

// Also cancels a release that has not been fired yet, so no arrow leaves after the bow is put
// down.
bool CRPG_Object_BotBow::Deactivate(CRPG_Object*, const CMat4Dfp32*, int _iObject)
{
	m_Flags &= ~uint32(RPG_ITEMFLAGS_DRAWN);
	m_bReleasePending = 0;
	m_DrawTick = 0;
	if (m_pWServer)
		UpdateAttachModel(m_iAnimHoldEmpty, m_pWServer->GetGameTime(), _iObject, 1);
	return true;
}

// A pending release is fired before the base step. If the shot fails, the base step is skipped, so
// no new attack is read until the retry.
bool CRPG_Object_BotBow::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	if (m_bReleasePending)
	{
		CRPG_Object_Char* pChar = IsCharacter(_pChar);
		CRPG_Object_Item* pQuiver = pChar ? pChar->GetEquippedItem(2) : nullptr;
		CMat4Dfp32 Launch;
		if (_pMat)
			Launch = *_pMat;
		else
			Launch.Unit();
		if (!ShootFromSkeleton(pChar, pQuiver, Launch, _iObject, &m_BowDamage))
			return false; // release stays pending for the next step
		m_DrawTick = 0;
		m_bReleasePending = 0;
	}
	return CRPG_Object_Summon::OnProcess(_pChar, _pMat, _iObject);
}
