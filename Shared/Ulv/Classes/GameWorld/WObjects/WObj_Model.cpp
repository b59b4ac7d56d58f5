// Model objects: CWObject_Model with its model, sound and physics keys and renders,
// the animated model with its skeleton, spin and shadow decal, the static model with
// its deferred spawn and lighting mode, and the null object.
#include "WObj_System.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XREngine_RenderTargets.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"

#include <cmath>

// Turns map keys into model, sound and physics state on the server and draws that state on the
// client. CWObject_Model applies each key as it is evaluated, through Model_Set and Model_SetPhys,
// so the order of keys matters. CWObject_Static notes the resource indices first and applies them
// together in Spawn, after the last key or on OBJMSG_SPAWN. On the client, RenderMatrix supplies
// an interpolated position and RenderModels draws the slots with it, while CWObject_AnimModel
// draws slot 0 itself with a matrix that turns about the vertical. Index 0 stands for no model.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Model, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_AnimModel, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Static, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Null, CWObject);

namespace
{
enum
{
	// PHYSMODEL, PHYSOBJECT and NAVIGATION: what a model's physics collides as.
	MODEL_OBJECTFLAGS = OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_NAVIGATION,
	MODEL_MEDIUMFLAGS = 4,
};

// The model slot a model key names: 0-2, or -1 for a key that names none.
int ModelSlotOfKey(const CStr& _Name)
{
	if (_Name == "MODEL" || _Name == "MODEL0")
		return 0;
	if (_Name == "MODEL1")
		return 1;
	if (_Name == "MODEL2")
		return 2;
	return -1;
}

int SoundSlotOfKey(const CStr& _Name)
{
	if (_Name == "SOUND" || _Name == "SOUND0")
		return 0;
	if (_Name == "SOUND1")
		return 1;
	return -1;
}

CXR_Model* ModelOf(CWorld_PhysState* _pWorld, int _iModel)
{
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	// No world, no map data and an index of 0 or below all give null, so callers need a single
	// test.
	return (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Model: server side
// ---------------------------------------------------------------------------------
int CWObject_Model::WorldModelIndex(int _n)
{
	CMapData* pMapData = GetMapData();
	if (!pMapData || !m_pWServer)
		return 0;
	const CStr Name("$WORLD:%d", _n);
	CRegistry* pGame = m_pWServer->Registry_GetGame();
	const int XRMode = pGame ? pGame->GetValuei("XR_MODE", 0) : 0;
	// The name is the same in both modes, $WORLD:3 for 3; XR_MODE 1 just picks the other lookup. A
	// missing game registry counts as mode 0.
	return (XRMode == 1) ? pMapData->GetResourceIndex_BSPModel2(Name.Str()) : pMapData->GetResourceIndex_BSPModel(Name.Str());
}

// Joins the model's bounds with the present box, so the box grows but does not shrink when a
// smaller model follows. On one axis, an old box of -10 to 10 and a model of -4 to 20 give -10 to
// 20.
void CWObject_Model::GrowVisBox(CXR_Model* _pModel)
{
	if (!_pModel || !m_pWServer)
		return;
	CBox3Dfp32 Box;
	_pModel->GetBound_Box(Box);
	const CBox3Dfp32 Old = GetVisBoundBox();
	Box.Expand(Old.m_Min);
	Box.Expand(Old.m_Max);
	m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
}

// Builds the new state in a copy and hands it to the server in one call, so an error thrown on the
// way leaves m_PhysState as it was. With _bAdd false the new primitive takes the place of the
// earlier ones; with _bAdd true it is appended, and a full list throws. _bWarn covers just the
// model without physics: an invalid index warns regardless.
void CWObject_Model::Model_SetPhys(int _iModel, bool _bAdd, int _ObjectFlags, int _PhysFlags, bool _bWarn)
{
	CXR_Model* pModel = ModelOf(m_pWServer, _iModel);
	if (!pModel)
	{
		// The literal is split because a hex escape takes in every hex digit that follows:
		// unsplit, the c, f, 8 and 0 would become part of the escape.
		ConsoleWriteL("\xA7"
					  "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index.");
		return;
	}
	if (!pModel->Phys_GetInterface())
	{
		if (_bWarn)
			ConsoleWriteL("\xA7"
						  "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model.");
		return;
	}

	CWO_PhysicsState State = m_PhysState;
	if (!_bAdd)
		State.m_nPrim = 0;
	else if (State.m_nPrim >= CWO_PhysicsState::MAXPRIM)
		ThrowError("Model_SetPhys", "Too many physics-primitives.");
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, _iModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	// Medium flags are added to the old ones, while the next two lines replace theirs. The
	// rotation flag goes in whatever the caller passed.
	State.m_MediumFlags |= MODEL_MEDIUMFLAGS;
	State.m_PhysFlags = uint16(_PhysFlags | OBJECT_PHYSFLAGS_ROTATION);
	State.m_ObjectFlags = uint16(_ObjectFlags);
	// m_pWServer cannot be null here: without it ModelOf gives null and the method has already
	// returned.
	if (!m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7"
					  "cf80WARNING: Unable to set model physics state.");
	GrowVisBox(pModel);
}

void CWObject_Model::Model_Set(int _iSlot, int _iModel, bool _bPhys)
{
	if (_iSlot < 0 || _iSlot >= NUMMODELS)
		return;
	m_DirtyMask |= CWO_DIRTYMASK_MODEL;
	m_iModel[_iSlot] = int16(_iModel);
	// Index 0 empties the slot, but the physics and visibility box from an earlier model stay in
	// place.
	if (m_iModel[_iSlot] == 0)
		return;
	CXR_Model* pModel = ModelOf(m_pWServer, m_iModel[_iSlot]);
	if (!pModel)
		return;
	// A triangle mesh gets no collision from being put in a slot. For another model with physics,
	// its primitive replaces the previous one, so when several slots are filled the last such
	// model decides the collision.
	if (_bPhys && CStr(pModel->MRTC_ClassName()) != "CXR_Model_TriangleMesh" && pModel->Phys_GetInterface())
		Model_SetPhys(m_iModel[_iSlot], false, MODEL_OBJECTFLAGS, OBJECT_PHYSFLAGS_PUSHER, true);
	GrowVisBox(pModel);
}

void CWObject_Model::Model_Set(int _iSlot, const char* _pName, bool _bPhys)
{
	CMapData* pMapData = GetMapData();
	// A null name or missing map data becomes index 0, which empties the slot.
	Model_Set(_iSlot, (pMapData && _pName) ? pMapData->GetResourceIndex_Model(_pName) : 0, _bPhys);
}

void CWObject_Model::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	const int iModelSlot = ModelSlotOfKey(Name);
	const int iSoundSlot = SoundSlotOfKey(Name);

	if (Name == "BSPMODELINDEX")
	{
		// The slot test below sees just the keys evaluated so far. If BSPMODELINDEX comes before
		// MODEL, the sub-model goes into slot 0 and the named model then takes that slot over; the
		// sub-model's physics stay unless the named model brings its own.
		const int iModel = WorldModelIndex(Value.Val_int());
		// A named model keeps its slot; the world sub-model only gives it physics.
		if (m_iModel[0])
			Model_SetPhys(iModel, false, MODEL_OBJECTFLAGS, OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER, true);
		else
			Model_Set(0, iModel, true);
	}
	else if (Name == "PHYSMODEL")
		Model_SetPhys(pMapData ? pMapData->GetResourceIndex_BSPModel(Value.Str()) : 0, false, MODEL_OBJECTFLAGS,
			OBJECT_PHYSFLAGS_PUSHER, true);
	else if (iModelSlot >= 0)
		Model_Set(iModelSlot, Value.Str(), true);
	else if (iSoundSlot >= 0)
		SetSound(iSoundSlot, pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0);
	else
		CWObject::OnEvalKey(_pKey);
}

mint CWObject_Model::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_MODEL_SETFLAGS)
	{
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
		// Stored inverted and turned back when drawn: flags of 5 are kept as -6, and ~(-6) gives 5
		// again. A field holding 0 therefore reads as all bits set.
		m_Data[3] = ~_Msg.m_Param0;
		return 1;
	}
	return CWObject::OnMessage(_Msg);
}

