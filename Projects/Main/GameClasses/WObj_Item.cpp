/*
 * Runs a pickup from placement to removal. Map keys or a carry message give it an RPG item; a
 * touch then offers that item to the toucher, and acceptance sends the pickup messages and
 * destroys the object. Each refresh counts down the lifetime and the pickup delay and nudges a
 * resting pickup until it has settled. While attached to a holder it is not drawn here, and line
 * tests ask the holder for matrix and model.
 */
#include "WObj_Item.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObj_Weapons/WObj_ExtModel.h"
#include "Wrpg/WRPGItem.h"

#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRModel.h"
#include "XRPhysicsModel.h"

#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Item, CWObject_Physical);

namespace
{
// The order must match the ITEMKEY bits below: "rotate" is bit 0 and "WaitPick" bit 3. The null
// ends the list.
const char* g_lpItemFlagNames[] = {"rotate", "nofall", "onlymezz", "WaitPick", nullptr};
enum
{
	ITEMKEY_ROTATE = 1 << 0,
	ITEMKEY_NOFALL = 1 << 1,
	ITEMKEY_ONLYMEZZ = 1 << 2,
	ITEMKEY_WAITPICK = 1 << 3,
};
// Compared with squared lengths, so the limit is a speed of 0.01.
const fp32 REST_SPEEDSQR = 0.0001f;
// The intersect-notify word of a pickup (16): a player's move into it is reported to
// it as a touch (message 3).
const uint16 PICKUP_NOTIFYFLAGS = OBJECT_FLAGS_PLAYER;
} // namespace

CWObject_Item::CWObject_Item() : m_PickupDelay(0), m_Lifetime(-1), m_Flags(FLAGS_SETTLING) {}

void CWObject_Item::OnCreate()
{
	CWObject_Physical::OnCreate();
	m_PickupDelay = 0;
	m_MoveParam[0] = 0.4f;
	m_IntersectNotifyFlags = PICKUP_NOTIFYFLAGS;
	m_iAnim0 = int16(MRTC_Rand());
	m_Flags = FLAGS_SETTLING;
	m_Lifetime = -1;
	// Slot 1 holds the glimmer and slot 0 the item's own model. EFFECT_PICKUP can replace the
	// glimmer later.
	if (CMapData* pMapData = GetMapData())
		SetModel(1, pMapData->GetResourceIndex_Model("glimmer2"));
}

// The template name is stored even when creation fails. The item is then empty, and OnTouched
// refuses every touch.
bool CWObject_Item::SetItemByName(const char* _pName)
{
	m_ItemTemplate = TFStr<252>(_pName ? _pName : "");
	m_spItem = (_pName && m_pWServer) ? CRPG_Object::CreateObject(_pName, m_pWServer) : spCRPG_Object();
	if (!m_spItem)
		return false;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
	// Only an empty slot 0 takes the item's model, so a PICKUPMODEL key read before RPGOBJECT
	// keeps its model.
	if (m_iModel[0] == 0)
		if (CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(m_spItem.Get()))
			SetModel(0, pItem->GetModel());
	return true;
}

// Holds the very object passed instead of creating one by name, and unlike SetItemByName it
// replaces a model already in slot 0. Null leaves the present item alone.
bool CWObject_Item::SetItem(CRPG_Object* _pItem)
{
	if (!_pItem)
		return false;
	m_ItemTemplate = TFStr<252>(_pItem->m_Name);
	m_spItem = _pItem;
	if (CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(_pItem))
		SetModel(0, pItem->GetModel());
	return true;
}

void CWObject_Item::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "RPGOBJECT")
	{
		CRPG_Object::IncludeRPGTemplate(Value.Str(), GetMapData(), m_pWServer, true);
		SetItemByName(Value.Str());
	}
	else if (Name == "PICKUPMODEL")
		Model_Set(0, Value.Str(), false);
	else if (Name == "FLAGS")
	{
		const int Flags = Value.TranslateFlags(g_lpItemFlagNames);
		if (Flags & ITEMKEY_ROTATE)
		{
			m_DirtyMask |= CWO_DIRTYMASK_DATA;
			m_ClientFlags |= CLIENTFLAGS_ROTATE;
		}
		// OnCreate has switched settling on, so this key has to take it away again.
		if (Flags & ITEMKEY_NOFALL)
			m_Flags &= ~uint32(FLAGS_SETTLING);
		// The toucher is then offered nothing and only the pickup messages go out, but OnTouched
		// still needs an item to be set.
		if (Flags & ITEMKEY_ONLYMEZZ)
			m_Flags |= FLAGS_MESSAGESONLY;
		// The pickup ignores touches until OBJMSG_ITEM_ENABLE arrives with a nonzero param0.
		if (Flags & ITEMKEY_WAITPICK)
			m_Flags |= FLAGS_DISABLED;
	}
	else if (Name.Left(12) == "MSG_ONPICKUP")
	{
		// Only the first 12 characters of the key are compared, so keys with a suffix, such as
		// MSG_ONPICKUP2, each add a further message.
		CWO_SimpleMessage Msg;
		Msg.Parse(Value, m_pWServer);
		m_lPickupMessages.Add(Msg);
	}
	else if (Name == "EFFECT_PICKUP")
	{
		// An index of 0 leaves the glimmer from OnCreate in place.
		const int iModel = GetMapData() ? GetMapData()->GetResourceIndex_Model(Value.Str()) : 0;
		if (iModel > 0)
			SetModel(1, iModel);
	}
	else
		CWObject_Physical::OnEvalKey(_pKey);
}

