// Processing of a parsed source: the start state, each state's inheritance, the binding
// of actions to their target states, the settling of conditions, the evaluation of
// every stored expression in the state's own context, and the renumbering of the
// states that are used.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

#include <memory>

// ---------------------------------------------------------------------------------
// Value resolvers
// ---------------------------------------------------------------------------------
bool CXRAGC_StateConstant::ResolveValue(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState)
{
	// The text is evaluated in the context of _pState, so a constant taken from a parent can come
	// out differently in each state that inherits it.
	if (_pCompiler->Evaluate(m_ValueText.Str(), m_Value, _pState, _pState->m_Name.Str()))
		return true;
	_pCompiler->LogError(CStr("Error while resolving value '%s' of state constant '%s' (%s)", m_ValueText.Str(),
		m_Name.Str(), _pState->m_Name.Str()));
	return false;
}

bool CXRAGC_AnimLayer::ResolveConstants(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState)
{
	const CStr Location;
	int32 iAnim = 0, iBaseJoint = 0;
	// The two indices go through 32-bit locals because EvaluateInt writes an int32, while the
	// fields are narrower.
	if (!_pCompiler->EvaluateInt(m_AnimText.Str(), iAnim, _pState, Location) ||
		!_pCompiler->EvaluateInt(m_BaseJointText.Str(), iBaseJoint, _pState, Location) ||
		!_pCompiler->EvaluateFloat(m_TimeOffsetText.Str(), m_TimeOffset, _pState, Location) ||
		!_pCompiler->EvaluateFloat(m_TimeScaleText.Str(), m_TimeScale, _pState, Location))
	{
		_pCompiler->LogError(CStr("Error while resolving MoveToken constants (%s)", Location.Str()));
		return false;
	}
	m_iAnim = int16(iAnim);
	m_iBaseJoint = uint8(iBaseJoint);
	return true;
}

// Runs once inheritance is done, on this state's own copy of the action. An inherited action's
// texts therefore use the constants of the inheriting state.
bool CXRAGC_Action::ResolveMoveTokenConstants(CXRAG_Compiler* _pCompiler, CXRAGC_State* _pState)
{
	const CStr Location = CStr(_pState->m_Name.Str()) + " . " + m_Name.Str();
	if (!_pCompiler->EvaluateFloat(m_AnimBlendDurationText.Str(), m_AnimBlendDuration, _pState, Location) ||
		!_pCompiler->EvaluateFloat(m_AnimBlendDelayText.Str(), m_AnimBlendDelay, _pState, Location) ||
		!_pCompiler->EvaluateFloat(m_AnimTimeOffsetText.Str(), m_AnimTimeOffset, _pState, Location))
	{
		_pCompiler->LogError(CStr("Error while resolving MoveToken constants (%s)", Location.Str()));
		return false;
	}
	return true;
}

// ---------------------------------------------------------------------------------
// Inheritance
// ---------------------------------------------------------------------------------
bool CXRAGC_State::ResolveInheritance()
{
	// The mark shows that this state is still being resolved, and meeting a marked parent means a
	// cycle. If A inherits B and B inherits A, then A is marked, B is entered, and B finds A
	// marked.
	m_bInheriting = 1;
	for (int i = 0; i < m_lInherit.Len(); i++)
	{
		// If several states share the name, the first index found is the parent.
		const std::vector<int>& liParents = m_pCompiler->FindStates(m_lInherit[i].Str());
		CXRAGC_State* pParent = liParents.empty() ? nullptr : m_pCompiler->m_lpStates[liParents[0]];
		if (!pParent)
		{
			m_pCompiler->LogError(
				CStr("Undefined state '%s' inherited by state '%s'.", m_lInherit[i].Str(), m_Name.Str()));
			return false;
		}
		if (!InheritFrom(*pParent))
			return false;
	}
	m_bInheriting = 0;
	m_bInherited = 1;
	return true;
}

