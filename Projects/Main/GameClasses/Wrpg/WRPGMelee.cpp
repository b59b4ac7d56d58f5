/*
 * Turns the swing of a held weapon, or of a bare limb, into damage by tracing lines through the
 * space it crossed since the last sample. OnProcess hands each call to TraceCollision, which lets
 * IsActive read from the wielder's animation graph whether an attack runs, has
 * CollectCollisionPoints fetch the contact points and passes them to one of two sweeps. A sweep
 * that accepts a contact calls OnHit for the damage, effects and sounds. The previous points, the
 * last trace time and the recent hits carry over between calls. The unarmed class supplies its own
 * points and reuses the rest.
 */
#include "WRPGMelee.h"

#include "WRPGArrow.h"
#include "WRPGChar.h"
#include "WRPGInventory.h"

#include "../WDamageMsg.h"
#include "../WObj_CharClientData.h"

#include "Server/WServer.h"
#include "WClass.h"
#include "WMapData.h"

#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRCollisionInfo.h"
#include "XRModel.h"
#include "XRSkeleton.h"
#include "XRSurf.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Melee, CRPG_Object_Weapon);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Unarmed, CRPG_Object_Melee);

namespace
{
// Debug drawing of the sweeps (drawn only while the world's debug wires are on):
// traced lines green, a contact's line red and the hilt's movement around it blue.
const uint32 MELEE_WIRE_TRACED = 0xFF00FF00;
const uint32 MELEE_WIRE_CONTACT = 0xFFFF0000;
const uint32 MELEE_WIRE_HILT = 0xFF0000FF;
const fp32 MELEE_WIRE_DURATION = 20.0f;

// "a" or "a,b": the integers and whether the second was there.
bool ParsePair(const CStr& _Value, int& _a, int& _b)
{
	// GetStrSep takes the first part off the string it works on, hence the copy. "3,5" gives 3 and
	// 5 with true; "3" gives 3 and 3 with false, so a caller can always use both values.
	CStr Text = _Value;
	CStr First = Text.GetStrSep(",");
	First.Trim();
	_a = First.Val_int();
	Text.Trim();
	if (!Text.Len())
	{
		_b = _a;
		return false;
	}
	_b = Text.Val_int();
	return true;
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

// A 64-byte matrix answer of the wielder; false for a zero answer.
bool AskMatrix(CWorld_Server* _pWServer, int _iWielder, int _Msg, int _Param0, int _Param1, fp32 _Time, CMat4Dfp32& _Mat)
{
	// The message carries a pointer to _Mat for the wielder to write through, and the sample time
	// travels in the first component of the vector parameter.
	_Mat.Unit();
	CWObject_Message Msg(_Msg, _Param0, _Param1);
	Msg.m_VecParam0 = CVec3Dfp32(_Time, 0.0f, 0.0f);
	Msg.m_pData = &_Mat;
	Msg.m_DataSize = int32(sizeof(CMat4Dfp32));
	return _pWServer->Message_SendToObject(Msg, _iWielder) != 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CRPG_Object_Melee
// ---------------------------------------------------------------------------------
void CRPG_Object_Melee::OnCreate()
{
	CRPG_Object_Weapon::OnCreate();
	m_iCharAttachJoint = 0;
	m_liCollisionAttachPoints[0] = m_liCollisionAttachPoints[1] = 0;
	m_bActive = 0;
	m_PrevA = m_PrevB = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_bPrevValid = 0;
	m_LastTraceTime = CFixedTime();
	m_lHitTargets.Clear();
	m_Flags &= ~uint32(MELEE_ITEMFLAGS_ATTACKING);
}

bool CRPG_Object_Melee::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "CHARATTACHJOINT")
	{
		m_iCharAttachJoint = uint8(_pKey->GetThisValue().Val_int());
		// The joint is kept twice: CollectCollisionPoints reads m_iCharAttachJoint, while the base
		// item answers GetAttachJoint from m_iAttachJoint. They must stay equal, or the sweep
		// would follow another joint than the one reported for the item.
		m_iAttachJoint = m_iCharAttachJoint;
		return true;
	}
	if (Name == "COLLISIONATTACHPOINTS")
	{
		int a, b;
		ParsePair(_pKey->GetThisValue(), a, b);
		m_liCollisionAttachPoints[0] = uint8(a);
		m_liCollisionAttachPoints[1] = uint8(b);
		return true;
	}
	return CRPG_Object_Weapon::OnEvalKey(_pKey);
}

// Starting and ending an attack need no work here, because IsActive detects both from the
// animation graph.
bool CRPG_Object_Melee::Activate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }
bool CRPG_Object_Melee::Deactivate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }

bool CRPG_Object_Melee::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32*, int _iObject)
{
	// The time comes from the wielder itself when it implements the RPG character interface, else
	// from its client data with the length of a game tick as step. With neither, time and step
	// stay zero. Without a server both lookups give null, so the server is not touched here.
	CWObject* pWielder = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
	CFixedTime Time;
	fp32 Step = 0.0f;
	if (IRPG_CharacterClientData* pRPG = dynamic_cast<IRPG_CharacterClientData*>(pWielder))
	{
		Time = pRPG->RPGChar_GetScaledTime();
		Step = pRPG->RPGChar_GetTimeStep();
	}
	else if (CWO_Character_ClientData* pCD = WielderClientData(_iObject))
	{
		Time = pCD->GetCurrentScaledTime();
		Step = m_pWServer->GetGameTickTime();
	}
	CWAGI_Context Context(pWielder, m_pWServer, Time, Step, 1);
	TraceCollision(Context, _pChar, _iObject);
	return true;
}

CWO_Character_ClientData* CRPG_Object_Melee::WielderClientData(int _iObject)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
	return pObj ? dynamic_cast<CWO_Character_ClientData*>(pObj->m_lspClientObj[0].Get()) : nullptr;
}

// The attack queries go to the wielder's animation-graph layer; an object without one
// is in no attack.
int CRPG_Object_Melee::Wielder_GetActiveAttackID(const CWAGI_Context& _Context, int _iWielder, int _iInventory)
{
	CWO_Character_ClientData* pCD = WielderClientData(_iWielder);
	return pCD ? pCD->GetActiveAttackID(&_Context, _iInventory) : 0;
}

int CRPG_Object_Melee::Wielder_GetActiveAttackResponseID(const CWAGI_Context& _Context, int _iWielder, int _iInventory,
	int _i)
{
	CWO_Character_ClientData* pCD = WielderClientData(_iWielder);
	return pCD ? pCD->GetActiveAttackResponseID(&_Context, _iInventory, _i) : 0;
}

fp32 CRPG_Object_Melee::Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context& _Context, int _iWielder,
	int _iInventory)
{
	CWO_Character_ClientData* pCD = WielderClientData(_iWielder);
	return pCD ? pCD->GetActiveAttackDamageMultiplier(&_Context, _iInventory) : 0.0f;
}

bool CRPG_Object_Melee::Wielder_IsInStateGroupA(int _iObject)
{
	CWO_Character_ClientData* pCD = WielderClientData(_iObject);
	if (!pCD)
		return false;
	// The object asked about is usually the target and not the wielder, so it gets a context of
	// its own, built from its own client data and scaled time.
	CWAGI_Context Context(m_pWServer->Object_Get(_iObject), m_pWServer, pCD->GetCurrentScaledTime(),
		m_pWServer->GetGameTickTime(), 1);
	return pCD->IsInStateGroupA(&Context);
}

bool CRPG_Object_Melee::Wielder_HasDivineAura(const CWAGI_Context&, int _iWielder)
{
	CWO_Character_ClientData* pCD = WielderClientData(_iWielder);
	return pCD && pCD->m_DivinePowers.HasDivineAura(m_pWServer->Object_Get(_iWielder), m_pWServer);
}

bool CRPG_Object_Melee::IsCharacterObject(int _iObject)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
	return pObj && (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER);
}

