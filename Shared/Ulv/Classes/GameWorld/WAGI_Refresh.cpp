// The per-tick evaluation of an anim-graph instance: tokens walk their state's
// condition tree, fire the earliest action of the span with its effects and move into
// its target state (the firing and the move are in WAGI_Queue.cpp, with the queue
// they work on).
#include "WAGI.h"
#include "WAGI_GraphRecords.h"

#include "WMapData.h"
#include "WObjCore.h"
#include "WPhysState.h"

#include "MRTC_CallGraph.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <typeinfo>

namespace
{
const char* WorldTag(const CWAGI_Context& _Context)
{
	return (_Context.m_pWPhysState && _Context.m_pWPhysState->IsServer()) ? "Server" : "Client";
}

int ObjectIndex(const CWAGI_Context& _Context) { return _Context.m_pObj ? int(_Context.m_pObj->m_iObject) : -1; }

uint64 ObjectAddress(const CWAGI_Context& _Context) { return uint64(mint(_Context.m_pObj)); }

// The resource at map index _iRc of _lspResources (_nRc of them) when it is exactly of
// type T, has not failed and is of class _iClass, else null.
template <class T>
inline const T* UsableResource(const spCWResource* _lspResources, int _nRc, int32 _iRc, uint8 _iClass)
{
	if (uint32(_iRc) >= uint32(_nRc))
		return nullptr;
	const CWResource* pRc = _lspResources[_iRc];
	if (!pRc || typeid(*pRc) != typeid(T) || (pRc->m_Flags & WRESOURCE_FAILED) || pRc->m_iClass != _iClass)
		return nullptr;
	return static_cast<const T*>(pRc);
}

// Whether RefreshAllResources would keep what the instance holds, answered without its
// call: the map data (the world's, else the context's) has at both indices resources of
// exactly their own type and class, not failed, holding the graph and the list the
// instance holds. Nearly every refresh finds this; any other case takes the full
// resolution.
bool ResourcesHeld(const CWAGI& _AGI, const CWAGI_Context& _Context)
{
	const CMapData* pMapData = _Context.m_pMapData;
	if (_Context.m_pWPhysState)
		if (const CMapData* pWorldMapData = _Context.m_pWPhysState->GetMapData())
			pMapData = pWorldMapData;
	const CXRAG* pGraph = _AGI.m_spAnimGraph.Get();
	const CXRAG_AnimList* pList = _AGI.m_spAnimList.Get();
	if (!pMapData || !pGraph || !pList)
		return false;
	const spCWResource* lspResources = pMapData->m_lspResources.GetBasePtr();
	const int nResources = pMapData->m_lspResources.Len();
	const CWRes_AnimGraph* pGraphRc = UsableResource<CWRes_AnimGraph>(
		lspResources, nResources, _AGI.m_iAGRes, WRESOURCE_CLASS_ANIMGRAPH);
	if (!pGraphRc || pGraphRc->m_spAnimGraph.Get() != pGraph)
		return false;
	const CWRes_AGAnimList* pListRc = UsableResource<CWRes_AGAnimList>(
		lspResources, nResources, _AGI.m_iALRes, WRESOURCE_CLASS_AGANIMLIST);
	return pListRc && pListRc->m_spAnimList.Get() == pList;
}

// "State%d (%s)", or "State%d (N/A)" without a name.
CStr StateText(const CXRAG& _Graph, int16 _iState)
{
	const CStr Name = _Graph.GetExportedStateName(_iState);
	return Name.Len() ? CStr("State%d (%s)", int(_iState), Name.Str()) : CStr("State%d (N/A)", int(_iState));
}

// The walk of one condition tree: the graph with its node table, the interface and the
// context are fixed for the walk, so they are read once rather than at every node.
//
// A node's false branch is walked with the node's own fraction, so the nodes reached
// through false branches form a chain that is walked in a loop: each node's condition
// is tested, and when it holds its true branch is walked (recursively when it is a
// node) before the chain goes on, the order in which the conditions are asked. Of the
// actions so found the one possible first wins, the earliest in the chain on a tie:
// the same choice as taking, at every node, the true branch's action unless the rest
// of the chain has one strictly earlier. (Fractions are never NaN: a condition's
// fraction only counts when it is above the node's.)
//
// Most true branches are actions: the chain's loop keeps the interface, the context
// and its best action in locals across the owner's calls, reads the node table from
// the walk only to step to the next node (the walk lives in memory anyway, and a copy
// would only be spilled beside it), and walks only a true branch that is a node by a
// call of its own.
struct CTreeWalk
{
	const CXRAG* m_pGraph;
	CWO_ClientData_AnimGraphInterface* m_pInterface;
	const CWAGI_Context* m_pContext;
	const CXRAG_ConditionNode* m_pNodes;
	int m_nNodes;
	int16 m_iBaseNode;
	int16 m_iBaseParam;

