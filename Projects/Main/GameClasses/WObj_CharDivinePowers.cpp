// The divine powers of a player character: the choice of a power and its level, the
// phases the anim graph runs (build-up, launch, recover, beam begin and release), the
// bolts and their targets, the level pulse and the aura that swallows hits.
#include "WObj_CharDivinePowers.h"

#include "MMisc.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WDamageMsg.h"
#include "WObjCore.h"
#include "WObj_AI/AI_WorldContext.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WObj_Weapons/WObj_AttachModel.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
enum
{
	OBJMSG_CHAR_DIVINEBOLTTARGET = 0x1061,
	OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX = 0x1062,
	OBJMSG_QGAME_SETPAIR = 304,
	OBJMSG_QGAME_SETEFFECT = 305,
	OBJMSG_QGAME_TIMESCALEEXCLUDE = 309,
	OBJMSG_EXTMODEL_RELEASE = 0x3007,
	AG_STATECONST_FLAGS = 10,
	// ChooseBoltTargets uses these two ranges when the registry's own key reads as 0.
	DEFAULT_MAXRANGE = 1000,
	DEFAULT_MAXRANGEOCCLUDED = 500,
};

// The screen effect the game mode hands to its clients while the beam is up.
const char* const s_pBeamScreenEffect = "2,10,2,120,150,180,0.5,1";
const char* const s_pBeamNotReleased =
	"DivinePowers: the previous divine beam has not been released yet. This should not happen; please report it "
	"as a bug.";
const char* const s_pBeamNotReferenced =
	"DivinePowers: the divine beam was not referenced. This should not happen; please report it as a bug.";

// The gate for the server-only work here: null for a missing context, a missing world or a client
// world. A caller that got a server back may therefore dereference the context without testing it
// again. The cast holds only because IsServer was asked first.
CWorld_Server* ServerOf(const CWAGI_Context* _pContext)
{
	if (!_pContext || !_pContext->m_pWPhysState || !_pContext->m_pWPhysState->IsServer())
		return nullptr;
	return static_cast<CWorld_Server*>(_pContext->m_pWPhysState);
}

// A key counts as set when its text is not empty, so "0" is a value. The response ids depend on
// this to tell an id of 0 from a missing key.
bool HasValue(const CRegistry* _pReg, const CStr& _Key)
{
	return _pReg && _pReg->GetValue(_Key.Str()).Len() > 0;
}

CStr Value(const CRegistry* _pReg, const char* _pKey)
{
	return _pReg ? _pReg->GetValue(_pKey) : CStr();
}

fp32 ValueF(const CRegistry* _pReg, const char* _pKey)
{
	return fp32(Value(_pReg, _pKey).Val_fp8());
}

int ValueI(const CRegistry* _pReg, const char* _pKey)
{
	return Value(_pReg, _pKey).Val_int();
}

// The global object id of a new object, 0 when none was made.
int GUIDOf(CWorld_Server* _pServer, int _iObj)
{
	// An index below 1 means the spawn failed, so the world is not asked for it.
	CWObject* pObj = (_iObj > 0) ? _pServer->Object_Get(_iObj) : nullptr;
	return pObj ? pObj->m_GUID : 0;
}

// The order of the operands fixes the handedness of the frames built below: up (0, 0, 1) crossed
// with forward (1, 0, 0) gives side (0, 1, 0).
CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

// Forward _Fwd kept, side and up made orthonormal to it around the up hint _Up.
void Orthonormalize(CMat4Dfp32& _Mat, CVec3Dfp32 _Fwd, const CVec3Dfp32& _Up)
{
	// A zero vector has no direction to normalize, so the x axis stands in for it.
	if (_Fwd.LengthSqr() <= 0.0f)
		_Fwd = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	_Fwd.Normalize();
	CVec3Dfp32 Side = Cross(_Up, _Fwd);
	// The cross product vanishes when forward runs along the up hint. With up (0, 0, 1) the y axis
	// is then still perpendicular to forward.
	if (Side.LengthSqr() <= 1e-12f)
		Side = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	Side.Normalize();
	// Only rows 0 to 2 are written, so the position in row 3 stays as the caller set it. The last
	// cross product needs no normalizing, being made of two perpendicular unit vectors.
	_Mat.SetRow(0, _Fwd);
	_Mat.SetRow(1, Side);
	_Mat.SetRow(2, Cross(_Fwd, Side));
}

