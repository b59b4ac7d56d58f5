// What the anim-graph instance gives the renderer and the game: the animation layers of
// its state instances weighted by their enter and leave blends (or the overlay over
// all of them), the root motion those layers carry, and the animation events crossed
// during a tick, sent to the object as messages.
#include "WAGI.h"

#include "WMapData.h"
#include "WObjCore.h"
#include "WPhysState.h"

#include "MRTC_CallGraph.h"
#include "XRAnim.h"
#include "XRSkeleton.h"

#include <cmath>

namespace
{
enum
{
	// The callers' layer arrays: the most layers root motion and events look at.
	MAX_QUERY_LAYERS = 16,
	// Event types an animation sends as messages.
	ANIMEVENT_MASK = 0x24,
};

// (|u| - |u - 1| + 1) / 2: u limited to 0..1.
fp32 Clamp01(fp32 _u) { return (std::fabs(_u) - std::fabs(_u - 1.0f) + 1.0f) * 0.5f; }

fp32 SecondsBetween(const CFixedTime& _From, const CFixedTime& _To) { return (_To - _From).GetTime(); }

// The object's heading: its x axis on the horizontal plane, normalised, the side axis
// beside it and z up. Identity without an object or with an upright x axis.
class CHeadingFrame
{
public:
	CVec3Dfp32 m_X, m_Y;

	explicit CHeadingFrame(const CWAGI_Context& _Context) : m_X(1.0f, 0.0f, 0.0f), m_Y(0.0f, 1.0f, 0.0f)
	{
		if (!_Context.m_pObj)
			return;
		const CMat4Dfp32& Pos = _Context.m_pObj->m_Pos;
		const fp32 x = Pos.k[0][0], y = Pos.k[0][1];
		const fp32 Len = std::sqrt(x * x + y * y);
		if (Len <= 0.0f)
			return;
		m_X = CVec3Dfp32(x / Len, y / Len, 0.0f);
		m_Y = CVec3Dfp32(-m_X.k[1], m_X.k[0], 0.0f);
	}
	CVec3Dfp32 Turn(const CVec3Dfp32& _v) const
	{
		return CVec3Dfp32(m_X.k[0] * _v.k[0] + m_Y.k[0] * _v.k[1], m_X.k[1] * _v.k[0] + m_Y.k[1] * _v.k[1], _v.k[2]);
	}
};

// _v turned by the inverse of the unit rotation _q.
CVec3Dfp32 TurnByInverse(const CVec3Dfp32& _v, const CQuatfp32& _q)
{
	CQuatfp32 Inv = _q;
	Inv.Inverse();
	CMat4Dfp32 M;
	M.Unit();
	Inv.CreateMatrix3x3(M);
	CVec3Dfp32 Out;
	_v.MultiplyMatrix3x3(M, Out);
	return Out;
}

// _a times the conjugate of _b: the rotation from _b to _a.
CQuatfp32 RelativeRotation(const CQuatfp32& _a, const CQuatfp32& _b)
{
	CQuatfp32 Conj = _b;
	Conj.Inverse();
	CQuatfp32 Out;
	_a.Multiply(Conj, Out);
	return Out;
}

bool HasTurn(const CQuatfp32& _q) { return _q.k[0] != 0.0f || _q.k[1] != 0.0f || _q.k[2] != 0.0f; }

// A rotation other than the identity whose axis points below z 0.9 is written with the
// axis turned upwards (the same rotation negated).
void AxisUp(CQuatfp32& _q)
{
	if (!HasTurn(_q))
		return;
	const fp32 Len = std::sqrt(_q.k[0] * _q.k[0] + _q.k[1] * _q.k[1] + _q.k[2] * _q.k[2]);
	if (_q.k[2] / Len < 0.9f)
		for (int i = 0; i < 4; i++)
			_q.k[i] = -_q.k[i];
}

bool IsRootLayer(const CXR_AnimLayer& _Layer) { return _Layer.m_iBlendBaseNode == 0 || _Layer.m_iBlendBaseNode == 1; }

// The root track's motion of layer _Layer over _Span seconds: position difference and
// relative rotation, with the whole loop's motion added when the time wrapped (only
// for a looping sequence when _bOnlyLooping). _Rot0 gets the rotation at the start.
void RootMotion(const CXR_AnimLayer& _Layer, fp32 _Span, bool _bOnlyLooping, CVec3Dfp32& _dMove, CQuatfp32& _dRot,
	CQuatfp32& _Rot0)
{
	CXR_Anim_SequenceData* pSeq = _Layer.m_spSequence;
	const fp32 t0 = _Layer.m_Time;
	const fp32 t1 = pSeq->GetLoopedTime(t0 + _Layer.m_TimeScale * _Span);
	CVec3Dfp32 Move0, Move1;
	CQuatfp32 Rot1;
	pSeq->EvalTrack0(t0, Move0, _Rot0);
	pSeq->EvalTrack0(t1, Move1, Rot1);
	_dMove = Move1 - Move0;
	_dRot = RelativeRotation(Rot1, _Rot0);
	if (t1 < t0 && (!_bOnlyLooping || pSeq->GetLoopType() != 0))
	{
		CVec3Dfp32 TotalMove;
		CQuatfp32 TotalRot;
		pSeq->GetTotalDelta(TotalMove, TotalRot);
		_dMove += TotalMove;
		CQuatfp32 Composed;
		_dRot.Multiply(TotalRot, Composed);
		_dRot = Composed;
	}
}

// Blends one root layer's contribution in with the layer's blend.
void BlendIn(const CVec3Dfp32& _m, const CQuatfp32& _r, fp32 _Blend, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	_Move = _Move + (_m - _Move) * _Blend;
	_Rot.Lerp(_r, _Blend, _Rot);
}
} // namespace

