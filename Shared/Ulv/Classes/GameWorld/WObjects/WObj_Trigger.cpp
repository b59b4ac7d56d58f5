// Triggers: the volume test and the impulse to the targets, the teleport with its
// random destination, placement retries and effects, the transit zone, and the three
// triggers that ask the game object to change level, leave the map or note a
// checkpoint.
#include "WObj_System.h"

#include "Server/WServer_Core.h"
#include "WMapData.h"

#include "MFile.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRModel.h"

#include <algorithm>
#include <vector>

// Turns volumes in the world into actions on the objects inside them. Key evaluation sets the
// volume, the object masks and the active flag; an active trigger's refresh then selects what
// intersects its volume and sends itself OBJMSG_TRIGGER_INSIDE with the index of each object
// found. OnMessage treats that and OBJMSG_TRIGGER_FIRE alike and starts the class's action: an
// impulse to named targets, a teleport, or a request to the game object. Those requests also wait
// for a ready flag, which the WAITSPAWN key can clear and OBJMSG_SPAWN sets. The transit zone
// instead acts when the world spawns, handing its name and placement to the server core.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Teleport, CWObject_Trigger);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_TransitZone, CWObject_Trigger);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_ChangeWorld, CWObject_Trigger);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_MapExit, CWObject_Trigger);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_CheckPoint, CWObject_Trigger);

namespace
{
// A message of the game or of a trigger: no vectors, no data, extra parameter 0.
CWObject_Message PlainMessage(int32 _Msg, int32 _Param0, int32 _Param1, int _iSender)
{
	// The sender is narrowed to 16 bits, which keeps -1, the value used here when there is no
	// sending object, intact.
	return CWObject_Message(_Msg, _Param0, _Param1, int16(_iSender));
}

CXR_Model* ModelOf(CMapData* _pMapData, int _iModel)
{
	// Missing map data and an index of 0 or below both give null, so callers need only test the
	// result.
	return (_pMapData && _iModel > 0) ? _pMapData->GetResource_Model(_iModel) : nullptr;
}

// A random fraction 0..1, both ends included, drawn afresh.
fp64 RandomFraction() { return fp64(MRTC_Rand()) * (1.0 / 32767.0); }

// Both messages carry the index of the object concerned in m_Param0, so one handler serves them.
bool IsFireMessage(int32 _Msg) { return _Msg == OBJMSG_TRIGGER_FIRE || _Msg == OBJMSG_TRIGGER_INSIDE; }
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Trigger
// ---------------------------------------------------------------------------------
CWObject_Trigger::CWObject_Trigger()
	: m_TriggerObjects(OBJECT_FLAGS_CHARACTER), m_Mode(0), m_bActive(0), m_OwnObjectFlags(OBJECT_FLAGS_TRIGGER),
	  m_OwnIntersectFlags(0)
{
	// Matches the default of m_TriggerObjects; the TRIGGEROBJECTS key changes both masks together,
	// and a derived constructor that changes one must change the other.
	m_IntersectNotifyFlags = OBJECT_FLAGS_CHARACTER;
	m_ClientFlags = CWO_CLIENTFLAGS_NOUPDATE;
}

// Builds a fresh physics state around a single primitive, so nothing of an earlier volume
// survives. Missing map data gives index 0 too and ends in the same error as an unknown model.
void CWObject_Trigger::SetWorldModelVolume(int _n)
{
	CMapData* pMapData = GetMapData();
	const int iModel = pMapData ? pMapData->GetResourceIndex_BSPModel(CStr("$WORLD:%d", _n).Str()) : 0;
	if (!iModel)
		ThrowError("OnEvalKey", "Failed to acquire world-model.");
	// Only an empty slot is filled: a model already there stays the visible one, while the physics
	// primitive below uses iModel in either case.
	if (!m_iModel[0])
	{
		m_iModel[0] = int16(iModel);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	}

	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	State.m_nPrim = 1;
	State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
	// The own flags are read at this moment, so changing the members later does not alter a volume
	// already set.
	State.m_ObjectFlags = uint16(m_OwnObjectFlags);
	State.m_ObjectIntersectFlags = uint16(m_OwnIntersectFlags);
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7"
					  "cf80WARNING: Unable to set trigger physics state.");
	// The visible bounds are those of model 0, which a named model may hold instead.
	if (CXR_Model* pModel = ModelOf(pMapData, m_iModel[0]))
	{
		CBox3Dfp32 Box;
		pModel->GetBound_Box(Box);
		if (m_pWServer)
			m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
	}
}