// Uniform in -0.5 to 0.5, so a caller's factor is the full width of its spread, not the half
// width.
fp32 Rand05()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) - 0.5f;
}
} // namespace

CDivinePowers::CDivinePowers()
	: m_bActive(0), m_PowerType(POWER_NONE), m_Level(0), m_AttachedEffectID(0), m_BeamID(0), m_nBoltTargets(0)
{
	for (int i = 0; i < MAXBOLTS; i++)
		m_liBoltTargets[i] = 0;
}

void CDivinePowers::Reset()
{
	m_bActive = 0;
	m_PowerType = POWER_NONE;
	m_Level = 0;
	// The slots keep their old object indices; a count of 0 is what stops GetBoltTarget from
	// reading them.
	m_nBoltTargets = 0;
}

void CDivinePowers::Activate()
{
	if (m_Level)
		m_bActive = 1;
}

// ---------------------------------------------------------------------------------
// Choice
// ---------------------------------------------------------------------------------
bool CDivinePowers::SelectPower(int _Type, CRPG_Object_Char* _pRPG)
{
	if (m_bActive || _Type == m_PowerType || !_pRPG)
		return false;
	// Counting down makes the first usable level the highest one.
	for (int n = MAXLEVEL; n >= 1; n--)
		if (_pRPG->CanUseSkillAtLevel(SKILL_BASE + _Type, n))
		{
			const int OldLevel = m_Level;
			m_Level = uint8(n);
			m_PowerType = uint8(_Type);
			// False does not mean that the choice was refused. Going from a power at level 3 to
			// one usable only at level 2 switches the power and still answers false; from level 1
			// to level 2 answers true.
			return OldLevel < n;
		}
	return false;
}