	// The view of a condition without parameters.
	static const CXRAG_ICallbackParams s_NoParams;
};
const CXRAG_ICallbackParams CTreeWalk::s_NoParams;

// The node a branch code names (GetNode of the base plus its offset, added in 16 bits),
// or null.
inline const CXRAG_ConditionNode* ChildNode(
	const CXRAG_ConditionNode* _pNodes, int _nNodes, int16 _iBaseNode, uint32 _Code)
{
	const int iNode = int16(_iBaseNode + int16(_Code & 0x3F));
	return (unsigned(iNode) < unsigned(_nNodes)) ? &_pNodes[iNode] : nullptr;
}

// A condition with parameters, through the graph's parameter table.
[[gnu::noinline]] bool TestWithParams(const CTreeWalk& _Walk, const CXRAG_ConditionNode& _Node, fp32& _CondFraction)
{
	const CXRAG_ICallbackParams Params =
		_Walk.m_pGraph->GetICallbackParams(int16(_Walk.m_iBaseParam + _Node.GetParamOffset()), _Node.GetNumParams());
	return _Walk.m_pInterface->TestCondition(
		_Walk.m_pContext, _Node.GetProperty(), &Params, _Node.GetOperator(), _Node.GetConstant(), _CondFraction);
}

uint8 WalkSubtree(const CTreeWalk& _Walk, uint32 _Code, fp32& _Fraction);

// The action possible first under _pNode; _Fraction is the node's fraction on entry
// and the action's on return (0 when there is none).
[[gnu::always_inline]] inline uint8 WalkChain(const CTreeWalk& _Walk, const CXRAG_ConditionNode* _pNode, fp32& _Fraction)
{
	CWO_ClientData_AnimGraphInterface* const pInterface = _Walk.m_pInterface;
	const CWAGI_Context* const pContext = _Walk.m_pContext;
	const fp32 Fraction = _Fraction;
	uint32 BestCode = XRAG_BRANCH_FAIL;
	fp32 BestTime = 0.0f;
	for (const CXRAG_ConditionNode* pNode = _pNode;;)
	{
		// The graph does not change while it is played: the node is read once, not
		// again after the owner's call.
		const uint32 Packed = pNode->m_Packed;
		fp32 CondFraction = 0.0f;
		// Most conditions take no parameters: theirs is the shared empty view.
		const bool bHolds = (Packed & 0x6000) ? TestWithParams(_Walk, *pNode, CondFraction)
											  : pInterface->TestCondition(pContext, int(Packed & 0xFF), &CTreeWalk::s_NoParams,
													int((Packed >> 15) & 0x7), pNode->m_Constant, CondFraction);
		if (bHolds)
		{
			fp32 TrueTime = (CondFraction > Fraction) ? CondFraction : Fraction;
			uint32 TrueCode = (Packed >> 18) & 0x7F;
			if (TrueCode != XRAG_BRANCH_FAIL && !(TrueCode & XRAG_BRANCH_ACTION)) [[unlikely]]
				TrueCode = WalkSubtree(_Walk, TrueCode, TrueTime);
			if (TrueCode != XRAG_BRANCH_FAIL && (BestCode == XRAG_BRANCH_FAIL || TrueTime < BestTime))
			{
				BestCode = TrueCode;
				BestTime = TrueTime;
			}
		}
		const uint32 FalseCode = Packed >> 25;
		if (FalseCode == XRAG_BRANCH_FAIL)
			break;
		if (FalseCode & XRAG_BRANCH_ACTION)
		{
			if (BestCode == XRAG_BRANCH_FAIL || Fraction < BestTime)
			{
				BestCode = FalseCode;
				BestTime = Fraction;
			}
			break;
		}
		// ChildNode, with the end of the chain tested on the index rather than on the
		// node's address.
		const int iNext = int16(_Walk.m_iBaseNode + int16(FalseCode & 0x3F));
		if (unsigned(iNext) >= unsigned(_Walk.m_nNodes))
			break;
		pNode = &_Walk.m_pNodes[iNext];
	}
	_Fraction = (BestCode == XRAG_BRANCH_FAIL) ? 0.0f : BestTime;
	return uint8(BestCode);
}

// A true branch that is a node: its own walk, or the end when the node is missing.
[[gnu::noinline]] uint8 WalkSubtree(const CTreeWalk& _Walk, uint32 _Code, fp32& _Fraction)
{
	const CXRAG_ConditionNode* pNode = ChildNode(_Walk.m_pNodes, _Walk.m_nNodes, _Walk.m_iBaseNode, _Code);
	return pNode ? WalkChain(_Walk, pNode, _Fraction) : uint8(XRAG_BRANCH_FAIL);
}
} // namespace