// Fills only the gaps of this state from _Parent, then appends the parent's effect instances,
// conditions and actions. Called once per entry of m_lInherit, in that order, which decides which
// parent supplies a part.
bool CXRAGC_State::InheritFrom(CXRAGC_State& _Parent)
{
	if (_Parent.m_bInheriting)
	{
		m_pCompiler->LogError(CStr("Cyclic inheritance between state '") + m_Name.Str() + "' and state '" +
			_Parent.m_Name.Str() + "'.");
		return false;
	}
	// The parent must be complete first, as whatever it inherits itself reaches this state only
	// through it. A parent already resolved for another child is not resolved again.
	if (!_Parent.m_bInherited && !_Parent.ResolveInheritance())
		return false;

	// The parts this state left unspecified and the parent gives; the first parent that
	// gives a part wins, because its bit is cleared here.
	const uint32 Take = m_Unspecified & ~_Parent.m_Unspecified;
	// Index 0 is the low flag word, 1 the high one. Only bits within the parent's mask come over:
	// a value of 1 with a parent value of 6 and mask of 2 gives 3.
	for (int w = 0; w < 2; w++)
		if (Take & (w ? XRAGC_UNSPECIFIED_FLAGSHI : XRAGC_UNSPECIFIED_FLAGSLO))
			m_FlagsValue[w] |= _Parent.m_FlagsValue[w] & _Parent.m_FlagsMask[w];
	if (Take & XRAGC_UNSPECIFIED_PRIORITY)
		m_Priority = _Parent.m_Priority;
	// The text is taken rather than a value, so it is evaluated later with this state's constants.
	// Opacity has no text and is copied as a number.
	if (Take & XRAGC_UNSPECIFIED_ANIMATION)
		m_AnimLayer.m_AnimText = _Parent.m_AnimLayer.m_AnimText;
	if (Take & XRAGC_UNSPECIFIED_BASEJOINT)
		m_AnimLayer.m_BaseJointText = _Parent.m_AnimLayer.m_BaseJointText;
	if (Take & XRAGC_UNSPECIFIED_TIMEOFFSET)
		m_AnimLayer.m_TimeOffsetText = _Parent.m_AnimLayer.m_TimeOffsetText;
	if (Take & XRAGC_UNSPECIFIED_TIMESCALE)
		m_AnimLayer.m_TimeScaleText = _Parent.m_AnimLayer.m_TimeScaleText;
	if (Take & XRAGC_UNSPECIFIED_OPACITY)
		m_AnimLayer.m_Opacity = _Parent.m_AnimLayer.m_Opacity;
	m_Unspecified &= ~(Take & (XRAGC_UNSPECIFIED_FLAGSLO | XRAGC_UNSPECIFIED_FLAGSHI | XRAGC_UNSPECIFIED_PRIORITY |
								  XRAGC_UNSPECIFIED_ANIMATION | XRAGC_UNSPECIFIED_BASEJOINT |
								  XRAGC_UNSPECIFIED_TIMEOFFSET | XRAGC_UNSPECIFIED_TIMESCALE |
								  XRAGC_UNSPECIFIED_OPACITY));

	// Must come before the next two lines: a parent's inherit bits also decide which of its
	// disable and enable bits are taken.
	m_InheritWarnings |= _Parent.m_InheritWarnings;
	m_DisableWarnings |= _Parent.m_DisableWarnings & m_InheritWarnings;
	m_EnableWarnings |= _Parent.m_EnableWarnings & m_InheritWarnings;

	// State constants: this state's own values win.
	for (int i = 0; i < _Parent.m_lStateConstants.Len(); i++)
	{
		const CXRAGC_StateConstant& Constant = _Parent.m_lStateConstants[i];
		bool bHave = false;
		// An equal id or an equal name is enough to keep the existing constant. The id is compared
		// only if the parent's constant has one.
		for (int k = 0; k < m_lStateConstants.Len() && !bHave; k++)
			bHave = (Constant.m_ID != XRAG_ID_NONE && m_lStateConstants[k].m_ID == Constant.m_ID) ||
					m_lStateConstants[k].m_Name == Constant.m_Name.Str();
		if (!bHave)
			m_lStateConstants.Add(Constant);
	}

	// Effect instances, conditions and actions of the parent follow this state's own,
	// with their indices moved past them.
	const uint32 nE = m_lEffectInstances.Len();
	const uint32 nC = m_lConditions.Len();
	const int32 nA = m_lActions.Len();
	for (int i = 0; i < _Parent.m_lEffectInstances.Len(); i++)
		m_lEffectInstances.Add(_Parent.m_lEffectInstances[i]);
	for (int i = 0; i < _Parent.m_lConditions.Len(); i++)
	{
		CXRAGC_Condition Condition = _Parent.m_lConditions[i];
		Condition.m_iFirstAction += nA;
		Condition.m_Order = 0;
		m_lConditions.Add(Condition);
	}
	for (int i = 0; i < _Parent.m_lActions.Len(); i++)
	{
		CXRAGC_Action Action = _Parent.m_lActions[i];
		// With two conditions of its own, this state turns the parent's index 1 into 3.
		for (int k = 0; k < Action.m_liConditions.Len(); k++)
			Action.m_liConditions[k] += nC;
		Action.m_iBaseEffect += nE;
		m_lActions.Add(Action);
	}

	// Equal conditions become one, with the uses of both.
	for (int i = 0; i + 1 < m_lConditions.Len(); i++)
		for (int v = i + 1; v < m_lConditions.Len();)
		{
			if (!m_lConditions[i].IsSame(m_lConditions[v]))
			{
				v++;
				continue;
			}
			// The uses must be added up, since SettleConditions drops conditions by this count and
			// orders them by it.
			m_lConditions[i].m_nUses += m_lConditions[v].m_nUses;
			for (int a = 0; a < m_lActions.Len(); a++)
			{
				TList_Vector<uint32>& liConditions = m_lActions[a].m_liConditions;
				for (int k = 0; k < liConditions.Len(); k++)
				{
					// With i 1 and v 3, an action's indices 3 and 4 become 1 and 3. Index i needs
					// no shift itself because it lies below v. After the deletion v stays put, as
					// the next condition has moved into its slot.
					if (liConditions[k] == uint32(v))
						liConditions[k] = i;
					else if (liConditions[k] > uint32(v))
						liConditions[k]--;
				}
			}
			m_lConditions.Del(v);
		}
	return true;
}