void CWObject_Item::OnSpawnWorld()
{
	MSCOPE(CWObject_Item::OnSpawnWorld, WOBJ_ITEM);
	CWObject_Physical::OnSpawnWorld();
	for (int i = 0; i < m_lPickupMessages.Len(); i++)
		m_lPickupMessages[i].SendPrecache(m_iObject, m_pWServer);
}

// Callers do nothing more with the pickup after this call, and new ones should do the same.
void CWObject_Item::DestroyPickup()
{
	m_iSound[0] = 0;
	m_iSound[1] = 0;
	if (m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

// Answers -1 when the pickup is not available, which lets OnMessage pass the touch to the base
// class, and 0 when the touch was dealt with here, taken or not.
int CWObject_Item::OnTouched(int _iToucher)
{
	if ((m_Flags & FLAGS_DISABLED) || !m_spItem || m_PickupDelay > 0 || (m_ClientFlags & CLIENTFLAGS_NOPICKUP))
		return -1;
	if (!(m_Flags & FLAGS_MESSAGESONLY))
	{
		CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(m_spItem.Get());
		CWObject_Message Msg(OBJMSG_RPG_GIVEITEM, pItem ? pItem->GetIdentifier() : 0, 0, int16(m_iObject));
		Msg.m_pParam1 = m_spItem.Get();
		Msg.m_pData = const_cast<char*>(m_ItemTemplate.Str());
		Msg.m_DataSize = int32(strlen(m_ItemTemplate.Str()));
		// An answer of 0 means the toucher refused: the pickup stays, no message goes out, and a
		// later touch tries again.
		if (!m_pWServer || m_pWServer->Message_SendToObject(Msg, _iToucher) == 0)
			return 0;
	}
	// The messages name this object as their sender, so they go out before it is destroyed.
	for (int i = 0; i < m_lPickupMessages.Len(); i++)
		m_lPickupMessages[i].SendMessage(m_iObject, _iToucher, m_pWServer);
	DestroyPickup();
	return 0;
}

mint CWObject_Item::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_ITEM_TOUCHED:
	{
		const int Answer = OnTouched(_Msg.m_Param0);
		return (Answer >= 0) ? Answer : CWObject_Physical::OnMessage(_Msg);
	}
	case OBJMSG_ITEM_ENABLE:
		if (_Msg.m_Param0)
			m_Flags &= ~uint32(FLAGS_DISABLED);
		else
			m_Flags |= FLAGS_DISABLED;
		return 1;
	case OBJMSG_ITEM_CARRY:
		for (int i = 0; i < m_lPickupMessages.Len(); i++)
			m_lPickupMessages[i].SendMessage(m_iObject, _Msg.m_Param0, m_pWServer);
		m_lPickupMessages.Clear();
		m_PickupDelay = _Msg.m_Param0;
		// Param1 can only switch settling on; zero leaves the flag as it was.
		if (_Msg.m_Param1)
			m_Flags |= FLAGS_SETTLING;
		return SetItem(static_cast<CRPG_Object*>(_Msg.m_pData)) ? 1 : 0;
	case OBJMSG_ITEM_ADDPICKUPMESSAGE:
		// The list keeps its own copy, so the sender's message need not outlive the call.
		if (_Msg.m_pData)
			m_lPickupMessages.Add(*static_cast<const CWO_SimpleMessage*>(_Msg.m_pData));
		return CWObject_Physical::OnMessage(_Msg);
	// Zero or a negative value never expires, because OnRefresh counts down only values above 0.
	case OBJMSG_ITEM_SETLIFETIME: m_Lifetime = _Msg.m_Param0; return 1;
	default: return CWObject_Physical::OnMessage(_Msg);
	}
}

// Must be the last step of a caller, since a refused state destroys the pickup.
void CWObject_Item::SetPickupPhysics(const CWO_PhysicsState& _State)
{
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, _State))
		DestroyPickup();
}

