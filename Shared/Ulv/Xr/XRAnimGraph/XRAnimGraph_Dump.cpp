// The text dump of a compiled animation graph, for the people who author graphs: a
// header of counts, then the sections the option flags select. Ids print as the names
// the graph exports; each state shows its condition tree drawn as a tree. Every line
// ends with CR LF; nesting indents by three spaces.
#include "XRAnimGraph.h"

#include "Misc/MConsole_Write.h"

#include "MFile.h"
#include "MMisc.h"
#include "MRTC_Exception.h"

namespace
{
// Three columns wide like the tree marks " |-", " `-" and " | ", so children line up whether their
// indent is built from bars or from blanks.
const char* const g_pIndent = "   ";

// Most lines one state's tree prints. Merged subtrees print once for every path that
// reaches them, so a small graph could otherwise ask for an astronomic dump.
const int g_MaxTreeLines = 4096;
} // namespace

// The walk of one state's tree: the lines it may still print, and the nodes on the path
// from the root (a state reaches the 64 nodes from its base node on, bit c standing for
// base + c), so a tree that loops, which a graph that failed its check may hold, prints
// the node where it closes the loop and goes no deeper.
class CXRAG_TreeWalk
{
public:
	// Above 0 it counts the lines left, 0 means spent with the cut not yet reported, and -1 means
	// the cut line is printed and later refusals stay silent.
	int m_Budget = g_MaxTreeLines;
	// Holds only the ancestors of the node being printed. A node reached again through a sibling
	// branch is not on the path, so it prints in full under both.
	uint64 m_OnPath = 0;

	// False once the budget is spent; the first refusal prints where the tree is cut.
	bool TakeLine(CCFile& _File, const CStr& _Indent, const char* _pMark)
	{
		// The first 4096 calls succeed, the next prints the cut line at its own indent and mark,
		// and later ones only return false.
		if (m_Budget > 0)
		{
			m_Budget--;
			return true;
		}
		if (m_Budget == 0)
			_File.Writeln(CStr("%s%s... (tree cut after %d lines)", _Indent.Str(), _pMark, g_MaxTreeLines));
		m_Budget = -1;
		return false;
	}
};

namespace
{
void Line(CCFile& _File, const CStr& _Text)
{
	_File.Writeln(_Text);
}

// Gives just the part after "Token"; the Actions section adds that prefix, so the line reads
// "TokenCUR" or "Token3".
CStr TokenNumber(uint8 _Token)
{
	return (_Token == XRAG_TOKEN_CURRENT) ? CStr("CUR") : CStr("%d", _Token);
}

// A section of one line per entry: the empty-table line, or the title, "{", the
// entries (each line built by _Entry with the indent) and "}". Then an empty line.
template <class F>
void Section(CCFile& _File, int _nEntries, const char* _pTitle, const char* _pEmpty, F _Entry)
{
	// The count alone picks the form. An _Entry may print nothing for an index it cannot resolve,
	// so the braces can hold fewer lines than _nEntries.
	if (_nEntries <= 0)
		Line(_File, _pEmpty);
	else
	{
		Line(_File, _pTitle);
		Line(_File, "{");
		for (int i = 0; i < _nEntries; i++)
			_Entry(i);
		Line(_File, "}");
	}
	Line(_File, "");
}
} // namespace

// Draws the word from bit 31 down to bit 0, 'x' for a set bit and '.' for a clear one, in groups
// of eight: 0x80000001 gives "x....... ........ ........ .......x".
CStr CXRAG::FlagsToText(uint32 _Flags)
{
	// Exactly 32 marks, 3 spaces and the closing zero.
	char Text[36];
	int n = 0;
	for (int Bit = 31; Bit >= 0; Bit--)
	{
		Text[n++] = (_Flags & (uint32(1) << Bit)) ? 'x' : '.';
		// True after bits 24, 16 and 8. Bit 0 is left out, as a trailing space would push the
		// closing zero past the end of Text.
		if (Bit && !(Bit & 7))
			Text[n++] = ' ';
	}
	Text[n] = 0;
	return CStr(Text);
}

