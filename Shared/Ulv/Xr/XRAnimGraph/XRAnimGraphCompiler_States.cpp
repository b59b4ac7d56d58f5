// STATES keys: the states with their flags, priority, inheritance, animation layer,
// constants, warning switches and actions, and the states files they include.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

#include <memory>

// Passes ParseIncludedStates to IncludeFile as the handler, so the states of the included file run
// through the same ParseStates loop and land in the same m_lpStates. EXTERNAL is handled in that
// loop, so an included file can include others.
bool CXRAG_Compiler::IncludeStatesFile(const CStr& _Name)
{
	return IncludeFile(INCLUDE_STATES, _Name, &CXRAG_Compiler::ParseIncludedStates);
}

// Adapts ParseStates to the one-argument form that IncludeFile takes. The true keeps the value of
// the included key from replacing the start state.
bool CXRAG_Compiler::ParseIncludedStates(const CRegistry* _pKey)
{
	return ParseStates(_pKey, true);
}

// Appends one CXRAGC_State per child key, in key order. The first failure ends the parse, and the
// states added before it stay in m_lpStates.
bool CXRAG_Compiler::ParseStates(const CRegistry* _pKey, bool _bIncluded)
{
	if (!_bIncluded)
		m_StartState = XRAGC_KeyValue(_pKey).UpperCase().Str();

	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		if (XRAGC_KeyName(pChild) == "EXTERNAL")
		{
			// The included states take this place in the state list.
			if (!IncludeStatesFile(XRAGC_KeyValue(pChild)))
				return false;
			continue;
		}
		// The unique_ptr frees the state when Parse fails. It lets go only after Add has returned,
		// so the state still has an owner if Add throws.
		std::unique_ptr<CXRAGC_State> spState(new CXRAGC_State);
		if (!spState->Parse(this, pChild))
			return false;
		m_lpStates.Add(spState.get());
		spState.release();
	}
	return true;
}

// A sign belongs to the name in front of it, and a last name without a sign counts as set. "A+B-C"
// puts A, B and C in _Mask but only A and C in _Value. Bits are ORed into what the caller passes,
// so the caller supplies the starting values.
bool CXRAG_Compiler::ParseStateFlags(const CStr& _Text, uint32& _Value, uint32& _Mask, const CStr& _Location)
{
	const CStr Text = _Text.Ansi();
	const char* pText = Text.Str();
	while (*pText)
	{
		const int n = int(strcspn(pText, "+-"));
		CStr Name;
		Name.Capture(pText, n);
		Name = Name.UpperCase();
		Name.Trim();
		const char Sign = pText[n];
		// Steps over the sign but not over the terminating null, which must still be there to end
		// the loop.
		pText += Sign ? n + 1 : n;

		uint32 Bits = 0;
		if (!GetStateFlag(Name.Str(), Bits))
		{
			// An unknown flag costs only a warning and the remaining names still apply, which is
			// why the result is true for any text.
			LogWarning(CStr("Undefined stateflag '%s' (%s)", Name.Str(), _Location.Str()));
			continue;
		}
		// The mask takes the bit for either sign. That keeps a flag switched off here distinct
		// from one the text doesn't mention.
		_Mask |= Bits;
		if (Sign != '-')
			_Value |= Bits;
	}
	return true;
}

// ---------------------------------------------------------------------------------
// A state
// ---------------------------------------------------------------------------------
namespace
{
// The closing nullptr marks the end of the list, because TranslateFlags gets no count. The same
// names serve the disable, enable and inherit keys.
const char* g_lpXRAGC_WarningNames[] = {"MISSINGANIMATION", "MISSINGACTIONS", nullptr};
}