CRegistry* CDivinePowers::FindPowerRegistry(CRPG_Object_Char* _pRPG) const
{
	if (!_pRPG)
		return nullptr;
	// Levels without a registry of their own fall back to a lower one: at level 3 with data only
	// for level 1, level 1's registry is used. At level 0 the loop does not run and the answer is
	// null.
	for (int n = m_Level; n >= 1; n--)
		if (CRegistry* pReg = _pRPG->GetSkillLevelReg(SKILL_BASE + m_PowerType, n))
			return pReg;
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Phases
// ---------------------------------------------------------------------------------
void CDivinePowers::ExecutePhase(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG, int _Phase)
{
	// The beam phases come before the checks of the chosen power because they need none: they read
	// the divine registry, not a power registry.
	if (_Phase == PHASE_BEAMBEGIN)
	{
		BeamBegin(_pContext, _pRPG);
		return;
	}
	if (_Phase == PHASE_BEAMRELEASE)
	{
		BeamRelease(_pContext, _pRPG);
		return;
	}
	// No power chosen: no skill data, nothing to do. A type past the four has no skill
	// data to look up either; say so at once.
	if (m_PowerType == POWER_NONE)
		return;
	if (m_PowerType > POWER_BOLTS)
	{
		ConsoleWrite(CStr("ERROR: Can't perform invalid DivinePower %d.", int(m_PowerType)));
		return;
	}
	// A null RPG character gives a null registry, so past the return below _pRPG can be used
	// without another test.
	CRegistry* pReg = FindPowerRegistry(_pRPG);
	if (!pReg)
		return;
	const bool bServer = ServerOf(_pContext) != nullptr;
	// The launch pays the skill's cost; a refused payment does not stop it.
	if (bServer && _Phase == PHASE_LAUNCH)
		_pRPG->PaySkillAtLevel(SKILL_BASE + m_PowerType, m_Level);

	switch (m_PowerType)
	{
	case POWER_HEALING:
		PhaseEffects(_pContext, pReg, _Phase);
		if (bServer && _Phase == PHASE_LAUNCH && HasValue(pReg, "HEALTH"))
		{
			// Read as a floating-point number so that a text too large for an int can be compared
			// before the cast. "25.9" heals 25; "0.5" becomes 0 and "3000000000" is refused, so
			// neither heals.
			const fp64 Health = Value(pReg, "HEALTH").Val_fp8();
			// The amount is a text of the content: kept in the range of an int.
			const int Amount = (Health > 0.0 && Health < 2147483647.0) ? int(Health) : 0;
			if (Amount > 0)
				_pRPG->AddHealth(Amount);
		}
		break;
	case POWER_AURA:
	case POWER_SHOCKWAVE: PhaseEffects(_pContext, pReg, _Phase); break;
	case POWER_BOLTS:
		// The volley reads LAUNCH_EFFECT_CLASS itself and spawns it once per bolt. Running
		// PhaseEffects as well would add one more copy at the character, so for this power the
		// LAUNCH_EXTRA_ keys are not used at launch.
		if (bServer && _Phase == PHASE_LAUNCH)
			BoltVolley(_pContext, pReg);
		else
			PhaseEffects(_pContext, pReg, _Phase);
		break;
	default: break;
	}
}

void CDivinePowers::PhaseEffects(const CWAGI_Context* _pContext, CRegistry* _pReg, int _Phase)
{
	if (!ServerOf(_pContext))
		return;
	switch (_Phase)
	{
	case PHASE_BUILDUP: ExecutePhaseEffect(_pContext, _pReg, "BUILDUP_"); break;
	case PHASE_LAUNCH:
		// The two prefixes are independent: each one whose EFFECT_CLASS is empty spawns nothing,
		// and the other still runs.
		ExecutePhaseEffect(_pContext, _pReg, "LAUNCH_");
		ExecutePhaseEffect(_pContext, _pReg, "LAUNCH_EXTRA_");
		break;
	case PHASE_RECOVER: ExecutePhaseEffect(_pContext, _pReg, "RECOVER_"); break;
	default: break;
	}
}

CMat4Dfp32 CDivinePowers::GetLevelFrame(const CMat4Dfp32& _Pos)
{
	// Starting from a copy keeps the position row. A character looking 45 degrees down along x,
	// with row 0 about (0.7, 0, -0.7), gets side (0, 1, 0) and forward (1, 0, 0).
	CMat4Dfp32 Mat = _Pos;
	const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
	CVec3Dfp32 Side = Cross(Up, _Pos.GetRow(0));
	if (Side.LengthSqr() <= 1e-12f)
		Side = _Pos.GetRow(1); // looking straight up or down: the old side axis
	// Only the fallback side axis can have a height part here. Dropping it keeps side
	// perpendicular to up, which the cross product for forward needs to give a unit vector.
	Side.k[2] = 0.0f;
	if (Side.LengthSqr() <= 1e-12f)
		Side = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	Side.Normalize();
	Mat.SetRow(0, Cross(Side, Up));
	Mat.SetRow(1, Side);
	Mat.SetRow(2, Up);
	return Mat;
}

void CDivinePowers::ExecutePhaseEffect(const CWAGI_Context* _pContext, CRegistry* _pReg, const char* _pPrefix)
{
	// The keys choose one of three ways to spawn: attached to a joint, placed once at a joint, or
	// placed at the character with a shockwave and damage. The joint ways return early.
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!pServer || !_pReg || !_pContext->m_pObj)
		return;
	const CStr Prefix(_pPrefix ? _pPrefix : "");
	const CStr Class = _pReg->GetValue((Prefix + "EFFECT_CLASS").Str());
	if (!Class.Len())
		return;
	CWObject_CoreData* pChar = _pContext->m_pObj;
	const int iChar = pChar->m_iObject;
	const CStr Joint = _pReg->GetValue((Prefix + "EFFECT_JOINT").Str());
	if (Joint.Len())
	{
		const int iJoint = Joint.Val_int();
		// The presence of the key decides, not its number: "0" attaches too.
		if (HasValue(_pReg, Prefix + "EFFECT_ATTACH"))
		{
			// The aura: attached to the joint and remembered.
			const int iObj = CWObject_AttachModel::SpawnAttached(pServer, Class.Str(), iChar, &pChar->m_LinkedPos, iChar,
				iJoint, nullptr, false);
			// The global id is kept instead of the index because HasDivineAura and RefreshObjects
			// later look it up to learn whether the object still exists. A failed spawn gives 0
			// and drops the registry as well.
			m_AttachedEffectID = GUIDOf(pServer, iObj);
			// Held so that AbsorbHit still finds the block effect after Reset has cleared the
			// chosen power.
			m_spAttachedEffectReg = m_AttachedEffectID ? _pReg : nullptr;
			return;
		}
		CMat4Dfp32 JointMat;
		JointMat.Unit();
		CWObject_Message Msg(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX, iJoint);
		Msg.m_VecParam0 = CVec3Dfp32(_pContext->m_GameTime.GetTime(), 0.0f, 0.0f);
		// The receiver writes its answer straight into JointMat, which must therefore outlive the
		// send.
		Msg.m_pData = &JointMat;
		Msg.m_DataSize = int32(sizeof(JointMat));
		// When the character does not answer, the effect is placed at its upright frame instead of
		// at the joint.
		if (!pServer->Message_SendToObject(Msg, iChar))
			JointMat = GetLevelFrame(pChar->m_LinkedPos);
		// Only class, matrix and creator are passed, so an effect at a joint gets neither the
		// shockwave nor the damage built below.
		pServer->Object_Create_3(Class.Str(), JointMat, iChar);
		return;
	}

	// At the character: the effect carries the power's shockwave and damage.
	const int Damage = ValueI(_pReg, "DAMAGE");
	CWO_ShockwaveDesc Shockwave(ValueF(_pReg, "RANGE"), ValueF(_pReg, "FORCE"), Damage, DAMAGETYPE_DIVINE, 0, 1.0f);
	// -1 stands for a missing response id, since 0 can be given as a real one.
	Shockwave.m_liID[0] = HasValue(_pReg, "RESPONSEID0") ? ValueI(_pReg, "RESPONSEID0") : -1;
	Shockwave.m_liID[1] = HasValue(_pReg, "RESPONSEID1") ? ValueI(_pReg, "RESPONSEID1") : -1;
	Shockwave.m_liID[2] = HasValue(_pReg, "RESPONSEID2") ? ValueI(_pReg, "RESPONSEID2") : -1;
	Shockwave.m_bTrace = 0;
	const CWO_DamageDesc DamageDesc(Damage, DAMAGETYPE_DIVINE);
	CSpawnParams Params;
	Params.m_iCreator = iChar;
	// Outside a volley the target count is normally 0, so this is the character's current target.
	Params.m_iTarget = GetBoltTarget(_pContext, 0);
	Params.m_pShockwave = &Shockwave;
	Params.m_pDamage = &DamageDesc;
	// The parameters travel as an address in an integer argument. They and the descriptions they
	// point to are locals, so these pointers are good only until this function returns.
	const mint lArgs[1] = {mint(&Params)};
	pServer->Object_Create_Args(Class.Str(), GetLevelFrame(pChar->m_LinkedPos), iChar, lArgs, 1);
}

