#include "WObj_Char.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Server/WServer.h"
#include "WAGI_Packed.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "XRSkeleton.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Character, CWObject_Player);

CWObject_Character::CWObject_Character()
	: m_SpawnDuration(0), m_SpawnAnim(-1), m_SpawnSound(0), m_TauntSound(0), m_TauntDelayMin(3.0f),
	  m_TauntDelayMax(15.0f), m_TauntTimer(0.0f), m_NextTauntDelay(0.0f), m_bDisplayDamage(0), m_bPickupAnim(0),
	  m_FadeInDuration(0), m_bHideWhenDead(0), m_bDivineBoltTarget(1), m_iPendingItem(0), m_PendingItemCountdown(0),
	  m_POIHold(0), m_LastPOISearch(0), m_ActivationFrameTick(-1), m_ActivationFrameKey(0), m_ActivationFrameByteKey(0),
	  m_pDialogue(nullptr), m_pDialogueNode(nullptr), m_nDialogueOptions(0), m_iDialogueSpeaker(-1), m_StateFlags(0),
	  m_iMountTrigger(0), m_PendingCutsceneSkip(-1), m_PendingCutsceneStart(-1), m_iPendingCutscene(-1),
	  m_LastUseInfoTick(-1), m_iUseTargetItem(-1), m_UseTargetValue(0), m_iUseTargetObject(0), m_DamageBlink(0),
	  m_IdleCountdown(0), m_bMovementDebug(0), m_DeathSeqState(0), m_DeathSeqTime(0.0f), m_TestSearch(0), m_bImmune(0),
	  m_DamageToleranceMask(0), m_DamageToleranceFactor(1.0f), m_bAIControl(0), m_bAIControlChanged(0),
	  m_bNoGravity(0), m_HitMaterial(0), m_KnockedOnGroundPercent(0.0f), m_KnockedOnKneePercent(0.0f),
	  m_KneeRecoverPercent(20.0f), m_bKneeRecovered(0), m_ManaGift(20), m_DeathDialogue(29), m_HurtDialogue(-1),
	  m_OrderMask(0), m_iController(0)
{
	m_ActivationFrame.Unit();
	for (int i = 0; i < 10; i++)
		m_liDialogueOptions[i] = 0;
	m_lItemModelUpdateTick[0] = m_lItemModelUpdateTick[1] = 0;
}

CWObject_Character::~CWObject_Character()
{
	// The AI goes first: it may still look at the character while it is released.
	m_spAI = nullptr;
}

// ---------------------------------------------------------------------------------
// Roles
// ---------------------------------------------------------------------------------
bool CWObject_Character::IsPlayer()
{
	MRTC_ProfileScope Scope("CWObject_Character::IsPlayer", "CHARACTER");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	return m_pWServer->Player_Get(pCD->m_iPlayer) != nullptr;
}

bool CWObject_Character::IsBot()
{
	MRTC_ProfileScope Scope("CWObject_Character::IsBot", "CHARACTER");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	const int iPlayer = pCD->m_iPlayer;
	return !(m_pWServer->Player_Get(iPlayer) && m_pWServer->Player_GetClient(iPlayer) >= 0);
}

bool CWObject_Character::IsPlayerObject(const CWObject_CoreData* _pObj)
{
	return _pObj && (_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER);
}

CWObject_Character* CWObject_Character::IsCharacter(CWObject* _pObj)
{
	MRTC_ProfileScope Scope("CWObject_Character::IsCharacter", "CHARACTER");
	if (!_pObj || !(_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER))
		return nullptr;
	return dynamic_cast<CWObject_Character*>(_pObj);
}

CWObject_Character* CWObject_Character::IsCharacter(CWorld_Server* _pWServer, int _iObj)
{
	return _pWServer ? IsCharacter(_pWServer->Object_Get(_iObj)) : nullptr;
}

