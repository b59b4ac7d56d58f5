// CWAGI: the run-time instance of a compiled animation graph (CXRAG), one per animated
// object, on the server and on every client that shows the object.
//
// Once per tick the owner calls Refresh with a context covering the tick. The instance
// holds tokens (CWAGI_Token), cursors that each sit in one state of the graph. A
// token's refresh walks its state's condition tree against the owner's callbacks
// (CWO_ClientData_AnimGraphInterface), fires the action that becomes possible first in
// the span, runs its effects and moves a token into the action's target state. Every
// state entered becomes a state instance (CWAGI_StateInstance) in the token's queue
// (CWAGI_SIQ, the base of the token), which blends the old state out and the new one
// in and drops finished state instances.
//
// Storage: tokens and state instances are owned elements of their lists and never move
// while they live, so a callback that creates a token or enqueues a state instance
// leaves every pointer the caller holds valid. Lists are walked by index and read
// again after every call that can change them. A queue holds at most 255 state
// instances (positions are 8-bit): the 256th entry makes room by dropping the oldest
// state instance that was left or flagged removed.
//
// Single-threaded: the owner calls everything from its world's thread.
#ifndef WAGI_H
#define WAGI_H

#include "WAGI_Context.h"
#include "WAGI_Interface.h"

#include "XRAnimGraph.h"
#include "WDataRes_AnimGraph.h"
#include "MMath.h"

#include <memory>
#include <vector>

class CWAGI;
class CWAGI_SIQ;
class CWAGI_Token;
class CWAGI_SIP;
class CWAGI_Packed;
class CWAGI_PackedScratch;
class CWorldData;
class CXR_AnimLayer;
struct CWAGI_KnownAction;
struct CWAGI_ActionRecord;

// Marks the members that a fire or a queue refresh calls within their own source file
// (WAGI_Queue.cpp). The library is built position-independent, where a function of
// default visibility could be replaced when the program is loaded and so is never
// compiled into its callers; bound within the program, these are, by the flattened
// fire and queue refresh.
#define AGI_BOUND [[gnu::visibility("hidden")]]

enum
{
	// Prediction-miss flags of a state instance.
	AGI_SIPMFLAGS_ADDED = 0x01,
	AGI_SIPMFLAGS_REMOVED = 0x02,
	AGI_SIPMFLAGS_SYNCED = 0x04,
	// Prediction-miss flag of a queue: the whole token was removed.
	AGI_SIQPMFLAGS_REMOVED = 0x02,

	// Most state instances a queue holds; 255 is the "none" position.
	AGI_MAX_STATEINSTANCES = 255,
	AGI_SIQ_NONE = 255,

	// Results of a token refresh: bit 1 refresh again, bit 2 an action fired; 4 no
	// action, 8 a record was missing.
	AGI_TOKENREFRESH_AGAIN = 1,
	AGI_TOKENREFRESH_FIRED = 2,
	AGI_TOKENREFRESH_NOACTION = 4,
	AGI_TOKENREFRESH_MISSING = 8,

	// Token refreshes of one token in one instance refresh before it is cut off.
	AGI_MAX_TOKENREFRESHES = 100,

	// Target state passed to OnEnterState for TERMINATE.
	AGI_STATE_TERMINATE = 0x8000,

	// Bits of the environment key AGI_DEBUG_FLAGS.
	AGI_DEBUGFLAGS_SERVER = 1,
	AGI_DEBUGFLAGS_CLIENT = 2,
	AGI_DEBUGFLAGS_PLAYER = 4,
	AGI_DEBUGFLAGS_OTHER = 8,
};

// ---------------------------------------------------------------------------------
// CWAGI_SIID: the identity of a state instance, its queue time and enter action.
// ---------------------------------------------------------------------------------
class CWAGI_SIID
{
public:
	CFixedTime m_QueueTime; // QT; -1.0 s none
	int16 m_iEnterAction;   // iEA; -1 none

	CWAGI_SIID() : m_QueueTime(AGI_TimeUnset()), m_iEnterAction(-1) {}
	CWAGI_SIID(const CFixedTime& _QueueTime, int16 _iEnterAction) : m_QueueTime(_QueueTime), m_iEnterAction(_iEnterAction) {}

