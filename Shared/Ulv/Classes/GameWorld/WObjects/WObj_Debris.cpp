// Debris and destructibles: the semi-physical object's launches, flight and bounces,
// and the destructible's collision volume, on-destroy messages, held debris and break.
#include "WObj_Debris.h"

#include "WObj_Attach.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRModel.h"

#include <algorithm>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SemiPhysics, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Destructable, CWObject_Model);

namespace
{
// Life is counted in refreshes, one off for each OnRefresh.
enum
{
	DEBRIS_LIFETICKS = 40,
	// The flight's line test: projectiles' intersection flag, default mediums.
	DEBRIS_INTERSECTFLAGS = OBJECT_FLAGS_PROJECTILE,
	DEBRIS_MEDIUMFLAGS = 11,
	DEBRIS_COLLISIONFLAGS = OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT,
	// The request bits of the line test's record: 0x8 alone (bits 2-7 hold the type).
	DEBRIS_LINEREQUEST = 0x8 >> 2,
};

// A random fraction 0 ... 1, both ends possible.
fp32 Draw() { return fp32(MRTC_Rand()) * (1.0f / 32767.0f); }

// Takes a copy because Normalize works in place.
CVec3Dfp32 Unit(CVec3Dfp32 _v)
{
	_v.Normalize();
	return _v;
}

// The text without leading and trailing white space of the characters 8-10, 13 and 32.
CStr TrimSpace(const CStr& _Text)
{
	const char* p = _Text.Str() ? _Text.Str() : "";
	auto IsSpace = [](char _c) { return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32; };
	size_t b = 0, e = strlen(p);
	while (b < e && IsSpace(p[b]))
		b++;
	// The bound is b, not 0, so text made of white space alone ends up with length 0.
	while (e > b && IsSpace(p[e - 1]))
		e--;
	CStr Result;
	Result.Capture(p + b, int(e - b));
	return Result;
}

// Matching by prefix lets an object carry several keys of a kind, such as ONDESTROY1 and
// ONDESTROY2.
bool KeyBegins(const CStr& _Name, const char* _pPrefix)
{
	return strncmp(_Name.Str() ? _Name.Str() : "", _pPrefix, strlen(_pPrefix)) == 0;
}

// No world, no map data and an index of 0 or less all answer null, so callers have one case to
// test.
CXR_Model* ModelOf(CWorld_PhysState* _pWorld, int _iModel)
{
	CMapData* pMapData = _pWorld ? _pWorld->GetMapData() : nullptr;
	return (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
}

// Number 3 looks up "$WORLD:3". Without map data the answer is 0, which the rest of this code
// takes as no model.
int WorldSubModel(CMapData* _pMapData, int _n)
{
	return _pMapData ? _pMapData->GetResourceIndex_BSPModel(CStr("$WORLD:%d", _n).Str()) : 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_SemiPhysics
// ---------------------------------------------------------------------------------
CWObject_SemiPhysics::CWObject_SemiPhysics()
	: m_Gravity(0.0f), m_LifeLeft(0), m_LifeTotal(0), m_Friction(0.0f), m_Bounce(0.0f), m_MinSpeed(0.0f),
	  m_MaxSpeed(0.0f), m_CollisionFlags(0), m_Spread(0.0f)
{
	m_Spin[0] = m_Spin[1] = m_Spin[2] = 0.0f;
}

void CWObject_SemiPhysics::OnCreate()
{
	CWObject_Model::OnCreate();
	m_Gravity = 20.0f;
	m_LifeLeft = DEBRIS_LIFETICKS;
	m_LifeTotal = DEBRIS_LIFETICKS;
	m_Friction = 0.2f;
	m_Bounce = 0.4f;
	m_MinSpeed = 8.0f;
	// A maximum that is not positive means there is no range, and DrawSpeed then answers
	// m_MinSpeed.
	m_MaxSpeed = -1.0f;
	m_CollisionFlags |= DEBRIS_COLLISIONFLAGS;
	m_Spread = 0.5f;
	// Frozen until a launch; ANIM2 is the opacity from here on.
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	// Bit 0x1 is set wherever this code changes m_ClientFlags.
	m_DirtyMask |= 0x1;
	m_iAnim2 = 255;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_SemiPhysics::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "BSPMODELINDEX")
		Model_Set(0, WorldSubModel(GetMapData(), Value.Val_int()), false);
	else if (Name == "VELOCITY")
	{
		// "min-max", or one speed.
		CStr Text = Value;
		// GetFloatSep takes its part off the text. "100-300" gives 100 and leaves "300" for the
		// maximum; "100" leaves nothing, so the maximum becomes -1.
		m_MinSpeed = fp32(Text.GetFloatSep("-"));
		m_MaxSpeed = Text.Len() ? fp32(Text.GetFloatSep("-")) : -1.0f;
	}
	else if (Name == "GRAVITY")
		m_Gravity = fp32(Value.Val_fp8());
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Draws a turn between -0.02 and 0.02 for each axis; a draw of 0.75 gives -0.01. OnRefresh applies
// these, scaled by the time scale.
void CWObject_SemiPhysics::DrawSpin()
{
	m_Spin[2] = 0.02f - 0.04f * Draw();
	m_Spin[1] = 0.02f - 0.04f * Draw();
	m_Spin[0] = 0.02f - 0.04f * Draw();
}

fp32 CWObject_SemiPhysics::DrawSpeed()
{
	// Speeds 8 and 20 with a draw of 0.5 give 14.
	if (m_MaxSpeed > 0.0f)
		return m_MinSpeed + Draw() * (m_MaxSpeed - m_MinSpeed);
	return m_MinSpeed;
}

mint CWObject_SemiPhysics::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_IMPULSE:
	{
		DrawSpin();
		// Lifts the freeze set in OnCreate, so that the flight in OnRefresh can run.
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
		m_DirtyMask |= 0x1;
		const fp32 s = DrawSpeed();
		// The draws are named first because C++ does not fix the order in which constructor
		// arguments in parentheses are evaluated. At speed 8 the sideways parts lie between -4 and
		// 4 and the upward part between 4 and 12.
		const fp32 r1 = Draw(), r2 = Draw(), r3 = Draw();
		// Always upwards, in a random direction.
		const CVec3Dfp32 Vel((r3 - 0.5f) * s, (r2 - 0.5f) * s, (r1 + 0.5f) * s);
		if (m_pWServer)
			m_pWServer->Object_SetRotVelocity(m_iObject, CAxisRotfp32(CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.0f), Vel);
		return 1;
	}

	case OBJMSG_LAUNCH_DIRECTED:
	{
		DrawSpin();
		// The vector gives a direction only; its length does not affect the speed.
		CVec3Dfp32 d = Unit(_Msg.m_VecParam0);
		const fp32 r1 = Draw(), r2 = Draw(), r3 = Draw();
		const CVec3Dfp32 R(1.0f - 2.0f * r3, 1.0f - 2.0f * r2, 1.0f - 2.0f * r1);
		// Moves the direction part of the way towards the random vector R, at most halfway with
		// the default spread of 0.5, and not at all with 0. Normalizing again keeps the speed
		// independent of the scatter.
		d = Unit(d + (R - d) * (Draw() * m_Spread));
		const fp32 s = DrawSpeed();
		// The rotation velocity is a zero angle in both launches, because the tumbling comes from
		// m_Spin.
		if (m_pWServer)
			m_pWServer->Object_SetRotVelocity(m_iObject, CAxisRotfp32(CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.0f), d * s);
		return 1;
	}

	default: return CWObject_Model::OnMessage(_Msg);
	}
}

void CWObject_SemiPhysics::HandleCollision(const CCollisionInfo& _Hit)
{
	const int iHit = _Hit.m_iObject;
	// A hit on the owner, or on an object that no longer exists, changes neither position nor
	// velocity.
	if (!m_pWServer || iHit == m_iOwner || !m_pWServer->Object_Get(iHit))
		return;
	const CVec3Dfp32 N = _Hit.m_Plane.n;
	// One unit off the surface, not moved to the contact point.
	CMat4Dfp32 Mat = m_pWServer->Object_GetPositionMatrix(m_iObject);
	Mat.SetRow(3, Mat.GetRow(3) + N);
	m_pWServer->Object_SetPosition_World(m_iObject, Mat);

	const CVec3Dfp32 V = m_PhysVelocity;
	// Splits the velocity into a part along the surface normal and a part along the surface. With
	// friction 0.2, bounce 0.4 and no primitives, (10, 0, -10) on a floor with normal (0, 0, 1)
	// becomes (8, 0, 4).
	const CVec3Dfp32 Vn = N * V.Dot(N);
	const CVec3Dfp32 Vt = V - Vn;
	const CVec3Dfp32 Bounced = (m_PhysState.m_nPrim == 0) ? Vt * (1.0f - m_Friction) - Vn * m_Bounce
															: Vt * (1.0f - m_Friction) + Vn;
	m_pWServer->Object_SetVelocity(m_iObject, Bounced);
}

void CWObject_SemiPhysics::OnRefresh()
{
	if (!m_pWServer)
		return;
	// The removal asked for below may come at once outside a server tick.
	spCWObject spKeep = this;

	m_LifeLeft--;
	// The debris fades evenly over its life: 30 of 40 refreshes left give 191. The lower bound
	// keeps an overrun life at 0.
	m_iAnim2 = (m_LifeTotal > 0) ? int16(std::max(0, int(fp32(m_LifeLeft) / fp32(m_LifeTotal) * 255.0f))) : 0;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	if (m_LifeLeft <= 0)
		m_pWServer->Object_Destroy(m_iObject);

	// Gravity is added before the velocity is read for this step. The default of 20 takes 1 off
	// the vertical speed per refresh.
	m_pWServer->Object_AddVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, -m_Gravity * 0.05f));
	const CVec3Dfp32 P = m_LinkedPos.GetRow(3);
	const CVec3Dfp32 V = m_PhysVelocity;
	const fp32 t = m_pWServer->GetTimeScale();
	// The velocity is a distance per refresh at time scale 1; a scale of 0.5 halves the step.
	const CVec3Dfp32 Q = P + V * t;

	CCollisionInfo Hit;
	Hit.Clear();
	Hit.m_CollisionType = DEBRIS_LINEREQUEST;
	CMat4Dfp32 Mat;
	if (m_pWServer->Phys_IntersectLine_2(P, Q, DEBRIS_INTERSECTFLAGS, int(m_CollisionFlags), DEBRIS_MEDIUMFLAGS, &Hit,
			0) &&
		Hit.m_bIsValid)
	{
		HandleCollision(Hit);
		// HandleCollision may have moved the object, so the matrix is fetched after it. The rest
		// of the step towards Q is dropped.
		Mat = m_pWServer->Object_GetPositionMatrix(m_iObject);
	}
	else
	{
		Mat = m_pWServer->Object_GetPositionMatrix(m_iObject);
		Mat.SetRow(3, Q);
	}
	// The turn applies after a hit as well as in free flight, and slows with the time scale like
	// the movement.
	Mat.RotX_x_M(t * m_Spin[0]);
	Mat.RotY_x_M(t * m_Spin[1]);
	Mat.RotZ_x_M(t * m_Spin[2]);
	m_pWServer->Object_SetPosition_World(m_iObject, Mat);
}