// ---------------------------------------------------------------------------------
// Bolts
// ---------------------------------------------------------------------------------
int CDivinePowers::GetNumBolts(const CRegistry* _pReg)
{
	const int n = ValueI(_pReg, "NUMBOLTS");
	if (n > MAXBOLTS)
	{
		ConsoleWrite(CStr("DivinePowers: WARNING, NUMBOLTS %d is more than the %d target slots; %d are used.", n,
			int(MAXBOLTS), int(MAXBOLTS)));
		return MAXBOLTS;
	}
	// A negative count becomes 0, so loops over the slots do not run.
	return std::max(n, 0);
}

void CDivinePowers::ChooseBoltTargets(const CWAGI_Context* _pContext, const CRegistry* _pReg)
{
	const int nSlots = GetNumBolts(_pReg);
	fp32 lScores[MAXBOLTS];
	for (int i = 0; i < nSlots; i++)
	{
		m_liBoltTargets[i] = -1;
		// Far below any real score, so an empty slot is always the lowest. With positive ranges a
		// candidate gets no less than about -11: -1 for distance, 0 for angle and -10 for being
		// blocked.
		lScores[i] = -10000.0f;
	}
	m_nBoltTargets = nSlots;

	CWorld_Server* pServer = ServerOf(_pContext);
	CWObject_CoreData* pChar = _pContext ? _pContext->m_pObj : nullptr;
	CWO_Character_ClientData* pCD = pChar ? CWObject_Character::GetClientData(pChar) : nullptr;
	CAI_WorldContext* pAIContext = pServer ? CAI_WorldContext::Get(pServer) : nullptr;
	if (!pCD || !pAIContext || nSlots == 0)
		return;
	const CAI_IDList& lAIs = pAIContext->GetAllAIs(pServer);

	int MaxRange = ValueI(_pReg, "MAXRANGE");
	int MaxRangeOccluded = ValueI(_pReg, "MAXRANGEOCCLUDED");
	if (MaxRange == 0)
		MaxRange = DEFAULT_MAXRANGE;
	if (MaxRangeOccluded == 0)
		MaxRangeOccluded = DEFAULT_MAXRANGEOCCLUDED;
	const fp32 Rmax = fp32(MaxRange), Rocc = fp32(MaxRangeOccluded);
	const CVec3Dfp32 p = pChar->m_LinkedPos.GetRow(3);
	CVec3Dfp32 f = pChar->m_LinkedPos.GetRow(0);
	f.Normalize();
	const int iChar = pChar->m_iObject;

	for (int i = 0; i < lAIs.Len(); i++)
	{
		const int h = lAIs.Get(i);
		// The list can hold unused entries, and the character must not become its own target.
		if (h == lAIs.GetEmpty() || h == iChar)
			continue;
		// The candidate decides for itself: an answer of 0 takes it out of the choice.
		if (!pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_DIVINEBOLTTARGET), h))
			continue;
		CWObject* pObj = pServer->Object_Get(h);
		if (!pObj)
			continue;
		const CVec3Dfp32 hp = pObj->m_LinkedPos.GetRow(3);
		CVec3Dfp32 d = hp - p;
		const fp32 Dist = d.Length();
		if (Dist > Rmax)
			continue;
		// Distance costs from 0 up close to -1 at full range.
		fp32 Score = -Dist / Rmax;
		fp32 Angle = 0.0f; // in turns, 0..0.5
		// At distance 0 there is no direction to normalize; the angle stays 0, as if straight
		// ahead.
		if (Dist > 0.0f)
		{
			d.Normalize();
			// Rounding can push the dot product of two unit vectors slightly past 1 or -1, where
			// acos has no result; hence the clamp.
			Angle = std::acos(std::max(-1.0f, std::min(1.0f, d.Dot(f)))) / (2.0f * fp32(MMATH_PI));
		}
		// Adds 2 straight ahead, 1 at a right angle and 0 directly behind, so direction outweighs
		// distance.
		Score += (0.5f - Angle) * 4.0f;
		if (pServer->Phys_IntersectLine(-1, p, hp, 0, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL,
				XW_MEDIUM_SOLID | XW_MEDIUM_PHYSSOLID, nullptr))
		{
			if (Dist > Rocc)
				continue;
			// A blocked line costs 5 to 10 points, more with distance. With the default ranges, a
			// clear target straight ahead at 500 scores -0.5 + 2 = 1.5, while a blocked one at 250
			// scores -0.25 + 2 - 6.25 = -4.5.
			const fp32 q = Dist / Rocc;
			Score -= (q * q + 1.0f) * 5.0f;
		}
		// Other terms add at most 2, so the current target outscores the rest even when blocked.
		// It gets this only after passing the range tests above.
		if (h == pCD->m_iCurTarget)
			Score += 100.0f;
		// A white line to the candidate and a green bar starting 70 above it, 100 units per point;
		// a negative score draws the bar downward.
		pServer->Debug_RenderWire(p, hp, CPixel32(0xFFFFFFFFu), 10.0f, false);
		pServer->Debug_RenderWire(hp + CVec3Dfp32(0.0f, 0.0f, 70.0f), hp + CVec3Dfp32(0.0f, 0.0f, 70.0f + 100.0f * Score),
			CPixel32(0xFF00FF00u), 10.0f, false);
		// Empty slots tie at -10000 and the strict comparison keeps the first, so they fill from
		// slot 0 upward without gaps. GetBoltTarget needs this, because it reads only the first
		// m_nBoltTargets slots.
		int iLowest = 0;
		for (int s = 1; s < nSlots; s++)
			if (lScores[s] < lScores[iLowest])
				iLowest = s;
		m_liBoltTargets[iLowest] = int16(h);
		lScores[iLowest] = Score;
	}

	int nChosen = 0;
	for (int s = 0; s < nSlots; s++)
		if (m_liBoltTargets[s] != -1)
			nChosen++;
	m_nBoltTargets = nChosen;
}

