// The character's body: the physics types and the switch between them, noclip, the
// line tests against a character (the head box and its slab test), the impact and
// landing events and the tilt sent to the clients.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WDamageMsg.h"
#include "WMapData.h"
#include "WNetMsg.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"
#include "XRAnimState.h"
#include "XRModel.h"
#include "XRPhysicsModel.h"

// Gives a character its collision body and answers for it when lines or other objects meet it. A
// physics type selects a box and a set of flags, and the physics world is asked to accept them
// first. Only then are the type nibble in DATA_CONTROL and the client flags rewritten, so a
// refused switch leaves both as they were. Line tests go to the head box, the base class or the
// animated model, depending on the collision type asked for. Collision events turn speed into a
// landing value, a tilt message and damage.
bool CWObject_Character::IntersectBox(const CBox3Dfp32& _Box, const CVec3Dfp32& _From, const CVec3Dfp32& _To,
	CVec3Dfp32& _HitPos, fp32& _Fraction)
{
	const CVec3Dfp32 d = _To - _From;
	const fp32 L = d.Length();

	// A line of no length is a point: it hits when the point is in the box, at its
	// start. The slab test below would divide by the length.
	if (!(L > 0.0f))
	{
		// A NaN length also takes this branch because the test above is negated. The range test is
		// negated too, so a NaN start coordinate counts as a miss. Points on a face are inside.
		for (int i = 0; i < 3; i++)
			if (!(_From.k[i] >= _Box.m_Min.k[i] && _From.k[i] <= _Box.m_Max.k[i]))
				return false;
		_HitPos = _From;
		_Fraction = 0.0f;
		return true;
	}

	// The slabs in units of length along the normalised direction.
	const CVec3Dfp32 Dir = d * (1.0f / L);
	// Entry starts at the lowest float and Exit at the highest, so the first axis tested replaces
	// both. Example on x alone: from -10 to 10 against a box of -1 to 1 gives L 20, Entry 9, Exit
	// 11 and a fraction of 9 / 20 = 0.45.
	fp32 Entry = -3.4028235e38f;
	fp32 Exit = 3.4028235e38f;
	for (int i = 0; i < 3; i++)
	{
		// A line parallel to this pair of faces never crosses them and would divide by zero below.
		// It misses if it starts outside them, otherwise this axis sets no limit.
		if (Dir.k[i] == 0.0f)
		{
			if (_From.k[i] < _Box.m_Min.k[i] || _From.k[i] > _Box.m_Max.k[i])
				return false;
			continue;
		}
		fp32 t0 = (_Box.m_Min.k[i] - _From.k[i]) / Dir.k[i];
		fp32 t1 = (_Box.m_Max.k[i] - _From.k[i]) / Dir.k[i];
		// A negative direction meets the max face first, so the two distances are swapped to keep
		// t0 the near one.
		if (t0 > t1)
		{
			const fp32 t = t0;
			t0 = t1;
			t1 = t;
		}
		// The line is inside the box only while it is inside all three slabs, so the latest entry
		// and the earliest exit count.
		if (t0 > Entry)
			Entry = t0;
		if (t1 < Exit)
			Exit = t1;
	}
	// Entry after Exit means the slabs are never occupied together. A negative Exit means that the
	// whole box lies behind the start.
	if (Entry > Exit || Exit < 0.0f)
		return false;
	if (M_Fabs(Entry) > L)
		return false;
	_HitPos = _From + Dir * Entry;
	_Fraction = M_Fabs(Entry) / L;
	return true;
}

// ---------------------------------------------------------------------------------
// The physics set-up of the character's body
// ---------------------------------------------------------------------------------