	// Both fields set.
	bool IsValid() const { return m_QueueTime != AGI_TimeUnset() && m_iEnterAction != -1; }
	bool operator==(const CWAGI_SIID& _Other) const
	{
		return m_QueueTime == _Other.m_QueueTime && m_iEnterAction == _Other.m_iEnterAction;
	}
	bool operator!=(const CWAGI_SIID& _Other) const { return !(*this == _Other); }
};

// ---------------------------------------------------------------------------------
// CWAGI_StateInstance: one entered state of a token, with its enter and leave blends.
// Times -1.0 s are unset; a blend end of -2.0 s never comes (negative duration, which
// the inverse-duration field then holds unchanged).
// ---------------------------------------------------------------------------------
class CWAGI_StateInstance
{
public:
	// The fields every token pass reads (identity, flags, state, the leave and the
	// blend ends the queue tests) come first, within one cache line; the set-up
	// timing the output reads follows.
	uint8 m_PMFlags;     // AGI_SIPMFLAGS_*
	bool m_bHasAnimation;
	int16 m_iEnterAction;   // iEA
	uint16 m_iState;        // 0xFFFF none
	int16 m_iLeaveAction;   // iLA; -1 not left
	CFixedTime m_QueueTime; // QT
	CFixedTime m_LeaveTime; // LT
	CFixedTime m_LeaveBlendStart;
	CFixedTime m_LeaveBlendEnd;
	CFixedTime m_EnterBlendEnd;
	CFixedTime m_EnterTime; // ET
	CWAGI* m_pAGI;       // not owned
	CWAGI_SIQ* m_pToken; // the owning queue; not owned
	uint8 m_Priority;
	int8 m_iLoopControlAnimLayer;
	uint8 m_AnimTimeOffsetType;
	fp32 m_AnimLoopDuration;
	fp32 m_EnterBlendDuration;
	fp32 m_EnterBlendDelay;
	fp32 m_AnimTimeOffset;
	CFixedTime m_EnterBlendStart;
	fp32 m_EnterBlendInvDuration;
	fp32 m_LeaveBlendDuration;
	fp32 m_LeaveBlendDelay;
	fp32 m_LeaveBlendInvDuration;

	// The identity given; no state, flags 0, every time -1.0 s, durations, offsets and
	// inverse durations 0, time-offset type 1, no animation, no leave action.
	CWAGI_StateInstance(const CWAGI_SIID& _SIID, CWAGI* _pAGI, CWAGI_SIQ* _pToken);

	CWAGI_SIID GetSIID() const { return CWAGI_SIID(m_QueueTime, m_iEnterAction); }