// Swaps the primitive in a copy of the current physics state, so the fields not set here, such as
// the intersect flags, carry over. A bad index or a model without a physics interface returns
// before anything is touched, leaving the old volume in force.
void CWObject_Trigger::SetModelVolume(const CStr& _Name)
{
	CMapData* pMapData = GetMapData();
	const int iModel = pMapData ? pMapData->GetResourceIndex_Model(_Name.Str()) : 0;
	CXR_Model* pModel = ModelOf(pMapData, iModel);
	if (!pModel)
	{
		ConsoleWriteL("\xA7"
					  "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index.");
		return;
	}
	if (!pModel->Phys_GetInterface())
	{
		ConsoleWriteL("\xA7"
					  "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model.");
		return;
	}
	CWO_PhysicsState State = m_PhysState;
	// Resetting the count first makes the new model replace the primitives that came with the copy
	// instead of joining them.
	State.m_nPrim = 0;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	State.m_ObjectFlags = uint16(m_OwnObjectFlags);
	State.m_PhysFlags = 0;
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7"
					  "cf80WARNING: Unable to set model physics state.");
	CBox3Dfp32 Box;
	pModel->GetBound_Box(Box);
	if (m_pWServer)
		m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
}

void CWObject_Trigger::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "BSPMODELINDEX")
		SetWorldModelVolume(Value.Val_int());
	else if (Name == "MODEL" || Name == "PHYSMODEL")
	{
		// The key is used twice: for the volume here, then by the base class, which must still see
		// it.
		SetModelVolume(Value);
		CWObject::OnEvalKey(_pKey);
	}
	else if (Name == "TRIGGEROBJECTS")
	{
		m_TriggerObjects = TranslateObjectFlags(Value);
		m_IntersectNotifyFlags = uint16(m_TriggerObjects);
	}
	else if (Name == "MODE")
		m_Mode = Value.Val_int();
	else if (Name == "ACTIVE")
		m_bActive = int16(Value.Val_int());
	else
		CWObject::OnEvalKey(_pKey);
}

// The mode travels as the first parameter of the impulse and the activator as its sender. Without
// a target name there is nobody to address and nothing is sent.
void CWObject_Trigger::Trigger(int _iActivator)
{
	if (m_TargetName.Len() == 0 || !m_pWServer)
		return;
	m_pWServer->Message_SendToTarget(PlainMessage(OBJMSG_IMPULSE, m_Mode, 0, _iActivator), m_TargetName.Str());
}

