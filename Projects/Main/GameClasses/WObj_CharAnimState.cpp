// The character anim-graph layer's per-state values: what it takes from the state
// instance the graph is reading, the anim time and the windows read from state
// constants (pick-up, hit-ignore, attacks), and the state-group queries.
#include "WObj_CharAnimGraph.h"

#include "MMisc.h"
#include "MRTC_System.h"
#include "WAGI.h"
#include "Wrpg/WRPGChar.h"

#include <cmath>

// Answers what the graph's current state means for the character at a given moment.
// RefreshStateInstanceProperties copies the enter time, offsets and speed of a state instance;
// GetAnimTime turns them into animation time, bent by the time curve if one is set; and the
// pick-up, hit-ignore and attack windows compare that time with limits read from state constants.
// The windows therefore fit a state only after the refresh for that state has run. The curve
// interpolates between keys, which must be in ascending time order, advances at normal speed
// outside them, and without keys returns the time unchanged.
fp32 CWO_AnimTimeCurve::Eval(fp32 _Time) const
{
	const int n = m_lKeys.Len();
	if (n == 0)
		return _Time;
	// Before the first key the value runs at slope 1: with a first key at (1, 3), time 0.5 gives
	// 2.5.
	if (_Time <= m_lKeys[0].k[0])
		return m_lKeys[0].k[1] + (_Time - m_lKeys[0].k[0]);
	for (int i = 1; i < n; i++)
	{
		const CVec2Dfp32& a = m_lKeys[i - 1];
		const CVec2Dfp32& b = m_lKeys[i];
		if (_Time <= b.k[0])
		{
			const fp32 Span = b.k[0] - a.k[0];
			// Between keys (0, 0) and (2, 1), time 1 gives 0.5. Past the last of them slope 1
			// resumes, so time 3 gives 2.
			return (Span > 0.0f) ? a.k[1] + (b.k[1] - a.k[1]) * ((_Time - a.k[0]) / Span) : b.k[1];
		}
	}
	return m_lKeys[n - 1].k[1] + (_Time - m_lKeys[n - 1].k[0]);
}

CRPG_Object_Char* CWO_Clientdata_Character_AnimGraph::GetRPGChar()
{
	// The cast yields null when the RPG object is missing or of another type, so callers must
	// check the result.
	return dynamic_cast<CRPG_Object_Char*>(GetRPGObject());
}

// ---------------------------------------------------------------------------------
// State constants
// ---------------------------------------------------------------------------------
int32 CWO_Clientdata_Character_AnimGraph::GetStateConstantInt(const CWAGI_Context* _pContext, int _ID, int32 _Default)
{
	CWAGI* pAGI = GetAGI();
	if (!pAGI)
		return _Default;
	// Without a context the constant is looked up with a default-constructed one rather than
	// refused.
	const CWAGI_Context Context = _pContext ? *_pContext : CWAGI_Context();
	return pAGI->GetTokenStateConstantValueDef(Context, 0, int16(_ID), _Default);
}

fp32 CWO_Clientdata_Character_AnimGraph::GetStateConstantFloat(const CWAGI_Context* _pContext, int _ID, fp32 _Default)
{
	CWAGI* pAGI = GetAGI();
	if (!pAGI)
		return _Default;
	const CWAGI_Context Context = _pContext ? *_pContext : CWAGI_Context();
	CXRAG_TypedValue Value;
	// A constant the state doesn't define gives the default, which callers can choose to tell it
	// from a stored 0.
	if (!pAGI->GetTokenStateConstantValue(Context, 0, int16(_ID), Value))
		return _Default;
	// The times and factors read here are signed: an integer constant of -1 (stored
	// as its 32 bits) means -1, not 4294967295.
	return Value.IsFloat() ? Value.ToFloat() : fp32(int32(Value.m_Value));
}

int32 CWO_Clientdata_Character_AnimGraph::GetStateFlags(const CWAGI_Context* _pContext)
{
	return GetStateConstantInt(_pContext, STATECONST_FLAGS, 0);
}