	// Identity, blend timing and state from the entering action; false when the action
	// or its target state is missing. _pKnown: the action as the caller read it.
	AGI_BOUND bool EnterState_Setup(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// Starts the enter blend at the context start.
	AGI_BOUND void EnterState_Initiate(const CWAGI_Context& _Context);
	// The leave action and its blend timing; false when the action is missing (it is
	// stored all the same). _pKnown: the action as the caller read it.
	AGI_BOUND bool LeaveState_Setup(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// Starts the leave blend at the context start.
	AGI_BOUND void LeaveState_Initiate(const CWAGI_Context& _Context);
	// Whether the queue may go on past this state instance: once it has a leave action
	// (the state's own proceed query has no meaning at run time). _Fraction is 0.
	bool ProceedQuery(const CWAGI_Context& _Context, fp32& _Fraction) const
	{
		(void)_Context;
		_Fraction = 0.0f;
		return m_iLeaveAction != -1;
	}
	// The duration of the loop-control layer's animation; 0 when a step finds nothing.
	fp32 GetAnimLoopDuration(const CWAGI_Context& _Context) const;
	// Ends the state instance now (the context start) as a wrong prediction: flag 0x02.
	AGI_BOUND void PredictionMiss_Remove(const CWAGI_Context& _Context);

	// ----- packed form and client synchronisation (WAGI_Predict.cpp) -----
	// iEA, iLA, QT, ET, LT and the leave blend end.
	void PackSIP(CWAGI_SIP& _SIP) const;
	// Rebuilds identity, state and blend timing from the server's packed form.
	void UnpackSIP(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP);
	// Flag 0x01 (added from the server), then UnpackSIP.
	void PredictionMiss_Add(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP);
	// Flag 0x04 (synchronised), then UnpackSIP.
	void SyncWithSIP(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP);

	// ----- output (WAGI_Layers.cpp) -----
	// Appends the layers of this state instance to _pLayers; _nLayers is the capacity
	// on entry and the count written on return. _bApplyLeave: the leave blend fades it.
	void GetAnimLayers(const CWAGI_Context& _Context, bool _bApplyLeave, CXR_AnimLayer* _pLayers, int& _nLayers,
		int _iQueuePos);
};

// Inline: every state entered makes one.
inline CWAGI_StateInstance::CWAGI_StateInstance(const CWAGI_SIID& _SIID, CWAGI* _pAGI, CWAGI_SIQ* _pToken)
	: m_PMFlags(0), m_bHasAnimation(false), m_iEnterAction(_SIID.m_iEnterAction), m_iState(0xFFFF), m_iLeaveAction(-1),
	  m_QueueTime(_SIID.m_QueueTime), m_LeaveTime(AGI_TimeUnset()), m_LeaveBlendStart(AGI_TimeUnset()),
	  m_LeaveBlendEnd(AGI_TimeUnset()), m_EnterBlendEnd(AGI_TimeUnset()), m_EnterTime(AGI_TimeUnset()), m_pAGI(_pAGI),
	  m_pToken(_pToken), m_Priority(0), m_iLoopControlAnimLayer(0), m_AnimTimeOffsetType(XRAG_TIMEOFFSET_INDEPENDENT),
	  m_AnimLoopDuration(0.0f), m_EnterBlendDuration(0.0f), m_EnterBlendDelay(0.0f), m_AnimTimeOffset(0.0f),
	  m_EnterBlendStart(AGI_TimeUnset()), m_EnterBlendInvDuration(0.0f), m_LeaveBlendDuration(0.0f),
	  m_LeaveBlendDelay(0.0f), m_LeaveBlendInvDuration(0.0f)
{
}

// ---------------------------------------------------------------------------------
// CWAGI_SIQ: the state-instance queue of a token, in enqueue order.
// ---------------------------------------------------------------------------------
class CWAGI_SIQ
{
public:
	uint8 m_PMFlags; // AGI_SIQPMFLAGS_*
	std::vector<std::unique_ptr<CWAGI_StateInstance>> m_lStateInstances;
	CWAGI_SIID m_PlayingSIID; // invalid when none plays

	CWAGI_SIQ() : m_PMFlags(0) {}
	virtual ~CWAGI_SIQ();
	CWAGI_SIQ(const CWAGI_SIQ&) = delete;
	CWAGI_SIQ& operator=(const CWAGI_SIQ&) = delete;

	virtual CWAGI* GetAGI() = 0;
	virtual const CWAGI* GetAGI() const = 0;
	virtual int8 GetTokenID() const = 0;

	int GetNumStateInstances() const { return int(m_lStateInstances.size()); }
	CWAGI_StateInstance* GetStateInstance(int _i) const { return m_lStateInstances[size_t(_i)].get(); }

	// Flags 0, no playing state instance, queue empty.
	void Clear();
	// Flags, playing identity and a copy of every state instance, pointed at this queue
	// and at _pAGI.
	void CopyFrom(const CWAGI_SIQ& _Other, CWAGI* _pAGI);
	// The last entry while it has not been left, else null. Inline: every token pass
	// reads it several times.
	CWAGI_StateInstance* GetTokenStateInstance() const
	{
		if (m_lStateInstances.empty())
			return nullptr;
		CWAGI_StateInstance* pSI = m_lStateInstances.back().get();
		return (pSI->m_LeaveTime == AGI_TimeUnset()) ? pSI : nullptr;
	}

	// Position (0-254) of the first state instance not flagged removed whose identity
	// is the playing one; 255 when none plays or none matches. Inline: every token pass
	// starts with it.
	int ResolvePlayingSIID() const
	{
		if (!m_PlayingSIID.IsValid())
			return AGI_SIQ_NONE;
		const int n = GetNumStateInstances();
		for (int i = 0; i < n && i < AGI_MAX_STATEINSTANCES; i++)
		{
			const CWAGI_StateInstance* pSI = GetStateInstance(i);
			if (!(pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) && pSI->GetSIID() == m_PlayingSIID)
				return i;
		}
		return AGI_SIQ_NONE;
	}
	// Ends the state instances of that identity and those queued after its queue time
	// as wrong predictions, then appends a new one and returns it. Null only when the
	// queue is full of state instances that are neither left nor removed.
	AGI_BOUND CWAGI_StateInstance* CreateAndEnqueueStateInstance(const CWAGI_Context& _Context, const CWAGI_SIID& _SIID);
	// Enqueues and sets up the target state of an action; TERMINATE enqueues nothing.
	// _pKnown (here and below): the action as the caller read it, or null.
	AGI_BOUND bool OnEnterState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// Sets up the leaving of the current state instance.
	AGI_BOUND bool OnLeaveState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// Proceeds from the playing state instance and prunes; first step of a token refresh.
	// Inline for the queue of most refreshes, in which nothing changes: the playing
	// state instance was not left (nothing proceeds) and no leave blend has ended
	// (nothing goes).
	void RefreshQueue(const CWAGI_Context& _Context)
	{
		if (!IsSteady(_Context.m_GameTime))
			RefreshQueue_Walk(_Context);
	}
	// RefreshQueue for any queue.
	void RefreshQueue_Walk(const CWAGI_Context& _Context);
	// Whether RefreshQueue at _Now leaves the queue as it is: a state instance plays
	// (ResolvePlayingSIID finds it) that has no leave action, and no state instance
	// that is not flagged removed has a leave blend that ended at or before _Now.
	bool IsSteady(const CFixedTime& _Now) const
	{
		if (!m_PlayingSIID.IsValid())
			return false;
		bool bPlaying = false;
		for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		{
			const CWAGI_StateInstance* pSI = spSI.get();
			if (pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED)
				continue;
			if (!bPlaying && pSI->GetSIID() == m_PlayingSIID)
			{
				if (pSI->m_iLeaveAction != -1)
					return false;
				bPlaying = true;
			}
			if (pSI->m_LeaveBlendEnd != AGI_TimeUnset() && pSI->m_LeaveBlendEnd <= _Now)
				return false;
		}
		return bPlaying;
	}
	// Deletes the state instances whose leave blend has ended, unless an animated one
	// is still visible under the later ones.
	AGI_BOUND void RefreshPredictionMisses(const CWAGI_Context& _Context);
	// The interface's answer (false without an interface).
	bool DisableStateInstanceAnims(const CWAGI_Context& _Context, const CWAGI_StateInstance* _pSI);

	// ----- client synchronisation (WAGI_Predict.cpp) -----
	// The first state instance of that identity, flagged or not; with _bCreate a new one
	// is appended when there is none (null when the queue is full).
	CWAGI_StateInstance* GetMatchingStateInstance(const CWAGI_SIID& _SIID, bool _bCreate);
	// A state instance the server has and this queue lacks: every state instance queued
	// after it is deleted, and it is appended from the packed form (flag 0x01).
	CWAGI_StateInstance* PredictionMiss_AddStateInstance(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP);
	// Ends every state instance of that identity as a wrong prediction.
	void PredictionMiss_RemoveStateInstance(const CWAGI_Context& _Context, const CWAGI_SIID& _SIID);
	// The whole token was a wrong prediction: flag 0x02 and every state instance ended.
	void PredictionMiss_Remove(const CWAGI_Context& _Context);
	// Clears the prediction-miss flags of the queue and of every state instance.
	void ResetPMFlags();

	// ----- output (WAGI_Layers.cpp) -----
	// Appends the layers of this token; _nLayers is the capacity on entry and the count
	// written on return. _bFollowing: an earlier token wrote layers already.
	void GetAnimLayers(const CWAGI_Context& _Context, CXR_AnimLayer* _pLayers, int& _nLayers, bool _bFollowing);

protected:
	// Leaves every state instance from _iPos on that may proceed and enters the next.
	AGI_BOUND void ProceedChain(int _iPos, CWAGI_Context& _Context, uint8 _bMinStep);
	// Whether a later animated state instance has blended in over the one at _iPos.
	AGI_BOUND bool IsCovered(int _iPos, const CWAGI_Context& _Context) const;
	// Drops the oldest left or removed state instance; false when there is none.
	AGI_BOUND bool MakeRoom();

	// State instances pruned from the queue, kept (up to the room reserved on the first
	// enqueue) for the next ones it enqueues: a tick that enters a state then allocates
	// nothing, and one that only prunes never does.
	std::vector<std::unique_ptr<CWAGI_StateInstance>> m_lSpareStateInstances;
	// A state instance of that identity for this queue: a spare one reset to a new one's
	// fields, else a new one.
	AGI_BOUND std::unique_ptr<CWAGI_StateInstance> NewStateInstance(const CWAGI_SIID& _SIID);
	// Keeps a pruned state instance as a spare while there is room, else deletes it.
	AGI_BOUND void RecycleStateInstance(std::unique_ptr<CWAGI_StateInstance>&& _spSI);
};

// ---------------------------------------------------------------------------------
// CWAGI_Token: a cursor of the instance; its queue is the states it entered.
// ---------------------------------------------------------------------------------
class CWAGI_Token : public CWAGI_SIQ
{
public:
	CWAGI* m_pAGI;         // not owned
	int8 m_TokenID;        // -1 when never given one
	CFixedTime m_EvalTime; // evaluated up to here; 0 unset

	CWAGI_Token(int8 _TokenID, CWAGI* _pAGI) : m_pAGI(_pAGI), m_TokenID(_TokenID) {}

	CWAGI* GetAGI() override { return m_pAGI; }
	const CWAGI* GetAGI() const override { return m_pAGI; }
	int8 GetTokenID() const override { return m_TokenID; }

	// The current state's index; -1 without a current state instance.
	int16 GetStateIndex() const;
	// The current state instance's queue time; -1.0 s without one.
	CFixedTime GetEnterStateTime() const;

	// Enqueues the action's target state and tells the interface. _pKnown (here and
	// below): the action as the caller read it, or null.
	AGI_BOUND void EnterState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// Sets up the leaving of the current state.
	AGI_BOUND void LeaveState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown = nullptr);
	// One pass: evaluates the current state's tree over the context and fires the first
	// action. The context moves to the firing point. Returns AGI_TOKENREFRESH_*: 8, 4,
	// 2 or 3.
	int Refresh(CWAGI_Context& _Context);
	// Refresh, compiled into the instance's token loop (defined where that loop is).
	inline int RefreshPass(CWAGI_Context& _Context);
	// The action code (0x40 + offset) that becomes possible first under _pNode, with
	// its fraction in _Fraction; 0x7F (fraction 0) when none.
	uint8 EvalNode(const CWAGI_Context& _Context, int16 _iBaseNode, int16 _iBaseParam, const CXRAG_ConditionNode* _pNode,
		fp32& _Fraction);

protected:
	// The rest of a pass once the walk found action _iAction at _Fraction of the span
	// that ends at _End: the split, the debug lines, the effects and the move.
	int FireAction(CWAGI_Context& _Context, int16 _iAction, fp32 _Fraction, const CFixedTime& _End, bool _bDebug);
	// The pass's first debug line, for state _iState over the span to _End.
	void WritePassDebug(const CWAGI_Context& _Context, int16 _iState, const CFixedTime& _End);
	// EnterState's debug line for action _iAction (_pAction: its record, null when the
	// graph has none).
	void WriteEnterDebug(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_ActionRecord* _pAction);
};

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
class CWAGI
{
public:
	// An animation played over everything else.
	class COverlayAnim
	{
	public:
		int16 m_iAnimContainerResource; // map-data index of an animation resource; 0 none
		int16 m_iAnimSeq;               // -1 none
		CFixedTime m_StartTime;         // -1.0 s not started

