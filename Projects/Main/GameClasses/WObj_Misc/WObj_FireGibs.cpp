// Fire that starts on an impulse, gibs with their blood drops and stains, the
// short-lived client marker, the model that changes its look on impulses, and the
// directional marker point.
#include "WObj_Misc.h"
#include "WObj_MiscSupport.h"

#include "Client/WClient.h"
#include "Server/WServer.h"

#include "MMisc.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"

#include <cmath>

using namespace NWObjMisc;

// These objects split their work between server hooks, which react to map keys and impulses, and
// static client hooks, which run on the client's own copy. What a fire or a toggled model must
// show travels from one side to the other in animation words, model slots and physics flags. Gibs,
// their drops and the marker are set up, moved and ended by client hooks. A gib's execute step
// moves it and sheds drops, while its collision message places stains. Both measure distance from
// positions kept in the object's data words.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_FireExt, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Gib, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_GibBlood, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ClientCoordSys, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Model_Toggle, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DirectionalPoint, CWObject);

// The result reaches 1.0 when the generator gives 32767, so a caller that scales it to an index
// must clamp it.
fp32 NWObjMisc::RandFraction() { return fp32(MRTC_Rand()) / 32767.0f; }

// ---------------------------------------------------------------------------------
// CWObject_FireExt
// ---------------------------------------------------------------------------------
void CWObject_FireExt::OnCreate()
{
	CWObject_Model::OnCreate();
	m_iAnim0 = 0;
	m_iAnim1 = 1;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_FireExt::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "WAITSPAWN")
	{
		// Bit 0 alone is cleared and the other bits of the word stay. The key has to be read after
		// OnCreate, which would set the bit again.
		m_iAnim1 = int16(m_iAnim1 & ~1);
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

mint CWObject_FireExt::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_IMPULSE)
		return CWObject_Model::OnMessage(_Msg);
	// The start tick is taken on the change from unlit to burning, so a further impulse does not
	// restart the animation.
	if (!(m_iAnim1 & 1))
	{
		m_iAnim0 = int16(m_pWServer ? m_pWServer->GetGameTick() : 0);
		m_iAnim1 = int16(m_iAnim1 | 1);
	}
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	return 1;
}

void CWObject_FireExt::OnIncludeClass(CMapData*, CWorld_Server*) {}

void CWObject_FireExt::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}

void CWObject_FireExt::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!(_pObj->m_iAnim1 & 1))
		return;
	CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[0]);
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	// A tick is 0.05 seconds and the render time adds the part since the last tick. A fire started
	// at tick 100 and drawn at tick 140 is 40 x 0.05 = 2.0 seconds old, plus the render time.
	State.m_AnimTime0 = fp32(_pWClient->GetGameTick() - int(_pObj->m_iAnim0)) * 0.05f + _pWClient->GetRenderTime();
	State.m_Anim0 = _pObj->m_iAnim0;
	State.m_Anim1 = _pObj->m_iAnim1;
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// CWObject_Gib
// ---------------------------------------------------------------------------------
namespace
{
CVec3Dfp32 DataVector(const CWObject_CoreData* _pObj, int _iFirst)
{
	return CVec3Dfp32(fp32(_pObj->m_Data[_iFirst]), fp32(_pObj->m_Data[_iFirst + 1]), fp32(_pObj->m_Data[_iFirst + 2]));
}

// The data words hold whole numbers, so a stored position loses its fractions. Distances measured
// from it can be off by up to one unit on each axis.
void SetDataVector(CWObject_CoreData* _pObj, int _iFirst, const CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		_pObj->m_Data[_iFirst + i] = WObj_TruncToInt(fp64(_v[i]));
}

const char* const g_lpBloodStains[] = {"s_bloodstain1", "s_bloodstain2", "s_bloodstain3", "s_bloodstain4",
	"s_bloodstain5"};
} // namespace