// Used by the graph's layer table and by each state's own list, so one layer reads the same in
// both. It asks through the accessors and need not know whether the layer is stored full or small.
CStr CXRAG::GetLayerText(const CXRAG_AnimLayer& _Layer) const
{
	return CStr("iAnim %d, iBaseJoint %d, TimeScale %3.3f, TimeOffset %3.3f", _Layer.GetAnimIndex(),
		_Layer.GetBaseJoint(), _Layer.GetTimeScale(), _Layer.GetTimeOffset());
}

CStr CXRAG::GetTargetText(int16 _iTarget) const
{
	// The terminate marker is no state index, so it is sorted out before the name lookup. Callers
	// deal with -1, no target, before they come here; it would print as "State-1".
	if (_iTarget == XRAG_STATE_TERMINATE)
		return CStr("TERMINATE");
	return CStr("State%d (%s)", _iTarget, GetExportedStateName(_iTarget).Str());
}

// WriteFile and ReadFile call this outside their own try blocks. A CCException from opening or
// writing the log therefore ends here as a console line and does not change the outcome of the
// read or write.
void CXRAG::Dump(CStr _LogFile, uint32 _Flags) const
{
	try
	{
		CCFile File;
		File.Open(_LogFile, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		DumpTo(File, _Flags);
		File.Close();
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("ERROR: Error while dumping AnimGraph '%s' to '%s'.", m_Name.Str(), _LogFile.Str()));
	}
}