// ---------------------------------------------------------------------------------
// Action targets and conditions
// ---------------------------------------------------------------------------------
bool CXRAGC_State::BindActions()
{
	TList_Vector<CXRAGC_State*>& lpStates = m_pCompiler->m_lpStates;
	// Target indices set here are positions in m_lpStates before unused states go;
	// CXRAG_Compiler::Process renumbers them later. p moves on only when an action is kept,
	// because a deletion brings the next one to the same place.
	for (int p = 0; p < m_lActions.Len();)
	{
		CXRAGC_Action& Action = m_lActions[p];
		const CStr Location = CStr(m_Name.Str()) + " . " + CStr("ACTION%d", p);
		// An exported action keeps its state in the graph even if no other action leads there.
		if (Action.m_bExport)
			m_nRefs++;
		if (Action.m_TargetState == m_Name.Str())
			m_pCompiler->LogWarning(CStr("Cyclic target state '%s' (%s)", m_Name.Str(), Location.Str()));

		// An action without a target name keeps -1.
		Action.m_iTargetState = -1;
		if (!Action.m_TargetState.Len())
		{
			p++;
			continue;
		}
		if (Action.m_TargetState == "TERMINATE")
		{
			Action.m_iTargetState = int16(XRAG_STATE_TERMINATE);
			p++;
			continue;
		}
		// Every state of that name gains a reference, and the last one found becomes the target.
		// If none is found, the index stays -1 and the action is an error or is excluded.
		for (int s : m_pCompiler->FindStates(Action.m_TargetState.Str()))
		{
			Action.m_iTargetState = int16(s);
			lpStates[s]->m_nRefs++;
		}
		if (Action.m_iTargetState != -1)
		{
			p++;
			continue;
		}

		if (!Action.m_bExcludeOnMissingTargetState)
		{
			m_pCompiler->LogError(
				CStr("Undefined target state '%s' (%s).", Action.m_TargetState.Str(), Location.Str()));
			return false;
		}
		m_pCompiler->LogNote(CStr("Excluding action due to missing target state '%s' (%s).",
			Action.m_TargetState.Str(), Location.Str()));
		// Giving up the uses lets SettleConditions remove conditions that only this action needed.
		for (int k = 0; k < Action.m_liConditions.Len(); k++)
			m_lConditions[Action.m_liConditions[k]].m_nUses--;
		for (int c = 0; c < m_lConditions.Len(); c++)
			if (m_lConditions[c].m_iFirstAction >= p)
				m_lConditions[c].m_iFirstAction--;
		// The instances stay in the list, so the runs of the other actions stay valid.
		for (uint32 k = 0; k < Action.m_nEffects; k++)
		{
			CXRAGC_EffectInstance& Instance = m_lEffectInstances[Action.m_iBaseEffect + k];
			Instance.m_iEffect = XRAG_ID_NONE;
			Instance.m_lParams.Clear();
			Instance.m_ParamsText.Clear();
		}
		m_lActions.Del(p);
	}
	return true;
}

