// The world-object side of a character's items: selecting and cycling them, picking
// them up from pickups (offered or given), removing them by name, the frame they are
// activated with, the models shown in the hands, the hands the anim graph asks for,
// and the per-tick role-playing mechanics of the server (health and stamina bytes,
// death by drain, the end of stun, delayed item-model updates and cutscene start).
// Use information and item use are in WObj_CharUse.cpp.
#include "WObj_Char.h"

#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// The icon-loading switch of the server's RPG creation, held on for one scope and put
// back on every way out.
class CIconLoadScope
{
public:
	CRPG_TemplateCache* m_pCache;
	bool m_bOld;
	CIconLoadScope(CWorld_Server* _pWServer, bool _bOn) : m_pCache(dynamic_cast<CRPG_TemplateCache*>(_pWServer)), m_bOld(false)
	{
		if (m_pCache)
		{
			m_bOld = m_pCache->m_bRPGForcedInclude;
			if (_bOn)
				m_pCache->m_bRPGForcedInclude = true;
		}
	}
	~CIconLoadScope()
	{
		if (m_pCache)
			m_pCache->m_bRPGForcedInclude = m_bOld;
	}
	CIconLoadScope(const CIconLoadScope&) = delete;
	CIconLoadScope& operator=(const CIconLoadScope&) = delete;
};

// The dialogue entry a character comments a pick-up of item type _Type with; -1 none.
int PickupComment(int _Type)
{
	switch (_Type)
	{
	case 1: return 64;
	case 2: return 65;
	case 3: return 66;
	case 4:
	case 6: return -1;
	case 8: return 61;
	default: return 60;
	}
}

// A byte of a value against its maximum: round(value / maximum x 255), 0..255.
uint8 AttribByte(const CRPG_Attrib& _a)
{
	if (!(_a.m_Max > 0.0f))
		return 0;
	const fp32 f = std::round(_a.m_Value / _a.m_Max * 255.0f);
	return uint8((f < 0.0f) ? 0.0f : (f > 255.0f ? 255.0f : f));
}
} // namespace

// ---------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------
bool CWObject_Character::SelectItem(int _Identifier, int _Unused)
{
	(void)_Unused;
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	return pRPG && pRPG->SelectItem(m_iObject, _Identifier, -1);
}

void CWObject_Character::NextItem(int _iInventory, int _Unused)
{
	(void)_Unused;
	if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
		pRPG->EquipNextItem(m_iObject, _iInventory);
}

bool CWObject_Character::Char_SelectItem(const CStr& _Name)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	CRPG_Object_Item* pItem = pRPG ? pRPG->FindItemByName(_Name.Str()) : nullptr;
	return pItem && SelectItem(pItem->GetIdentifier(), 1);
}

bool CWObject_Character::Char_RemoveItem(const CStr& _Name)
{
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	return pRPG && _Name.Len() && pRPG->RemoveItemByName(m_iObject, _Name.Str());
}

// ---------------------------------------------------------------------------------
// Pick-up
// ---------------------------------------------------------------------------------
CStr CWObject_Character::Char_PickupWindowText(const CStr& _PickupText, const CStr& _Template)
{
	if (!_PickupText.Len())
		return CStr();
	if (_PickupText == "def")
		return CStr("\xA7LPUMSG_DEFAULT\xA7p0\xA7L") + _Template + CStr("\xA7pq");
	return CStr("\xA7L") + _PickupText + CStr("\xA7");
}