// The pass of Refresh; compiled into the instance's token loop, with the firing of an
// action and the debug text out of line.
[[gnu::always_inline]] inline int CWAGI_Token::RefreshPass(CWAGI_Context& _Context)
{
	const CWAGI_StateInstance* pSI = GetTokenStateInstance();
	if (pSI)
	{
		if (m_EvalTime == CFixedTime())
			m_EvalTime = pSI->m_QueueTime;
		// Evaluate from where this token stopped, even when that lies before the span.
		if (m_EvalTime < _Context.m_GameTime)
			_Context = _Context.StartFrom(m_EvalTime);
	}
	// RefreshQueue; a steady queue keeps its current state instance.
	if (!IsSteady(_Context.m_GameTime))
	{
		RefreshQueue_Walk(_Context);
		pSI = GetTokenStateInstance();
	}

	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	const CXRAG_State_Common* pState = (pGraph && pSI) ? AGI_StateRecord(*pGraph, int16(pSI->m_iState)) : nullptr;
	const CXRAG_ConditionNode* pRoot = pState ? AGI_NodeRecord(*pGraph, pState->m_iBaseNode) : nullptr;
	if (!pRoot)
		return AGI_TOKENREFRESH_MISSING;
	const int16 iState = int16(pSI->m_iState);

	m_pAGI->GetInterface("CWAGI_Token::Refresh")->RefreshStateInstanceProperties(&_Context, pSI);

	const CFixedTime End = _Context.GetEndTime();
	m_EvalTime = End;
	const bool bDebug = (m_TokenID == 0) && m_pAGI->IsDebugging(_Context);
	if (bDebug)
		WritePassDebug(_Context, iState, End);

	// The walk itself rather than EvalNode, so that it is compiled into this pass.
	const CXRAG* pWalkGraph = m_pAGI->m_spAnimGraph;
	const CTreeWalk Tree {pWalkGraph, m_pAGI->GetInterface("CWAGI::EvaluateCondition"), &_Context,
		pWalkGraph->m_lNodes.GetBasePtr(), pWalkGraph->m_lNodes.Len(), pState->m_iBaseNode, pState->m_iBasePropertyParam};
	fp32 Fraction = 0.0f;
	const uint8 Branch = WalkChain(Tree, pRoot, Fraction);
	if (Branch == XRAG_BRANCH_FAIL)
		return AGI_TOKENREFRESH_NOACTION;
	return FireAction(_Context, int16(pState->m_iBaseAction + (Branch & 0x3F)), Fraction, End, bDebug);
}