void CWObject_SemiPhysics::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const CMat4Dfp32 Mat = RenderMatrix(_pObj, _pWClient);
	// Clamped because the value is shifted into the top byte of the colour: 191 gives 0xBFFFFFFF,
	// and a value outside 0 to 255 would corrupt it.
	const uint32 Alpha = uint32(std::clamp(int(_pObj->m_iAnim2), 0, 255));
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[i]);
		if (!pModel)
			continue;
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, i);
		State.m_AnimAttr0 = 1.0f;
		// White, with the opacity as alpha.
		State.m_Data[0] = int32((Alpha << 24) + 0xFFFFFFu);
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	}
}

// ---------------------------------------------------------------------------------
// CWObject_Destructable
// ---------------------------------------------------------------------------------
CWObject_Destructable::CWObject_Destructable()
	: m_bChildrenHeld(0), m_bDestroyed(0), m_bBreaking(0), m_RemovalCountdown(0), m_iWorldModel(0)
{
}

void CWObject_Destructable::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "BSPMODELINDEX")
	{
		// Kept apart from the model slot because OnFinishEvalKeys picks the collision shape by it.
		m_iWorldModel = WorldSubModel(GetMapData(), Value.Val_int());
		Model_Set(0, m_iWorldModel, false);
	}
	else if (KeyBegins(Name, "ONDESTROY"))
	{
		CWO_SimpleMessage Msg;
		Msg.Parse(Value, m_pWServer);
		// The target as written, before the server translates it.
		CStr Rest = Value;
		// The first call discards the leading field, the second takes the target: "A;door;B" gives
		// "door".
		Rest.GetStrSep(";");
		const CStr Target = Rest.GetStrSep(";");
		// An impulse with no target is not stored. Destroy launches the children by itself,
		// without such a message.
		if (Msg.m_Msg == OBJMSG_IMPULSE && (!Target.Len() || Target == "<NULL>"))
			return;
		m_lOnDestroy.Add(Msg);
	}
	else if (KeyBegins(Name, "DESTROYSOUND"))
	{
		// The sound becomes an ordinary on-destroy message to the object itself, so it is
		// precached with the list and sent in key order.
		CWO_SimpleMessage Msg;
		Msg.m_Msg = OBJSYSMSG_PLAYSOUND;
		Msg.m_TargetType = CWO_SimpleMessage::TARGET_THIS;
		Msg.m_Target = CStr();
		Msg.m_Param0 = 0;
		Msg.m_StrParam = TrimSpace(Value);
		m_lOnDestroy.Add(Msg);
	}
	else if (Name == "DESTROYEFFECT")
		m_DestroyEffect = Value;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Builds visibility box and collision from the first model, so it has to run after the keys have