namespace
{
// The client-flag bits a physics switch rewrites.
const uint32 g_CharPhysTypeBits = CWObject_Character::CLIENTFLAGS_WALK | CWObject_Character::CLIENTFLAGS_DEAD |
	CWObject_Character::CLIENTFLAGS_NOCLIP | CWObject_Character::CLIENTFLAGS_NOCLIP2 |
	CWObject_Character::CLIENTFLAGS_ANIMPHYS;

// Reads the physics type from bits 12-15 of the control word. The mask follows the shift so that
// higher bits, or copies of the sign, do not get in: 0x15300 gives 5.
int CharPhysType(const CWObject_CoreData* _pObj)
{
	return (_pObj->m_Data[CWObject_Character::DATA_CONTROL] >> 12) & 0xF;
}

// Replaces only bits 12-15, so the control mode in bits 8-11, which OnPhysicsEvent reads,
// survives. Type 4 put into 0x1234 gives 0x4234. An unchanged word does not mark the data dirty.
void SetCharPhysType(CWObject_CoreData* _pObj, int _Type)
{
	const int32 Word = (_pObj->m_Data[CWObject_Character::DATA_CONTROL] & ~0xF000) | ((_Type & 0xF) << 12);
	if (_pObj->m_Data[CWObject_Character::DATA_CONTROL] != Word)
	{
		_pObj->m_Data[CWObject_Character::DATA_CONTROL] = Word;
		_pObj->m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
}

// The physics state of type _Type (1, 3, 4, 5, 6 or 8) for the character, and the
// client-flag bits of the type.
CWO_PhysicsState CharPhysState(const CWObject_CoreData* _pObj, const CWO_Character_ClientData* _pCD, int _Type,
	uint32& _TypeBits)
{
	const fp32 W = fp32(_pCD->m_PhysWidth.Get());
	const fp32 H = fp32(_pCD->m_PhysHeight.Get());
	const bool bPlayer = _pCD->m_iPlayer.Get() != -1;
	const bool bGhost = (_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST) != 0;

	int BaseFlags = OBJECT_FLAGS_CHARACTER;
	if (!(_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_CUTSCENE))
		BaseFlags |= OBJECT_FLAGS_PHYSOBJECT;
	if (bPlayer)
		BaseFlags |= OBJECT_FLAGS_PLAYER;
	const int NormalPhys = OBJECT_PHYSFLAGS_OBJROTATION | OBJECT_PHYSFLAGS_OFFSET | OBJECT_PHYSFLAGS_PHYSMOVEMENT |
		OBJECT_PHYSFLAGS_SLIDEABLE | OBJECT_PHYSFLAGS_PUSHER |
		((_pCD->m_CharFlags.Get() & CWObject_Character::CHARFLAGS_NOTPUSHABLE) ? 0 : OBJECT_PHYSFLAGS_PUSHABLE);

	// Starts from the current state, so fields that are not assigned below keep their present
	// values.
	CWO_PhysicsState State = _pObj->m_PhysState;
	State.m_nPrim = 1;
	// These are the defaults for the types that do not set their own box. The offset lifts the box
	// by the same H that is its vertical dimension, and the one-unit boxes below keep that
	// pairing.
	CVec3Dfp32 Dim(W, W, H), Offset(0.0f, 0.0f, H);
	int ObjectFlags = BaseFlags, IntersectFlags = bGhost ? 0 : OBJECT_FLAGS_WORLD, PhysFlags = NormalPhys;
	_TypeBits = 0;
	switch (_Type)
	{
	case CWObject_Character::CHAR_PHYS_NORMAL:
		IntersectFlags = bGhost ? 0 : (OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT);
		break;
	case CWObject_Character::CHAR_PHYS_ANIM_SMALL:
		Dim = CVec3Dfp32(1.0f, 1.0f, 1.0f);
		Offset = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		_TypeBits = CWObject_Character::CLIENTFLAGS_ANIMPHYS;
		break;
	case CWObject_Character::CHAR_PHYS_ANIM_FULL:
		_TypeBits = CWObject_Character::CLIENTFLAGS_ANIMPHYS;
		break;
	// A dead body keeps at most the player flag and stops counting as a character or physics
	// object. It still intersects the world, unless the character is a ghost.
	case CWObject_Character::CHAR_PHYS_DEAD:
		Dim = CVec3Dfp32(1.0f, 1.0f, 1.0f);
		Offset = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		ObjectFlags = BaseFlags & OBJECT_FLAGS_PLAYER;
		_TypeBits = CWObject_Character::CLIENTFLAGS_DEAD;
		break;
	// With no primitive and no object or intersect flags there is nothing to collide with; only
	// movement is left on.
	case CWObject_Character::CHAR_PHYS_NOCLIP:
		State.m_nPrim = 0;
		ObjectFlags = IntersectFlags = 0;
		PhysFlags = OBJECT_PHYSFLAGS_PHYSMOVEMENT;
		_TypeBits = CWObject_Character::CLIENTFLAGS_NOCLIP;
		break;
	// This box ignores the character's own size and the ghost and cutscene flags. Types 2 and 7
	// would land here as well, but Char_SetPhysics replaces them before the call.
	default: // CHAR_PHYS_NOCLIP_BOX
		Dim = CVec3Dfp32(4.0f, 4.0f, 4.0f);
		Offset = CVec3Dfp32(0.0f, 0.0f, 49.12f);
		ObjectFlags = OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER;
		IntersectFlags = OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER;
		PhysFlags = OBJECT_PHYSFLAGS_OFFSET | OBJECT_PHYSFLAGS_PHYSMOVEMENT | OBJECT_PHYSFLAGS_SLIDEABLE |
			OBJECT_PHYSFLAGS_PUSHABLE;
		_TypeBits = CWObject_Character::CLIENTFLAGS_NOCLIP;
		break;
	}
	if (State.m_nPrim)
		State.m_Prim[0].Create(OBJECT_PRIMTYPE_BOX, -1, Dim, Offset);
	// Done after the switch so that it also reaches the two noclip types, whose own flags leave
	// the pusher bit out.
	if (bPlayer)
		PhysFlags |= OBJECT_PHYSFLAGS_PUSHER;
	State.m_ObjectFlags = uint16(ObjectFlags);
	State.m_ObjectIntersectFlags = uint16(IntersectFlags);
	State.m_PhysFlags = uint16(PhysFlags);
	State.m_MediumFlags = uint16(CWO_PhysicsState::DEFAULT_MEDIUMFLAGS | 0x4);
	// While the character is bound, the object it is attached to goes into the exclude field;
	// otherwise the field is reset to -1, so an exclusion copied from the current state does not
	// linger.
	State.m_iExclude = (_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_BOUND) ? int16(_pCD->m_iAttachObject.Get()) : int16(-1);
	State.UpdateMoveSubdivisionSize();
	return State;
}
} // namespace

// Switches the body in the order build, try, commit. If the first try fails and _bKillBlockers is
// set, whatever occupies the new body's place is sent a kill message and the try is repeated once.
// Returns true when the body is in place, including when it already was.
bool CWObject_Character::Char_SetPhysics(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState,
	CWorld_Server* _pWServer, int _Type, bool _bKillBlockers, bool _bForce)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pPhysState)
		return false;

	// The same body again changes nothing.
	const CWO_PhysicsState& Current = _pObj->m_PhysState;
	// The stored type alone is not enough, since the character's width may have changed since the
	// body was built. Plain noclip has no primitive to compare. _bForce skips the shortcut and
	// rebuilds in any case.
	if (_Type == CharPhysType(_pObj) && !_bForce &&
		(_Type == CHAR_PHYS_NOCLIP || (Current.m_nPrim > 0 && Current.m_Prim[0].m_Dim[0] == pCD->m_PhysWidth.Get())))
		return true;

	if (_Type < CHAR_PHYS_NORMAL || _Type > CHAR_PHYS_NOCLIP_BOX || _Type == 2 || _Type == 7)
	{
		ConsoleWrite("CWObject_Character::Char_SetPhysics: Invalid type.");
		_Type = CHAR_PHYS_NORMAL;
	}

	uint32 TypeBits = 0;
	const CWO_PhysicsState State = CharPhysState(_pObj, pCD, _Type, TypeBits);
	bool bDone = _pPhysState->Object_SetPhysics_3(_pObj->m_iObject, State);
	if (!bDone && _pWServer && _bKillBlockers)
	{
		{
			// The selection is taken with the new state, not the old one, because the larger or
			// moved box is what has to fit. The character takes itself out, or it would get its
			// own kill message. The inner block destroys the selection scope before the second
			// try.
			CWS_SelectionScope Sel(_pWServer);
			_pWServer->Selection_AddIntersection(Sel.m_iSel, _pObj->m_LinkedPos, State);
			_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, _pObj->m_iObject);
			_pWServer->Message_SendToSelection(CWObject_Message(OBJMSG_CHAR_PHYSICSKILL, 0, 0, int16(_pObj->m_iObject)),
				Sel.m_iSel);
		}
		bDone = _pPhysState->Object_SetPhysics_3(_pObj->m_iObject, State);
	}
	if (bDone)
	{
		SetCharPhysType(_pObj, _Type);
		// Clears all the type bits before setting the new one, so no flag of the former type stays
		// behind. NOCLIP2 and WALK are cleared by every successful switch.
		const uint32 Flags = (_pObj->m_ClientFlags & ~g_CharPhysTypeBits) | TypeBits;
		if (Flags != _pObj->m_ClientFlags)
		{
			_pObj->m_ClientFlags = Flags;
			_pObj->m_DirtyMask |= DIRTY_CLIENTFLAGS;
		}
		pCD->m_IdleTicks = 0;
		return true;
	}
	// A dead character without a player that cannot take its body is destroyed, so a caller must
	// not rely on the object after a false result. Living characters and players keep their old
	// body.
	if (!Char_IsAlive(_pObj) && _pWServer && pCD->m_iPlayer.Get() == -1)
		_pWServer->Object_Destroy(_pObj->m_iObject);
	return false;
}