bool CRPG_Object_Melee::IsActive(const CWAGI_Context& _Context, int _iWielder, bool& _bJustStarted)
{
	// Compares the graph's attack with m_bActive, which remembers the previous call. A new attack
	// sets both flags and reports a start, a running one just answers true, the first call after
	// the end still answers true, and the call after that clears the sweeping flag and answers
	// false. The sweeping flag thus outlives the attacking flag by one call.
	_bJustStarted = false;
	const int iAttack = Wielder_GetActiveAttackID(_Context, _iWielder, GetInventoryNumber());
	if (iAttack && !m_bActive)
	{
		m_bActive = 1;
		// Resetting the time keeps the first trace from being taken for a repeat of the last one,
		// and clearing the hit list below lets a new attack strike a target that the previous one
		// has just hit.
		m_LastTraceTime = CFixedTime();
		_bJustStarted = true;
		m_Flags |= MELEE_ITEMFLAGS_ATTACKING | MELEE_ITEMFLAGS_SWEEPING;
		SendMessage(_iWielder, OBJMSG_CHAR_UPDATEITEMMODEL);
		m_lHitTargets.Clear();
		return true;
	}
	if (iAttack)
		return true;
	if (!m_bActive)
	{
		m_Flags &= ~uint32(MELEE_ITEMFLAGS_SWEEPING);
		return false;
	}
	// The attack ended: one last sweep.
	m_Flags &= ~uint32(MELEE_ITEMFLAGS_ATTACKING);
	m_bActive = 0;
	// Sent after the flags have changed, so that a wielder reading them in response finds the new
	// state.
	SendMessage(_iWielder, OBJMSG_CHAR_UPDATEITEMMODEL);
	return true;
}

bool CRPG_Object_Melee::CollectCollisionPoints(fp32 _Time, int _iWielder, CVec3Dfp32& _A, CVec3Dfp32& _B, bool& _bSingle)
{
	_bSingle = false;
	if (!m_pWServer)
		return false;
	// The wielder gives the matrix of the joint at the sample time, and the two attach points of
	// the weapon's own skeleton are carried through it. Any missing piece answers false, and the
	// caller then drops its stored points.
	CMat4Dfp32 Joint;
	if (!AskMatrix(m_pWServer, _iWielder, OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX, m_iCharAttachJoint, 0, _Time, Joint))
		return false;
	CMapData* pMapData = m_pWServer->GetMapData();
	const int iModel = GetModel();
	CXR_Model* pModel = (pMapData && iModel > 0) ? pMapData->GetResource_Model(iModel) : nullptr;
	if (!pModel)
	{
		MRTC_AssertReport("Weapon has no model");
		return false;
	}
	CXR_Skeleton* pSkel = pModel->GetSkeleton();
	if (!pSkel)
	{
		MRTC_AssertReport("Weapon is fucked up");
		return false;
	}
	CXR_SkeletonAttachPoint* pA = pSkel->GetAttachPoint(m_liCollisionAttachPoints[0]);
	CXR_SkeletonAttachPoint* pB = pSkel->GetAttachPoint(m_liCollisionAttachPoints[1]);
	if (!pA || !pB)
		return false;
	pA->m_LocalPos.MultiplyMatrix(Joint, _A);
	pB->m_LocalPos.MultiplyMatrix(Joint, _B);
	return true;
}

int CRPG_Object_Melee::SelectTargets(const CVec3Dfp32& _A, const CVec3Dfp32& _B, const CVec3Dfp32& _PrevA,
	const CVec3Dfp32& _PrevB, int _iWielder, int& _iSel)
{
	// Gathers candidates with a box around the old and new positions of both points, so the line
	// tests in the sweep run against this selection only. Each half size is rounded up, widened by
	// one and capped at 255: 4.2 becomes 6. The result is the number of objects selected.
	CVec3Dfp32 Min = _A, Max = _A;
	for (const CVec3Dfp32* p : {&_B, &_PrevA, &_PrevB})
		for (int k = 0; k < 3; k++)
		{
			Min.k[k] = std::min(Min.k[k], p->k[k]);
			Max.k[k] = std::max(Max.k[k], p->k[k]);
		}
	const CVec3Dfp32 Centre = (Min + Max) * 0.5f;
	const CVec3Dfp32 Half = (Max - Min) * 0.5f;
	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	// Box sizes are whole units of at least one.
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0,
		CVec3Dfp32(std::min(255.0f, std::ceil(Half.k[0]) + 1.0f), std::min(255.0f, std::ceil(Half.k[1]) + 1.0f),
			std::min(255.0f, std::ceil(Half.k[2]) + 1.0f)),
		CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	State.m_ObjectFlags = OBJECT_FLAGS_PROJECTILE;
	State.m_ObjectIntersectFlags = 0x27;
	State.m_MediumFlags = 11;
	State.m_iExclude = int16(_iWielder);
	m_pWServer->Selection_AddIntersection(_iSel, Centre, State);
	m_pWServer->Selection_RemoveOnIndex(_iSel, _iWielder);
	return m_pWServer->Selection_Get(_iSel);
}