fp32 CWO_Clientdata_Character_AnimGraph::GetStateTime(const CWAGI_Context* _pContext) const
{
	return _pContext ? (_pContext->m_GameTime - m_StateEnterTime).GetTime() : 0.0f;
}

CFixedTime CWO_Clientdata_Character_AnimGraph::GetAnimTime(const CWAGI_Context* _pContext) const
{
	// Speed scales only the time since the state was entered; the offsets are already in animation
	// time. Two seconds at speed 1.5 with offsets totalling 0.25 give 3.25, and the curve is
	// applied to that.
	fp32 t = GetStateTime(_pContext) * m_AnimSpeed + (m_AnimLayerOffset + m_AnimTimeOffset);
	if (m_spAnimTimeCurve)
		t = m_spAnimTimeCurve->Eval(t);
	return CFixedTime(t);
}

bool CWO_Clientdata_Character_AnimGraph::IsPickupWindowOpen(const CWAGI_Context* _pContext)
{
	// Either of these bits closes the window, whatever the constants say.
	if (GetStateFlags(_pContext) & (STATEFLAGS_BOW0 | STATEFLAGS_BOW1))
		return false;
	const fp32 Start = GetStateConstantFloat(_pContext, STATECONST_PICKUP_START, 0.0f);
	const fp32 End = GetStateConstantFloat(_pContext, STATECONST_PICKUP_END, 0.0f);
	// A limit of -1 means no restriction, so the window is open. A state with neither constant
	// gets 0 and 0, an empty range, and stays closed.
	if (Start == -1.0f || End == -1.0f)
		return true;
	const fp32 t = GetAnimTime(_pContext).GetTime();
	// The start belongs to the window and the end doesn't, so windows that touch never overlap.
	return t >= Start && t < End;
}

bool CWO_Clientdata_Character_AnimGraph::IsInStateGroupA(const CWAGI_Context* _pContext)
{
	// The whole flag word is compared, so a state with one further bit set is not in the group.
	return GetStateFlags(_pContext) == STATEGROUP_A;
}

bool CWO_Clientdata_Character_AnimGraph::IsInStateGroupB(const CWAGI_Context* _pContext)
{
	const int32 f = GetStateFlags(_pContext);
	// These are again comparisons of the full word, not bit tests. OnHit uses the result to avoid
	// starting a group response while the character is already in one.
	return f == RESPONSE_DEATH_1000 || f == RESPONSE_DEATH_2000 || f == STATEGROUP_A2 || f == STATEGROUP_A;
}

bool CWO_Clientdata_Character_AnimGraph::IsInHitIgnoreWindow(const CWAGI_Context* _pContext)
{
	const fp32 Start = GetStateConstantFloat(_pContext, STATECONST_HITIGNORE_START, -1.0f);
	const fp32 End = GetStateConstantFloat(_pContext, STATECONST_HITIGNORE_END, -1.0f);
	// Here -1 has the opposite effect to the pick-up window: the window never opens. It is also
	// the default, so hits are ignored only in states that define both limits.
	if (Start == -1.0f || End == -1.0f)
		return false;
	const fp32 t = GetAnimTime(_pContext).GetTime();
	return t >= Start && t < End;
}

// ---------------------------------------------------------------------------------
// Attack windows
// ---------------------------------------------------------------------------------
int CWO_Clientdata_Character_AnimGraph::GetActiveAttackIndex(const CWAGI_Context* _pContext, int _Slot)
{
	// All bits of the mask must be set; a partial match is not an attack state.
	if ((GetStateFlags(_pContext) & STATEFLAGS_ATTACK) != STATEFLAGS_ATTACK)
		return -1;
	const fp32 t = GetAnimTime(_pContext).GetTime();
	for (int k = 0; k < NUM_ATTACKS; k++)
	{
		// Each attack owns a block of ten constants: +0 its ID, +1 and +2 its window, +3 to +5 the
		// response IDs by hit kind, +6 the slot, +7 the damage factor and +8 the colour. Attack 2
		// starts at the base plus 20. An attack with no slot constant belongs to slot 0.
		const int Base = STATECONST_ATTACK_BASE + 10 * k;
		if (GetStateConstantInt(_pContext, Base + 6, 0) != _Slot)
			continue;
		const fp32 Start = GetStateConstantFloat(_pContext, Base + 1, -1.0f);
		const fp32 End = GetStateConstantFloat(_pContext, Base + 2, -1.0f);
		// An undefined start reads as -1 and must not count as a window already begun. Where
		// windows of one slot overlap, the lowest index wins.
		if (Start >= 0.0f && t >= Start && t < End)
			return k;
	}
	return -1;
}