void CXRAGC_State::SettleConditions()
{
	// Conditions that no action requires go; the actions' indices follow.
	for (int a = 0; a < m_lActions.Len(); a++)
	{
		CXRAGC_Action& Action = m_lActions[a];
		// m_liScratch counts, for each index, the removed conditions below it. The indices must
		// stay unchanged while counting: if 1 and 2 of four conditions go, index 3 counts two and
		// becomes 1. Lowering it at once would make it 2 after the first removal, and the second
		// would then be missed.
		Action.m_liScratch.SetLen(Action.m_liConditions.Len());
		for (int k = 0; k < Action.m_liScratch.Len(); k++)
			Action.m_liScratch[k] = 0;
	}
	for (int c = 0; c < m_lConditions.Len(); c++)
		if (!m_lConditions[c].m_nUses)
			for (int a = 0; a < m_lActions.Len(); a++)
			{
				CXRAGC_Action& Action = m_lActions[a];
				for (int k = 0; k < Action.m_liConditions.Len(); k++)
					if (Action.m_liConditions[k] > uint32(c))
						Action.m_liScratch[k]++;
			}
	for (int a = 0; a < m_lActions.Len(); a++)
	{
		CXRAGC_Action& Action = m_lActions[a];
		for (int k = 0; k < Action.m_liConditions.Len(); k++)
			Action.m_liConditions[k] -= Action.m_liScratch[k];
	}
	for (int c = 0; c < m_lConditions.Len();)
		if (!m_lConditions[c].m_nUses)
			m_lConditions.Del(c);
		else
			c++;

	// Places: the first unplaced condition fixes the group (the action that brought it
	// in); within the group the most used comes first, ties to the earlier one.
	const int n = m_lConditions.Len();
	for (int c = 0; c < n; c++)
		m_lConditions[c].m_Order = 0;
	// Bit 0x8000 of m_Order marks a condition as placed and the lower bits hold its place. Three
	// conditions with 1, 3 and 3 uses and the same first action get places 2, 0 and 1.
	for (int k = 0; k < n; k++)
	{
		int iCandidate = -1;
		for (int c = 0; c < n; c++)
		{
			const CXRAGC_Condition& Condition = m_lConditions[c];
			if (Condition.m_Order & 0x8000)
				continue;
			// Starting from 0 lets the first unplaced condition become the candidate, since those
			// without uses are gone. The strict comparison below leaves ties with the earlier one.
			const uint32 nBest = iCandidate < 0 ? 0 : m_lConditions[iCandidate].m_nUses;
			if (Condition.m_nUses > nBest &&
				(iCandidate < 0 || Condition.m_iFirstAction == m_lConditions[iCandidate].m_iFirstAction))
				iCandidate = c;
		}
		if (iCandidate < 0)
			break;
		m_lConditions[iCandidate].m_Order = int16(0x8000 | k);
	}

	for (int a = 0; a < m_lActions.Len(); a++)
	{
		CXRAGC_Action& Action = m_lActions[a];
		// Place 0 takes the highest bit used: with three conditions, places 0, 1 and 2 are bits 2,
		// 1 and 0. The test against 32 is there because shifting a 32-bit value that far is
		// undefined.
		Action.m_ConditionMask = 0;
		for (int k = 0; k < Action.m_liConditions.Len(); k++)
		{
			const int Place = m_lConditions[Action.m_liConditions[k]].m_Order & 0x7FFF;
			if (n - 1 - Place < 32)
				Action.m_ConditionMask |= uint32(1) << (n - 1 - Place);
		}
	}
}