// Fire messages end here with 0; the base class sees only the others.
mint CWObject_Trigger::OnMessage(const CWObject_Message& _Msg)
{
	if (IsFireMessage(_Msg.m_Msg))
	{
		Trigger(_Msg.m_Param0);
		return 0;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_Trigger::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Trigger::OnRefresh");
	if (!m_bActive)
	{
		// Switching m_bActive off therefore needs no further step: the next refresh lands here and
		// asks for no more.
		m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
		return;
	}
	if (!m_pWServer)
		return;
	// The linked state holds m_OwnIntersectFlags, 0 by default, which says nothing about whom to
	// trigger on. The query uses a copy with the trigger mask, so the physics state itself stays
	// as it was.
	CWO_PhysicsState State = m_PhysState;
	State.m_ObjectIntersectFlags = uint16(m_TriggerObjects);

	// The indices are copied out: the messages may change every selection.
	std::vector<uint16> liInside;
	{
		// The scope closes before the first message goes out, so no selection is held while
		// handlers run.
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddIntersection(Sel.m_iSel, m_LinkedPos, State);
		const uint16* piObj = nullptr;
		const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
		liInside.assign(piObj, piObj + n);
	}
	// Each message may destroy the trigger: only locals are used past the first.
	CWorld_Server* pServer = m_pWServer;
	const int iSelf = m_iObject;
	for (uint16 iObj : liInside)
	{
		// Looked up again before each message. With objects 12 and 40 inside, if handling 12
		// destroys the trigger, the loop stops and 40 is not reported.
		if (!pServer->Object_Get(iSelf))
			break;
		// Going through the server by index reaches the OnMessage of the actual class, so derived
		// triggers reuse this refresh with their own action.
		pServer->Message_SendToObject(PlainMessage(OBJMSG_TRIGGER_INSIDE, iObj, 0, -1), iSelf);
	}
}

// An index of 0 or below counts as no game object, and the message is then dropped without notice
// to the caller.
void CWObject_Trigger::SendToGame(const CWObject_Message& _Msg)
{
	if (!m_pWServer)
		return;
	const int iGame = m_pWServer->Game_GetObjectIndex();
	if (iGame > 0)
		m_pWServer->Message_SendToObject(_Msg, iGame);
}

// Guards the two requests that carry m_Name to the game object, the level change and the map exit.
bool CWObject_Trigger::CheckOwnName()
{
	if (m_Name[0])
		return true;
	ConsoleWriteL("(CWObject_Trigger_ChangeWorld::OnMessage) No targetname specified.");
	return false;
}

// Base data comes first, then two 32-bit values and one 16-bit value. OnLoad must read the same
// order and widths, or everything after them in the file shifts.
void CWObject_Trigger::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_TriggerObjects);
	_pFile->WriteLE(m_Mode);
	_pFile->WriteLE(m_bActive);
}

void CWObject_Trigger::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
	// Locals of fixed width set how many bytes are read, whatever the types of the members.
	int32 Objects, Mode;
	int16 bActive;
	_pFile->ReadLE(Objects);
	_pFile->ReadLE(Mode);
	_pFile->ReadLE(bActive);
	m_TriggerObjects = Objects;
	m_Mode = Mode;
	m_bActive = bActive;
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_Teleport
// ---------------------------------------------------------------------------------
CWObject_Trigger_Teleport::CWObject_Trigger_Teleport() : m_TeleportFlags(0) {}

void CWObject_Trigger_Teleport::OnCreate()
{
	CWObject_Trigger::OnCreate();
	m_TeleportFlags &= ~CWO_TELEPORT_SILENT;
}

// The mere presence of the key silences the teleport; its value is not read, so a value of 0
// silences it as well.
void CWObject_Trigger_Teleport::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "TELEPORT_SILENT")
		m_TeleportFlags |= CWO_TELEPORT_SILENT;
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

// The choice waits until all keys are in, so TELEPORT_SILENT counts wherever it stands among them.
void CWObject_Trigger_Teleport::OnFinishEvalKeys()
{
	CWObject_Trigger::OnFinishEvalKeys();
	CMapData* pMapData = GetMapData();
	if (!(m_TeleportFlags & CWO_TELEPORT_SILENT) && pMapData)
		m_iSound[0] = int16(pMapData->GetResourceIndex_Sound("TELEPORT3"));
}

// Looks up the class that Teleport creates on departure, so it is known before the first traveller
// arrives.
void CWObject_Trigger_Teleport::OnIncludeClass(CMapData* _pMapData, CWorld_Server*)
{
	if (_pMapData)
		_pMapData->GetResourceIndex_Class("Explosion2");
}