int CDivinePowers::GetBoltTarget(const CWAGI_Context* _pContext, int _i) const
{
	if (m_nBoltTargets > 0)
	{
		// The count is a public field, so it is capped here before it bounds an index into the
		// array.
		const int n = std::min(int(m_nBoltTargets), int(MAXBOLTS));
		// With three targets, bolts 0 to 4 take slots 0, 1, 2, 0, 1. Adding n before the second
		// modulo keeps a negative number in range: -1 gives slot 2.
		return m_liBoltTargets[((_i % n) + n) % n];
	}
	CWO_Character_ClientData* pCD =
		(_pContext && _pContext->m_pObj) ? CWObject_Character::GetClientData(_pContext->m_pObj) : nullptr;
	return pCD ? pCD->m_iCurTarget : 0;
}

void CDivinePowers::BoltVolley(const CWAGI_Context* _pContext, CRegistry* _pReg)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!pServer || !_pContext->m_pObj)
		return;
	const CStr Class = Value(_pReg, "LAUNCH_EFFECT_CLASS");
	if (!Class.Len())
		return;
	CWObject_CoreData* pChar = _pContext->m_pObj;
	const int iChar = pChar->m_iObject;
	CMat4Dfp32 Launch = GetLevelFrame(pChar->m_LinkedPos);
	// Bolts start 40 above the character's position and 40 in front of it. Row 0 of the level
	// frame is horizontal, so looking up or down does not move this point.
	Launch.SetRow(3, Launch.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 40.0f) + Launch.GetRow(0) * 40.0f);

	// Must come before the loop, which reads the slots through GetBoltTarget.
	ChooseBoltTargets(_pContext, _pReg);
	// As many bolts as target slots (the choice has warned about a cut).
	const int nBolts = std::min(std::max(ValueI(_pReg, "NUMBOLTS"), 0), int(MAXBOLTS));
	for (int i = 0; i < nBolts; i++)
	{
		CMat4Dfp32 Bolt = Launch;
		const fp32 r1 = Rand05();
		const fp32 r2 = Rand05();
		// Per unit forward a bolt strays up to 0.75 sideways and 0.15 up or down, about 37 and 8.5
		// degrees: a wide, flat fan.
		const CVec3Dfp32 Fwd = Launch.GetRow(0) + Launch.GetRow(1) * (r1 * 1.5f) + Launch.GetRow(2) * (r2 * 0.3f);
		Orthonormalize(Bolt, Fwd, Launch.GetRow(2));
		CWO_DamageDesc Damage;
		// Here DAMAGE is parsed as a description that may name damage types, whereas
		// ExecutePhaseEffect reads the same key as a plain integer. The divine bit is added to the
		// parsed types, not put in their place.
		Damage.Parse(Value(_pReg, "DAMAGE"), g_lpDamageTypeNames);
		Damage.m_DamageType |= DAMAGETYPE_DIVINE;
		CSpawnParams Params;
		Params.m_iCreator = iChar;
		Params.m_pDamage = &Damage;
		Params.m_iTarget = GetBoltTarget(_pContext, i);
		const mint lArgs[1] = {mint(&Params)};
		pServer->Object_Create_Args(Class.Str(), Bolt, iChar, lArgs, 1);
	}
	// The targets serve this one volley; afterwards GetBoltTarget answers with the character's
	// current target again.
	m_nBoltTargets = 0;
}