int32 CWO_Clientdata_Character_AnimGraph::GetActiveAttackID(const CWAGI_Context* _pContext, int _Slot)
{
	const int k = GetActiveAttackIndex(_pContext, _Slot);
	// Zero is returned both without an active attack and for an active one that has no ID.
	return (k < 0) ? 0 : GetStateConstantInt(_pContext, STATECONST_ATTACK_BASE + 10 * k, 0);
}

int32 CWO_Clientdata_Character_AnimGraph::GetActiveAttackResponseID(const CWAGI_Context* _pContext, int _Slot,
	int _HitKind)
{
	// The kind is added to an offset, so 3 would read the slot constant and -1 the end of the
	// window.
	if (_HitKind < 0 || _HitKind > 2)
		return -1;
	const int k = GetActiveAttackIndex(_pContext, _Slot);
	return (k < 0) ? -1 : GetStateConstantInt(_pContext, STATECONST_ATTACK_BASE + 10 * k + 3 + _HitKind, -1);
}

fp32 CWO_Clientdata_Character_AnimGraph::GetActiveAttackDamageMultiplier(const CWAGI_Context* _pContext, int _Slot)
{
	const int k = GetActiveAttackIndex(_pContext, _Slot);
	// The factor of 1 leaves damage unchanged when no attack is active or none is defined.
	return (k < 0) ? 1.0f : GetStateConstantFloat(_pContext, STATECONST_ATTACK_BASE + 10 * k + 7, 1.0f);
}

CVec4Dfp32 CWO_Clientdata_Character_AnimGraph::GetActiveAttackColor(const CWAGI_Context* _pContext, int _Slot)
{
	const int k = GetActiveAttackIndex(_pContext, _Slot);
	if (k < 0)
		return CVec4Dfp32(0.0f, 0.0f, 0.0f, 0.0f);
	// The constant is packed as 0xRRGGBB: 0xff8000 gives (1, 0.502, 0). An active attack without a
	// colour is white with alpha 1, while no attack has alpha 0, so alpha tells the two apart.
	const uint32 c = uint32(GetStateConstantInt(_pContext, STATECONST_ATTACK_BASE + 10 * k + 8, 0xffffff));
	return CVec4Dfp32(fp32((c >> 16) & 0xff) / 255.0f, fp32((c >> 8) & 0xff) / 255.0f, fp32(c & 0xff) / 255.0f, 1.0f);
}