// Calls Teleport and not Trigger: the target name stands for destinations here, and they get no
// impulse.
mint CWObject_Trigger_Teleport::OnMessage(const CWObject_Message& _Msg)
{
	if (IsFireMessage(_Msg.m_Msg))
	{
		Teleport(_Msg.m_Param0);
		return 0;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_Trigger_Teleport::OnRefresh() { CWObject_Trigger::OnRefresh(); }

// Tries the position, and if refused, tells whatever intersects it to make way and tries once
// more. A traveller that no longer exists counts as placed, which ends the caller's retries.
bool CWObject_Trigger_Teleport::Place(int _iObj, const CMat4Dfp32& _Mat)
{
	CWObject* pObj = m_pWServer->Object_Get(_iObj);
	if (!pObj)
		return true;
	if (m_pWServer->Object_SetPosition_2(_iObj, _Mat, true))
		return true;
	{
		// The traveller is never in its own way.
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddIntersection(Sel.m_iSel, _Mat, pObj->m_PhysState);
		m_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, _iObj);
		// Handlers may remove objects, the traveller included, so pObj is not used past this
		// point; the second attempt goes by index.
		m_pWServer->Message_SendToSelection(PlainMessage(OBJMSG_TELEPORT_INTHEWAY, 0, 0, _iObj), Sel.m_iSel);
	}
	return m_pWServer->Object_SetPosition_2(_iObj, _Mat, true);
}

void CWObject_Trigger_Teleport::Teleport(int _iObj)
{
	MRTC_ProfileScope Scope("CWObject_Trigger_Teleport::Teleport");
	if (!m_pWServer || m_TargetName.Len() == 0)
		return;
	CWObject* pObj = m_pWServer->Object_Get(_iObj);
	// A fire message can name an object outside the volume, and an earlier message of the same
	// refresh may have moved this one, so the overlap is tested again here.
	if (!pObj ||
		!m_pWServer->Phys_IntersectStates(pObj->m_PhysState, m_PhysState, pObj->m_LinkedPos, pObj->m_LinkedPos, m_LinkedPos,
			m_LinkedPos, nullptr))
		return;

	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddTarget(Sel.m_iSel, m_TargetName.Str());
	const uint16* piDest = nullptr;
	const int nDest = m_pWServer->Selection_Get(Sel.m_iSel, &piDest);
	if (nDest <= 0)
		return;
	// The fraction can reach 1, hence the clamp. With three destinations, 0.5 gives 1.5 and picks
	// index 1, while 1.0 gives 3 and is cut to 2.
	const int iPick = std::min(WObj_TruncToInt(RandomFraction() * fp64(nDest)), nDest - 1);
	// Copied out of the selection before effects and messages can change it.
	const int iDest = piDest[iPick];

	CMapData* pMapData = GetMapData();
	const bool bSilent = (m_TeleportFlags & CWO_TELEPORT_SILENT) != 0;
	if (!bSilent)
	{
		// Read before the move, while the traveller still stands at the point of departure; the
		// explosion appears there, the sound at the trigger.
		const CVec3Dfp32 At = pObj->m_LinkedPos.GetRow(3);
		m_pWServer->Object_Create_4("Explosion2", At.k[0], At.k[1], At.k[2], -1);
		m_pWServer->Sound_At(m_LinkedPos.GetRow(3), pMapData ? pMapData->GetResourceIndex_Sound("TELEPORT1") : 0, 0, 0,
			1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}

	CWObject* pDest = m_pWServer->Object_Get(iDest);
	// Fetched again because creating the explosion may have run code that removed the traveller.
	pObj = m_pWServer->Object_Get(_iObj);
	if (!pDest)
		return;
	if (pObj)
	{
		// The traveller keeps its pose relative to the teleport, carried over to the
		// destination.
		CMat4Dfp32 InvSelf, Rel, New;
		// Positions sit in row 3, so products apply left to right: traveller, inverse of the
		// teleport, destination. Unrotated, a traveller at x 110 in a teleport at 100 is 10 off,
		// and a destination at 500 puts it at 510. The orthogonal inverse requires a matrix
		// without scale.
		m_LinkedPos.InverseOrthogonal(InvSelf);
		pObj->m_LinkedPos.Multiply(InvSelf, Rel);
		Rel.Multiply(pDest->m_LinkedPos, New);
		if (!Place(_iObj, New))
		{
			// A lift of one unit can free a traveller that only touches the floor. As Place tries
			// twice per call, the three calls here make at most six attempts.
			New.k[3][2] += 1.0f;
			if (!Place(_iObj, New))
			{
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Unable to teleport %d to %s.", _iObj,
					New.GetRow(3).GetString().Str()));
				// The last resort gives up the relative pose and takes the destination's own
				// position and rotation, one unit higher.
				CMat4Dfp32 AtDest = pDest->m_LinkedPos;
				AtDest.k[3][2] += 1.0f;
				if (!Place(_iObj, AtDest))
					ConsoleWriteL(CStr("\xA7" "cf80WARNING: Unable to teleport %d to %s.", _iObj,
						AtDest.GetRow(3).GetString().Str()));
			}
		}
	}

	if (!bSilent)
		if (CWObject* pArrived = m_pWServer->Object_Get(_iObj))
			m_pWServer->Sound_At(pArrived->m_LinkedPos.GetRow(3),
				pMapData ? pMapData->GetResourceIndex_Sound("TELEPORT2") : 0, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CWObject_Trigger_Teleport::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_TeleportFlags);
}