void CXRAG::DumpTo(CCFile& _File, uint32 _Flags) const
{
	const CStr I(g_pIndent);
	const char* pI = I.Str();

	Line(_File, CStr("AnimGraph %s", m_Name.Str()));
	Line(_File, "{");
	Line(_File, CStr("%snStates = %d", pI, GetNumStates()));
	Line(_File, CStr("%snActions = %d", pI, GetNumActions()));
	// Full and small layers are summed because GetAnimLayer takes one index that runs over both
	// storages.
	Line(_File, CStr("%snAnimLayers = %d", pI, m_lFullAnimLayers.Len() + m_lSmallAnimLayers.Len()));
	Line(_File, CStr("%snNodes = %d", pI, GetNumNodes()));
	Line(_File, CStr("%snEffectInstances = %d", pI, GetNumEffectInstances()));
	Line(_File, CStr("%snCallbackParams = %d", pI, GetNumCallbackParams()));
	Line(_File, CStr("%snStateConstants = %d", pI, GetNumStateConstants()));
	Line(_File, "}");
	Line(_File, "");

	if (_Flags & XRAG_DUMP_STATES)
	{
		Line(_File, "States:");
		Line(_File, "{");
		for (int i = 0; i < GetNumStates(); i++)
		{
			// The rule separates two states, so none stands before the first.
			if (i)
			{
				Line(_File, "");
				Line(_File, CStr("%s- - - - - - - - - - - - - - - - - - - -", pI));
				Line(_File, "");
			}
			DumpState(_File, i, I, _Flags);
		}
		Line(_File, "}");
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_ACTIONS)
	{
		Line(_File, "Actions:");
		Line(_File, "{");
		for (int i = 0; i < GetNumActions(); i++)
		{
			// An action that cannot be fetched is skipped, but the others keep their table index,
			// so the gap shows in the numbering.
			const CXRAG_Action* pAction = GetAction(int16(i));
			if (!pAction)
				continue;
			const int16 iTarget = pAction->GetTargetState();
			// A target of -1 must not reach GetTargetText. With token 3, target state 5 named Run
			// and a blend of 0.25 the line body becomes "Token3 -> State5 (Run), ABDuration
			// 0.250".
			const CStr Move = (iTarget == -1) ? CStr(" (no move)") : CStr(" -> ") + GetTargetText(iTarget);
			CStr Text("Token%s%s, ABDuration %3.3f", TokenNumber(pAction->GetMoveToken()).Str(), Move.Str(),
				pAction->GetAnimBlendDuration());
			const CStr Debug = GetActionDebugMessage(int16(i));
			if (Debug.Len())
				Text += CStr(", DebugMsg '%s'", Debug.Str());
			Line(_File, CStr("%sAction[A%03d] = <%s>", pI, i, Text.Str()));
		}
		Line(_File, "}");
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_NODES)
	{
		Line(_File, "ConditionNodes: (N/I)");
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_ANIMLAYERS)
		Section(_File, m_lFullAnimLayers.Len() + m_lSmallAnimLayers.Len(), "AnimLayers:", "AnimLayers: (Empty)",
			[&](int i) {
				if (const CXRAG_AnimLayer* pLayer = GetAnimLayer(int16(i)))
					Line(_File, CStr("%sAnimLayer[L%03d] = <%s>", pI, i, GetLayerText(*pLayer).Str()));
			});

	if (_Flags & XRAG_DUMP_EFFECTINSTANCES)
		Section(_File, GetNumEffectInstances(), "EffectInstances:", "EffectInstances: (Empty)", [&](int i) {
			const CXRAG_EffectInstance& E = m_lEffectInstances[i];
			// m_iParams is followed only when there are parameters; an instance without any prints
			// its effect id alone.
			const CStr Text = E.m_nParams ? CStr("ID %d, iParams %d, nParams %d, Params (%s)", E.m_iEffect, E.m_iParams,
												E.m_nParams, GetICallbackParams(E.m_iParams, E.m_nParams).GetStr().Str())
										  : CStr("ID %d (no params)", E.m_iEffect);
			Line(_File, CStr("%sEffectInstance[E%03d] = <%s>", pI, i, Text.Str()));
		});

	if (_Flags & XRAG_DUMP_CALLBACKPARAMS)
		Section(_File, GetNumCallbackParams(), "CallbackParams:", "CallbackParams: (Empty)",
			[&](int i) { Line(_File, CStr("%sParam[P%03d] = %3.3f", pI, i, m_lCallbackParams[i])); });

	if (_Flags & XRAG_DUMP_EXPORTEDACTIONS)
		Section(_File, m_lExportedActionNames.Len(), "ExportedActions:", "ExportedActions: (Empty)", [&](int i) {
			const char* pName = m_lExportedActionNames[i].Str();
			// The action number is looked up from the hash of the name and not taken from the
			// position i, so the line shows which action that name leads to.
			const uint32 Key = StringToHash(pName);
			CStr Text("%sAction[A%03d]: '%s' (%X)", pI, GetActionIndexFromHash(Key), pName, Key);
			const CStr Debug = GetActionDebugMessage(int16(i));
			if (Debug.Len())
				Text += CStr(" '%s'", Debug.Str());
			Line(_File, Text);
		});

	if (_Flags & XRAG_DUMP_EXPORTEDSTATES)
		Section(_File, m_lExportedStateNames.Len(), "ExportedStates:", "ExportedStates: (Empty)",
			[&](int i) { Line(_File, CStr("%sState%d: '%s'", pI, i, m_lExportedStateNames[i].Str())); });

	// The four id-name tables: position and name.
	struct CNameTable
	{
		uint32 m_Flag;
		const TThinArray<CXRAG_ExportedName>* m_pNames;
		const char* m_pTitle;
		const char* m_pEmpty;
		// Used as the format string with the indent, the position and the name, in that order, so
		// each row needs a %s, an integer conversion and a %s.
		const char* m_pLine;
	};
	const CNameTable lNameTables[] = {
		{XRAG_DUMP_EXPORTEDPROPERTIES, &m_lExportedPropertyNames, "ExportedProperties:", "ExportedProperties: (Empty)",
			"%sProperty[P%d]: '%s' (ID N/A)"},
		{XRAG_DUMP_EXPORTEDOPERATORS, &m_lExportedOperatorNames, "ExportedOperators:", "ExportedOperators: (Empty)",
			"%sOperator[O%d]: '%s' (ID N/A)"},
		{XRAG_DUMP_EXPORTEDEFFECTS, &m_lExportedEffectNames, "ExportedEffects:", "ExportedEffects: (Empty)",
			"%sEffect[E%03d]: '%s' (ID N/A)"},
		{XRAG_DUMP_EXPORTEDSTATECONSTANTS, &m_lExportedStateConstNames, "ExportedStateConstants:",
			"ExportedStateConstants: (Empty)", "%sStateConstant[C%03d]: '%s' (ID N/A)"},
	};
	for (const CNameTable& T : lNameTables)
		if (_Flags & T.m_Flag)
			Section(_File, T.m_pNames->Len(), T.m_pTitle, T.m_pEmpty,
				[&](int i) { Line(_File, CStr(T.m_pLine, pI, i, (*T.m_pNames)[i].m_Name.Str())); });
}