bool CWObject_Character::Char_ToggleNoclip(int _Type)
{
	// Switching off leads to the normal type, whatever _Type says; _Type matters only when
	// switching on. A character with NOCLIP2 set is refused before any message is sent.
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer || (m_ClientFlags & CLIENTFLAGS_NOCLIP2))
		return false;
	const int iClient = m_pWServer->Player_GetClient(pCD->m_iPlayer);
	bool bDone = false;
	if (Char_CheatsEnabled(m_pWServer))
	{
		const bool bNoclip = (m_ClientFlags & CLIENTFLAGS_NOCLIP) != 0;
		bDone = Char_SetPhysics(this, m_pWServer, m_pWServer, bNoclip ? CHAR_PHYS_NORMAL : _Type);
		if (!bDone && iClient >= 0)
			m_pWServer->Net_SendConsoleText(iClient, bNoclip ? CStr("Unable to switch from noclip.") : CStr("Unable to switch to noclip."));
	}
	else
	{
		CPlayer* pPlayer = m_pWServer->Player_Get(pCD->m_iPlayer);
		const CStr Name = pPlayer ? pPlayer->m_Name : CStr("");
		m_pWServer->Net_SendConsoleText(-1, CStr("%s %s", Name.Str(), "tried to cheat."));
	}
	// Reads the flag after the attempt, so the text gives the actual state even when the switch
	// failed or cheats are disabled.
	if (iClient >= 0)
		m_pWServer->Net_SendConsoleText(iClient, CStr("Noclip %s", (m_ClientFlags & CLIENTFLAGS_NOCLIP) ? "On" : "Off"));
	return bDone;
}