bool CWObject_Character::Char_PickupItem(bool _bAutoEquip, bool _Unused, const CStr& _Template, int _iGiver,
	bool _bAnnounce)
{
	(void)_Unused;
	(void)_iGiver;
	CWO_Character_ClientData* pCD = GetClientData(this);
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	if (!pCD || !pRPG || !_Template.Len())
		return false;
	// 1, 2. The item, with its inventory icon for a player.
	CRPG_Object_Item* pItem = nullptr;
	{
		CIconLoadScope Icons(m_pWServer, pCD->m_iPlayer.Get() != -1);
		pItem = pRPG->AddItem(_Template.Str(), 1, _bAutoEquip, m_iObject);
	}
	if (!pItem)
		return false;
	const int Type = pItem->GetItemType();
	// 3. A comment, unless in combat.
	if (!pCD->m_iCurTarget)
		if (const int iDialogue = PickupComment(Type); iDialogue >= 0)
			StartDialogue(iDialogue);
	// 4. The announcement.
	if (_bAnnounce)
	{
		const CStr Text = Char_PickupWindowText(pItem->GetPickupMessage(), _Template);
		if (Text.Len())
		{
			const int Time = (Type >= 1 && Type <= 4) ? 10 : 5;
			Char_ConExecute(CStr("openmessagewnd ") + Char_QuoteConsoleText(Text) + CStr(",256,%d", Time));
		}
	}
	// 5. An item used at once.
	if (pItem->GetFlags() & RPG_ITEM_FLAGS_AUTOUSE)
		Char_ActivateItem(pItem->GetIdentifier());
	return true;
}

bool CWObject_Character::Char_AvailablePickup(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	if (!pCD || !pRPG)
		return false;
	const CWAGI_Context Context = Char_GetAGContext();
	CRPG_Object_Item* pOffered = dynamic_cast<CRPG_Object_Item*>(static_cast<CRPG_Object*>(_Msg.m_pParam1));

	// 2. An item that applies on touch.
	if (pOffered && (pOffered->GetFlags() & RPG_ITEM_FLAGS_AUTOACTIVATE))
	{
		CMat4Dfp32 Mat;
		GetActivatePosition(Mat);
		if (pRPG->ActivateItemObject(pOffered, &Mat, m_iObject))
			return true;
	}
	// 3. The template.
	CStr Template;
	if (_Msg.m_pData && _Msg.m_DataSize > 0)
	{
		const char* p = static_cast<const char*>(_Msg.m_pData);
		const void* pEnd = memchr(p, 0, size_t(_Msg.m_DataSize));
		Template = CStr(std::string(p, pEnd ? size_t(static_cast<const char*>(pEnd) - p) : size_t(_Msg.m_DataSize)).c_str());
	}
	if (!Template.Len())
		return false;

	// 4, 5. Whether the character wants it now.
	const int Type = pOffered ? pOffered->GetItemType() : 0;
	bool bWanted = true;
	if (Type >= 1 && Type <= 4)
		bWanted = pCD->GetClosestEnemy(pCD->GetWorldRef(), this, 0) == 0;
	else if (Type == 6)
	{
		CRPG_Object_Item* pCurrent = pRPG->FindItemByType(Type);
		bWanted = !(pCurrent && pCurrent->m_MaxNumItems > 0 && pCurrent->GetNumItems() >= pCurrent->m_MaxNumItems);
	}
	else if (Type == 8)
		bWanted = pRPG->Health().m_Value < pRPG->Health().m_Max;
	if (pCD->GetStateFlags(&Context) & (CWO_Clientdata_Character_AnimGraph::STATEFLAGS_BOW0 |
										 CWO_Clientdata_Character_AnimGraph::STATEFLAGS_BOW1))
		bWanted = false;
	if (!bWanted)
		return false;

	// 6. The pickup animation's window.
	if (m_bPickupAnim)
	{
		pCD->m_PickupPending = uint8((Type >= 1 && Type <= 3) ? 2 : 1);
		pCD->m_PickupCountdown = 1;
		if (!pCD->IsPickupWindowOpen(&Context))
			return false;
	}
	pCD->m_PickupCountdown = 0;
	if (pCD->m_PickupPending.Get())
		pCD->m_PickupPending = uint8(0);
	// 7.
	if (Type >= 1 && Type <= 3)
		pCD->m_SelectedWeapon = uint8(Type);
	// 8.
	return Char_PickupItem(Type >= 1 && Type <= 3, Type >= 1 && Type <= 4, Template, _Msg.m_iSender, true);
}