		COverlayAnim() : m_iAnimContainerResource(0), m_iAnimSeq(-1), m_StartTime(AGI_TimeUnset()) {}
	};

	int32 m_RefreshCount;
	int32 m_iAGRes; // map-data index of the graph resource (XAG)
	int32 m_iALRes; // map-data index of the animation-list resource (XAL)
	spCXRAG m_spAnimGraph;
	spCXRAG_AnimList m_spAnimList;
	bool m_bResourcesValid;
	std::vector<std::unique_ptr<CWAGI_Token>> m_lTokens; // creation order
	COverlayAnim m_OverlayAnim;
	bool m_bOverlayAnimStarted;
	CWO_ClientData_AnimGraphInterface* m_pInterface; // not owned

	// AGI_DEBUG_FLAGS as read by the outermost Refresh or MoveAction in progress: read
	// at its start when its context can write debug text (an object in a world), else
	// by the first call that can, once per outermost call either way.
	mutable int32 m_DebugFlags;
	mutable bool m_bDebugFlagsRead;
	int32 m_CallDepth;

	CWAGI();
	virtual ~CWAGI();
	CWAGI(const CWAGI&) = delete;
	CWAGI& operator=(const CWAGI&) = delete;

	// ----- records -----
	// Refresh count 0, indices -1 and -2, no resources, no tokens, overlay cleared. The
	// interface stays.
	void Clear();
	// Refresh count, indices, resource pointers, overlay and every token with its queue,
	// pointed at this instance; resources not valid. Interface and the overlay-started
	// flag are not copied.
	void CopyFrom(const CWAGI& _Other);
	void SetResourceIndex_AnimGraph(int32 _iAGRes) { m_iAGRes = _iAGRes; }
	void SetResourceIndex_AnimList(int32 _iALRes) { m_iALRes = _iALRes; }
	void SetOverlayAnim(int _iAnimContainerResource, int _iAnimSeq, fp32 _StartTime);
	void ClearOverlayAnim();
	// Inline: every refresh starts with it.
	bool IsOverlayAnimActive() const
	{
		return m_OverlayAnim.m_iAnimContainerResource != 0 && m_OverlayAnim.m_iAnimSeq != -1 &&
			   m_OverlayAnim.m_StartTime != AGI_TimeUnset();
	}