bool CXRAGC_State::Parse(CXRAG_Compiler* _pCompiler, const CRegistry* _pKey)
{
	*this = CXRAGC_State();
	// Has to follow the reset above, which would wipe it. The parse helpers log and evaluate
	// through this pointer.
	m_pCompiler = _pCompiler;
	m_Name = XRAGC_KeyName(_pKey).Str();
	const CStr Location = m_Name.Str();

	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		const CStr Value = XRAGC_KeyValue(pChild);
		// Only branches that can fail write to this, so flags, warning switches and unknown
		// keywords never stop the parse.
		bool bOk = true;
		if (Name == "FLAGSLO")
		{
			m_pCompiler->ParseStateFlags(Value, m_FlagsValue[0], m_FlagsMask[0], Location);
			// A cleared bit records that the state gives the value itself. An explicit value that
			// equals the default can thus still be told from an absent one.
			m_Unspecified &= ~XRAGC_UNSPECIFIED_FLAGSLO;
		}
		else if (Name == "FLAGSHI")
		{
			m_pCompiler->ParseStateFlags(Value, m_FlagsValue[1], m_FlagsMask[1], Location);
			m_Unspecified &= ~XRAGC_UNSPECIFIED_FLAGSHI;
		}
		else if (Name == "PRIORITY")
		{
			int32 Priority = 0;
			bOk = m_pCompiler->EvaluateInt(Value, Priority, this, Location);
			// Only the low 8 bits are kept, so 300 is stored as 44. After a failed evaluation the
			// stored value doesn't matter, since bOk ends the parse below.
			m_Priority = uint8(Priority);
			m_Unspecified &= ~XRAGC_UNSPECIFIED_PRIORITY;
		}
		else if (Name == "INHERIT")
			bOk = ParseInherit(pChild);
		else if (Name == "ANIMATION")
			bOk = ParseAnimation(pChild);
		else if (Name == "CONSTANTS")
			bOk = ParseStateConstants(pChild);
		else if (Name == "LOCALCONSTANTS")
			bOk = ParseLocalConstants(pChild);
		else if (Name == "ACTIONS")
			bOk = ParseActions(pChild);
		else if (Name == "DISABLEWARNINGS")
			m_DisableWarnings = uint32(Value.TranslateFlags(g_lpXRAGC_WarningNames));
		else if (Name == "ENABLEWARNINGS")
			m_EnableWarnings = uint32(Value.TranslateFlags(g_lpXRAGC_WarningNames));
		else if (Name == "INHERITWARNINGS")
			m_InheritWarnings = uint32(Value.TranslateFlags(g_lpXRAGC_WarningNames));
		else if (Name == "EDITPROPERTIES")
			;
		else
			m_pCompiler->LogWarning(CStr("Unrecognized keyword '%s' (%s).", Name.Str(), m_Name.Str()));
		if (!bOk)
			return false;
	}
	return true;
}

// Parents come either from the key's value, as in "A+B", or from the names of its child keys. A
// value wins and the children are then not read. Having neither gives only a warning.
bool CXRAGC_State::ParseInherit(const CRegistry* _pKey)
{
	const CStr Value = XRAGC_KeyValue(_pKey).UpperCase();
	if (Value.Len())
	{
		// Every "+" splits, so "A+" names A and an empty state.
		const char* pText = Value.Str();
		for (;;)
		{
			const char* pPlus = strchr(pText, '+');
			// Without a further "+" the piece runs to the end of the text. For "A+B" the first
			// pass takes one character, A, and the second takes B and leaves the loop.
			const int n = pPlus ? int(pPlus - pText) : int(strlen(pText));
			CStr Name;
			Name.Capture(pText, n);
			Name.Trim();
			m_lInherit.Add(TFStr<252>(Name.Str()));
			if (!pPlus)
				break;
			pText = pPlus + 1;
		}
	}
	else if (_pKey->GetNumChildren())
	{
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
			m_lInherit.Add(TFStr<252>(XRAGC_KeyName(_pKey->GetChild(i)).Str()));
	}
	else
		m_pCompiler->LogWarning("Missing inheritance specification.");
	return true;
}

// Keeps the expressions as text and evaluates them only to reject bad ones early; the number in
// Check is thrown away. Opacity is the exception and is stored as a number at once.
bool CXRAGC_State::ParseAnimation(const CRegistry* _pKey)
{
	const CStr Location = m_Name.Str();
	fp32 Check = 0.0f;
	const CStr Value = XRAGC_KeyValue(_pKey);
	if (Value.Len())
	{
		if (!m_pCompiler->EvaluateFloat(Value, Check, this, Location))
			return false;
		m_AnimLayer.m_AnimText = Value.Str();
		m_Unspecified &= ~XRAGC_UNSPECIFIED_ANIMATION;
	}

	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		const CStr ChildValue = XRAGC_KeyValue(pChild);
		// The branches only choose the target text and its bit, and the shared code at the end of
		// the loop checks and stores. Branches that leave pText null must therefore continue
		// before reaching it.
		TFStr<252>* pText = nullptr;
		uint32 Bit = 0;
		if (Name == "BASEJOINT")
		{
			pText = &m_AnimLayer.m_BaseJointText;
			Bit = XRAGC_UNSPECIFIED_BASEJOINT;
		}
		else if (Name == "TIMEOFFSET")
		{
			pText = &m_AnimLayer.m_TimeOffsetText;
			Bit = XRAGC_UNSPECIFIED_TIMEOFFSET;
		}
		else if (Name == "TIMESCALE")
		{
			pText = &m_AnimLayer.m_TimeScaleText;
			Bit = XRAGC_UNSPECIFIED_TIMESCALE;
		}
		else if (Name == "OPACITY")
		{
			if (!m_pCompiler->EvaluateFloat(ChildValue, m_AnimLayer.m_Opacity, this, Location))
				return false;
			m_Unspecified &= ~XRAGC_UNSPECIFIED_OPACITY;
			continue;
		}
		else
		{
			m_pCompiler->LogWarning(CStr("Unrecognized keyword '%s' (%s).", Name.Str(), m_Name.Str()));
			continue;
		}
		// Checked now, evaluated after inheritance.
		if (!m_pCompiler->EvaluateFloat(ChildValue, Check, this, Location))
			return false;
		*pText = ChildValue.Str();
		m_Unspecified &= ~Bit;
	}
	return true;
}