// chosen one. The call up goes to CWObject directly, past CWObject_Model.
void CWObject_Destructable::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	if (m_iModel[0] == 0 || !m_pWServer)
		return;
	// A model the map data does not give has no bounds: the keys' physics stays.
	CXR_Model* pModel = ModelOf(m_pWServer, m_iModel[0]);
	if (!pModel)
		return;
	CBox3Dfp32 Box;
	pModel->GetBound_Box(Box);
	m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);

	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	// A world submodel collides with its own shape; another model gets a box of its size. Bounds
	// from (-10, -10, -5) to (10, 10, 35) give half sizes (10, 10, 20) and a centre at height 20,
	// so the box spans 0 to 40.
	if (m_iWorldModel)
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, m_iWorldModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	else
	{
		// A box standing on the object's origin, whatever the model's lowest point.
		const CVec3Dfp32 Half = (Box.m_Max - Box.m_Min) * 0.5f;
		Prim.Create(OBJECT_PRIMTYPE_BOX, -1, Half, CVec3Dfp32(0.0f, 0.0f, Half.z));
	}
	State.AddPhysicsPrim(Prim);
	State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_OFFSET;
	State.m_ObjectFlags = OBJECT_FLAGS_TRIGGER | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_PHYSMODEL;
	State.m_ObjectIntersectFlags = OBJECT_FLAGS_PROJECTILE;
	if (!m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7"
					  "cf80WARNING: Unable to set trigger physics state.");
}