void CWObject_Gib::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject_Model::OnClientCreate(_pObj, _pWClient);
	_pObj->m_MoveParam[1] = 0.4f;
	CWO_PhysicsState State(OBJECT_PRIMTYPE_SPHERE, 0x400, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS,
		CVec3Dfp32(12.0f, 0.0f, 0.0f), 0, 3, -1);
	State.m_Prim[0].m_iPhysModel = -1;
	State.m_nPrim = 1;
	// Without physics the gib cannot fall or collide, so it is destroyed at once. The return keeps
	// the code below from using the destroyed object.
	if (!_pWClient->Object_SetPhysics_3(_pObj->m_iObject, State))
	{
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
		return;
	}
	_pObj->m_iModel[0] = int16(ModelIndex(_pWClient->GetMapData(), "GIB1"));
	const CVec3Dfp32 Pos = _pObj->m_Pos.GetRow(3);
	// Drop and stain marks both start at the spawn point, so neither appears until the gib is more
	// than 20 units away from it.
	SetDataVector(_pObj, 0, Pos);
	SetDataVector(_pObj, 3, Pos);
	_pObj->m_ClientFlags |= CWO_CLIENTFLAGS_HASHDIRTY;
}

void CWObject_Gib::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const int iObj = _pObj->m_iObject;
	// A squared speed below 4 means less than 2 units a tick. The counter holds the slow ticks in
	// a row, and one faster tick sets it back to 0.
	if (_pObj->m_PhysVelocity.LengthSqr() < 4.0f)
		_pObj->m_Data[6]++;
	else
		_pObj->m_Data[6] = 0;

	// Counts 0 to 4 still fall and move, count 5 stops the gib, and higher counts leave it lying
	// without gravity. If something speeds it up again, the counter returns to 0 and it moves once
	// more.
	if (_pObj->m_Data[6] < RESTTICKS)
	{
		_pWClient->Object_AddVelocity(iObj, CVec3Dfp32(0.0f, 0.0f, -1.0f));
		_pWClient->Object_MovePhysical(iObj, 1.0f);
		// The move may have removed the object (a collision handler destroys it).
		if (_pWClient->Object_GetCD(iObj) != _pObj)
			return;
		const CVec3Dfp32 Pos = _pObj->m_Pos.GetRow(3);
		const CVec3Dfp32 LastDrop = DataVector(_pObj, 0);
		// The limit is 20 units squared. A slow gib, whose counter is not 0, sheds nothing.
		if (_pObj->m_Data[6] == 0 && (Pos - LastDrop).LengthSqr() > 400.0f)
		{
			const fp32 r = RandFraction();
			CMat4Dfp32 Mat;
			Mat.Unit();
			// The drop lands ahead of the gib, by a random part of the distance since the last
			// mark. With the mark at x = 0, the gib at 30 and r = 0.5, it appears at 45.
			Mat.SetRow(3, Pos + (Pos - LastDrop) * r);
			_pWClient->ClientObject_Create("GibBlood", Mat);
			CVec3Dfp32 Dir = Pos - LastDrop;
			Dir.Normalize();
			// The mark advances 20 units towards the gib and not all the way to it. In the same
			// example it goes to 20, and the remaining 10 units count towards the next drop.
			SetDataVector(_pObj, 0, LastDrop + Dir * 20.0f);
		}
	}
	else if (_pObj->m_Data[6] == RESTTICKS)
		_pWClient->Object_SetVelocity(iObj, CVec3Dfp32(0.0f, 0.0f, 0.0f));

	// The age test also covers gibs at rest. It comes last because the object must not be used
	// after it is destroyed.
	if (_pObj->GetAnimTick(_pWClient) > fp32(LIFETICKS))
		_pWClient->ClientObject_Destroy(iObj);
}