void CWObject_Trigger_Teleport::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnLoad(_pFile, _pMapData, _Flags);
	int32 Flags;
	_pFile->ReadLE(Flags);
	m_TeleportFlags = Flags;
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_TransitZone
// ---------------------------------------------------------------------------------
CWObject_Trigger_TransitZone::CWObject_Trigger_TransitZone()
{
	// Empty masks keep the zone from selecting objects: its work is done by name and placement,
	// not by touch.
	m_TriggerObjects = 0;
	m_IntersectNotifyFlags = 0;
}

void CWObject_Trigger_TransitZone::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "TRANSITZONE_NAME" || Name == "TRANSITZONE_USE")
	{
		m_ZoneName = _pKey->GetThisValue();
		// The object gets the translated name, while m_ZoneName keeps the text of the key, which
		// OnSpawnWorld passes on.
		if (m_pWServer)
			m_pWServer->Object_SetName(m_iObject, m_pWServer->TranslateTargetName(m_ZoneName).Str());
	}
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

// The spawn call belongs to CWorld_ServerCore, so the cast skips it for a null server or one of
// another type. The base class is called in every case.
void CWObject_Trigger_TransitZone::OnSpawnWorld()
{
	if (m_ZoneName.Len())
		if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
			pCore->World_SpawnTransitZone(m_ZoneName, &m_LinkedPos);
	CWObject_Trigger::OnSpawnWorld();
}

void CWObject_Trigger_TransitZone::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnSave(_pFile, _pMapData, _Flags);
	m_ZoneName.Write(_pFile);
}

void CWObject_Trigger_TransitZone::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnLoad(_pFile, _pMapData, _Flags);
	CStr Zone;
	Zone.Read(_pFile);
	m_ZoneName = Zone;
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_ChangeWorld
// ---------------------------------------------------------------------------------
CWObject_Trigger_ChangeWorld::CWObject_Trigger_ChangeWorld() : m_bReady(1)
{
	// Both masks narrow to players, and the trigger starts active, so it works without an ACTIVE
	// key.
	m_TriggerObjects = OBJECT_FLAGS_PLAYER;
	m_IntersectNotifyFlags = OBJECT_FLAGS_PLAYER;
	m_bActive = 1;
}

void CWObject_Trigger_ChangeWorld::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "WORLD")
		m_WorldName = _pKey->GetThisValue();
	else if (Name == "WAITSPAWN")
	{
		// A nonzero value holds the trigger back until OBJMSG_SPAWN; 0 leaves it ready, as
		// constructed.
		if (_pKey->GetThisValue().Val_int() != 0)
			m_bReady = 0;
	}
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

// Does not clear m_bActive, so each further fire message sends the request again. The activator is
// ignored.
void CWObject_Trigger_ChangeWorld::Trigger(int)
{
	if (!m_bReady || !CheckOwnName())
		return;
	CWObject_Message Msg = PlainMessage(OBJMSG_GAME_CHANGEWORLD, 0, 0, -1);
	// Both pointers refer to strings owned by this object, so they hold only while it lives and
	// the strings stay unchanged.
	Msg.m_pParam0 = const_cast<char*>(m_WorldName.Len() ? m_WorldName.Str() : "");
	Msg.m_pParam1 = m_Name;
	SendToGame(Msg);
}

mint CWObject_Trigger_ChangeWorld::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_SPAWN)
	{
		m_bReady = 1;
		return CWObject::OnMessage(_Msg);
	}
	if (IsFireMessage(_Msg.m_Msg))
	{
		Trigger(_Msg.m_Param0);
		return 0;
	}
	// Skipping CWObject_Trigger loses nothing, as that class adds only the fire messages already
	// handled above.
	return CWObject::OnMessage(_Msg);
}

void CWObject_Trigger_ChangeWorld::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnSave(_pFile, _pMapData, _Flags);
	m_WorldName.Write(_pFile);
}