// Prints one state as a braced block. _iState must be an index the graph holds; DumpTo passes 0 to
// GetNumStates() - 1. The info flag selects three separate groups, with the constants and the
// layers printed between them, and each selected group closes with its own empty line.
void CXRAG::DumpState(CCFile& _File, int _iState, const CStr& _Indent, uint32 _Flags) const
{
	const CXRAG_State& S = *GetState(int16(_iState));
	// One and two levels deeper than the state's heading: 6 and 9 spaces when DumpTo passes 3. pJ
	// and pK point into these strings, which therefore stay as locals for the whole function.
	const CStr J = _Indent + g_pIndent, K = J + g_pIndent;
	const char* pI = _Indent.Str();
	const char* pJ = J.Str();
	const char* pK = K.Str();

	const CStr Name = GetExportedStateName(int16(_iState));
	Line(_File, Name.Len() ? CStr("%sState%d (%s)", pI, _iState, Name.Str()) : CStr("%sState%d", pI, _iState));
	Line(_File, CStr("%s{", pI));

	if (_Flags & XRAG_DUMP_STATE_INFO)
	{
		for (int w = 0; w < 2; w++)
			Line(_File, CStr("%sFlags[%d] = 0x%08X <%s>", pJ, w, S.GetFlags(uint8(w)), FlagsToText(S.GetFlags(uint8(w))).Str()));
		Line(_File, "");
		Line(_File, CStr("%siBaseConstant = %d", pJ, S.GetBaseConstant()));
		Line(_File, CStr("%snBaseConstants = %d", pJ, S.GetNumConstants()));
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_STATE_CONSTANTS)
	{
		if (S.GetNumConstants())
		{
			Line(_File, CStr("%sStateConstants:", pJ));
			for (int k = 0; k < S.GetNumConstants(); k++)
			{
				// The state's constants are a run in the graph's table, so the printed C number is
				// the graph-wide index: base 12 and k 2 give C014.
				const int iConstant = S.GetBaseConstant() + k;
				const CXRAG_StateConstant* pC = GetStateConstant(int16(iConstant));
				if (!pC || pC->m_ID == XRAG_ID_NONE)
					continue;
				// An id without an exported name prints as a number, with its value shown as a
				// float whatever its type. A named value prints by type; a non-float appears as
				// signed decimal and as hex, so 0xFFFFFFFF reads "-1 (0xFFFFFFFF)".
				const CStr CName = GetStateConstNameFromID(pC->m_ID);
				if (!CName.Len())
					Line(_File, CStr("%s[C%03d]  <ID %d, Value %3.3f>", pK, iConstant, pC->m_ID, pC->m_Value.GetFloatBits()));
				else if (pC->m_Value.IsFloat())
					Line(_File, CStr("%s[C%03d](ID %d)  %s = %3.3f (fp4)", pK, iConstant, pC->m_ID, CName.Str(),
						pC->m_Value.GetFloatBits()));
				else
					Line(_File, CStr("%s[C%03d](ID %d)  %s = %d (0x%08X) (uint32)", pK, iConstant, pC->m_ID, CName.Str(),
						int32(pC->m_Value.m_Value), pC->m_Value.m_Value));
			}
		}
		else
			Line(_File, CStr("%sStateConstants: (empty)", pJ));
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_STATE_INFO)
	{
		Line(_File, CStr("%sPriority = %d", pJ, S.GetPriority()));
		Line(_File, CStr("%snAnimLayers = %d", pJ, S.GetNumAnimLayers()));
		Line(_File, CStr("%siBaseAnimLayer = %d", pJ, S.GetBaseAnimLayer()));
		Line(_File, CStr("%siLoopControlAnimLayer = %d", pJ, S.GetLoopControlAnimLayer()));
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_STATE_ANIMLAYERS)
	{
		if (S.GetNumAnimLayers())
		{
			Line(_File, CStr("%sAnimLayers:", pJ));
			for (int k = 0; k < S.GetNumAnimLayers(); k++)
			{
				const int iLayer = S.GetBaseAnimLayer() + k;
				if (const CXRAG_AnimLayer* pLayer = GetAnimLayer(int16(iLayer)))
					Line(_File, CStr("%s[L%03d]  <%s>", pK, iLayer, GetLayerText(*pLayer).Str()));
			}
		}
		else
			Line(_File, CStr("%sAnimLayers: (empty)", pJ));
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_STATE_INFO)
	{
		Line(_File, CStr("%siBaseNode = %d", pJ, S.GetBaseNode()));
		Line(_File, CStr("%siBaseAction = %d", pJ, S.GetBaseAction()));
		Line(_File, CStr("%siBasePropertyParam = %d", pJ, S.GetBasePropertyParam()));
		Line(_File, "");
	}

	if (_Flags & XRAG_DUMP_STATE_NODETREE)
	{
		// A base node of -1 means the state has no tree, and no offset may be added to it.
		if (S.GetBaseNode() == -1)
			Line(_File, CStr("%sNodeTree: (empty)", pJ));
		else
		{
			Line(_File, CStr("%sNodeTree:", pJ));
			// A fresh walk for each state, so one huge tree does not use up the lines of the next.
			// The walk starts at code 0, the base node itself, with an empty mark because the root
			// hangs from nothing.
			CXRAG_TreeWalk Walk;
			DumpNode(_File, S, 0, K, "", _Flags, Walk);
		}
		Line(_File, "");
	}

	Line(_File, CStr("%s}", pI));
}