void CRPG_Object_Melee::SweepSinglePoint(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _A)
{
	// Traces the path of the one point directly, without a selection. Unlike the two-point sweep
	// it neither asks for the relation to the target nor consults the recent hits.
	CCollisionInfo Info;
	m_pWServer->Debug_RenderWire(m_PrevA, _A, CPixel32(MELEE_WIRE_TRACED), MELEE_WIRE_DURATION, false);
	if (!m_pWServer->Phys_IntersectLine_2(m_PrevA, _A, 0, 0x27, 0, &Info, _iWielder) || !Info.m_bIsValid)
		return;
	const int iHit = Info.m_iObject;
	if (iHit <= 0)
		return;
	m_pWServer->Debug_RenderWire(m_PrevA, _A, CPixel32(MELEE_WIRE_CONTACT), MELEE_WIRE_DURATION, false);
	if (IsCharacterObject(iHit) && Wielder_IsInStateGroupA(iHit))
		return;
	OnHit(_Context, _iWielder, _A - m_PrevA, Info, -1);
}

void CRPG_Object_Melee::SweepTwoPoints(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _A,
	const CVec3Dfp32& _B)
{
	CWS_SelectionScope Sel(m_pWServer);
	if (SelectTargets(_A, _B, m_PrevA, m_PrevB, _iWielder, Sel.m_iSel) == 0)
		return;
	// The lines are 1.1 times as long as the distance between the previous points. Their number
	// grows with the travel of A, one more for every 6 units: a travel of 20 gives 4 lines at t =
	// 0, 1/3, 2/3 and 1. Below 6 units there is one line, at the previous position.
	const fp32 L = 1.1f * (m_PrevA - m_PrevB).Length();
	const int N = int(std::floor((_A - m_PrevA).Length() / 6.0f + 1.0f));
	const int Tick = m_pWServer->GetGameTick();
	for (int i = 0; i < N; i++)
	{
		const fp32 t = (N < 2) ? 0.0f : fp32(i) / fp32(N - 1);
		CVec3Dfp32 P, D;
		m_PrevB.Lerp(_B, t, P);
		(m_PrevA - m_PrevB).Lerp(_A - _B, t, D);
		// A blend of two directions is shorter than either, about 0.71 of the length halfway
		// between perpendicular ones, so the direction is normalized before it gets the common
		// length.
		D.Normalize();
		D = D * L;
		// Even lines run from the B end outwards and odd ones back towards it, so contacts are
		// looked for from both ends of the weapon.
		const CVec3Dfp32 p0 = (i & 1) ? P + D : P;
		const CVec3Dfp32 p1 = (i & 1) ? P : P + D;
		CCollisionInfo Info;
		Info.m_CollisionType = 0x14 >> 2;
		m_pWServer->Debug_RenderWire(p0, p1, CPixel32(MELEE_WIRE_TRACED), MELEE_WIRE_DURATION, false);
		if (!m_pWServer->Phys_IntersectLine(Sel.m_iSel, p0, p1, OBJECT_FLAGS_PROJECTILE, 0x27, 11, &Info) ||
			!Info.m_bIsValid || Info.m_iObject <= 0)
			continue;
		const int X = Info.m_iObject;
		m_pWServer->Debug_RenderWire(P, P + D, CPixel32(MELEE_WIRE_CONTACT), MELEE_WIRE_DURATION, false);
		m_pWServer->Debug_RenderWire(m_PrevB, _B, CPixel32(MELEE_WIRE_HILT), MELEE_WIRE_DURATION, false);
		// A relation answer of 1 spares the target: it gets no damage and no entry in the hit
		// list.
		if (m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GETRELATION, X), _iWielder) == 1)
			continue;
		// Taken out of the selection, the target cannot be met by the remaining lines of this
		// sweep, which limits it to one OnHit per sweep and lets those lines reach other objects.
		m_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, X);
		bool bRecent = false;
		// A target counts as recently hit for three ticks: struck at tick 100, it is passed over
		// up to 103 and can be struck again at 104. Each contact in that time renews the tick, so
		// one at 103 extends the wait to 106, and a weapon resting in a target does not strike it
		// again and again.
		for (int j = 0; j < m_lHitTargets.Len(); j++)
			if (m_lHitTargets[j].m_iObject == X && m_lHitTargets[j].m_Tick + 4 > Tick)
			{
				m_lHitTargets[j].m_Tick = Tick;
				bRecent = true;
			}
		if (bRecent || (IsCharacterObject(X) && Wielder_IsInStateGroupA(X)))
			continue;
		OnHit(_Context, _iWielder, _A - m_PrevA, Info, -1);
	}
}