// ---------------------------------------------------------------------------------
// Line tests and physics events
// ---------------------------------------------------------------------------------
bool CWObject_Character::IntersectModel(int _iModel, const CMat4Dfp32& _Mat, CXR_AnimStateRec* _pAnimState,
	CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _Flags,
	CCollisionInfo* _pCollisionInfo)
{
	// Each lookup needs the one before it, and a gap anywhere in the chain ends as a miss.
	CMapData* pMapData = _pPhysState ? _pPhysState->GetMapData() : nullptr;
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_iModel) : nullptr;
	CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
	if (!pPhys)
		return false;
	// Places the model at the matrix and pose, which the line test after it depends on.
	pPhys->Phys_Init(_Mat, _pAnimState, nullptr);
	return pPhys->Phys_IntersectLine(_p0, _p1, _Flags, _pCollisionInfo);
}

// Type 5 uses the head box if the third look byte is set, and otherwise goes on to the animated
// model like the other non-zero types. Type 0, or no collision record, is left to the base class.
bool CWObject_Character::OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState,
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pCollisionInfo)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pPhysState)
		return false;
	const int Kind = _pCollisionInfo ? int(_pCollisionInfo->m_CollisionType) : 0;

	if (Kind == 5 && pCD->m_LookBytes[2] != 0)
	{
		// The box of the head: the joint's height plus the height byte.
		CVec3Dfp32 Joint(0.0f, 0.0f, 64.0f);
		CMat4Dfp32 JointMat;
		CWObject_Message Msg(CWO_Character_ClientData::OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX,
			CWO_Character_ClientData::HEADCAP_JOINT);
		// The message points at a local matrix, so the receiver has to fill it before the send
		// returns.
		Msg.m_pData = &JointMat;
		Msg.m_DataSize = int32(sizeof(JointMat));
		if (_pPhysState->Phys_Message_SendToObject(Msg, _pObj->m_iObject))
			Joint = JointMat.GetRow(3);
		const CVec3Dfp32 Pos = _pObj->m_LinkedPos.GetRow(3);
		const fp32 HalfWidth = fp32(pCD->m_LookBytes[0]);
		CBox3Dfp32 Box;
		// Only the joint's height is used; sideways the box is centred on the object, and it
		// reaches down to the object's origin. Position (100, 200, 0), look bytes 10 and 8 and a
		// joint at height 60 give (90, 190, 0) to (110, 210, 68).
		Box.m_Min = CVec3Dfp32(Pos.k[0] - HalfWidth, Pos.k[1] - HalfWidth, Pos.k[2]);
		Box.m_Max = CVec3Dfp32(Pos.k[0] + HalfWidth, Pos.k[1] + HalfWidth, Joint.k[2] + fp32(pCD->m_LookBytes[1]));
		_pPhysState->Debug_RenderAABB(Box.m_Min, Box.m_Max, CPixel32(0xffffffff), 5.0f, false);

		CVec3Dfp32 HitPos;
		fp32 Fraction = 0.0f;
		if (!IntersectBox(Box, _p0, _p1, HitPos, Fraction))
		{
			_pPhysState->Debug_RenderWire(_p0, _p1, CPixel32(0xff0000ff), 5.0f, false);
			return false;
		}
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_CollisionType = 5;
		Info.m_iObject = _pObj->m_iObject;
		Info.m_Time = Fraction;
		Info.m_Pos = HitPos;
		Info.m_LocalPos = Pos;
		Info.m_Reserved = 0;
		Info.m_UserData = 8;
		_pPhysState->Debug_RenderWire(_p0, _p1, CPixel32(0xff00ff00), 5.0f, false);
		// The result of Improve is not looked at: true means that the line met the box, not that
		// the caller's record changed.
		_pCollisionInfo->Improve(Info);
		return true;
	}
	if (!_pCollisionInfo || Kind == 0)
		return CWObject_Player::OnIntersectLine(_pObj, _pPhysState, _p0, _p1, _ObjectFlags, _MediumFlags, _pCollisionInfo);
	// The animated model at the character's evaluated state; a miss while the state
	// cannot be evaluated.
	CXR_AnimStateRec AnimState;
	if (!OnGetAnimState(_pObj, _pPhysState, _pObj->m_LinkedPos, 0.0f, &AnimState, nullptr, 0))
		return false;
	return IntersectModel(_pObj->m_iModel[0], _pObj->m_LinkedPos, &AnimState, _pPhysState, _p0, _p1, _MediumFlags,
		_pCollisionInfo);
}