// Each name must already have a global ID, otherwise the parse fails. The value is stored as
// unevaluated text.
bool CXRAGC_State::ParseStateConstants(const CRegistry* _pKey)
{
	const CStr Location = CStr("(") + m_Name.Str() + " . CONSTANTS)";
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		const uint32 ID = m_pCompiler->GetStateConstantID(Name.Str());
		if (ID == XRAG_ID_NONE)
		{
			m_pCompiler->LogError(CStr("Undefined stateconstant '%s' (%s).", Name.Str(), Location.Str()));
			return false;
		}
		m_lStateConstants.Add(CXRAGC_StateConstant(Name.Str(), ID, XRAGC_KeyValue(pChild).Str()));
	}
	return true;
}

bool CXRAGC_State::ParseLocalConstants(const CRegistry* _pKey)
{
	const CStr Location = CStr("(") + m_Name.Str() + " . LOCALCONSTANTS)";
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		if (m_pCompiler->GetStateConstantID(Name.Str()) != XRAG_ID_NONE)
			m_pCompiler->LogNote(CStr("Local stateconstant '%s' is globally defined (%s).", Name.Str(), Location.Str()));
		// Stored with XRAG_ID_NONE even when the name also exists globally. The ID is what
		// separates local entries from global ones, as both share m_lStateConstants.
		m_lStateConstants.Add(CXRAGC_StateConstant(Name.Str(), XRAG_ID_NONE, XRAGC_KeyValue(pChild).Str()));
	}
	return true;
}

bool CXRAGC_State::ParseActions(const CRegistry* _pKey)
{
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
		if (!ParseAction(_pKey->GetChild(i)))
			return false;
	return true;
}

// ---------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------
bool CXRAGC_State::ParseAction(const CRegistry* _pKey)
{
	const CStr ActionName = XRAGC_KeyName(_pKey);
	// An unknown name is an error here, whereas unknown keywords inside an action only give a
	// warning.
	if (!XRAGC_BeginsWith(ActionName, "ACTION"))
	{
		m_pCompiler->LogError("Unrecognized keyword '" + ActionName + "' (" + m_Name.Str() + " . ACTIONS).");
		return false;
	}

	// One Action gathers the keys in order and is handed to ParseConditionSet at every
	// CONDITIONSET. A key placed after a set is not yet in Action when that set is parsed.
	CXRAGC_Action Action;
	Action.m_Name = ActionName.Str();
	const CStr Location = CStr(m_Name.Str()) + " . " + Action.m_Name.Str();
	bool bConditionSet = false;
	bool bEffects = false;
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		if (Name == "EXPORT")
			Action.m_bExport = 1;
		else if (Name == "DEBUGMESSAGE")
			Action.m_DebugMessage = XRAGC_KeyValue(pChild).Str();
		else if (Name == "MOVETOKEN")
		{
			if (!ParseMoveToken(pChild, Location, Action))
				return false;
		}
		else if (Name == "EFFECTS")
		{
			// One effect range per action: a second key would leave the range naming
			// effects it does not hold.
			if (bEffects)
			{
				m_pCompiler->LogError(CStr("Multiple EFFECTS keys (%s).", Location.Str()));
				return false;
			}
			bEffects = true;
			if (!ParseEffects(pChild, Action.m_iBaseEffect, Action.m_nEffects, Location))
				return false;
		}
		else if (XRAGC_BeginsWith(Name, "CONDITIONSET"))
		{
			// An EFFECTS key without children leaves the count at zero, so it doesn't satisfy this
			// test on its own.
			if (!Action.m_TargetState.Len() && !Action.m_nEffects)
			{
				m_pCompiler->LogError("Missing targetstate or effects (" + Location + ").");
				m_pCompiler->LogNote("MoveActions must be declared above all ConditionSets.");
				return false;
			}
			if (!ParseConditionSet(pChild, Location, Action))
				return false;
			bConditionSet = true;
		}
		else if (Name == "EXCLUDEONMISSINGTARGETSTATE")
			Action.m_bExcludeOnMissingTargetState = 1;
		else if (Name == "EDITPROPERTIES")
			;
		else
			m_pCompiler->LogWarning(CStr("Unrecognized keyword '%s' (%s).", Name.Str(), Location.Str()));
	}
	if (!bConditionSet)
	{
		m_pCompiler->LogError("Missing conditions (" + Location + ").");
		return false;
	}
	return true;
}