// One refresh is enough for a plain model, which then opts out. A subclass that needs more
// overrides this without calling it, as CWObject_Line does.
void CWObject_Model::OnRefresh() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }

// ---------------------------------------------------------------------------------
// CWObject_Model: class-record handlers
// ---------------------------------------------------------------------------------
void CWObject_Model::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server*)
{
	// These lists have to match the names that ModelSlotOfKey and SoundSlotOfKey accept; a key
	// added there alone would not be included here.
	static const char* const s_lpModelKeys[] = {"MODEL", "MODEL0", "MODEL1", "MODEL2"};
	static const char* const s_lpSoundKeys[] = {"SOUND", "SOUND0", "SOUND1"};
	for (const char* pKey : s_lpModelKeys)
		IncludeModelFromKey(pKey, _pReg, _pMapData);
	for (const char* pKey : s_lpSoundKeys)
		IncludeSoundFromKey(pKey, _pReg, _pMapData);
}

void CWObject_Model::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const int Tick = int(fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick);
	for (int i = 0; i < NUMMODELS; i++)
		if (_pObj->m_lspModelInstances[i])
			_pObj->m_lspModelInstances[i]->OnRefresh(_pObj, _pWClient, Tick, &_pObj->m_LinkedPos, 1, ~_pObj->m_Data[3]);
}