// Event 0 is a move, 2 a collision and 3 resets the idle count; other events, and moves without
// client data, go to the base class.
int CWObject_Character::OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther,
	CWorld_PhysState* _pPhysState, int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (_Event == 0)
	{
		if (!pCD)
			return CWObject_Player::OnPhysicsEvent(_pObj, _pObjOther, _pPhysState, _Event, _Time, _dTime, _pData,
				_pCollisionInfo);
		// For event 0 the untyped data must be a matrix, as the cast checks nothing.
		return Phys_OnMoveEvent(_pObj, _pObjOther, _pPhysState, static_cast<CMat4Dfp32*>(_pData));
	}
	if (_Event == 2)
	{
		if (!pCD || !_pCollisionInfo || !_pCollisionInfo->m_bIsValid)
			return 0;
		// Where the cast fails, tilt and damage are skipped but the landing part below still runs.
		if (CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(_pObj))
			pChar->Physics_Preintersection(_pObjOther ? _pObjOther->m_iObject : 0, *_pCollisionInfo);
		if (((_pObj->m_Data[DATA_CONTROL] >> 8) & 0xF) == CONTROLMODE_WALK)
		{
			const CVec3Dfp32& n = _pCollisionInfo->m_Plane.n;
			const fp32 nLen = n.Length();
			if (nLen > 0.0f)
			{
				// The speed into the surface: positive when moving against the normal, and divided
				// by its length so that the normal need not be a unit vector.
				const fp32 s = -_pObj->m_PhysVelocity.Dot(n) / nLen;
				if (s > 49.0f && n.k[2] > 0.6946584f)
				{
					// Maps speeds from 49 to 484 onto 0 to 1 by their square roots, 7 to 22. A
					// speed of 196 gives (14 - 7) / 15 = 0.47 and a landing value of about -11.6;
					// the limits are -6 and -18.
					fp32 c = (M_Sqrt(s) - 7.0f) / 15.0f;
					c = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
					pCD->m_LandingImpact = -(6.0f + 12.0f * c);
				}
			}
			// Stands outside the speed test, so a soft landing clears the count too.
			if (n.k[2] > 0.6946584f)
				pCD->m_Airborne &= ~0xFFFEu; // the tick counter of bits 1-15; bit 0 stays
		}
		return 0;
	}
	if (_Event == 3)
	{
		if (pCD)
			pCD->m_IdleTicks = 0;
		return 0;
	}
	return CWObject_Player::OnPhysicsEvent(_pObj, _pObjOther, _pPhysState, _Event, _Time, _dTime, _pData, _pCollisionInfo);
}