// ---------------------------------------------------------------------------------
// The divine beam
// ---------------------------------------------------------------------------------
namespace
{
// 309 to the game object: everything but the character goes to _Scale over _Seconds.
void SendTimeScaleExclude(CWorld_Server* _pServer, int _iGame, int _iChar, fp32 _Scale, fp32 _Seconds)
{
	// The index goes as two bytes, low byte first, whatever the machine's byte order: 300 is sent
	// as 0x2C, 0x01.
	uint8 lIndex[2] = {uint8(_iChar & 0xFF), uint8((_iChar >> 8) & 0xFF)};
	CWObject_Message Msg(OBJMSG_QGAME_TIMESCALEEXCLUDE, 1);
	Msg.m_pData = lIndex;
	Msg.m_DataSize = 2;
	Msg.m_VecParam0 = CVec3Dfp32(_Scale, _Seconds, 0.0f);
	_pServer->Message_SendToObject(Msg, _iGame);
}
} // namespace

void CDivinePowers::BeamBegin(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!pServer || !_pContext->m_pObj)
		return;
	CWObject_CoreData* pChar = _pContext->m_pObj;
	const int iChar = pChar->m_iObject;
	const int iGame = pServer->Game_GetObjectIndex();
	{
		// The message takes its data from a writable copy. The buffer has to hold the text and its
		// terminator, and the size sent counts the terminator too.
		char lEffect[64];
		std::memcpy(lEffect, s_pBeamScreenEffect, std::strlen(s_pBeamScreenEffect) + 1);
		CWObject_Message Msg(OBJMSG_QGAME_SETEFFECT);
		Msg.m_pData = lEffect;
		Msg.m_DataSize = int32(strlen(lEffect) + 1);
		pServer->Message_SendToObject(Msg, iGame);
	}
	const CRegistry* pQ = _pRPG ? _pRPG->m_spDivineReg.Get() : nullptr;
	const CStr Class = Value(pQ, "BEAM_EFFECT_CLASS");
	// Without a beam class the phase ends here: the screen effect has been sent, but there is no
	// beam, time scale change or pushback.
	if (!Class.Len())
		return;
	if (m_BeamID)
	{
		// The old beam has to be released before m_BeamID is overwritten below, as the id is the
		// only hold on it kept here. The report is made even when that object is already gone.
		if (CWObject* pOld = pServer->Object_GetWithGUID(m_BeamID))
			pServer->Message_SendToObject(CWObject_Message(OBJMSG_EXTMODEL_RELEASE), pOld->m_iObject);
		MRTC_AssertReport(s_pBeamNotReleased);
	}
	const int iBeam = pServer->Object_Create_3(Class.Str(), pChar->m_LinkedPos, iChar);
	m_BeamID = GUIDOf(pServer, iBeam);
	if (iBeam < 1 || m_BeamID == 0)
		MRTC_AssertReport(s_pBeamNotReferenced);

	SendTimeScaleExclude(pServer, iGame, iChar, ValueF(pQ, "TIMESCALE"), ValueF(pQ, "TIMESCALE_ATTACKDURATION"));

	CWO_ShockwaveDesc Pushback(ValueF(pQ, "PUSHBACK_RANGE"), ValueF(pQ, "PUSHBACK_FORCE"), ValueI(pQ, "PUSHBACK_DAMAGE"));
	Pushback.m_liID[0] = HasValue(pQ, "PUSHBACK_RESPONSEID0") ? ValueI(pQ, "PUSHBACK_RESPONSEID0") : -1;
	Pushback.m_liID[1] = HasValue(pQ, "PUSHBACK_RESPONSEID1") ? ValueI(pQ, "PUSHBACK_RESPONSEID1") : -1;
	Pushback.m_liID[2] = HasValue(pQ, "PUSHBACK_RESPONSEID2") ? ValueI(pQ, "PUSHBACK_RESPONSEID2") : -1;
	Pushback.m_bTrace = 0;
	// Keeps the character out of its own pushback, which is centred on its position.
	const int16 liExclude[1] = {int16(iChar)};
	Pushback.Send(pChar->m_LinkedPos.GetRow(3), liExclude, 1, iChar, pServer);
}