// ---------------------------------------------------------------------------------
// One state
// ---------------------------------------------------------------------------------
bool CXRAGC_State::Process()
{
	// The state may have been resolved already as the parent of one processed earlier.
	if (!m_bInherited && !ResolveInheritance())
		return false;
	if (!BindActions())
		return false;
	// Has to follow BindActions, which lowers the uses of conditions when it excludes an action.
	SettleConditions();

	// The constants come before all other texts because those may refer to them. They are resolved
	// in list order, so one can build on those before it.
	for (int i = 0; i < m_lStateConstants.Len(); i++)
		if (!m_lStateConstants[i].ResolveValue(m_pCompiler, this))
			return false;

	for (int a = 0; a < m_lActions.Len(); a++)
	{
		// Adds to the count from BindActions; the renumbering asks only whether m_nRefs is zero.
		if (m_lActions[a].m_bExport)
			m_nRefs++;
		if (!m_lActions[a].ResolveMoveTokenConstants(m_pCompiler, this))
			return false;
	}

	const CStr Location = m_Name.Str();
	for (int i = 0; i < m_lEffectInstances.Len(); i++)
	{
		CXRAGC_EffectInstance& Instance = m_lEffectInstances[i];
		// An instance copied from an already processed parent brings its evaluated parameters
		// along. They must go even when the text is empty and nothing is evaluated.
		Instance.m_lParams.Clear();
		if (Instance.m_ParamsText.Len() &&
			!m_pCompiler->EvaluateFloatList(Instance.m_ParamsText, Instance.m_lParams, this, Location))
			return false;
	}

	if (!m_AnimLayer.ResolveConstants(m_pCompiler, this))
		return false;

	const CStr ConditionLocation = CStr(m_Name.Str()) + " . " + "ACTIONS";
	for (int c = 0; c < m_lConditions.Len(); c++)
	{
		// Only the conditions left by SettleConditions are evaluated, so a bad text in a dropped
		// one causes no error.
		CXRAGC_Condition& Condition = m_lConditions[c];
		if (!m_pCompiler->EvaluateFloatList(
				Condition.m_PropertyParamsText.Str(), Condition.m_lPropertyParams, this, ConditionLocation) ||
			!m_pCompiler->EvaluateFloat(Condition.m_ConstantText.Str(), Condition.m_Constant, this, ConditionLocation))
			return false;
	}

	// Enabling wins where a warning is both enabled and disabled: disable bits 6 with enable bits
	// 2 leave 4.
	m_DisableWarnings &= ~m_EnableWarnings;
	// The bit is still set only if neither this state nor a parent gave an animation.
	if ((m_Unspecified & XRAGC_UNSPECIFIED_ANIMATION) && m_AnimLayer.m_iAnim == -1 &&
		!(m_DisableWarnings & XRAGC_WARNING_MISSINGANIMATION))
		m_pCompiler->LogWarning(CStr("Missing animation index (") + m_Name.Str() + ").");
	if (!m_lActions.Len() && !(m_DisableWarnings & XRAGC_WARNING_MISSINGACTIONS))
		m_pCompiler->LogWarning(CStr("Missing actions (") + m_Name.Str() + ").");

	if (m_lConditions.Len() && !CreateNodeTree())
		return false;
	return true;
}