// ---------------------------------------------------------------------------------
// CWAGI_StateInstance
// ---------------------------------------------------------------------------------
void CWAGI_StateInstance::GetAnimLayers(const CWAGI_Context& _Context, bool _bApplyLeave, CXR_AnimLayer* _pLayers,
	int& _nLayers, int)
{
	const int Capacity = _nLayers;
	_nLayers = 0;
	if (Capacity <= 0 || !m_bHasAnimation || !m_pAGI || !m_pAGI->m_spAnimList || m_EnterTime == AGI_TimeUnset())
		return;
	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	const CXRAG_State* pState = pGraph ? pGraph->GetState(int16(m_iState)) : nullptr;
	if (!pState)
		return;
	const CFixedTime Now = _Context.m_GameTime;

	// A negative inverse duration is a code resolved by the queue.
	fp32 FadeIn;
	if (m_EnterBlendInvDuration < 0.0f)
		FadeIn = m_EnterBlendInvDuration;
	else if (m_EnterBlendInvDuration == 0.0f)
		FadeIn = 1.0f;
	else
		FadeIn = Clamp01(SecondsBetween(m_EnterBlendStart, Now) * m_EnterBlendInvDuration);

	fp32 FadeOut = 1.0f;
	if (_bApplyLeave && m_LeaveTime != AGI_TimeUnset())
	{
		if (m_LeaveBlendInvDuration < 0.0f)
			FadeOut = m_LeaveBlendInvDuration;
		else if (m_LeaveBlendInvDuration > 0.0f)
			FadeOut = 1.0f - Clamp01(SecondsBetween(m_LeaveBlendStart, Now) * m_LeaveBlendInvDuration);
	}

	const fp32 Blend = (FadeIn < 0.0f && FadeOut < 0.0f) ? -3.0f : FadeIn * FadeOut;
	if (Blend == 0.0f)
		return;

	CWorldData* pWData = CWAGI::GetWorldData(_Context);
	const CXRAG_AnimList* pList = m_pAGI->m_spAnimList;
	for (int i = 0; i < pState->GetNumAnimLayers() && _nLayers < Capacity; i++)
	{
		const CXRAG_AnimLayer* pLayer = pGraph->GetAnimLayer(int16(pState->GetBaseAnimLayer() + i));
		if (!pLayer)
			continue;
		TPtr<CXR_Anim_SequenceData> spSeq = pList->GetAnimSequence(pWData, pLayer->GetAnimIndex());
		if (!spSeq || pLayer->GetOpacity() * Blend == 0.0f)
			continue;
		m_pAGI->GetInterface("CWAGI_StateInstance::GetAnimLayers")->RefreshStateInstanceProperties(&_Context, this);
		const fp32 v = m_pAGI->GetProperty(_Context, pLayer->GetTimeProperty());
		if (v < 0.0f)
			continue;
		const fp32 t = v * pLayer->GetTimeScale() + pLayer->GetTimeOffset() + m_AnimTimeOffset;
		CXR_AnimLayer& Out = _pLayers[_nLayers++];
		Out.Create(spSeq, spSeq->GetLoopedTime(t), pLayer->GetTimeScale(), Blend * pLayer->GetOpacity(),
			pLayer->GetBaseJoint(), 0);
		Out.m_Param0 = FadeIn;
		Out.m_Param1 = FadeOut;
		Out.m_UnloopedTime = t;
	}
}