// Reacts only to hits on physics models: a tilt above an impact of 12, damage as well above 24.
// The result is 0 on every path.
int CWObject_Character::Physics_Preintersection(int _iOther, const CCollisionInfo& _Info)
{
	CWObject* pOther = m_pWServer ? m_pWServer->Object_Get(_iOther) : nullptr;
	if (!pOther || !(pOther->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PHYSMODEL) || !_Info.m_bIsValid)
		return 0;
	const CVec3Dfp32 v = m_PhysVelocity;
	// Also keeps the division by vLen below away from zero.
	if (v.LengthSqr() <= 0.0001f)
		return 0;
	const CVec3Dfp32& n = _Info.m_Plane.n;
	const fp32 a = M_Fabs(v.Dot(n));
	const fp32 vLen = v.Length();
	// The head-on speed counts in full and the sliding part only by an eighth to a quarter. With a
	// unit normal (0, 0, 1) and v = (30, 0, -40), a is 40, the slide is 30 and the impact is 40 +
	// 0.125 * 1.8 * 30 = 46.75.
	const fp32 Impact = a + 0.25f * 0.5f * (1.0f + a / vLen) * (v + n * a).Length();
	if (Impact > 12.0f)
		Char_AddTilt(CVec3Dfp32(1.0f, 0.0f, 0.0f), (Impact * 0.3f < 30.0f ? Impact * 0.3f : 30.0f) * 0.003f);
	if (Impact > 24.0f)
	{
		CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get());
		const fp32 MaxHealth = pRPGChar ? pRPGChar->Health().m_Max : 0.0f;
		// Each unit above 24 costs 2.5% of maximum health, so 64 takes all of it. With a maximum
		// of 100, nothing is sent up to an impact of 26. Without an RPG character the maximum is 0
		// and so is the damage.
		const fp32 Damage = MaxHealth * (Impact - 24.0f) * 0.025f;
		if (Damage > 5.0f)
		{
			const CVec3Dfp32 Force = -v;
			CWO_DamageMsg Msg(WObj_TruncToInt(Damage), 0, nullptr, &Force);
			Msg.Send(m_iObject, -1, m_pWServer);
		}
	}
	return 0;
}

void CWObject_Character::Char_AddTilt(const CVec3Dfp32& _Axis, fp32 _Angle)
{
	if (!m_pWServer)
		return;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CAxisRotfp32(_Axis, _Angle).CreateMatrix(Mat);
	CVec3Dfp32 Angles;
	Angles.CreateAnglesFromMatrix(0, Mat);
	CNetMsg Msg(NETMSG_CHAR_TILT);
	// The angles go out in the order 2, 1, 0, and whatever reads the message must take them in
	// that order.
	for (int i : {2, 1, 0})
	{
		// Limits the value before the narrowing cast, which would wrap it. An angle of 0.05 is
		// sent as 51; 0.2 scales to 204 and is sent as 127, where a bare cast would give -52.
		const int32 v = WObj_TruncToInt(fp64(Angles.k[i]) * 1024.0);
		Msg.AddInt8(int8(v < -128 ? -128 : (v > 127 ? 127 : v)));
	}
	m_pWServer->NetMsg_SendToObject(Msg, m_iObject, 4);
}