void CWObject_Item::AttachTo(int _iObject, int _iSlot)
{
	if (!m_pWServer)
		return;
	m_pWServer->Object_AddChild(_iObject, m_iObject);
	m_ClientFlags |= CLIENTFLAGS_ATTACHED;
	// The slot travels in m_iAnim1; OnIntersectLine sends it back to the holder to ask for the
	// matrix and the model.
	m_iAnim1 = int16(_iSlot);
	m_DirtyMask |= 0x1 | CWO_DIRTYMASK_ANIM;
	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(13.0f, 13.0f, 28.0f), CVec3Dfp32(0.0f, 0.0f, 28.0f));
	State.AddPhysicsPrim(Prim);
	State.m_PhysFlags = OBJECT_PHYSFLAGS_OFFSET;
	State.m_ObjectFlags = OBJECT_FLAGS_PICKUP;
	State.m_ObjectIntersectFlags = 0;
	m_IntersectNotifyFlags = PICKUP_NOTIFYFLAGS;
	// Touches are ignored until 19 refreshes have counted this down to 0.
	m_PickupDelay = DROP_PICKUPDELAY;
	SetPickupPhysics(State);
}

void CWObject_Item::Drop(int _iObject, CRPG_Object* _pItem, const CVec3Dfp32& _Pos)
{
	if (!m_pWServer)
		return;
	// An id of 0 or less means there is no holder to leave.
	if (_iObject > 0)
		m_pWServer->Object_RemoveChild(_iObject, m_iObject);
	m_ClientFlags &= ~uint32(CLIENTFLAGS_ATTACHED);
	m_DirtyMask |= 0x1;
	// Only the name of _pItem is used: a new item is made from that template, so changes made to
	// the old object do not carry over.
	if (_pItem)
		SetItemByName(_pItem->m_Name.Str());
	m_pWServer->Object_SetPosition(m_iObject, _Pos);
	// A draw of 0 gives -1.5 and one of 32767 gives 1.5 for each sideways part; the upward part
	// runs from 0 to 5, so the push never points down.
	const fp32 vx = (fp32(MRTC_Rand()) / 32767.0f - 0.5f) * 3.0f;
	const fp32 vy = (fp32(MRTC_Rand()) / 32767.0f - 0.5f) * 3.0f;
	const fp32 vz = fp32(MRTC_Rand()) / 32767.0f * 5.0f;
	m_pWServer->Object_SetVelocity(m_iObject, CVec3Dfp32(vx, vy, vz));
	CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0x639, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, CVec3Dfp32(9.0f, 9.0f, 9.0f),
		0, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL, 0);
	m_IntersectNotifyFlags = PICKUP_NOTIFYFLAGS;
	m_PickupDelay = DROP_PICKUPDELAY;
	SetPickupPhysics(State);
}

void CWObject_Item::OnRefresh()
{
	MSCOPE(CWObject_Item::OnRefresh, WOBJ_ITEM);
	// A lifetime of 3 destroys the pickup on the third refresh; -1 fails the first test and is
	// never counted.
	if (m_Lifetime > 0 && --m_Lifetime == 0)
	{
		DestroyPickup();
		return;
	}
	if (m_PickupDelay > 0)
		m_PickupDelay--;
	// Settling goes on only while the pickup is free, nearly still and has a rest count of at most
	// 4. Five still nudges in a row bring the count to 5, and the nudging ends.
	if (m_pWServer && !(m_ClientFlags & CLIENTFLAGS_ATTACHED) && (m_Flags & FLAGS_SETTLING) &&
		(m_Flags & FLAGS_RESTMASK) <= 4 && m_PhysVelocity.LengthSqr() < REST_SPEEDSQR)
	{
		// The nudge is a downward pull of 1.0; sideways parts below 0.1 are dropped so the pickup
		// does not creep.
		CVec3Dfp32 v = m_PhysVelocity;
		v.k[0] *= 0.95f;
		v.k[1] *= 0.95f;
		v.k[2] -= 1.0f;
		for (int i = 0; i < 2; i++)
			if (std::fabs(v.k[i]) < 0.1f)
				v.k[i] = 0.0f;
		m_pWServer->Object_SetVelocity(m_iObject, v);
		m_pWServer->Object_MovePhysical(m_iObject, 1.0f);
		// The velocity is read again after the move: a pickup that is still slow gains one rest
		// count, one that began to move starts again at 0.
		const bool bStill = m_PhysVelocity.LengthSqr() < REST_SPEEDSQR;
		const uint32 Rest = bStill ? std::min<uint32>((m_Flags & FLAGS_RESTMASK) + 1, 255) : 0;
		m_Flags = (m_Flags & ~uint32(FLAGS_RESTMASK)) | Rest;
	}
	CWObject_Physical::OnRefresh();
}