void CDivinePowers::BeamRelease(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!pServer || !_pContext->m_pObj)
		return;
	const int iChar = _pContext->m_pObj->m_iObject;
	const int iGame = pServer->Game_GetObjectIndex();
	pServer->Message_SendToObject(CWObject_Message(OBJMSG_QGAME_SETPAIR, 0, 40), iGame);
	// No stored id and an id whose object has vanished are treated alike: both are reported as a
	// missing beam.
	CWObject* pBeam = m_BeamID ? pServer->Object_GetWithGUID(m_BeamID) : nullptr;
	if (!pBeam)
		MRTC_AssertReport(s_pBeamNotReferenced);
	else
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_EXTMODEL_RELEASE), pBeam->m_iObject);
	// Cleared in either case, so that the next BeamBegin does not take this beam for one still
	// held.
	m_BeamID = 0;
	const CRegistry* pQ = _pRPG ? _pRPG->m_spDivineReg.Get() : nullptr;
	// A scale of 1 brings everything else back to normal speed, over the release duration.
	SendTimeScaleExclude(pServer, iGame, iChar, 1.0f, ValueF(pQ, "TIMESCALE_RELEASEDURATION"));
}

// ---------------------------------------------------------------------------------
// The level pulse
// ---------------------------------------------------------------------------------
void CDivinePowers::LevelPulse(const CWAGI_Context* _pContext, CWO_Clientdata_Character_AnimGraph* _pLayer,
	CRPG_Object_Char* _pRPG)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!pServer || !_pContext->m_pObj)
		return;
	CWAGI* pAGI = _pLayer ? _pLayer->GetAGI() : nullptr;
	// Without a layer or an instance the flags are 0, which selects the small pulse.
	const int32 v = pAGI ? pAGI->GetTokenStateConstantValueDef(*_pContext, 0, AG_STATECONST_FLAGS, int32(0)) : 0;
	// Full for 0x200, for 0x40, or for 0x10 and 0x01 together. 0x11 gives the full pulse; 0x10 or
	// 0x01 alone gives the small one.
	const bool bFull = (v & 0x200) || ((v & 0x11) == 0x11) || (v & 0x40);
	const CRegistry* pQ = _pRPG ? _pRPG->m_spDivineReg.Get() : nullptr;
	const CStr Class = Value(pQ, bFull ? "LEVELPULSE_FULL_EFFECTCLASS" : "LEVELPULSE_SMALL_EFFECTCLASS");
	if (Class.Len())
		pServer->Object_Create_3(Class.Str(), _pContext->m_pObj->m_LinkedPos, _pContext->m_pObj->m_iObject);
}