bool CXRAGC_State::ParseMoveToken(const CRegistry* _pKey, const CStr& _Location, CXRAGC_Action& _Action)
{
	// Stands when the key has no value. A value is evaluated as a float, converted to an integer
	// and cut to 8 bits.
	_Action.m_MoveToken = XRAG_TOKEN_CURRENT;
	const CStr Value = XRAGC_KeyValue(_pKey);
	if (Value.Len())
	{
		fp32 Token = 0.0f;
		if (!m_pCompiler->EvaluateFloat(Value, Token, this, _Location))
			return false;
		_Action.m_MoveToken = uint8(CXRAG_TypedValue(Token).ToInt());
	}

	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Name = XRAGC_KeyName(pChild);
		const CStr ChildValue = XRAGC_KeyValue(pChild);
		// The blend and offset texts are stored without a trial evaluation, unlike those in
		// ParseAnimation, so a bad expression isn't reported at this point.
		if (Name == "TARGETSTATE")
			_Action.m_TargetState = ChildValue.UpperCase().Str();
		else if (Name == "ANIMBLENDDURATION")
			_Action.m_AnimBlendDurationText = ChildValue.Str();
		else if (Name == "ANIMBLENDDELAY")
			_Action.m_AnimBlendDelayText = ChildValue.Str();
		else if (Name == "ANIMTIMEOFFSET")
			_Action.m_AnimTimeOffsetText = ChildValue.Str();
		else if (Name == "ANIMTIMEOFFSETTYPE")
		{
			const CStr Type = ChildValue.UpperCase();
			if (Type == "INDEPENDENT")
				_Action.m_AnimTimeOffsetType = XRAG_TIMEOFFSET_INDEPENDENT;
			else if (Type == "INHERIT")
				_Action.m_AnimTimeOffsetType = XRAG_TIMEOFFSET_INHERIT;
			else if (Type == "INHERITEQ")
				_Action.m_AnimTimeOffsetType = XRAG_TIMEOFFSET_INHERITEQ;
			else
			{
				m_pCompiler->LogError(CStr("Invalid TimeOffsetType '%s' (%s)", Type.Str(), _Location.Str()));
				return false;
			}
		}
		else
			m_pCompiler->LogWarning(CStr("Unrecognized keyword '%s' (%s).", Name.Str(), _Location.Str()));
	}
	return true;
}

// Appends the effects in one unbroken run and returns it as base and count. With three instances
// already in the list, two new effects give base 3 and count 2. The count is raised rather than
// set, so it must come in as zero.
bool CXRAGC_State::ParseEffects(const CRegistry* _pKey, uint32& _iBase, uint32& _nEffects, const CStr& _Location)
{
	_iBase = uint32(m_lEffectInstances.Len());
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		const CStr Value = XRAGC_KeyValue(pChild);
		// The call is written across the key's name and value: "SOUND(1," and "2)".
		const CStr Call = XRAGC_KeyName(pChild) + " " + Value;
		const int iOpen = Call.Find("(");
		CStr Name = iOpen >= 0 ? Call.Left(iOpen) : Call;
		CStr Params = iOpen >= 0 ? Call.DelLeft(iOpen) : CStr();
		Name.Trim();
		// The joined text ends in a space when the key has no value. Without the trim, "STOP() "
		// would fail the test for a closing parenthesis.
		Params.Trim();

		const uint32 ID = m_pCompiler->GetEffectID(Name.Str());
		if (ID == XRAG_ID_NONE)
		{
			m_pCompiler->LogError(CStr("Undefined effect '%s' (%s).", Name.Str(), _Location.Str()));
			m_pCompiler->LogNote("Syntax is 'Effect(Param0, Param1, ..., ParamN)'.");
			return false;
		}
		const int Len = Params.Len();
		// The length test comes first so that empty text, as left by a call without "(", is never
		// indexed. "()" passes and yields empty parameters.
		if (Len < 2 || Params.GetChar(0) != '(' || Params.GetChar(Len - 1) != ')')
		{
			m_pCompiler->LogError(CStr("Missing parantheses enclosing parameters '%s' (%s).", Value.Str(), _Location.Str()));
			m_pCompiler->LogNote("Syntax is 'Effect(Param0, Param1, ..., ParamN)'.");
			return false;
		}
		CXRAGC_EffectInstance Effect;
		Effect.m_iEffect = uint8(ID);
		// Drops the outer parentheses: "(1, 2)" has length 6, so four characters from index 1 give
		// "1, 2".
		Effect.m_ParamsText = Params.Mid(1, Len - 2);
		m_lEffectInstances.Add(Effect);
		_nEffects++;
	}
	return true;
}