	int GetNumTokens() const { return int(m_lTokens.size()); }
	CWAGI_Token* GetToken(int _i) const { return m_lTokens[size_t(_i)].get(); }
	// Inline: every fired move looks its token up.
	CWAGI_Token* GetTokenFromID(int8 _TokenID) const
	{
		for (const std::unique_ptr<CWAGI_Token>& spToken : m_lTokens)
			if (spToken->m_TokenID == _TokenID)
				return spToken.get();
		return nullptr;
	}
	// With _bCreate a missing token of an id other than -1 is appended.
	CWAGI_Token* GetTokenFromID_2(int8 _TokenID, bool _bCreate);
	CWAGI_StateInstance* GetTokenStateInstance(int8 _TokenID) const;
	// Flag word 0 or 1 of the token's current state; 0 when something is missing.
	uint32 GetTokenStateFlags(int8 _TokenID, uint8 _iWord) const;

	// ----- resources -----
	// Resolves both indices through the map data of the context's world, else the
	// context's own map data. An index that resolves to no resource of its class keeps
	// what was resolved last; a graph without a list is released. Valid when both are
	// held; without any map data nothing resolves and the instance is not valid.
	void RefreshAllResources(const CWAGI_Context& _Context);
	// The world data through which the animation list is resolved, or null.
	static CWorldData* GetWorldData(const CWAGI_Context& _Context);
	static CMapData* GetMapData(const CWAGI_Context& _Context);