// Prints one node and then, through DumpBranch, its true and false branches, which call back here
// for child nodes. _Code is the offset from the state's base node and must lie in 0 to 63 to have
// a bit in the path mask.
void CXRAG::DumpNode(CCFile& _File, const CXRAG_State& _State, int _Code, const CStr& _Indent, const char* _pMark,
	uint32 _Flags, CXRAG_TreeWalk& _Walk) const
{
	// The line is taken before anything else, so once the budget is spent each pending call
	// returns at once and the recursion unwinds.
	if (!_Walk.TakeLine(_File, _Indent, _pMark))
		return;
	// With base node 100, code 5 is node N105 and bit 5 of the path.
	const int iNode = int16(_State.GetBaseNode() + _Code);
	const uint64 Bit = uint64(1) << _Code;
	if (_Walk.m_OnPath & Bit)
	{
		Line(_File, CStr("%s%s[N%03d]  (loops back)", _Indent.Str(), _pMark, iNode));
		return;
	}
	const CXRAG_ConditionNode* pNode = GetNode(int16(iNode));
	// A branch that leads outside the node table is printed as such, so the tree still shows where
	// it was.
	if (!pNode)
	{
		Line(_File, CStr("%s%s[N%03d]  (missing)", _Indent.Str(), _pMark, iNode));
		return;
	}
	CStr Property = GetPropertyNameFromID(pNode->GetProperty());
	if (!Property.Len())
		Property = CStr("P%d", pNode->GetProperty());
	CStr Params;
	if (pNode->GetNumParams())
	{
		// A node stores its parameter offset relative to its state: base 40, offset 3 and two
		// parameters select entries 43 and 44.
		const int16 iFirst = int16(_State.GetBasePropertyParam() + pNode->GetParamOffset());
		Params = CStr("(%s)", GetICallbackParams(iFirst, pNode->GetNumParams()).GetStr().Str());
	}
	CStr Operator = GetOperatorNameFromID(pNode->GetOperator());
	if (!Operator.Len())
		Operator = CStr("O%d", pNode->GetOperator());
	// A property Speed with the parameter 1.5, an operator named Greater and the constant 2 read
	// "Speed(1.500) Greater 2.000".
	const CStr Condition("%s%s %s %3.3f", Property.Str(), Params.Str(), Operator.Str(), pNode->GetConstant());
	Line(_File, CStr("%s%s[N%03d]  (%s)", _Indent.Str(), _pMark, iNode, Condition.Str()));

	const CStr Mark(_pMark);
	// A node hung on " |-" has its parent's false branch still to come below it, so its children
	// carry the bar on. Under " `-" nothing follows and blanks do. The root adds no indent.
	const CStr Children = (Mark == " |-") ? _Indent + " | " : Mark.Len() ? _Indent + g_pIndent : _Indent;
	// Set only while the two branches print and cleared afterwards; left set, a subtree merged
	// from two paths would be reported as a loop.
	_Walk.m_OnPath |= Bit;
	DumpBranch(_File, _State, pNode->GetTrueBranch(), Children, " |-", _Flags, _Walk);
	DumpBranch(_File, _State, pNode->GetFalseBranch(), Children, " `-", _Flags, _Walk);
	_Walk.m_OnPath &= ~Bit;
}