// ---------------------------------------------------------------------------------
// The aura and the refresh
// ---------------------------------------------------------------------------------
bool CDivinePowers::HasDivineAura(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld) const
{
	if (!_pWorld || !_pWorld->IsServer() || !m_AttachedEffectID)
		return false;
	CWorld_Server* pServer = static_cast<CWorld_Server*>(_pWorld);
	// A stored id does not prove that the aura is up: its object may have gone since
	// RefreshObjects last ran.
	if (!pServer->Object_GetWithGUID(m_AttachedEffectID))
		return false;
	if (_pChar && !(_pChar->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
		ConsoleWrite("DivinePowers: ERROR, bot has divine aura!!!");
	return true;
}

bool CDivinePowers::HasDivineAura(const CWAGI_Context* _pContext) const
{
	return _pContext && HasDivineAura(_pContext->m_pObj, _pContext->m_pWPhysState);
}

void CDivinePowers::AbsorbHit(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG, const CMat4Dfp32* _pHitFrame)
{
	ConsoleWrite("Damage was absorbed by the Divine Aura...");
	CWorld_Server* pServer = ServerOf(_pContext);
	if (!_pHitFrame || !pServer || !_pContext->m_pObj)
		return;
	// The chosen power is reset once its launch has run, while the aura lives on: then
	// the registry the aura came from gives the block effect.
	const CRegistry* pReg = FindPowerRegistry(_pRPG);
	if (!pReg)
		pReg = m_spAttachedEffectReg.Get();
	// If neither registry exists the class comes back empty, and the hit is absorbed without an
	// effect.
	const CStr Class = Value(pReg, "BLOCK_EFFECT_CLASS");
	if (Class.Len())
		pServer->Object_Create_3(Class.Str(), *_pHitFrame, _pContext->m_pObj->m_iObject);
}

void CDivinePowers::RefreshObjects(const CWAGI_Context* _pContext)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	// The test for a null server comes first, so away from a server any stored id is simply
	// forgotten.
	if (m_AttachedEffectID && (!pServer || !pServer->Object_GetWithGUID(m_AttachedEffectID)))
	{
		ConsoleWrite("DivinePowers: AttachedObjGUID cleared.");
		m_AttachedEffectID = 0;
		m_spAttachedEffectReg = nullptr;
	}
	if (m_BeamID && (!pServer || !pServer->Object_GetWithGUID(m_BeamID)))
	{
		ConsoleWrite("DivinePowers: DivineBeamObjGUID cleared.");
		// Once forgotten here, a beam that ended by itself is not reported as unreleased by the
		// next BeamBegin.
		m_BeamID = 0;
	}
}