void CWObject_Destructable::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	// Destroy creates the effect by its class name during play, so that class is included here
	// beforehand.
	IncludeClassFromKey("DESTROYEFFECT", _pReg, _pMapData);
}

void CWObject_Destructable::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	for (int i = 0; i < m_lOnDestroy.Len(); i++)
		m_lOnDestroy[i].SendPrecache(m_iObject, m_pWServer);
}

void CWObject_Destructable::OnFinishSpawnWorld()
{
	CWObject_Model::OnFinishSpawnWorld();
	// Every child was linked during the world's spawn.
	HoldChildren(true);
}

// Hides and freezes the debris, or releases it again. A child that is not a CWObject_SemiPhysics,
// or that has a name, is left as it is.
void CWObject_Destructable::HoldChildren(bool _bHold)
{
	if (m_pWServer)
	{
		const int nObjects = m_pWServer->Object_GetNumObjects();
		int nVisited = 0;
		// The object count bounds the walk, so a sibling chain that loops still ends.
		for (int iChild = m_pWServer->Object_GetFirstChild(m_iObject); iChild > 0 && nVisited++ < nObjects;
			 iChild = m_pWServer->Object_GetNextSibling(iChild))
		{
			CWObject* pChild = m_pWServer->Object_Get(iChild);
			if (!dynamic_cast<CWObject_SemiPhysics*>(pChild) || pChild->m_Name[0] != 0)
				continue;
			pChild->m_DirtyMask |= 0x1;
			if (_bHold)
				pChild->m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH;
			else
				pChild->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH);
			// Done after the flags have changed, so the insertion sees the new ones.
			m_pWServer->Phys_InsertPosition(iChild, pChild);
			m_pWServer->Object_SetDirty(iChild, 0xFFFF);
		}
	}
	m_bChildrenHeld = _bHold;
}