CMat4Dfp32 CWObject_Model::RenderMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CMat4Dfp32 Mat;
	// At 20 ticks a second, a render time of 0.025 becomes a factor of 0.5, halfway between the
	// last and the linked position.
	CWorld_ClientCore::Interpolate2(_pObj->m_LastPos, _pObj->m_LinkedPos, Mat, _pWClient->GetRenderTime() * 20.0f);
	return Mat;
}

void CWObject_Model::RenderModels(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
	const CMat4Dfp32& _Mat, int _LightingMode)
{
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[i]);
		if (!pModel)
			continue;
		// Each slot draws with its own instance and client data.
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, i);
		State.m_Data[3] = ~_pObj->m_Data[3];
		// A negative mode keeps the default state's value; 2 gives 1.0 and other modes give 0.0.
		if (_LightingMode >= 0)
			State.m_AnimAttr0 = (_LightingMode == 2) ? 1.0f : 0.0f;
		_pEngine->Render_AddModel(pModel, _Mat, &State, XR_MODEL_STANDARD);
	}
}

void CWObject_Model::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	RenderModels(_pObj, _pWClient, _pEngine, RenderMatrix(_pObj, _pWClient), -1);
}

// ---------------------------------------------------------------------------------
// CWObject_AnimModel
// ---------------------------------------------------------------------------------
CWObject_AnimModel::CWObject_AnimModel() { m_iAnim2 = -1; }

void CWObject_AnimModel::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ANIM")
	{
		CMapData* pMapData = GetMapData();
		// Without map data this is 0, while the constructor starts at -1. Both mean no animation,
		// since OnClientRender asks for an index above 0.
		m_iAnim2 = int16(pMapData ? pMapData->GetResourceIndex_Anim(_pKey->GetThisValue().Str()) : 0);
	}
	else if (Name == "ZROT")
		m_Data[0] = WObj_TruncToInt(_pKey->GetThisValue().Val_fp8() * 1024.0);
	else
		CWObject_Model::OnEvalKey(_pKey);
}

namespace
{
// The shadow decal of an animated model under it, in the main view only.
void RenderShadowDecal(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine, CXR_Model* _pModel,
	const CMat4Dfp32& _Mat, CXR_AnimStateRec& _State)
{
	const fp32 Size = 96.0f;
	// The projection axis leans a little off the vertical. It stays far from the world x axis, so
	// the cross product has a length and can be normalised.
	CVec3Dfp32 z(0.2f, 0.2f, 1.0f), x, y;
	z.Normalize();
	z.CrossProduct(CVec3Dfp32(1.0f, 0.0f, 0.0f), y);
	y.Normalize();
	y = y * -1.0f;
	z.CrossProduct(y, x);
	CMat4Dfp32 Proj;
	Proj.Unit();
	Proj.SetRow(0, x);
	Proj.SetRow(1, y);
	Proj.SetRow(2, z);
	Proj.SetRow(3, _pObj->m_LinkedPos.GetRow(3));

	// Interface kind 23 is the engine's shadow-decal container.
	auto* pDecals = static_cast<CTextureContainer_ShadowDecals*>(_pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS));
	if (!pDecals)
		return;
	CMat4Dfp32 View = Proj;
	// Negating two of the three axes is a half turn about x: the shadow view faces the other way
	// along z and the basis keeps its handedness.
	View.SetRow(1, y * -1.0f);
	View.SetRow(2, z * -1.0f);
	const int hDecal = pDecals->Shadow_Begin(View, Size, _pObj->m_iObject, 2);
	if (!hDecal)
		return;
	{
		// The model has to be added while the decal is open; End closes it before its texture ID
		// is read for the wallmark.
		CShadowDecalScope Decal(pDecals, hDecal);
		pDecals->Shadow_AddModel(_pModel, _Mat, &_State);
		Decal.End();
	}