	// ----- state constants (id among the constants of one state) -----
	bool GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, CXRAG_TypedValue& _Value) const;
	bool GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, fp32& _Value) const;
	bool GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, int32& _Value) const;
	fp32 GetStateConstantValueDef(const CXRAG_State* _pState, int16 _ID, fp32 _Default) const;
	int32 GetStateConstantValueDef(const CXRAG_State* _pState, int16 _ID, int32 _Default) const;
	bool GetStateConstantValue(int16 _iState, int16 _ID, CXRAG_TypedValue& _Value) const;
	bool GetStateConstantValue(int16 _iState, int16 _ID, fp32& _Value) const;
	fp32 GetStateConstantValueDef(int16 _iState, int16 _ID, fp32 _Default) const;
	int32 GetStateConstantValueDef(int16 _iState, int16 _ID, int32 _Default) const;
	bool GetTokenStateConstantValue(const CWAGI_Context& _Context, int8 _TokenID, int16 _ID, CXRAG_TypedValue& _Value) const;
	bool GetTokenStateConstantValue(const CWAGI_Context& _Context, int8 _TokenID, int16 _ID, fp32& _Value) const;
	bool GetTokenStateConstantValue(const CWAGI_Context& _Context, int8 _TokenID, int16 _ID, int32& _Value) const;
	fp32 GetTokenStateConstantValueDef(const CWAGI_Context& _Context, int8 _TokenID, int16 _ID, fp32 _Default) const;
	int32 GetTokenStateConstantValueDef(const CWAGI_Context& _Context, int8 _TokenID, int16 _ID, int32 _Default) const;

	// ----- evaluation -----
	// The per-tick evaluation.
	void Refresh(const CWAGI_Context& _Context);
	// Moves token _TokenID (created when missing) by an action.
	void MoveAction(const CWAGI_Context& _Context, int8 _TokenID, int16 _iAction)
	{
		MoveAction(_Context, _TokenID, _iAction, nullptr);
	}
	// The same with the action as the caller read it (_pKnown, or null).
	AGI_BOUND void MoveAction(const CWAGI_Context& _Context, int8 _TokenID, int16 _iAction, const CWAGI_KnownAction* _pKnown);
	// Prunes the queues of every token, in token order.
	void RefreshPredictionMisses(const CWAGI_Context& _Context);
	// The node's condition through the interface, with the fraction from which it holds.
	bool EvaluateCondition(const CWAGI_Context& _Context, int16 _iBaseParam, const CXRAG_ConditionNode* _pNode,
		fp32& _Fraction);
	// The interface's property; 0.0 without one.
	fp32 GetProperty(const CWAGI_Context& _Context, int _iProperty, const CXRAG_ICallbackParams* _pParams = nullptr);
	// Calls the effects of _nEffects effect instances from _iFirst on.
	void InvokeEffects(const CWAGI_Context& _Context, int16 _iFirst, int _nEffects);
	// Whether debug text is written for this call (AGI_DEBUG_FLAGS): never for a
	// context without an object or a world, which is most of them, so that test is
	// inline.
	bool IsDebugging(const CWAGI_Context& _Context) const
	{
		return _Context.m_pObj && _Context.m_pWPhysState && IsDebuggingObject(_Context);
	}

	// The instance's interface; a missing one raises "No anim-graph interface set." from
	// _pFunction, since every evaluation needs it.
	CWO_ClientData_AnimGraphInterface* GetInterface(const char* _pFunction) const
	{
		if (!m_pInterface)
			ThrowNoInterface(_pFunction);
		return m_pInterface;
	}

	// ----- output (WAGI_Layers.cpp) -----
	// The animation layers to evaluate at the context start; _nLayers is the capacity
	// of _pLayers on entry and the count written on return (0 for a capacity of 0 or
	// less). Sequences are held by the records.
	void GetAnimLayers(const CWAGI_Context& _Context, CXR_AnimLayer* _pLayers, int& _nLayers);
	// Whether a root layer (base joint 0 or 1) moves or turns over the context's span.
	bool HasAnimVelocity(const CWAGI_Context& _Context);
	// Root motion over the span, blended over the root layers and turned into world
	// space by the object's heading: the move from the layer's time to the end of the
	// span in the frame of the rotation at its start, and the rotation between them.
	bool GetAnimVelocity(const CWAGI_Context& _Context, CVec3Dfp32& _Move, CQuatfp32& _Rot);
	// The root pose at the layers' times relative to a reference pose.
	bool GetAnimVelocity(const CWAGI_Context& _Context, const CVec3Dfp32& _RefMove, const CQuatfp32& _RefRot,
		CVec3Dfp32& _Move, CQuatfp32& _Rot);
	// The root pose at the layers' times (the third form of GetAnimVelocity, whose
	// arguments the velocity form shares).
	bool GetAnimVelocity_Pose(const CWAGI_Context& _Context, CVec3Dfp32& _Move, CQuatfp32& _Rot);
	// Sends the object a message _iMessage for every animation event key (mask 0x24)
	// that the layers cross during the context's span, the key in the first parameter.
	void CheckAnimEvents(const CWAGI_Context& _Context, int _iMessage);

	// ----- packed state and client synchronisation (WAGI_Packed.cpp, WAGI_Predict.cpp) -----
	// Packs the instance into _Packed (cleared first).
	void CreatePackedState(CWAGI_Packed& _Packed) const;
	// Writes into _pData (of _Capacity bytes) the difference from what the receiver holds
	// (_pReceiver, not changed) to this instance, and returns its size; 0 when the buffer
	// or the receiver is null. A state that does not fit raises and writes nothing.
	virtual int OnCreateClientUpdate(uint8* _pData, int _Capacity, const CWAGI_Packed* _pReceiver);
	// Reads an update of _Size bytes from a peer, applies it to _pPacked and, when
	// _pAGI is given, brings that instance into line; returns the bytes read (0 when
	// the buffer or the packed state is null). A bad update raises a CCException and
	// changes neither. _pScratch: the working state to read into (else the instance's,
	// else one of the call).
	static int OnClientUpdate(const CWAGI_Context& _Context, const uint8* _pData, int _Size, CWAGI_Packed* _pPacked,
		CWAGI* _pAGI, CWAGI_PackedScratch* _pScratch = nullptr);
	// Brings the instance into line with the server's packed state.
	void SyncWithPAGI(const CWAGI_Context& _Context, const CWAGI_Packed& _Packed);
	void PredictionMiss_AddToken(const CWAGI_Context& _Context, int8 _TokenID);
	void PredictionMiss_RemoveToken(const CWAGI_Context& _Context, int8 _TokenID);
	// The working states of this instance's updates, made on first use.
	CWAGI_PackedScratch& GetPackedScratch();
	// The dump: indices, overlay, tokens and their state instances.
	CStr Log(const CStr& _Name = CStr("AGI")) const;

	std::unique_ptr<CWAGI_PackedScratch> m_spPackedScratch;

