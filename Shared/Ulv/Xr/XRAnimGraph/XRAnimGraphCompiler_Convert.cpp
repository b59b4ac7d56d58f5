// Conversion of the processed records into the compiled graph: every state, anim
// layer and action as a Full record (the Small tables stay empty and both maps are the
// identity), the packed condition nodes, effect instances with their parameters, the
// state constants, the action hash and the name tables.
//
// Every table is sized once from the counts and then filled by index. A value that the
// graph's fields cannot hold (more than three parameter values in a node, a node's
// parameter offset past 31, an operator id past 7, more than 255 effect instances in
// an action or constants in a state, a table past 32767 records) is an error naming
// the state, and nothing of the graph is to be written.
#include "XRAnimGraphCompiler.h"

#include "MMisc.h"

namespace
{
// Reports through the compiler's own log, so the message ends up with its other errors. A table of
// exactly XRAG_MAX_TABLE records still passes.
bool CheckTableSize(CXRAG_Compiler* _pCompiler, const char* _pTable, int _n)
{
	if (_n <= XRAG_MAX_TABLE)
		return true;
	_pCompiler->LogError(CStr("The AnimGraph needs %d %s; the graph can address at most %d.", _n, _pTable,
		int(XRAG_MAX_TABLE)));
	return false;
}
} // namespace