	CXR_WallmarkDesc Desc;
	Desc.m_SpawnTime = 0.0f;
	Desc.m_Reserved = 10.0f;
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	Desc.m_SurfaceID = spSC ? spSC->GetSurfaceID("S_SHADOWDECAL") : 0;
	Desc.m_SurfaceParam[0] = pDecals->Shadow_GetTextureID(hDecal);
	Desc.m_Flags = 2;
	Desc.m_Size = Size;
	Desc.m_Color = CPixel32(0u);
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->Wallmark_CreateTemp(Desc, Proj, Size, 2, 0);
}
} // namespace

void CWObject_AnimModel::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const CMat4Dfp32 M = RenderMatrix(_pObj, _pWClient);
	// Takes the heading from the horizontal part of the x axis. Pitch and roll are lost, because R
	// is built from this one angle and the position row.
	const fp32 Yaw = CVec2Dfp32(M.k[0][0], M.k[0][1]).GetAngle();
	const fp32 Ticks = fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick;
	// ZROT is kept in 1/1024 turns per second, and a tick counts as 0.05 seconds. ZROT 0.25 is
	// stored as 256; after 20 ticks that makes 256 / 1024 * 20 * 0.05 = 0.25 turn. Yaw is added
	// inside the 2 pi factor, so it is taken as a fraction of a turn too.
	const fp64 Angle = 2.0 * M_PI * (fp64(_pObj->m_Data[0]) / 1024.0 * fp64(Ticks) * 0.05 + fp64(Yaw));
	const fp32 c = fp32(std::cos(Angle)), s = fp32(std::sin(Angle));
	CMat4Dfp32 R;
	R.Unit();
	R.SetRow(0, CVec3Dfp32(c, s, 0.0f));
	R.SetRow(1, CVec3Dfp32(-s, c, 0.0f));
	R.SetRow(3, M.GetRow(3));

	CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[0]);
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	State.m_Data[3] = ~_pObj->m_Data[3];

	// The instance is made on the first draw and kept on the client object. Its class is checked
	// only then, so slot 0 must hold nothing but a CXR_SkeletonInstance for the later static_cast
	// to be valid.
	if (!_pObj->m_lspClientObj[0])
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
		if (!dynamic_cast<CXR_SkeletonInstance*>(spObj.Get()))
			return;
		_pObj->m_lspClientObj[0] = spObj;
	}
	CXR_SkeletonInstance* pInst = static_cast<CXR_SkeletonInstance*>(_pObj->m_lspClientObj[0].Get());
	if (CXR_Skeleton* pSkel = pModel->GetSkeleton())
	{
		// Repeated on each draw, so the instance fits the current model's node count even after
		// slot 0 has changed.
		pInst->Create(pSkel->m_lNodes.Len());
		CMapData* pMapData = _pWClient->GetMapData();
		CXR_Anim_Base* pAnim = (pMapData && _pObj->m_iAnim2 > 0) ? pMapData->GetResource_Anim(_pObj->m_iAnim2) : nullptr;
		if (pAnim)
		{
			TPtr<CXR_Anim_SequenceData> spSeq = pAnim->GetSequence(State.m_Anim0);
			CXR_AnimLayer Layer;
			Layer.Create(spSeq, State.m_AnimTime0, 1.0f, 1.0f, 0, 0);
			CMat4Dfp32 Base = R;
			pSkel->EvalAnim(&Layer, 1, pInst, Base, 0);
		}
		State.m_pSkeleton = pSkel;
		State.m_pSkeletonInst = pInst;
	}
	_pEngine->Render_AddModel(pModel, R, &State, XR_MODEL_STANDARD);

	// Comes after the skeleton is put into State, since the shadow is drawn from the same state
	// and matrix.
	if (_pEngine->GetVCDepth() == 0)
		RenderShadowDecal(_pObj, _pWClient, _pEngine, pModel, R, State);
}