// ---------------------------------------------------------------------------------
// The graph
// ---------------------------------------------------------------------------------
bool CXRAG_Compiler::Process()
{
	// The steps below depend on their order: find the start state, process every state, number the
	// used ones, rewrite the indices, and only then delete the rest. A failure stops at once and
	// may leave some states processed and others not.
	if (!m_lpStates.Len())
	{
		if (!m_lProperties.Len() && !m_lOperators.Len() && !m_lEffects.Len() && !m_lConstants.Len() &&
			!m_lStateFlags.Len())
			LogError("AnimGraph contains no states nor declarations.");
		else
			LogError("AnimGraph contains no states (It's probably an AnimGraph declaration file).");
		return false;
	}
	if (!m_StartState.Len())
	{
		LogError("Starting state not specified.");
		return false;
	}
	// Target and start indices are 16-bit: more states cannot be told apart.
	if (m_lpStates.Len() > XRAG_MAX_TABLE)
	{
		LogError(CStr("The AnimGraph has %d states; the graph can address at most %d.", m_lpStates.Len(),
			int(XRAG_MAX_TABLE)));
		return false;
	}

	m_iStartState = -1;
	// The loop does not stop at a match, so with several states of that name the last is the start
	// state, and each of them counts as used.
	for (int s = 0; s < m_lpStates.Len(); s++)
		if (m_lpStates[s]->m_Name == m_StartState.Str())
		{
			m_iStartState = int16(s);
			m_lpStates[s]->m_nRefs++;
		}
	if (m_iStartState == -1)
	{
		LogError(CStr("Specified starting state '") + m_StartState.Str() + "' is not defined.");
		return false;
	}

	// All states must be processed before one can be dropped, since a later state may still add a
	// reference to an earlier one.
	for (int s = 0; s < m_lpStates.Len(); s++)
		if (!m_lpStates[s]->Process())
			return false;

	int iNew = 0;
	// Reference counts of 1, 0 and 2 give new indices 0, -1 and 1.
	for (int s = 0; s < m_lpStates.Len(); s++)
		m_lpStates[s]->m_iNewIndex = m_lpStates[s]->m_nRefs ? iNew++ : -1;
	for (int s = 0; s < m_lpStates.Len(); s++)
	{
		TList_Vector<CXRAGC_Action>& lActions = m_lpStates[s]->m_lActions;
		for (int a = 0; a < lActions.Len(); a++)
		{
			// The terminate value and -1 are markers, not positions, and must not be looked up. A
			// real target was given a reference in BindActions, so its new index is not -1.
			const int16 iTarget = lActions[a].m_iTargetState;
			if (iTarget != -1 && iTarget != int16(XRAG_STATE_TERMINATE))
				lActions[a].m_iTargetState = int16(m_lpStates[iTarget]->m_iNewIndex);
		}
	}
	// The old index is still valid here because nothing has been deleted yet. The start state was
	// referenced above and so has a new index.
	m_iStartState = int16(m_lpStates[m_iStartState]->m_iNewIndex);
	// Deleting in place keeps the order of the remaining states, which makes their positions equal
	// to the new indices. The list holds plain pointers, so each state must be deleted before its
	// entry goes.
	for (int s = 0; s < m_lpStates.Len();)
		if (!m_lpStates[s]->m_nRefs)
		{
			delete m_lpStates[s];
			m_lpStates.Del(s);
		}
		else
			s++;
	// The index behind FindStates was built on the old positions, which the deletions have made
	// wrong.
	ForgetStateIndex();
	return true;
}

bool CXRAG_Compiler::AddIntermediateState(const CRegistry* _pNode)
{
	// The pointer owns the state until the list has taken it, so an exception from Add does not
	// leak it. Afterwards the list owns it, and the state stays there even if Parse fails.
	std::unique_ptr<CXRAGC_State> spState(new CXRAGC_State);
	CXRAGC_State* pState = spState.get();
	m_lpStates.Add(pState);
	spState.release();
	LogNote(CStr("Generating intermediate state '") + XRAGC_KeyName(_pNode) + "'...");
	return pState->Parse(this, _pNode);
}
