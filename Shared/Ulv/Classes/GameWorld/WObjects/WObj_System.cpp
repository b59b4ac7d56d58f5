/*
 * Gives a world object up to three models and two sounds from its entity keys, and draws the
 * models on clients. On the server a key's resource name is resolved to a map index and stored in
 * the replicated fields; a model may also become the object's collision, and its bounds widen the
 * visibility box. The client handlers work from the replicated copy alone, taking the model
 * indices, the position and data word 3, which carries the render flags inverted.
 */
#include "WObj_System.h"

#include "Client/WClient.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRModel.h"

// ---------------------------------------------------------------------------------
// Models and their physics
// ---------------------------------------------------------------------------------
void CWObject_Model::GrowVisBoxToModel(int _iModel)
{
	CMapData* pMapData = GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_iModel) : nullptr;
	if (!pModel || !m_pWServer)
		return;
	CBox3Dfp32 Box;
	pModel->GetBound_Box(Box);
	const CBox3Dfp32 Old = GetVisBoundBox();
	// Adding both corners of the old box gives the union, so the box grows and does not shrink
	// when a smaller model replaces a larger one. An old extent of -8..8 and a model extent of
	// -16..4 give -16..8.
	Box.Expand(Old.m_Min);
	Box.Expand(Old.m_Max);
	m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
}

void CWObject_Model::Model_SetPhys(int _iModel, bool _bAdd, int _ObjectFlags, int _PhysFlags, bool _bWarn)
{
	CMapData* pMapData = GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_iModel) : nullptr;
	if (!pModel)
	{
		ConsoleWrite("\xA7"
					 "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index.");
		return;
	}
	if (!pModel->Phys_GetInterface())
	{
		if (_bWarn)
			ConsoleWrite("\xA7"
						 "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model.");
		return;
	}

	// The changes are made on a copy, so the object keeps its present physics if the state is full
	// or the world refuses the new one.
	CWO_PhysicsState State(m_PhysState);
	if (!_bAdd)
		State.m_nPrim = 0;
	else if (State.m_nPrim >= CWO_PhysicsState::MAXPRIM)
		ThrowError("Model_SetPhys", "Too many physics-primitives.");
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, _iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.m_Prim[State.m_nPrim++] = Prim;
	State.m_MediumFlags |= 4;
	// Even when a primitive is added, the physics and object flags are replaced by the caller's
	// and not merged; they hold for the whole object.
	State.m_PhysFlags = uint16(_PhysFlags | OBJECT_PHYSFLAGS_ROTATION);
	State.m_ObjectFlags = uint16(_ObjectFlags);
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWrite("\xA7"
					 "cf80WARNING: Unable to set model physics state.");
	GrowVisBoxToModel(_iModel);
}

void CWObject_Model::Model_Set(int _iSlot, int _iModel, bool _bPhys)
{
	if (_iSlot < 0 || _iSlot >= NUMMODELS)
		return;
	// The slot is written before the model is looked up. Index 0 empties it and leaves the physics
	// and the visibility box as they were.
	m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	m_iModel[_iSlot] = int16(_iModel);
	if (_iModel == 0)
		return;
	CMapData* pMapData = GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_iModel) : nullptr;
	if (!pModel)
		return;
	// Physics are installed with _bAdd false, so when several slots name models with collision,
	// the last one set provides the object's collision. The triangle mesh is recognised by its
	// exact class name.
	if (_bPhys && CStr(pModel->MRTC_ClassName()) != "CXR_Model_TriangleMesh" && pModel->Phys_GetInterface())
		Model_SetPhys(_iModel, false, OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_NAVIGATION,
			OBJECT_PHYSFLAGS_PUSHER, true);
	GrowVisBoxToModel(_iModel);
}

// The name becomes an index and goes through the virtual overload, so a subclass that overrides
// that one covers both. Without map data the slot is emptied.
void CWObject_Model::Model_Set(int _iSlot, const char* _pModelName, bool _bPhys)
{
	CMapData* pMapData = GetMapData();
	Model_Set(_iSlot, pMapData ? pMapData->GetResourceIndex_Model(_pModelName) : 0, _bPhys);
}

// ---------------------------------------------------------------------------------
// Keys, messages, refresh
// ---------------------------------------------------------------------------------
void CWObject_Model::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	if (Name == "MODEL" || Name == "MODEL0")
		Model_Set(0, Value.Str(), true);
	else if (Name == "MODEL1")
		Model_Set(1, Value.Str(), true);
	else if (Name == "MODEL2")
		Model_Set(2, Value.Str(), true);
	else if (Name == "SOUND" || Name == "SOUND0")
		m_iSound[0] = int16(pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0);
	else if (Name == "SOUND1")
		m_iSound[1] = int16(pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0);
	else
		CWObject::OnEvalKey(_pKey);
}

mint CWObject_Model::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_MODEL_SETPARAM)
	{
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
		// Stored inverted and inverted back by both client handlers, so a word of 0 reads there as
		// all bits set. A parameter of 5 is kept as -6 and read as 5.
		m_Data[3] = ~_Msg.m_Param0;
		return 1;
	}
	return CWObject::OnMessage(_Msg);
}

// The first refresh switches off the later ones. A subclass that needs regular refreshes has to
// override this without calling it.
void CWObject_Model::OnRefresh() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }

// ---------------------------------------------------------------------------------
// Class handlers
// ---------------------------------------------------------------------------------
void CWObject_Model::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	// The two lists repeat the key names OnEvalKey accepts; a model or sound key added there
	// belongs here too.
	CWObject::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	for (const char* pKey : {"MODEL", "MODEL0", "MODEL1", "MODEL2"})
		IncludeModelFromKey(pKey, _pReg, _pMapData);
	for (const char* pKey : {"SOUND", "SOUND0", "SOUND1"})
		IncludeSoundFromKey(pKey, _pReg, _pMapData);
}

void CWObject_Model::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	// Animation time counts from the copy's creation, not from the start of the level: created at
	// tick 1000, it is at 300 when the game reaches 1300.
	const int AnimTick = int(fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick);
	for (int i = 0; i < NUMMODELS; i++)
		if (_pObj->m_lspModelInstances[i])
			_pObj->m_lspModelInstances[i]->OnRefresh(_pObj, _pWClient, AnimTick, &_pObj->m_LinkedPos, 1,
				~_pObj->m_Data[3]);
}

void CWObject_Model::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMapData* pMapData = _pWClient ? _pWClient->GetMapData() : nullptr;
	if (!pMapData || !_pEngine)
		return;
	for (int i = 0; i < NUMMODELS; i++)
	{
		if (_pObj->m_iModel[i] <= 0)
			continue;
		CXR_Model* pModel = pMapData->GetResource_Model(_pObj->m_iModel[i]);
		if (!pModel)
			continue;
		// Each slot gets a fresh default state, so the flags written into it do not carry over to
		// the next model.
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
		State.m_Data[3] = ~_pObj->m_Data[3];
		_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State);
	}
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Model, CWObject);