void CWObject_Destructable::Destroy(const CVec3Dfp32* _pForce)
{
	// The messages sent below can come back to this object and ask for another break; the flag
	// stops that nesting. A later break, once this one has finished, does run: it restarts the
	// countdown and repeats effect and messages.
	if (!m_pWServer || m_bBreaking)
		return;
	spCWObject spKeep = this;
	// Locals are destroyed in reverse order, so the flag is cleared before spKeep lets go of the
	// object. Swapping the two declarations could write to freed memory.
	struct CBreakScope
	{
		uint8& m_bFlag;
		explicit CBreakScope(uint8& _bFlag) : m_bFlag(_bFlag) { m_bFlag = 1; }
		~CBreakScope() { m_bFlag = 0; }
	} Breaking(m_bBreaking);
	// 1. No more collision.
	m_pWServer->Object_SetPhysics_3(m_iObject, CWO_PhysicsState());
	// 2. Removed REMOVALTICKS refreshes after the last break.
	m_bDestroyed = 1;
	m_RemovalCountdown = REMOVALTICKS;
	// 3. The effect.
	if (m_DestroyEffect.Len())
		m_pWServer->Object_Create(m_DestroyEffect.Str(), m_LinkedPos, -1, 0, 0);
	// 4. The messages.
	for (int i = 0; i < m_lOnDestroy.Len(); i++)
		m_lOnDestroy[i].SendMessage(m_iObject, -1, m_pWServer);
	// 5. The debris shows and the intact model goes.
	if (m_bChildrenHeld)
	{
		// This also lifts the children's freeze, which OBJMSG_LAUNCH_DIRECTED does not do by
		// itself.
		HoldChildren(false);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		// With index 0 the client finds no model and draws nothing, while the object lives on
		// until its countdown ends.
		m_iModel[0] = 0;
	}
	// 6. Every child, of whatever class, is launched by a direct call.
	CWObject_Message Launch = _pForce ? CWObject_Message(OBJMSG_LAUNCH_DIRECTED, 0, 0, -1, 0, *_pForce)
									  : CWObject_Message(OBJMSG_IMPULSE, 1, 0, -1, 0);
	const int nObjects = m_pWServer->Object_GetNumObjects();
	int nVisited = 0;
	for (int iChild = m_iObjectChild; iChild != 0 && nVisited++ < nObjects;)
	{
		CWObject* pChild = m_pWServer->Object_Get(iChild);
		if (!pChild)
			break;
		// The child's handler may remove or unlink it. The reference keeps it alive through the
		// call, and the next index is read beforehand so the walk does not depend on the child
		// afterwards.
		spCWObject spChild = pChild;
		const int iNext = pChild->m_iObjectChildNext;
		pChild->OnMessage(Launch);
		iChild = iNext;
	}
}

mint CWObject_Destructable::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_BREAK_SHOCKWAVE:
	case OBJMSG_BREAK_DAMAGE:
	{
		// A damage record with a force launches the debris along it.
		CVec3Dfp32 Force;
		TPtr<CWO_AttachGameServices> spGame = CWO_AttachGameServices::Get();
		// Without game services, or for a record with no force, the debris gets the undirected
		// upward impulse.
		const bool bForce = spGame && spGame->Damage_GetForce(_Msg, Force);
		Destroy(bForce ? &Force : nullptr);
		return 1;
	}
	case OBJMSG_IMPULSE:
	// A launch that arrives here breaks the object, but its direction is not passed on to the
	// debris.
	case OBJMSG_LAUNCH_DIRECTED: Destroy(nullptr); return 1;
	default: return CWObject_Model::OnMessage(_Msg);
	}
}

void CWObject_Destructable::OnRefresh()
{
	// Nothing happens until a break has started the countdown.
	if (!m_bDestroyed)
		return;
	// Counts down before testing, so a countdown of n removes the object at the nth refresh.
	if (--m_RemovalCountdown <= 0 && m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

void CWObject_Destructable::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	// Only the first model slot is drawn, the one a break sets to 0.
	CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[0]);
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	State.m_AnimAttr0 = 1.0f;
	State.m_Data[3] = ~_pObj->m_Data[3];
	_pEngine->Render_AddModel(pModel, RenderMatrix(_pObj, _pWClient), &State, XR_MODEL_STANDARD);
}