// ---------------------------------------------------------------------------------
// Activation frame and item models
// ---------------------------------------------------------------------------------
bool CWObject_Character::GetActivatePosition(CMat4Dfp32& _Mat, int _Key0, int _Key1)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return false;
	const uint8 ByteKey = uint8(_Key0 & 0xFF);
	if (m_ActivationFrameTick == pCD->m_GameTick && m_ActivationFrameByteKey == ByteKey &&
		m_ActivationFrameKey == _Key1)
	{
		_Mat = m_ActivationFrame;
		return true;
	}
	// The frame of the facing: forward, the side axis across the world's up axis, and
	// the up axis completing them into the right-handed frame every matrix of the engine
	// is (an upright character's own rotation); no translation. (The AI core offers no
	// activation frame of its own, so AI characters and bots take the same frame.)
	const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
	CVec3Dfp32 X = m_Pos.GetRow(0), Y, Z;
	Up.CrossProduct(X, Y);
	if (Y.Length() > 1e-6f)
		Y.Normalize();
	else
		Y = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	X.CrossProduct(Y, Z);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, X);
	Mat.SetRow(1, Y);
	Mat.SetRow(2, Z);
	Mat.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_ActivationFrame = Mat;
	m_ActivationFrameTick = pCD->m_GameTick;
	m_ActivationFrameByteKey = ByteKey;
	m_ActivationFrameKey = _Key1;
	_Mat = Mat;
	return true;
}

int CWObject_Character::OnUpdateItemModel(int _iHand)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	CRPG_Object_Item* pItem = (pRPG && _iHand >= 0 && _iHand < CRPG_Object_Char::NUM_HANDS) ? pRPG->GetEquippedItem(_iHand) : nullptr;
	if (pItem)
	{
		if (_iHand == 0)
		{
			pCD->m_Item0_Model.Edit().Copy(pItem->GetAttachModels());
			pCD->m_Item0_Flags = uint8(pItem->GetFlags() & 0xFF);
			pCD->m_Item0_Model.MarkDirty();
		}
		else
		{
			pCD->m_Item1_Model.Edit().Copy(pItem->GetAttachModels());
			pCD->m_Item1_Flags = uint8(pItem->GetFlags() & 0xFF);
			pCD->m_Item1_Model.MarkDirty();
		}
	}
	else if (_iHand == 0)
	{
		pCD->m_Item0_Model.Edit().Clear();
		pCD->m_Item0_Flags = uint8(0);
		pCD->m_Item0_Model.MarkDirty();
	}
	else if (_iHand == 1)
	{
		pCD->m_Item1_Model.Edit().Clear();
		pCD->m_Item1_Flags = uint8(0);
		pCD->m_Item1_Model.MarkDirty();
	}
	return 1;
}

void CWO_Character_ClientData::Items_Reset()
{
	m_lHandInventory[0] = m_lHandInventory[1] = 0;
}

void CWO_Character_ClientData::Items_Copy(const CWO_Character_ClientData& _o)
{
	m_lHandInventory[0] = _o.m_lHandInventory[0];
	m_lHandInventory[1] = _o.m_lHandInventory[1];
}