mint CWObject_Gib::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJSYSMSG_COLLISION)
		return CWObject_Model::OnClientMessage(_pObj, _pWClient, _Msg);
	CAxisRotfp32 Rot = _pObj->m_PhysRotVelocity;
	// A collision takes a fifth of the spin, so 1.0 becomes 0.8 and then 0.64. This happens even
	// when no stain follows.
	Rot.m_Angle *= 0.8f;
	_pWClient->Object_SetRotVelocity(_pObj->m_iObject, Rot, _pObj->m_PhysVelocity);

	const CCollisionInfo* pInfo = static_cast<const CCollisionInfo*>(_Msg.m_pData);
	const CVec3Dfp32 Pos = _pObj->m_Pos.GetRow(3);
	// Without collision details there is no plane to stain. The distance limit keeps a gib that
	// bounces or slides in one place from piling up stains.
	if (!pInfo || (Pos - DataVector(_pObj, 3)).LengthSqr() <= 400.0f)
		return 0;

	CVec3Dfp32 n = pInfo->m_Plane.n;
	// A normal of almost no length cannot be normalized, so straight up stands in for it.
	if (n.LengthSqr() < 0.0001f)
		n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	n.Normalize();
	// A frame with the normal as its third axis, turned about it by a random fraction.
	CVec3Dfp32 Side = (std::fabs(n.z) < 0.99f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f);
	CVec3Dfp32 x, y;
	Side.CrossProduct(n, x);
	x.Normalize();
	// The normal and x are perpendicular unit vectors here, so y has unit length without being
	// normalized.
	n.CrossProduct(x, y);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, x);
	Mat.SetRow(1, y);
	Mat.SetRow(2, n);
	CMat4Dfp32 Turn;
	Turn.Unit();
	// The angle counts in whole turns, so the random fraction covers the full circle. The turn is
	// about n and leaves the third row unchanged.
	CAxisRotfp32(n, RandFraction()).CreateMatrix(Turn);
	CMat4Dfp32 Placed;
	Mat.Multiply3x3(Turn, Placed);
	// The position is set after the multiplication, which deals with the 3x3 part. An invalid
	// contact point is replaced by the gib's own position.
	Placed.SetRow(3, pInfo->m_bIsValid ? pInfo->m_Pos : Pos);

	int iStain = int(RandFraction() * 5.0f);
	// A fraction of 1.0 gives 5, one past the last of the five names.
	if (iStain > 4)
		iStain = 4;
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
	{
		pCore->Wallmark_CreateFromSurface(Placed, 64.0f, 16.0f, g_lpBloodStains[iStain], 1);
		// The gib's position is remembered, not the contact point, because the distance test above
		// compares gib positions.
		SetDataVector(_pObj, 3, Pos);
		CMapData* pMapData = _pWClient->GetMapData();
		const int iSound = pMapData ? pMapData->GetResourceIndex_Sound("GORELAND") : 0;
		if (iSound > 0)
			pCore->Sound_PlayAt(0, Pos, iSound, 0, 0, 1.0f, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
	else
		SetDataVector(_pObj, 3, Pos);
	return 0;
}

// ---------------------------------------------------------------------------------
// CWObject_GibBlood
// ---------------------------------------------------------------------------------
void CWObject_GibBlood::OnIncludeClass(CMapData* _pMapData, CWorld_Server*)
{
	ModelIndex(_pMapData, "Sprite:S_Blood1");
}

void CWObject_GibBlood::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject_Model::OnClientCreate(_pObj, _pWClient);
	_pObj->m_ClientFlags |= CWO_CLIENTFLAGS_HASHDIRTY;
	_pObj->m_iAnim0 = 32;
	_pObj->m_iAnim1 = 8;
	_pObj->m_iModel[0] = int16(ModelIndex(_pWClient->GetMapData(), "Sprite:S_Blood1"));
}

void CWObject_GibBlood::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const int iObj = _pObj->m_iObject;
	_pWClient->Object_AddVelocity(iObj, CVec3Dfp32(0.0f, 0.0f, -0.1f));
	// The drop is placed directly by its velocity, without the physical move gibs use. Gravity is
	// added first, so a drop starting at rest sinks 0.1, then 0.2, then 0.3 units.
	_pWClient->Object_SetPosition(iObj, _pObj->m_Pos.GetRow(3) + _pObj->m_PhysVelocity);
	if (_pObj->GetAnimTick(_pWClient) >= fp32(LIFETICKS))
		_pWClient->ClientObject_Destroy(iObj);
}

void CWObject_GibBlood::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	for (int i = 0; i < NUMMODELS; i++)
		if (CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[i]))
		{
			CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, i);
			_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
		}
}

// ---------------------------------------------------------------------------------
// CWObject_ClientCoordSys
// ---------------------------------------------------------------------------------
void CWObject_ClientCoordSys::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject_Model::OnClientCreate(_pObj, _pWClient);
	// The frame counter starts at 0 after the base creation, which would otherwise leave
	// it at the creation tick and end the marker at once in any game past tick 100.
	_pObj->m_CreationGameTick = 0.0f;
	_pObj->m_iModel[0] = int16(ModelIndex(_pWClient->GetMapData(), "GIB1"));
}