// ---------------------------------------------------------------------------------
// CWAGI_SIQ
// ---------------------------------------------------------------------------------
void CWAGI_SIQ::GetAnimLayers(const CWAGI_Context& _Context, CXR_AnimLayer* _pLayers, int& _nLayers, bool _bFollowing)
{
	const int Capacity = _nLayers;
	_nLayers = 0;
	if (Capacity <= 0)
		return;
	const CFixedTime Now = _Context.m_GameTime;
	for (int i = 0; i < GetNumStateInstances() && _nLayers < Capacity; i++)
	{
		CWAGI_StateInstance* pSI = GetStateInstance(i);
		if (pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED)
			continue;
		// A leaving state instance that nothing has covered yet is held at full weight.
		bool bHeld = false;
		if (pSI->m_bHasAnimation && pSI->m_LeaveBlendStart != AGI_TimeUnset() && pSI->m_LeaveBlendStart <= Now &&
			!_bFollowing)
			bHeld = GetNumStateInstances() > 1 && !IsCovered(i, _Context);
		int n = Capacity - _nLayers;
		pSI->GetAnimLayers(_Context, !bHeld, _pLayers + _nLayers, n, i);
		_nLayers += n;
	}

	// The special blend codes, from the neighbours of each layer.
	for (int k = 0; k < _nLayers; k++)
	{
		CXR_AnimLayer& L = _pLayers[k];
		if (L.m_Blend >= 0.0f)
			continue;
		const bool bNext = k + 1 < _nLayers;
		const fp32 FollowPrevious = (k == 0) ? 1.0f : 1.0f - _pLayers[k - 1].m_Param1;
		if (L.m_Blend == -1.0f)
			L.m_Blend = FollowPrevious;
		else if (L.m_Blend == -2.0f)
			L.m_Blend = bNext ? 1.0f - _pLayers[k + 1].m_Param0 : 0.0f;
		else if (L.m_Blend == -3.0f)
			L.m_Blend = bNext ? FollowPrevious * (1.0f - _pLayers[k + 1].m_Param0) : FollowPrevious;
		else
			L.m_Blend = 0.0f;
	}
	// The oldest layer is the base at full weight; later ones blend over it.
	if (_nLayers > 1 && !_bFollowing)
		_pLayers[0].m_Blend = 1.0f;
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
void CWAGI::GetAnimLayers(const CWAGI_Context& _Context, CXR_AnimLayer* _pLayers, int& _nLayers)
{
	MSCOPESHORT(CWAGI::GetAnimLayers);
	const int Capacity = _nLayers;
	_nLayers = 0;
	if (Capacity <= 0 || !_pLayers)
		return;

	if (IsOverlayAnimActive())
	{
		CMapData* pMapData = GetMapData(_Context);
		CXR_Anim_Base* pSet = pMapData ? pMapData->GetResource_Anim(m_OverlayAnim.m_iAnimContainerResource) : nullptr;
		TPtr<CXR_Anim_SequenceData> spSeq = pSet ? pSet->GetSequence(m_OverlayAnim.m_iAnimSeq) : nullptr;
		if (!spSeq)
			return;
		const fp32 t = SecondsBetween(m_OverlayAnim.m_StartTime, _Context.m_GameTime);
		_pLayers[0].Create(spSeq, spSeq->GetLoopedTime(t), 1.0f, 1.0f, 0, 0);
		_pLayers[0].m_UnloopedTime = t;
		_nLayers = 1;
		return;
	}
	if (!m_bResourcesValid)
		return;

	for (size_t i = 0; i < m_lTokens.size() && _nLayers < Capacity; i++)
	{
		int n = Capacity - _nLayers;
		m_lTokens[i]->GetAnimLayers(_Context, _pLayers + _nLayers, n, _nLayers > 0);
		_nLayers += n;
	}
}

bool CWAGI::HasAnimVelocity(const CWAGI_Context& _Context)
{
	CXR_AnimLayer lLayers[MAX_QUERY_LAYERS];
	int nLayers = MAX_QUERY_LAYERS;
	GetAnimLayers(_Context, lLayers, nLayers);
	for (int i = 0; i < nLayers; i++)
	{
		if (!IsRootLayer(lLayers[i]) || !lLayers[i].m_spSequence)
			continue;
		CVec3Dfp32 dMove;
		CQuatfp32 dRot, Rot0;
		RootMotion(lLayers[i], _Context.m_TimeSpan, false, dMove, dRot, Rot0);
		if (dMove.k[0] != 0.0f || dMove.k[1] != 0.0f || dMove.k[2] != 0.0f || HasTurn(dRot))
			return true;
	}
	return false;
}

bool CWAGI::GetAnimVelocity_Pose(const CWAGI_Context& _Context, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	CWAGI_Context Context = _Context;
	if (m_bOverlayAnimStarted)
	{
		Context = _Context.ExtendTo(m_OverlayAnim.m_StartTime);
		m_bOverlayAnimStarted = false;
	}
	CXR_AnimLayer lLayers[MAX_QUERY_LAYERS];
	int nLayers = MAX_QUERY_LAYERS;
	GetAnimLayers(Context, lLayers, nLayers);
	const CHeadingFrame Heading(Context);
	_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Rot.Unit();
	for (int i = 0; i < nLayers; i++)
	{
		if (!IsRootLayer(lLayers[i]) || !lLayers[i].m_spSequence)
			continue;
		CVec3Dfp32 Move;
		CQuatfp32 Rot;
		lLayers[i].m_spSequence->EvalTrack0(lLayers[i].m_Time, Move, Rot);
		BlendIn(Heading.Turn(Move), Rot, lLayers[i].m_Blend, _Move, _Rot);
	}
	return true;
}

bool CWAGI::GetAnimVelocity(const CWAGI_Context& _Context, const CVec3Dfp32& _RefMove, const CQuatfp32& _RefRot,
	CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	CWAGI_Context Context = _Context;
	if (m_bOverlayAnimStarted)
	{
		Context = _Context.ExtendTo(m_OverlayAnim.m_StartTime);
		m_bOverlayAnimStarted = false;
	}
	CXR_AnimLayer lLayers[MAX_QUERY_LAYERS];
	int nLayers = MAX_QUERY_LAYERS;
	GetAnimLayers(Context, lLayers, nLayers);
	const CHeadingFrame Heading(Context);
	_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Rot.Unit();
	for (int i = 0; i < nLayers; i++)
	{
		if (!IsRootLayer(lLayers[i]) || !lLayers[i].m_spSequence)
			continue;
		CVec3Dfp32 Move;
		CQuatfp32 Rot;
		lLayers[i].m_spSequence->EvalTrack0(lLayers[i].m_Time, Move, Rot);
		const CVec3Dfp32 m = TurnByInverse(Move - _RefMove, _RefRot);
		CQuatfp32 r = RelativeRotation(Rot, _RefRot);
		AxisUp(r);
		BlendIn(Heading.Turn(m), r, lLayers[i].m_Blend, _Move, _Rot);
	}
	return true;
}

bool CWAGI::GetAnimVelocity(const CWAGI_Context& _Context, CVec3Dfp32& _Move, CQuatfp32& _Rot)
{
	MSCOPESHORT(CWAGI::GetAnimVelocity);
	CWAGI_Context Context = _Context;
	if (m_bOverlayAnimStarted && IsOverlayAnimActive())
	{
		Context = _Context.ExtendTo(m_OverlayAnim.m_StartTime);
		m_bOverlayAnimStarted = false;
	}
	CXR_AnimLayer lLayers[MAX_QUERY_LAYERS];
	int nLayers = MAX_QUERY_LAYERS;
	GetAnimLayers(Context, lLayers, nLayers);
	const CHeadingFrame Heading(Context);
	_Move = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Rot.Unit();
	for (int i = 0; i < nLayers; i++)
	{
		if (!IsRootLayer(lLayers[i]) || !lLayers[i].m_spSequence)
			continue;
		CVec3Dfp32 dMove;
		CQuatfp32 dRot, Rot0;
		RootMotion(lLayers[i], Context.m_TimeSpan, true, dMove, dRot, Rot0);
		AxisUp(dRot);
		BlendIn(Heading.Turn(TurnByInverse(dMove, Rot0)), dRot, lLayers[i].m_Blend, _Move, _Rot);
	}
	return true;
}

void CWAGI::CheckAnimEvents(const CWAGI_Context& _Context, int _iMessage)
{
	MSCOPESHORT(CWAGI::CheckAnimEvents);
	CXR_AnimLayer lLayers[MAX_QUERY_LAYERS];
	int nLayers = MAX_QUERY_LAYERS;
	GetAnimLayers(_Context, lLayers, nLayers);
	CWorld_PhysState* pWorld = _Context.m_pWPhysState;
	const int iObj = _Context.m_pObj ? int(_Context.m_pObj->m_iObject) : 0;
	const fp32 Span = _Context.m_TimeSpan;

	auto Fire = [&](CXR_Anim_SequenceData* _pSeq, fp32 _From, fp32 _To) {
		fp32 Time = _From;
		while (const CXR_Anim_DataKey* pKey = _pSeq->GetEvents(Time, _To, ANIMEVENT_MASK))
		{
			if (!pWorld)
				continue;
			CWObject_Message Msg(_iMessage, 0, 0, -1);
			Msg.m_pParam0 = const_cast<CXR_Anim_DataKey*>(pKey);
			pWorld->Phys_Message_SendToObject(Msg, iObj);
		}
	};

	for (int i = 0; i < nLayers; i++)
	{
		CXR_AnimLayer& L = lLayers[i];
		CXR_Anim_SequenceData* pSeq = L.m_spSequence;
		if (!pSeq || L.m_UnloopedTime < Span - 0.0001f)
			continue;
		// An animation started within the last span plays its events from the start.
		const fp32 t0 = (L.m_UnloopedTime < 2.0f * Span - 0.0001f) ? 0.0f : L.m_Time;
		const fp32 t1 = pSeq->GetLoopedTime(t0 + Span);
		if (t1 < t0)
		{
			Fire(pSeq, t0, pSeq->GetDuration());
			Fire(pSeq, 0.0f, t1);
		}
		else
			Fire(pSeq, t0, t1);
	}
}