// ---------------------------------------------------------------------------------
// Checked casts
// ---------------------------------------------------------------------------------
namespace
{
template <class T>
T* SafeCast(CReferenceCount* _pRef)
{
	if (!_pRef)
		return nullptr;
	T* p = dynamic_cast<T*>(_pRef);
	if (!p)
		MRTC_AssertReport("Invalid safe_cast");
	return p;
}
} // namespace

CWO_Character_ClientData* CWObject_Character::GetClientData(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CWO_Character_ClientData>(_spRef.Get());
}

CWO_Character_ClientData* CWObject_Character::GetClientData(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetClientData(_pObj->m_lspClientObj[0]) : nullptr;
}

CXR_SkeletonInstance* CWObject_Character::GetSkeletonInstance(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CXR_SkeletonInstance>(_spRef.Get());
}

CXR_SkeletonInstance* CWObject_Character::GetSkeletonInstance(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetSkeletonInstance(_pObj->m_lspClientObj[1]) : nullptr;
}

CWAGI_Packed* CWObject_Character::GetPackedAnimGraph(const TPtr<CReferenceCount>& _spRef)
{
	return SafeCast<CWAGI_Packed>(_spRef.Get());
}

CWAGI_Packed* CWObject_Character::GetPackedAnimGraph(const CWObject_CoreData* _pObj)
{
	return _pObj ? GetPackedAnimGraph(_pObj->m_lspClientObj[2]) : nullptr;
}

bool CWObject_Character::InitClientObjects(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld)
{
	if (!_pObj)
		return false;
	if (!_pObj->m_lspClientObj[0])
	{
		TPtr<CWO_Character_ClientData> spCD = new CWO_Character_ClientData;
		spCD->Clear(_pObj);
		if (_pWorld && _pWorld->IsServer())
			spCD->BindLocalRefs(_pObj, _pWorld);
		spCD->AG_Setup(_pWorld);
		_pObj->m_lspClientObj[0] = spCD.Get();
	}
	if (!_pObj->m_lspClientObj[1])
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
		if (dynamic_cast<CXR_SkeletonInstance*>(spObj.Get()))
			_pObj->m_lspClientObj[1] = spObj;
	}
	if (!_pObj->m_lspClientObj[2])
		_pObj->m_lspClientObj[2] = new CWAGI_Packed;
	return GetClientData(_pObj) && GetSkeletonInstance(_pObj);
}

// ---------------------------------------------------------------------------------
// The control word
// ---------------------------------------------------------------------------------
void CWObject_Character::SetControlWord(int32 _Word)
{
	if (m_Data[DATA_CONTROL] != _Word)
	{
		m_Data[DATA_CONTROL] = _Word;
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
}

void CWObject_Character::SetTickOffset(int _Offset)
{
	SetControlWord((m_Data[DATA_CONTROL] & ~0xFF) | (_Offset & 0xFF));
}

void CWObject_Character::SetControlMode(int _Mode)
{
	SetControlWord((m_Data[DATA_CONTROL] & ~0xF00) | ((_Mode & 0xF) << 8));
}

void CWObject_Character::SetPhysType(int _Type)
{
	SetControlWord((m_Data[DATA_CONTROL] & ~0xF000) | ((_Type & 0xF) << 12));
}

// ---------------------------------------------------------------------------------
// Virtual operations
// ---------------------------------------------------------------------------------
void CWObject_Character::OnDestroy()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWObject_Player::OnDestroy();
	if (pCD && IsPlayerObject(this) && pCD->m_pCameraRef.Get().m_p)
	{
		pCD->m_pCameraRef = CAutoVar_LocalRef();
		pCD->m_AutoVar_DirtyMask |= CLIENTDATA_DIRTY_CAMERA;
	}
}

int CWObject_Character::Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity)
{
	if (!_pPoints || _Capacity < 1)
		return 0;
	_pPoints[0] = m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 8.0f);
	return 1;
}