// A branch code is the fail mark, an action or another node. The fail mark is tested before the
// action bit each time, so it is never decoded as an action number.
void CXRAG::DumpBranch(CCFile& _File, const CXRAG_State& _State, int _Code, const CStr& _Indent, const char* _pMark,
	uint32 _Flags, CXRAG_TreeWalk& _Walk) const
{
	if (_Code != XRAG_BRANCH_FAIL && !(_Code & XRAG_BRANCH_ACTION))
	{
		// DumpNode takes the line for itself; taking one here as well would charge each node
		// twice.
		DumpNode(_File, _State, _Code, _Indent, _pMark, _Flags, _Walk);
		return;
	}
	if (!_Walk.TakeLine(_File, _Indent, _pMark))
		return;
	const char* pP = _Indent.Str();
	if (_Code == XRAG_BRANCH_FAIL)
	{
		Line(_File, CStr("%s%s[FAIL]", pP, _pMark));
		return;
	}

	// The low six bits count from the state's base action: base 20 and low bits 3 give A023.
	const int16 iAction = int16(_State.GetBaseAction() + (_Code & 0x3F));
	const CXRAG_Action* pAction = GetAction(iAction);
	// An action that is missing or moves to no state prints only its number.
	if (!pAction || pAction->GetTargetState() == -1)
		Line(_File, CStr("%s%s[A%03d]", pP, _pMark, iAction));
	else
	{
		const uint8 Token = pAction->GetMoveToken();
		const CStr TokenText = (Token == XRAG_TOKEN_CURRENT) ? CStr("TokenCUR") : CStr("Token%d", Token);
		Line(_File, CStr("%s%s[A%03d]  %s -> %s", pP, _pMark, iAction, TokenText.Str(),
			GetTargetText(pAction->GetTargetState()).Str()));
	}

	if (!pAction || !(_Flags & XRAG_DUMP_NODETREE_EFFECTS))
		return;
	const int nEffects = pAction->GetNumEffectInstances();
	// Effects hang below their action by the same rule as child nodes: the bar continues beside a
	// true branch, and blanks follow a false one.
	const CStr EffectIndent = _Indent + ((CStr(_pMark) == " |-") ? " | " : g_pIndent);
	for (int k = 0; k < nEffects; k++)
	{
		const int iEffect = pAction->GetBaseEffectInstance() + k;
		const CXRAG_EffectInstance* pEffect = GetEffectInstance(int16(iEffect));
		if (!pEffect)
			continue;
		const CStr EffectName = GetEffectNameFromID(pEffect->m_iEffect);
		const CStr EffectText = EffectName.Len() ? CStr("[E%03d]  %s", iEffect, EffectName.Str()) : CStr(" E%03d", iEffect);
		const CStr ParamText = pEffect->m_nParams
								   ? CStr("(%s)", GetICallbackParams(pEffect->m_iParams, pEffect->m_nParams).GetStr().Str())
								   : CStr();
		// The last index gets the corner mark that closes the list, the earlier ones the tee.
		Line(_File, CStr((k + 1 < nEffects) ? "%s |-%s%s" : "%s `-%s%s", EffectIndent.Str(), EffectText.Str(), ParamText.Str()));
	}
}