protected:
	// Raises "No anim-graph interface set." from _pFunction.
	[[noreturn]] static void ThrowNoInterface(const char* _pFunction);

	// AGI_DEBUG_FLAGS of the system's environment, 0 without one.
	static int32 ReadDebugFlags();
	// IsDebugging for a context with an object and a world.
	bool IsDebuggingObject(const CWAGI_Context& _Context) const;

	// Reads AGI_DEBUG_FLAGS when no call is in progress (when _Context can write debug
	// text; else it is left to IsDebugging); the guard restores the depth.
	class CCallScope
	{
		CWAGI& m_AGI;

	public:
		// Inline: a context without an object or a world, which most are, costs a test.
		CCallScope(CWAGI& _AGI, const CWAGI_Context& _Context) : m_AGI(_AGI)
		{
			if (m_AGI.m_CallDepth++ == 0)
			{
				m_AGI.m_bDebugFlagsRead = _Context.m_pObj && _Context.m_pWPhysState;
				if (m_AGI.m_bDebugFlagsRead)
					m_AGI.m_DebugFlags = ReadDebugFlags();
			}
		}
		~CCallScope() { m_AGI.m_CallDepth--; }
		CCallScope(const CCallScope&) = delete;
		CCallScope& operator=(const CCallScope&) = delete;
	};
};

#endif