void CWObject_Trigger_ChangeWorld::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnLoad(_pFile, _pMapData, _Flags);
	CStr World;
	World.Read(_pFile);
	m_WorldName = World;
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_MapExit
// ---------------------------------------------------------------------------------
CWObject_Trigger_MapExit::CWObject_Trigger_MapExit() : m_bReady(1)
{
	m_TriggerObjects = OBJECT_FLAGS_PLAYER;
	m_IntersectNotifyFlags = OBJECT_FLAGS_PLAYER;
	m_bActive = 1;
}

void CWObject_Trigger_MapExit::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "WAITSPAWN")
	{
		if (_pKey->GetThisValue().Val_int() != 0)
			m_bReady = 0;
	}
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

// Works once: after the request m_bActive is 0. If a refresh found two players, the second message
// still arrives but stops at the first test.
void CWObject_Trigger_MapExit::Trigger(int)
{
	if (!m_bReady || !m_bActive || !CheckOwnName())
		return;
	CWObject_Message Msg = PlainMessage(OBJMSG_GAME_MAPEXIT, 0, 0, -1);
	Msg.m_pParam0 = m_Name;
	SendToGame(Msg);
	m_bActive = 0;
}

// The spawn message only opens the gate; leaving the map still takes a fire message afterwards.
mint CWObject_Trigger_MapExit::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_SPAWN)
	{
		m_bReady = 1;
		return CWObject::OnMessage(_Msg);
	}
	if (IsFireMessage(_Msg.m_Msg))
	{
		Trigger(_Msg.m_Param0);
		return 0;
	}
	return CWObject::OnMessage(_Msg);
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_CheckPoint
// ---------------------------------------------------------------------------------
CWObject_Trigger_CheckPoint::CWObject_Trigger_CheckPoint() : m_bReady(1), m_iCheckPoint(0)
{
	m_TriggerObjects = OBJECT_FLAGS_PLAYER;
	m_IntersectNotifyFlags = OBJECT_FLAGS_PLAYER;
	m_bActive = 1;
}

void CWObject_Trigger_CheckPoint::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "INDEX")
		m_iCheckPoint = _pKey->GetThisValue().Val_int();
	else if (Name == "SPAWNPOS")
		m_SpawnPos = _pKey->GetThisValue();
	else
	{
		// Unlike the keys above, WAITSPAWN also goes on to the base class after it is noted.
		if (Name == "WAITSPAWN" && _pKey->GetThisValue().Val_int() != 0)
			m_bReady = 0;
		CWObject_Trigger::OnEvalKey(_pKey);
	}
}

// The index goes in the second parameter, and a null m_pParam0 tells the receiver that no spawn
// position was given. No own name is needed, since none is sent. Like the map exit, it reports
// once and then goes inactive.
void CWObject_Trigger_CheckPoint::Trigger(int)
{
	if (!m_bReady || !m_bActive)
		return;
	CWObject_Message Msg = PlainMessage(OBJMSG_GAME_CHECKPOINT, 0, m_iCheckPoint, -1);
	Msg.m_pParam0 = m_SpawnPos.Len() ? const_cast<char*>(m_SpawnPos.Str()) : nullptr;
	SendToGame(Msg);
	m_bActive = 0;
}

mint CWObject_Trigger_CheckPoint::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	// An impulse, such as a plain trigger sends to its targets, reports the checkpoint too,
	// without anyone inside the volume.
	case OBJMSG_IMPULSE: Trigger(-1); return CWObject::OnMessage(_Msg);
	case OBJMSG_SPAWN:
		// Must come before Trigger, which would otherwise return for a checkpoint held by
		// WAITSPAWN. With INDEX 3 and WAITSPAWN 1, an earlier impulse does nothing; the spawn
		// message then opens the gate and sends 3 at once, provided the trigger is active.
		m_bReady = 1;
		Trigger(-1);
		return CWObject::OnMessage(_Msg);
	case OBJMSG_TRIGGER_FIRE:
	case OBJMSG_TRIGGER_INSIDE: Trigger(_Msg.m_Param0); return 0;
	default: return CWObject::OnMessage(_Msg);
	}
}