void CWObject_Character::Char_UpdateEquipFromAnimGraph(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld)
{
	CWO_Character_ClientData* pCD = _pObj ? GetClientData(_pObj) : nullptr;
	if (!pCD || !_pWorld || !Char_IsAlive(_pObj) || !pCD->m_AnimGraph.m_spAnimGraph)
		return;
	const CWAGI_Context Context(_pObj, _pWorld, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
	const bool bAnyDefault = (pCD->m_CharFlags.Get() & CHARFLAGS_AMBIDEXTROUS) || !IsPlayerObject(_pObj);
	const int32 lWanted[2] = {pCD->GetStateConstantInt(&Context, 80, bAnyDefault ? 1 : HAND_EMPTY),
		pCD->GetStateConstantInt(&Context, 81, 0)};
	CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(pCD->GetRPGObject());
	for (int h = 0; h < 2; h++)
	{
		const int32 W = lWanted[h];
		if (W == HAND_NOCHANGE || W == pCD->m_lHandInventory[h])
			continue;
		if (_pWorld->IsServer())
		{
			if (pRPG)
			{
				if (W == HAND_EMPTY)
					pRPG->Unequip(h, _pObj->m_iObject);
				else
					pRPG->EquipSelectedItem(_pObj->m_iObject, W, h);
			}
		}
		else if (pCD->m_iPlayer.Get() != -1 && W != HAND_EMPTY && pRPG)
		{
			// A client shows the selected item of that inventory at once.
			CAutoVar_AttachModel* pModel = (h == 0) ? &pCD->m_Item0_Model.Edit() : &pCD->m_Item1_Model.Edit();
			pRPG->GetSlotAttachModel(pModel, -3 - W);
		}
		pCD->m_lHandInventory[h] = W;
	}
}

// ---------------------------------------------------------------------------------
// The per-tick mechanics
// ---------------------------------------------------------------------------------
void CWObject_Character::OnRefresh_Server_RPGMechanics()
{
	MRTC_ProfileScope Scope("CWObject_Character::OnRefresh_Server_RPGMechanics", "Character");
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return;
	const int iSelf = m_iObject;
	CRPG_Object_Char* pRPG = Char_GetRPGChar();
	const bool bPlayer = pCD->m_iPlayer.Get() != -1;

	// 1.
	if (Char_IsAlive(this) && pRPG)
	{
		if (pRPG->Health().m_Value <= 0.0f)
		{
			Char_Die(0, iSelf);
			if (m_pWServer->Object_Get(iSelf) != this)
				return;
		}
		CMat4Dfp32 Frame;
		GetActivatePosition(Frame);
		pRPG->Process(pRPG, &Frame, iSelf);
		if (m_pWServer->Object_Get(iSelf) != this)
			return;
		pCD->m_Health = AttribByte(pRPG->Health());
		pCD->m_Stamina = fp32(AttribByte(pRPG->Stamina()));
		if (bPlayer && pCD->m_iTarget.Get() != 0)
			if (CWO_Character_ClientData* pTargetCD = GetClientData(m_pWServer->Object_Get(pCD->m_iTarget)))
				pCD->m_TargetHealth = pTargetCD->m_Health.Get();
	}
	// 2. Stun lasts one tick for AI characters.
	if (!bPlayer && (pCD->m_CharFlags.Get() & CHARFLAGS_STUNNED))
		pCD->m_CharFlags = pCD->m_CharFlags.Get() & ~uint32(CHARFLAGS_STUNNED);
	// 3. A player's tension, client flag and delayed cutscene.
	if (bPlayer)
	{
		fp32 Tension = (Char_IsAlive(this) && m_spAI) ? m_spAI->GetTension() : 0.0f;
		Tension = (Tension < 0.0f) ? 0.0f : (Tension > 1.0f ? 1.0f : Tension);
		pCD->m_Tension = uint8(Char_IsAlive(this) ? int(Tension * 255.0f) : 0);
		if (m_ClientFlags & 0x80000000u)
		{
			m_ClientFlags &= ~0x80000000u;
			m_DirtyMask |= DIRTY_CLIENTFLAGS;
		}
		if (m_PendingCutsceneStart != -1 && m_PendingCutsceneStart == pCD->m_GameTick)
		{
			m_PendingCutsceneStart = -1;
			Char_SpawnCutscene(m_iPendingCutscene, false);
			if (m_pWServer->Object_Get(iSelf) != this)
				return;
		}
	}
	// 4. Delayed item-model updates.
	for (int h = 0; h < 2; h++)
		if (m_lItemModelUpdateTick[h] != 0 && pCD->m_GameTick >= m_lItemModelUpdateTick[h])
		{
			m_lItemModelUpdateTick[h] = 0;
			OnUpdateItemModel(h);
		}
	// 5. Use information that was not renewed.
	if (pCD->m_GameTick - m_LastUseInfoTick > USEINFO_MAXAGE)
	{
		m_iUseTargetItem = -1;
		if (pCD->m_UseInfoText.Get().m_Len)
			pCD->m_UseInfoText = CAutoVar_Text252();
	}
}