// ---------------------------------------------------------------------------------
// Run-time hooks
// ---------------------------------------------------------------------------------
void CWO_Clientdata_Character_AnimGraph::RefreshStateInstanceProperties(const CWAGI_Context* _pContext,
	const CWAGI_StateInstance* _pSI)
{
	// 1. The state's flag 0x20 mirrors into the character flags.
	const int32 StateFlags = GetStateFlags(_pContext);
	const uint32 CharFlags = GetCharFlags();
	const uint32 NewFlags = (StateFlags & STATEFLAGS_SETCHARFLAG) ? (CharFlags | CHARFLAGS_STATE20)
																 : (CharFlags & ~uint32(CHARFLAGS_STATE20));
	if (NewFlags != CharFlags)
		SetCharFlags(NewFlags);
	// The character flag is updated even without an instance; the timing values then keep what the
	// last refresh set.
	if (!_pSI)
		return;

	// 2. Timing and identity of the state instance; the seed of the instance.
	CWAGI* pAGI = _pSI->m_pAGI;
	m_StateEnterTime = _pSI->m_EnterTime;
	m_StateInstanceID = _pSI->m_iEnterAction;
	m_AnimLoopLength = _pSI->m_AnimLoopDuration;
	// The refresh count is cut to 16 bits, and together with the instance ID it picks the random
	// value below.
	m_StateSeed = int16(pAGI ? pAGI->m_RefreshCount : 0);

	// 3. The animation layer the state instance plays: offsets and speed. The
	// animation list carries no time curves, so the curve is released.
	m_spAnimTimeCurve = nullptr;
	const CXRAG* pGraph = pAGI ? pAGI->m_spAnimGraph.Get() : nullptr;
	// The loop-control layer index is relative to the state's base layer, so the state is needed
	// to find the layer.
	const CXRAG_State* pState = pGraph ? pGraph->GetState(int16(_pSI->m_iState)) : nullptr;
	const CXRAG_AnimLayer* pLayer =
		(pState && pState->GetNumAnimLayers() > 0)
			? pGraph->GetAnimLayer(int16(pState->GetBaseAnimLayer() + _pSI->m_iLoopControlAnimLayer))
			: nullptr;
	// Without a layer the offsets and speed of the previous state stay in force, although the
	// enter time is already new.
	if (pLayer)
	{
		m_AnimTimeOffset = _pSI->m_AnimTimeOffset;
		m_AnimLayerOffset = pLayer->GetTimeOffset();
		m_AnimSpeed = pLayer->GetTimeScale();
	}

	// 4. The same on the server and on every client.
	m_StateRandom = MFloat_GetRand(int(m_StateSeed) + int(m_StateInstanceID));

	// 5. A weapon change waits for a state that allows the panel shown.
	if (m_WeaponChangePending)
	{
		const bool bDivine = m_HudPanelMode == HUDPANEL_DIVINE && !(StateFlags & STATEFLAGS_WEAPONCHANGE);
		const bool bSpecial = m_HudPanelMode == HUDPANEL_SPECIAL && !(StateFlags & STATEFLAGS_SPECIALCHANGE);
		if (bDivine || bSpecial)
		{
			// Clearing the flag first limits each pending change to one event. In other panel
			// modes the change stays pending.
			m_WeaponChangePending = 0;
			AddGuiEvent(0x20100);
		}
	}
}

void CWO_Clientdata_Character_AnimGraph::OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState,
	int _iAction)
{
	(void)_iState;
	(void)_iAction;
	// Only token 0 looks for an enemy, so entering a state on another token doesn't repeat the
	// search.
	if (_iToken == 0 && (GetStateFlags(_pContext) & STATEFLAGS_ATTACK) == STATEFLAGS_ATTACK)
		GetClosestEnemyForState(_pContext);
}

bool CWO_Clientdata_Character_AnimGraph::DisableStateInstanceAnims(const CWAGI_Context* _pContext,
	const CWAGI_StateInstance* _pSI)
{
	CWAGI* pAGI = GetAGI();
	if (!pAGI || !_pSI)
		return false;
	// The instance's own state is compared with the state the context is in now. If one has view
	// mode 1 and the other defines none, which reads as 0, the instance's animations are disabled.
	const int32 Mine = pAGI->GetStateConstantValueDef(int16(_pSI->m_iState), STATECONST_VIEWMODE, int32(0));
	return Mine != GetStateConstantInt(_pContext, STATECONST_VIEWMODE, 0);
}

void CWO_Clientdata_Character_AnimGraph::GetClosestEnemyForState(const CWAGI_Context* _pContext)
{
	if (!_pContext)
		return;
	// The copy lives only until this method returns, so the effect must not keep the pointer.
	const CWAGI_Context Copy = *_pContext;
	Effect_GetClosestEnemy(&Copy, nullptr);
}