// ---------------------------------------------------------------------------------
// CWObject_Static
// ---------------------------------------------------------------------------------
CWObject_Static::CWObject_Static() : m_iWorldModel(0), m_iPhysModel(0), m_bWaitSpawn(0)
{
	for (int32& i : m_liModels)
		i = 0;
	for (int32& i : m_liSounds)
		i = 0;
	m_DirtyMask |= 0x01;
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

void CWObject_Static::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	const int iModelSlot = ModelSlotOfKey(Name);
	const int iSoundSlot = SoundSlotOfKey(Name);
	// The value of WAITSPAWN is not read, so even 0 makes the object wait. The model, physics and
	// sound keys below are noted without being applied, so their order in the map does not matter.
	if (Name == "WAITSPAWN")
		m_bWaitSpawn = 1;
	else if (Name == "BSPMODELINDEX")
		m_iWorldModel = WorldModelIndex(Value.Val_int());
	else if (Name == "PHYSMODEL")
		m_iPhysModel = pMapData ? pMapData->GetResourceIndex_BSPModel(Value.Str()) : 0;
	else if (iModelSlot >= 0)
		m_liModels[iModelSlot] = pMapData ? pMapData->GetResourceIndex_Model(Value.Str()) : 0;
	else if (iSoundSlot >= 0)
		m_liSounds[iSoundSlot] = pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0;
	else if (Name == "LIGHTINGMODE")
	{
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		m_iAnim1 = int16(Value.Val_int());
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Applies the noted indices in a fixed order in which later steps override earlier ones. The world
// sub-model fills slot 0 if that is empty, PHYSMODEL replaces its collision, and the named models
// then take their slots, along with the collision if they bring their own.
void CWObject_Static::Spawn()
{
	m_bWaitSpawn = 0;
	if (m_iWorldModel)
	{
		if (m_iModel[0])
			Model_SetPhys(m_iWorldModel, false, MODEL_OBJECTFLAGS, OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER, true);
		else
			Model_Set(0, m_iWorldModel, true);
	}
	if (m_iPhysModel)
		Model_SetPhys(m_iPhysModel, false, MODEL_OBJECTFLAGS, OBJECT_PHYSFLAGS_PUSHER, true);
	for (int i = 0; i < NUMMODELS; i++)
		if (m_liModels[i])
			Model_Set(i, m_liModels[i], true);
	if (m_liSounds[0] || m_liSounds[1])
	{
		m_DirtyMask |= CWO_DIRTYMASK_SOUND;
		m_iSound[0] = int16(m_liSounds[0]);
		m_iSound[1] = int16(m_liSounds[1]);
	}
	m_DirtyMask |= 0x01;
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE);
	if (m_pWServer)
	{
		// Done last, once model, physics and visibility are settled, so the object is inserted
		// with its final state.
		m_pWServer->Phys_InsertPosition(m_iObject, this);
		m_pWServer->Object_SetDirty(m_iObject, 0xFFFF);
	}
}

void CWObject_Static::OnFinishEvalKeys()
{
	// A waiting object stays hidden, with its noted models and collision unapplied, until Spawn
	// clears the flag.
	if (m_bWaitSpawn)
	{
		m_DirtyMask |= 0x01;
		m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE;
		return;
	}
	Spawn();
}

mint CWObject_Static::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETDEBUGSTRING:
		// The size test guards the cast below: the buffer is written only if it is exactly as
		// large as a CStr. The base handler runs first and its text is then overwritten.
		if (m_bWaitSpawn && _Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CStr)))
		{
			CWObject_Model::OnMessage(_Msg);
			*(CStr*)_Msg.m_pData = "Waiting for spawn";
			return 1;
		}
		return CWObject::OnMessage(_Msg);
	case OBJMSG_SPAWN:
		// Refusing a second spawn keeps Spawn from applying the noted models again over later
		// changes.
		if (!m_bWaitSpawn)
			return 0;
		Spawn();
		return 1;
	case OBJMSG_MODEL_SETFLAGS: return CWObject_Model::OnMessage(_Msg);
	default: return CWObject::OnMessage(_Msg);
	}
}

void CWObject_Static::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	// A plain model passes -1 and keeps the default lighting value; here mode 2 gives 1.0 and the
	// rest give 0.0.
	RenderModels(_pObj, _pWClient, _pEngine, RenderMatrix(_pObj, _pWClient), (_pObj->m_iAnim1 == 2) ? 2 : 0);
}

// ---------------------------------------------------------------------------------
// CWObject_Null
// ---------------------------------------------------------------------------------
void CWObject_Null::OnEvalKey(const CRegistry* _pKey)
{
	// The key is swallowed here, so the base handler does not see it.
	if (_pKey->GetThisName() == "BSPMODELINDEX")
		return;
	CWObject::OnEvalKey(_pKey);
}