bool CRPG_Object_Melee::TraceCollision(CWAGI_Context& _Context, CRPG_Object* _pChar, int _iWielder)
{
	CRPG_Object_Char* pChar = CRPG_Object_Item::IsCharacter(_pChar);
	// Only the item currently selected in its own inventory may trace; for others the attack state
	// is left untouched.
	CRPG_Object_Inventory* pInventory = pChar ? pChar->GetInventory(GetInventoryNumber()) : nullptr;
	if (!pInventory || pInventory->GetSelectedItem() != this || !m_pWServer)
		return false;
	CWObject* pWielder = m_pWServer->Object_Get(_iWielder);
	fp32 Step = _Context.m_TimeSpan;
	if (pWielder && (pWielder->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		Step *= 3.0f;
	// The context is passed by reference, so the attack queries and OnHit see the advanced time as
	// well. For a player the lead is three steps: 0.05 seconds become 0.15.
	_Context.m_GameTime += CFixedTime(Step);
	const CFixedTime T = _Context.m_GameTime;

	bool bJustStarted;
	if (!IsActive(_Context, _iWielder, bJustStarted))
	{
		// Forgetting the points here makes the first sample after an idle call store its positions
		// without sweeping, instead of drawing a line from where an earlier attack left off.
		m_bPrevValid = 0;
		return true;
	}
	// A second call at the same time would sweep over no new movement. The test comes after
	// IsActive, so the attack state is still kept up to date.
	if (T == m_LastTraceTime)
		return false;

	// Two samples follow a curved swing more closely than one: first a time in between, then T
	// itself. The first lies half a step before T when the attack has just started, else midway
	// between the last trace and T. Halving each raw time before adding keeps the sum from
	// overflowing.
	for (int Pass = 0; Pass < 2; Pass++)
	{
		CFixedTime Sample = T;
		if (Pass == 0)
			Sample = bJustStarted ? T - CFixedTime(Step * 0.5f)
								  : CFixedTime::FromRaw(m_LastTraceTime.GetRaw() / 2 + T.GetRaw() / 2);
		CVec3Dfp32 A, B;
		bool bSingle = false;
		if (!CollectCollisionPoints(Sample.GetTime(), _iWielder, A, B, bSingle))
		{
			ConsoleWrite("Didn't succeed in retrieving the positions of the attach points");
			// After a failed sample the next good one only stores its points, so no sweep spans
			// the gap.
			m_bPrevValid = 0;
			continue;
		}
		if (m_bPrevValid)
		{
			if (bSingle)
				SweepSinglePoint(_Context, _iWielder, A);
			else
				SweepTwoPoints(_Context, _iWielder, A, B);
		}
		// The current points become the start of the next sweep, including the second pass of this
		// loop.
		m_PrevA = A;
		if (!bSingle)
			m_PrevB = B;
		m_bPrevValid = 1;
	}
	m_LastTraceTime = T;
	return true;
}

void CRPG_Object_Melee::SpawnHitEffect(const CStr& _Class, const CCollisionInfo& _Info, int _iWielder)
{
	if (!_Class.Len())
		return;
	// Builds a matrix at the contact whose first row is the surface normal, with the x axis
	// standing in for a missing normal. The other rows come from cross products with the y axis,
	// or with the z axis when the normal is nearly parallel to y and the product would vanish. A
	// normal of (0, 0, 1) gives (0, 1, 0) as second row.
	CVec3Dfp32 N = _Info.m_Plane.n;
	if (N.LengthSqr() < 1e-12f)
		N = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	N.Normalize();
	CVec3Dfp32 Z = Cross(N, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	if (Z.LengthSqr() < 1e-8f)
		Z = Cross(N, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	Z.Normalize();
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, N);
	Mat.SetRow(1, Cross(Z, N));
	Mat.SetRow(2, Z);
	Mat.SetRow(3, _Info.m_Pos);
	m_pWServer->Object_Create_3(_Class.Str(), Mat, _iWielder);
}

bool CRPG_Object_Melee::OnHit(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _Force,
	const CCollisionInfo& _Info, int _Damage)
{
	const int iInventory = GetInventoryNumber();
	// A damage of -1 asks for the weapon's damage times the multiplier of the active attack, with
	// the fraction dropped: 1.5 times 15 gives 22. A wielder without client data has a multiplier
	// of 0.
	int Damage = _Damage;
	if (Damage == -1)
		Damage = int(Wielder_GetActiveAttackDamageMultiplier(_Context, _iWielder, iInventory) * fp32(m_DamageDesc.m_Damage));
	CWO_DamageMsg Msg;
	// The message holds 16 bits, so larger values are limited instead of wrapping: 40000 becomes
	// 32767.
	Msg.m_Damage = int16(std::max(-32768, std::min(32767, Damage)));
	Msg.m_DamageType = uint16(MELEE_DAMAGETYPES | (Wielder_HasDivineAura(_Context, _iWielder) ? DAMAGETYPE_UNBLOCKABLE : 0));
	Msg.m_Position = _Info.m_Pos;
	Msg.m_Force = _Force;
	Msg.m_Flags |= CWO_DamageMsg::FLAGS_POSITION | CWO_DamageMsg::FLAGS_FORCE;
	Msg.m_HitLocation = _Info.m_iObjectTag;
	Msg.m_pDamageEffect = m_DamageEffect.Len() ? m_DamageEffect.Str() : nullptr;
	// The message only points to the collision record and the effect name, so both must stay valid
	// until Send has returned.
	Msg.m_pCollisionInfo = &_Info;
	Msg.m_Attack = Wielder_GetActiveAttackID(_Context, _iWielder, iInventory);
	for (int i = 0; i < 3; i++)
		Msg.m_liResponseID[i] = Wielder_GetActiveAttackResponseID(_Context, _iWielder, iInventory, i);
	const int iTarget = _Info.m_iObject;
	Msg.Send(iTarget, _iWielder, m_pWServer);
	// This entry is what SweepTwoPoints checks to hold back repeated hits.
	m_lHitTargets.Add(SHitTarget{m_pWServer->GetGameTick(), iTarget});

	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	if (m_iWeaponHitSound > 0)
		m_pWServer->Sound_At(_Info.m_Pos, m_iWeaponHitSound, 0, 0, 1.0f, -1, Zero);
	if (IsCharacterObject(iTarget))
	{
		// For a character the message's answer, read after sending, picks the hit material. An
		// index out of range becomes 0, and an unset effect or sound of a material falls back to
		// entry 0.
		int M = Msg.m_Answer;
		if (M < 0 || M >= RPG_NUM_HITMATERIALS)
			M = 0;
		SpawnHitEffect(m_lHumanHitEffects[M].Len() ? m_lHumanHitEffects[M] : m_lHumanHitEffects[0], _Info, _iWielder);
		// The first sound that is set (0 and -1 are none).
		for (int s : {m_lHumanHitSounds[M][0], m_lHumanHitSounds[M][1], m_lHumanHitSounds[0][0], m_lHumanHitSounds[0][1]})
			if (s > 0)
			{
				m_pWServer->Sound_At(_Info.m_Pos, s, 0, 0, 1.0f, -1, Zero);
				break;
			}
	}
	else
	{
		// A surface without sequences has no base frame: it reads as no surface.
		int Material = 0;
		if (_Info.m_pSurface && _Info.m_pSurface->m_lspSequences.Len() > 0)
			if (const CXW_SurfaceKeyFrame* pFrame = _Info.m_pSurface->GetBaseFrame())
				Material = pFrame->m_MaterialType;
		// Ten consecutive material values share one effect, so 34 uses entry 3, and an index
		// outside the table uses entry 0. The world hit sound below gets the undivided material.
		int k = int(fp32(Material) * 0.1f);
		if (k < 0 || k >= RPG_NUM_SURFACEMATERIALS)
			k = 0;
		SpawnHitEffect(m_lWorldHitEffects[k].Len() ? m_lWorldHitEffects[k] : m_lWorldHitEffects[0], _Info, _iWielder);
		if (m_iWorldHitSound > 0)
			m_pWServer->Sound_At(_Info.m_Pos, m_iWorldHitSound, 0, Material, 1.0f, -1, Zero);
	}
	return true;
}

// ---------------------------------------------------------------------------------
// CRPG_Object_Unarmed
// ---------------------------------------------------------------------------------
void CRPG_Object_Unarmed::OnCreate()
{
	CRPG_Object_Melee::OnCreate();
	// One point is the default; a pair in either key of OnEvalKey switches to two points, and no
	// key switches back.
	m_bSinglePoint = 1;
	m_iJoint1 = m_iJoint2 = 0;
}

bool CRPG_Object_Unarmed::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "CHARATTACHJOINTS")
	{
		int a, b;
		// A single value fills both members, so the keys can be mixed: joints "4,7" with attach
		// point "2" give point 2 on joint 4 and point 2 on joint 7.
		if (ParsePair(_pKey->GetThisValue(), a, b))
			m_bSinglePoint = 0;
		m_iJoint1 = uint8(a);
		m_iJoint2 = uint8(b);
		m_iAttachJoint = m_iJoint1;
		return true;
	}
	if (Name == "COLLISIONATTACHPOINTS")
	{
		int a, b;
		if (ParsePair(_pKey->GetThisValue(), a, b))
			m_bSinglePoint = 0;
		m_liCollisionAttachPoints[0] = uint8(a);
		m_liCollisionAttachPoints[1] = uint8(b);
		return true;
	}
	return CRPG_Object_Melee::OnEvalKey(_pKey);
}

bool CRPG_Object_Unarmed::CollectCollisionPoints(fp32, int _iWielder, CVec3Dfp32& _A, CVec3Dfp32& _B, bool& _bSingle)
{
	if (!m_pWServer)
		return false;
	// The points lie on the wielder's own body, so the wielder is asked for them and no weapon
	// model is needed. The position is the translation row of the answered matrix.
	CMat4Dfp32 Mat;
	if (m_bSinglePoint)
	{
		_bSingle = true;
		if (!AskMatrix(m_pWServer, _iWielder, OBJMSG_CHAR_GETATTACHPOINTPOSITION, m_iJoint1, m_liCollisionAttachPoints[0],
				0.0f, Mat))
			return false;
		_A = Mat.GetRow(3);
		_B = _A;
		return true;
	}
	_bSingle = false;
	if (!AskMatrix(m_pWServer, _iWielder, OBJMSG_CHAR_GETATTACHPOINTPOSITION, m_iJoint1, m_liCollisionAttachPoints[0],
			0.0f, Mat))
		return false;
	_A = Mat.GetRow(3);
	// A failure here leaves _A already written, which does no harm because the caller ignores both
	// points on false.
	if (!AskMatrix(m_pWServer, _iWielder, OBJMSG_CHAR_GETATTACHPOINTPOSITION, m_iJoint2, m_liCollisionAttachPoints[1],
			0.0f, Mat))
		return false;
	_B = Mat.GetRow(3);
	return true;
}