// ---------------------------------------------------------------------------------
// Class-record handlers
// ---------------------------------------------------------------------------------
void CWObject_Item::OnIncludeClass(CMapData* _pMapData, CWorld_Server*)
{
	// The returned index is not needed; the call registers the same model that OnCreate asks for.
	if (_pMapData)
		_pMapData->GetResourceIndex_Model("glimmer2");
}

void CWObject_Item::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Physical::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	// These are the two model keys that OnEvalKey reads, so their models are included along with
	// the template.
	IncludeModelFromKey("EFFECT_PICKUP", _pReg, _pMapData);
	IncludeModelFromKey("PICKUPMODEL", _pReg, _pMapData);
}

// Works from the client copy alone: its client flags and two model indices decide what is drawn,
// and the RPG item is not consulted.
void CWObject_Item::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	MSCOPE(CWObject_Item::OnClientRender, WOBJ_ITEM);
	if ((_pObj->m_ClientFlags & CLIENTFLAGS_ATTACHED) || !_pEngine)
		return;
	CMat4Dfp32 Mat = CWObject_Model::RenderMatrix(_pObj, _pWClient);
	if (_pObj->m_ClientFlags & CLIENTFLAGS_ROTATE)
	{
		// The animation tick adds its own offset to the angle: 20 ticks count as much as 1 unit of
		// time, and a sum of 100 gives 1.0.
		const fp32 Turns = (_pWClient->GetGameTime() + _pWClient->GetRenderTime() + _pObj->GetAnimTick(_pWClient) * 0.05f) * 0.01f;
		CMat4Dfp32 Rot;
		CVec3Dfp32(0.0f, 0.0f, 1.0f).CreateAxisRotateMatrix(Turns, Rot);
		CMat4Dfp32 Out;
		Rot.Multiply(Mat, Out);
		Mat = Out;
	}
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = (pMapData && _pObj->m_iModel[0] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	// A pickup always shines with the hint-glow surface when the renderer has one.
	State.m_lpSurfaces[1] = CWObject_Ext_Model::GetHintGlowSurface(_pEngine);
	_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	CBox3Dfp32 Box;
	pModel->GetBound_Box(Box, &State);
	// The box as three pairs of 16-bit values for the glimmer.
	State.m_Data[0] = int32((uint32(uint16(int16(Box.m_Min.k[0]))) << 16) | uint16(int16(Box.m_Max.k[0])));
	// The minimum goes in the upper half and the maximum in the lower: a range of -10 to 20 packs
	// to 0xFFF60014. The uint16 cast stops a negative maximum from spilling ones into the upper
	// half.
	State.m_Data[1] = int32((uint32(uint16(int16(Box.m_Min.k[1]))) << 16) | uint16(int16(Box.m_Max.k[1])));
	State.m_Data[2] = int32((uint32(uint16(int16(Box.m_Min.k[2]))) << 16) | uint16(int16(Box.m_Max.k[2])));
	// The glimmer shares the item's matrix and therefore turns with it. The map data is known to
	// exist here, since pModel came from it.
	if (CXR_Model* pGlimmer = (_pObj->m_iModel[1] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[1]) : nullptr)
		_pEngine->Render_AddModel(pGlimmer, Mat, &State, XR_MODEL_STANDARD);
}

// Tests a line against a pickup that hangs on a parent; one without a parent is never hit here.
bool CWObject_Item::OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0,
	const CVec3Dfp32& _p1, int, int _MediumFlags, CCollisionInfo* _pCollisionInfo)
{
	if (!_pObj || !_pPhysState || _pObj->m_iObjectParent <= 0)
		return false;
	const int iParent = _pObj->m_iObjectParent;
	CMat4Dfp32 Mat;
	// The holder writes the slot's matrix into Mat; an answer of 0 means there is none, and the
	// line misses.
	CWObject_Message MatMsg(OBJMSG_RPG_GETITEMMATRIX, _pObj->m_iAnim1);
	MatMsg.m_pData = &Mat;
	MatMsg.m_DataSize = int32(sizeof(Mat));
	if (!_pPhysState->Phys_Message_SendToObject(MatMsg, iParent))
		return false;
	// The model also comes from the holder, not from the pickup's own slot 0.
	const int iModel = int(_pPhysState->Phys_Message_SendToObject(CWObject_Message(OBJMSG_RPG_GETITEMMODEL, _pObj->m_iAnim1), iParent));
	CMapData* pMapData = _pPhysState->GetMapData();
	CXR_Model* pModel = (pMapData && iModel > 0) ? pMapData->GetResource_Model(iModel) : nullptr;
	CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
	if (!pPhys)
		return false;
	// The physics model has to be placed at the holder's matrix before the line is tested against
	// it.
	pPhys->Phys_Init(Mat, nullptr, nullptr);
	return pPhys->Phys_IntersectLine(_p0, _p1, _MediumFlags, _pCollisionInfo);
}