void CWObject_ClientCoordSys::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	_pObj->m_CreationGameTick += 1.0f;
	// The marker survives counts 1 to 100 and is destroyed on the 101st execute.
	if (_pObj->m_CreationGameTick > fp32(LIFETICKS))
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
}

// ---------------------------------------------------------------------------------
// CWObject_Model_Toggle
// ---------------------------------------------------------------------------------
CWObject_Model_Toggle::CWObject_Model_Toggle() : m_iDefaultBSPModel(0) {}

void CWObject_Model_Toggle::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "BSPMODELINDEX")
	{
		CWObject_Model::OnEvalKey(_pKey);
		// The base has just put the brush model into slot 0. A copy is needed because impulses
		// overwrite that slot.
		m_iDefaultBSPModel = m_iModel[0];
	}
	else if (Name.Left(7) == "IMPULSE")
	{
		const int Impulse = Name.SubStrFrom(7).Val_int();
		int iModel;
		if (Value.CompareNoCase("none") == 0)
			iModel = 0;
		else if (Value.CompareNoCase("bspmodel") == 0)
			iModel = TOGGLE_BSPMODEL;
		else
		{
			CMapData* pMapData = GetMapData();
			iModel = pMapData ? pMapData->GetResourceIndex_Model(Value.Str()) : 0;
		}
		// The two lists are read with one index and must grow together. "IMPULSE3" with "none"
		// adds 3 here and 0 to the models.
		m_liImpulses.Add(Impulse);
		m_liModels.Add(iModel);
	}
	else if (Name == "ROTATE")
	{
		if (Value.Val_int() != 0)
		{
			// The flag is set on a copy and handed to the world. With no server, or when the world
			// refuses the state, it is written directly, so it is set either way.
			CWO_PhysicsState State = m_PhysState;
			State.m_ObjectFlags |= CLIENTFLAGS_ROTATE;
			if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
				m_PhysState.m_ObjectFlags |= CLIENTFLAGS_ROTATE;
		}
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

mint CWObject_Model_Toggle::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_IMPULSE)
		return CWObject_Model::OnMessage(_Msg);
	for (int i = 0; i < m_liImpulses.Len(); i++)
	{
		// The first entry with the impulse's number wins, and a later duplicate is not reached.
		if (m_liImpulses[i] != _Msg.m_Param0)
			continue;
		CWO_PhysicsState State = m_PhysState;
		// The old collision primitives go before the look changes, while flags such as ROTATE stay
		// in the copied state. Of the choices below, the default BSP model alone sets up physics
		// again, so the others leave the object without primitives.
		State.m_nPrim = 0;
		if (m_pWServer)
			m_pWServer->Object_SetPhysics_3(m_iObject, State);
		if (m_liModels[i] == TOGGLE_BSPMODEL)
		{
			Model_Set(0, m_iDefaultBSPModel, false);
			if (m_iDefaultBSPModel)
				Model_SetPhys(m_iDefaultBSPModel, false, 0x1006, 3, true);
		}
		else
			Model_Set(0, m_liModels[i], false);
		break;
	}
	// The impulse counts as handled even when no entry matches.
	return 1;
}

void CWObject_Model_Toggle::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMat4Dfp32 Mat = InterpolatedMatrix(_pObj, _pWClient);
	if (_pObj->m_PhysState.m_ObjectFlags & CLIENTFLAGS_ROTATE)
	{
		const fp32 Frac = _pWClient->GetRenderTime() * 20.0f;
		const fp32 Ticks = fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick;
		CMat4Dfp32 Rot;
		// Whole ticks and the fraction are added so that the turn runs smoothly between ticks. At
		// 40 ticks and a render time of 0.025 the value is 40.5 x -0.0125 = -0.50625.
		Rot.SetZRotation((Ticks + Frac) * -0.0125f);
		CMat4Dfp32 Out;
		// The rotation stands on the left, so the model turns about its own z axis and origin. The
		// other order would swing it around the world's origin.
		Rot.Multiply(Mat, Out);
		Mat = Out;
	}
	CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[0]);
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// CWObject_DirectionalPoint
// ---------------------------------------------------------------------------------
void CWObject_DirectionalPoint::OnCreate()
{
	// The bit is added to the flags already present. The base creation is not called from here.
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	m_Data[0] = -1;
}