// Works in two passes over m_lpStates: the first only counts and checks, the second fills. Each
// failing return lies in the first pass, before anything of the graph is written. It expects the
// states as CXRAG_Compiler::Process left them, because target and start indices are copied
// unchanged and must already be the renumbered ones.
bool CXRAG_Compiler::Convert()
{
	CXRAG& Graph = *m_pGraph;

	// Counts, and the limits of the records' fields.
	int nStates = m_lpStates.Len(), nActions = 1, nNodes = 0, nEffects = 0, nConstants = 0, nParams = 0;
	for (int s = 0; s < m_lpStates.Len(); s++)
	{
		const CXRAGC_State& State = *m_lpStates[s];
		// The total began at 1 because slot 0 belongs to the start action, so states with 3 and 2
		// actions need 6 records.
		nActions += State.m_lActions.Len();
		nNodes += State.m_lConditionNodes.Len();
		nEffects += State.m_lEffectInstances.Len();
		nConstants += State.m_lStateConstants.Len();
		if (State.m_lStateConstants.Len() > 255)
		{
			LogError(CStr("State '%s' has %d state constants; a state can hold at most 255.", State.m_Name.Str(),
				State.m_lStateConstants.Len()));
			return false;
		}
		for (int a = 0; a < State.m_lActions.Len(); a++)
			if (State.m_lActions[a].m_nEffects > 255)
			{
				LogError(CStr("Action '%s' of state '%s' has %d effects; an action can call at most 255.",
					State.m_lActions[a].m_Name.Str(), State.m_Name.Str(), int(State.m_lActions[a].m_nEffects)));
				return false;
			}
		// Follows the same running offset as the filling pass. It restarts for each state because
		// every state with nodes has its own m_iBasePropertyParam.
		int Offset = 0;
		for (int n = 0; n < State.m_lConditionNodes.Len(); n++)
		{
			const CXRAGC_ConditionNode& Node = State.m_lConditionNodes[n];
			const int nNodeParams = Node.m_lPropertyParams.Len();
			if (nNodeParams > 3)
			{
				LogError(CStr("A condition of state '%s' has %d parameters; a condition can take at most 3.",
					State.m_Name.Str(), nNodeParams));
				return false;
			}
			// Only where a node's parameters begin is limited. With three parameters per node the
			// eleventh begins at 30 and passes, while the twelfth would begin at 33 and fails. A
			// node without parameters is let through, since its offset addresses nothing.
			if (nNodeParams && Offset > 31)
			{
				LogError(CStr("The conditions of state '%s' have more parameters than its node tree can address.",
					State.m_Name.Str()));
				return false;
			}
			// Operator declarations accept ids up to 254, so an id can be valid there and still be
			// too large for a node.
			if (Node.m_iOperator > 7)
			{
				LogError(CStr("Operator id %d in state '%s' does not fit a condition node (ids 0 to 7).",
					int(Node.m_iOperator), State.m_Name.Str()));
				return false;
			}
			Offset += nNodeParams;
			nParams += nNodeParams;
		}
		// Effect and condition parameters share m_lCallbackParams, hence the one total.
		for (int e = 0; e < State.m_lEffectInstances.Len(); e++)
			nParams += State.m_lEffectInstances[e].m_lParams.Len();
		for (int e = 0; e < State.m_lEffectInstances.Len(); e++)
			if (State.m_lEffectInstances[e].m_lParams.Len() > 255)
			{
				LogError(CStr("An effect of state '%s' has %d parameters; an effect can take at most 255.",
					State.m_Name.Str(), State.m_lEffectInstances[e].m_lParams.Len()));
				return false;
			}
	}
	// The totals are complete only after the loop. The chain stops at the first table that is too
	// large, so one error is logged even if several are. Passing it is what lets the int16 casts
	// below keep every index.
	if (!CheckTableSize(this, "states", nStates) || !CheckTableSize(this, "actions", nActions) ||
		!CheckTableSize(this, "condition nodes", nNodes) || !CheckTableSize(this, "effect instances", nEffects) ||
		!CheckTableSize(this, "state constants", nConstants) ||
		!CheckTableSize(this, "callback parameters", nParams))
		return false;

	Graph.m_Name = m_Name.Str();
	Graph.m_lFullStates.SetLen(nStates);
	Graph.m_lExportedStateNames.SetLen(nStates);
	Graph.m_lFullAnimLayers.SetLen(nStates);
	Graph.m_liAnimLayersMap.SetLen(nStates);
	Graph.m_lFullActions.SetLen(nActions);
	Graph.m_liActionsMap.SetLen(nActions);
	Graph.m_lActionHashEntries.SetLen(nActions);
	Graph.m_lExportedActionNames.SetLen(nActions);
	Graph.m_lActionDebugMessages.SetLen(nActions);
	Graph.m_lNodes.SetLen(nNodes);
	Graph.m_lEffectInstances.SetLen(nEffects);
	Graph.m_lStateConstants.SetLen(nConstants);
	Graph.m_lCallbackParams.SetLen(nParams);
	// Parameters of an instance that no action calls are counted above but not copied below. The
	// end of the table then keeps these zeros.
	for (int i = 0; i < nParams; i++)
		Graph.m_lCallbackParams[i] = 0.0f;
	m_lActionNames.Clear();
	m_lActionNames.SetLen(nActions);

	// The three declaration lists have one entry type and share a loop; the state constants are
	// handled after it. The order here must match the first three entries of lpNames.
	const TList_Vector<CXRAGC_Function>* lpDeclarations[3] = {&m_lProperties, &m_lOperators, &m_lEffects};
	TThinArray<CXRAG_ExportedName>* lpNames[4] = {&Graph.m_lExportedPropertyNames, &Graph.m_lExportedOperatorNames,
		&Graph.m_lExportedEffectNames, &Graph.m_lExportedStateConstNames};
	for (int t = 0; t < 3; t++)
	{
		lpNames[t]->SetLen(lpDeclarations[t]->Len());
		for (int i = 0; i < lpDeclarations[t]->Len(); i++)
			(*lpNames[t])[i] = MakeExportedName((*lpDeclarations[t])[i].m_Name.Str(), (*lpDeclarations[t])[i].m_ID);
	}
	lpNames[3]->SetLen(m_lStateConstants.Len());
	for (int i = 0; i < m_lStateConstants.Len(); i++)
		(*lpNames[3])[i] = MakeExportedName(m_lStateConstants[i].m_Name.Str(), m_lStateConstants[i].m_ID);

	// The start action.
	Graph.m_lFullActions[0].m_iTargetState = m_iStartState;
	// The start action belongs to no state and takes slot 0 in each action table, so its name has
	// no state prefix.
	Graph.m_liActionsMap[0] = 0;
	Graph.m_lActionHashEntries[0].m_Key = StringToHash("STARTACTION");
	Graph.m_lActionHashEntries[0].m_iAction = 0;
	Graph.m_lActionHashEntries[0].m_iReserved = -1;
	Graph.m_lExportedActionNames[0] = "STARTACTION";
	m_lActionNames[0] = "STARTACTION";

	// These are the next free slots of the shared tables. iEffectBase differs from the others: it
	// moves by a state's whole instance list, after that state's actions are done.
	int a = 1, iNode = 0, iEffectBase = 0, iParam = 0, iConstant = 0;
	for (int i = 0; i < nStates; i++)
	{
		const CXRAGC_State& State = *m_lpStates[i];
		Graph.m_lExportedStateNames[i] = State.m_Name.Str();

		CXRAG_State_Full& Full = Graph.m_lFullStates[i];
		Full.m_Flags[0] = State.m_FlagsValue[0];
		Full.m_Flags[1] = State.m_FlagsValue[1];
		Full.m_Priority = State.m_Priority;

		CXRAG_AnimLayer_Full& Layer = Graph.m_lFullAnimLayers[i];
		Layer.m_iAnim = State.m_AnimLayer.m_iAnim;
		Layer.m_iBaseJoint = State.m_AnimLayer.m_iBaseJoint;
		Layer.m_TimeOffset = State.m_AnimLayer.m_TimeOffset;
		Layer.m_TimeScale = State.m_AnimLayer.m_TimeScale;
		Layer.m_Opacity = State.m_AnimLayer.m_Opacity;
		Layer.m_iTimeProperty = 0;
		Graph.m_liAnimLayersMap[i] = int16(i);
		Full.m_iBaseAnimLayer = int16(i);
		// A state has exactly one layer, stored at the state's own index.
		Full.m_nAnimLayers = 1;
		// Must be taken before the action loop moves a. If the first state has 3 actions, it gets
		// 1 and the second state gets 4.
		Full.m_iBaseAction = int16(a);

		for (int k = 0; k < State.m_lActions.Len(); k++, a++)
		{
			const CXRAGC_Action& Action = State.m_lActions[k];
			// The hash key, the exported name and the compiler's own list must all use this same
			// text, for example "RUN.STOP" for action STOP of state RUN.
			const CStr FullName = CStr(State.m_Name.Str()) + "." + Action.m_Name.Str();
			CXRAG_ActionHashEntry& Hash = Graph.m_lActionHashEntries[a];
			Hash.m_Key = StringToHash(FullName.Str());
			Hash.m_iAction = int16(a);
			Hash.m_iReserved = -1;
			Graph.m_lExportedActionNames[a] = FullName.Str();
			m_lActionNames[a] = FullName.Str();
			Graph.m_lActionDebugMessages[a] = Action.m_DebugMessage.Str();

			CXRAG_Action_Full& Out = Graph.m_lFullActions[a];
			Out.m_MoveToken = Action.m_MoveToken;
			Out.m_iTargetState = Action.m_iTargetState;
			Out.m_AnimBlendDuration = Action.m_AnimBlendDuration;
			Out.m_AnimBlendDelay = Action.m_AnimBlendDelay;
			Out.m_AnimTimeOffset = Action.m_AnimTimeOffset;
			Out.m_AnimTimeOffsetType = Action.m_AnimTimeOffsetType;
			// The action's base effect counts from the start of its state's list. With iEffectBase
			// 10 and a base of 2 the graph index is 12.
			Out.m_iBaseEffectInstance = int16(iEffectBase + int(Action.m_iBaseEffect));
			Out.m_nEffectInstances = uint8(Action.m_nEffects);
			Graph.m_liActionsMap[a] = int16(a);

			// An instance several actions share is converted at its first use.
			for (uint32 e = 0; e < Action.m_nEffects; e++)
			{
				const int g = iEffectBase + int(Action.m_iBaseEffect + e);
				CXRAG_EffectInstance& Instance = Graph.m_lEffectInstances[g];
				// A record still holding XRAG_ID_NONE has not been filled yet, which relies on new
				// records starting with that id. Without the test a shared instance would have its
				// parameters copied again, and iParam could pass the counted size.
				if (Instance.m_iEffect != XRAG_ID_NONE)
					continue;
				const CXRAGC_EffectInstance& Source = State.m_lEffectInstances[Action.m_iBaseEffect + e];
				Instance.m_iEffect = Source.m_iEffect;
				Instance.m_iParams = int16(iParam);
				Instance.m_nParams = uint8(Source.m_lParams.Len());
				for (int p = 0; p < Source.m_lParams.Len(); p++)
					Graph.m_lCallbackParams[iParam++] = Source.m_lParams[p];
			}
		}
		// Skips the whole list, including instances that no action called, to stay in step with
		// how nEffects was counted.
		iEffectBase += State.m_lEffectInstances.Len();

		if (State.m_lConditionNodes.Len())
		{
			// Taken after the effect parameters of this state were written, so the condition
			// parameters start behind them. The nodes' offsets count from here.
			Full.m_iBasePropertyParam = int16(iParam);
			Full.m_iBaseNode = int16(iNode);
			int Offset = 0;
			for (int n = 0; n < State.m_lConditionNodes.Len(); n++)
			{
				const CXRAGC_ConditionNode& Node = State.m_lConditionNodes[n];
				const int nNodeParams = Node.m_lPropertyParams.Len();
				// The mask keeps the offset within five bits. For a node with parameters it
				// changes nothing, as the first pass refused offsets past 31; for one without, the
				// offset may wrap but its count is 0.
				Graph.m_lNodes[iNode] = CXRAG_ConditionNode(Node.m_iProperty, Offset & 0x1F, nNodeParams,
					Node.m_iOperator, Node.m_Branch0, Node.m_Branch1, Node.m_Constant);
				// Copying in node order keeps base plus offset on each node's first parameter.
				// Nodes with 2, 0 and 1 parameters get offsets 0, 2 and 2.
				for (int p = 0; p < nNodeParams; p++)
					Graph.m_lCallbackParams[iParam++] = Node.m_lPropertyParams[p];
				Offset += nNodeParams;
				iNode++;
			}
		}
		else
		{
			Full.m_iBasePropertyParam = -1;
			Full.m_iBaseNode = -1;
		}

		Full.m_iBaseConstant = int16(iConstant);
		Full.m_nConstants = uint8(State.m_lStateConstants.Len());
		for (int c = 0; c < State.m_lStateConstants.Len(); c++, iConstant++)
		{
			// Declared ids were held to 0-254 when they were read, so the cut to 8 bits loses
			// nothing of them.
			Graph.m_lStateConstants[iConstant].m_ID = uint8(State.m_lStateConstants[c].m_ID);
			Graph.m_lStateConstants[iConstant].m_Value = State.m_lStateConstants[c].m_Value;
		}
	}
	return true;
}