void CWAGI_Token::WritePassDebug(const CWAGI_Context& _Context, int16 _iState, const CFixedTime& _End)
{
	const bool bServer = _Context.m_pWPhysState->IsServer();
	ConsoleWriteL(CStr(bServer ? "(SERVER, iObj %d (%lX), GameTime %3.4f - %3.4f, StateTime %3.4f, AnimLoopTime %3.4f) Token%d, %s"
							   : "(CLIENT, iObj %d (%lX), GameTime %3.4f - %3.4f, StateTime %3.4f, AnimLoopTime %3.4f) Token%d, %s",
		ObjectIndex(_Context), ObjectAddress(_Context), fp64(_Context.m_GameTime.GetTime()), fp64(_End.GetTime()),
		fp64(m_pAGI->GetProperty(_Context, 0)), fp64(m_pAGI->GetProperty(_Context, 1)), int(m_TokenID),
		StateText(*m_pAGI->m_spAnimGraph, _iState).Str()));
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
// The environment is read once per outermost call (CCallScope), not per token and
// line, and only when something in the call can write debug text: a context without
// an object or a world never does, so its calls leave the lookup to IsDebugging.
int32 CWAGI::ReadDebugFlags()
{
	CSystem* pSys = MSystem_GetSystem();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	return pEnv ? pEnv->GetValuei("AGI_DEBUG_FLAGS", 0) : 0;
}

bool CWAGI::IsDebuggingObject(const CWAGI_Context& _Context) const
{
	if (!m_bDebugFlagsRead)
	{
		m_DebugFlags = ReadDebugFlags();
		m_bDebugFlagsRead = true;
	}
	const int32 Flags = m_DebugFlags;
	if (!(Flags & (_Context.m_pWPhysState->IsServer() ? AGI_DEBUGFLAGS_SERVER : AGI_DEBUGFLAGS_CLIENT)))
		return false;
	const bool bPlayer = (_Context.m_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER) != 0;
	return (Flags & (bPlayer ? AGI_DEBUGFLAGS_PLAYER : AGI_DEBUGFLAGS_OTHER)) != 0;
}

void CWAGI::Refresh(const CWAGI_Context& _Context)
{
	// One profiling scope per refresh: scopes per token and pass would cost more than
	// the work they time.
	MSCOPESHORT(CWAGI::Refresh);
	CCallScope Scope(*this, _Context);
	// The count comes from the server's updates as well: past the largest value it wraps
	// round as a 32-bit word does, rather than overflowing.
	m_RefreshCount = int32(uint32(m_RefreshCount) + 1u);
	// While an overlay plays the graph is frozen.
	if (IsOverlayAnimActive())
		return;

	// Every token pass starts by reading its token and its current state instance,
	// which lie apart from the instance in memory: their loads are started here so that
	// they overlap the resource lookup instead of stalling each pass in turn.
	for (const std::unique_ptr<CWAGI_Token>& spToken : m_lTokens)
	{
		const CWAGI_Token* pToken = spToken.get();
		__builtin_prefetch(reinterpret_cast<const char*>(pToken) + sizeof(CWAGI_Token) - 1);
		if (!pToken->m_lStateInstances.empty())
			__builtin_prefetch(pToken->m_lStateInstances.back().get());
	}

	CWAGI_Context Context = _Context;
	if (ResourcesHeld(*this, Context))
		m_bResourcesValid = true;
	else
	{
		RefreshAllResources(Context);
		if (!m_bResourcesValid)
			return;
	}

	// The first refresh starts the graph as if it had been running since time 0.
	if (m_lTokens.empty())
	{
		Context = Context.ExtendTo(CFixedTime());
		MoveAction(Context, 0, 0);
	}
	GetInterface("CWAGI::Refresh")->RefreshGlobalProperties(&Context);

	// Tokens made during the walk are walked too; a token whose queue has emptied ends.
	size_t iToken = 0;
	while (iToken < m_lTokens.size())
	{
		CWAGI_Token* pToken = m_lTokens[iToken].get();
		CWAGI_Context TokenContext = Context;
		int nPasses = 0;
		for (;;)
		{
			int Result = pToken->RefreshPass(TokenContext);
			// An action into a state without animation is followed in the same tick.
			if (Result & AGI_TOKENREFRESH_FIRED)
			{
				const CWAGI_StateInstance* pSI = pToken->GetTokenStateInstance();
				if (pSI && !pSI->m_bHasAnimation)
					Result = AGI_TOKENREFRESH_AGAIN;
			}
			if (++nPasses > AGI_MAX_TOKENREFRESHES)
			{
				ConsoleWriteL(CStr("(%s) ERROR: AGI::Refresh() - Possible infinite refreshs for Token %d in State %d. Breaking out...",
					WorldTag(Context), int(pToken->m_TokenID), int(pToken->GetStateIndex())));
				break;
			}
			if (!(Result & AGI_TOKENREFRESH_AGAIN))
				break;
		}

		if (pToken->m_TokenID == 0 && IsDebugging(Context))
		{
			const CWAGI_StateInstance* pSI = pToken->GetTokenStateInstance();
			if (pSI && !pSI->m_bHasAnimation)
				ConsoleWriteL(CStr("(%s) WARNING: Token%d in State%d has no animation.", WorldTag(Context),
					int(pToken->m_TokenID), int(pSI->m_iState)));
		}

		if (pToken->m_lStateInstances.empty())
			m_lTokens.erase(m_lTokens.begin() + ptrdiff_t(iToken));
		else
			iToken++;
	}
}

bool CWAGI::EvaluateCondition(const CWAGI_Context& _Context, int16 _iBaseParam, const CXRAG_ConditionNode* _pNode,
	fp32& _Fraction)
{
	// Most conditions take no parameters: their view is the empty one.
	const CXRAG_ICallbackParams Params = _pNode->GetNumParams()
		? m_spAnimGraph->GetICallbackParams(int16(_iBaseParam + _pNode->GetParamOffset()), _pNode->GetNumParams())
		: CXRAG_ICallbackParams();
	return GetInterface("CWAGI::EvaluateCondition")
		->TestCondition(&_Context, _pNode->GetProperty(), &Params, _pNode->GetOperator(), _pNode->GetConstant(), _Fraction);
}

fp32 CWAGI::GetProperty(const CWAGI_Context& _Context, int _iProperty, const CXRAG_ICallbackParams* _pParams)
{
	return GetInterface("CWAGI::GetProperty")->GetProperty(&_Context, _iProperty, _pParams);
}

void CWAGI::InvokeEffects(const CWAGI_Context& _Context, int16 _iFirst, int _nEffects)
{
	CWO_ClientData_AnimGraphInterface* pInterface = GetInterface("CWAGI::InvokeEffects");
	for (int k = 0; k < _nEffects; k++)
	{
		// The graph does not change while it is played, so its records may be held
		// across the callbacks.
		const CXRAG_EffectInstance* pEffect = m_spAnimGraph->GetEffectInstance(int16(_iFirst + k));
		if (!pEffect)
			continue;
		const CXRAG_ICallbackParams Params = m_spAnimGraph->GetICallbackParams(pEffect->m_iParams, pEffect->m_nParams);
		pInterface->InvokeEffect(&_Context, pEffect->m_iEffect, &Params);
	}
}

// ---------------------------------------------------------------------------------
// CWAGI_Token
// ---------------------------------------------------------------------------------
void CWAGI_Token::WriteEnterDebug(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_ActionRecord* _pAction)
{
	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	CStr Line = CStr("(%s, iObj %d (%lX)) ", WorldTag(_Context), ObjectIndex(_Context), ObjectAddress(_Context));
	Line += CStr("TokenID %d, GameTime %3.4f, iAction %d '%s'", int(m_TokenID), fp64(_Context.m_GameTime.GetTime()),
		int(_iAction), pGraph->GetExportedActionName(_iAction).Str());
	const int16 iTarget = _pAction ? _pAction->m_iTargetState : int16(-1);
	if (iTarget == XRAG_STATE_TERMINATE)
		Line += " -> TERMINATE";
	else if (_pAction)
	{
		Line += CStr(" -> State%d", int(iTarget));
		const CStr Name = pGraph->GetExportedStateName(iTarget);
		if (Name.Len())
			Line += CStr(" '%s'", Name.Str());
		if (const CXRAG_State* pState = pGraph->GetState(iTarget))
			if (pState->GetNumAnimLayers() > 0)
				if (const CXRAG_AnimLayer* pLayer = pGraph->GetAnimLayer(pState->GetBaseAnimLayer()))
					Line += CStr(", iAnim %d", int(pLayer->GetAnimIndex()));
	}
	ConsoleWriteL(Line);
}

int CWAGI_Token::Refresh(CWAGI_Context& _Context) { return RefreshPass(_Context); }

uint8 CWAGI_Token::EvalNode(const CWAGI_Context& _Context, int16 _iBaseNode, int16 _iBaseParam,
	const CXRAG_ConditionNode* _pNode, fp32& _Fraction)
{
	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	const CTreeWalk Tree {pGraph, m_pAGI->GetInterface("CWAGI::EvaluateCondition"), &_Context, pGraph->m_lNodes.GetBasePtr(),
		pGraph->m_lNodes.Len(), _iBaseNode, _iBaseParam};
	return WalkChain(Tree, _pNode, _Fraction);
}
