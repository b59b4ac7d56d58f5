// Condition sets and conditions of a state's actions, the operations on condition
// nodes (equality, merging, branch conversion) and the text forms the logs print.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

// The action is added before its conditions are parsed, because each condition records the
// action's index as m_iFirstAction. The first bad condition ends the set with false, and the
// action stays in the list.
bool CXRAGC_State::ParseConditionSet(const CRegistry* _pKey, const CStr& _Location, CXRAGC_Action& _Action)
{
	if (!_pKey->GetNumChildren())
	{
		m_pCompiler->LogError("Missing conditions (" + _Location + ").");
		return false;
	}
	_Action.m_iTargetState = -1;
	const int iAction = m_pCompiler->AddAction(this, _Action);
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const int iCondition = ParseCondition(_pKey->GetChild(i), iAction, _Location);
		if (iCondition < 0)
			return false;
		m_lActions[iAction].m_liConditions.Add(uint32(iCondition));
	}
	return true;
}

int CXRAGC_State::ParseCondition(const CRegistry* _pKey, int _iAction, const CStr& _Location)
{
	return ParseConditionText(XRAGC_KeyName(_pKey), _iAction, _Location);
}

namespace
{
// Takes the text before the first blank (all of it when there is none) off the front.
CStr TakeWord(CStr& _s)
{
	// The blank itself stays at the front of the rest: "= 1.5" returns "=" and leaves " 1.5".
	// Callers must trim before the next call, or they get an empty word.
	const int iBlank = _s.Find(" ");
	if (iBlank < 0)
	{
		CStr Word = _s;
		_s.Clear();
		return Word;
	}
	CStr Word = _s.Left(iBlank);
	_s = _s.DelLeft(iBlank);
	return Word;
}
} // namespace

// Splits "Speed(1, 2) >= 3" into property "Speed(1, 2)", operator ">=" and constant "3". Returns
// the condition's index, or -1 after logging an error.
int CXRAGC_State::ParseConditionText(const CStr& _Text, int _iAction, const CStr& _Location)
{
	CStr s = _Text;
	s.Trim();

	// The property part: up to the first ")" when a "(" comes before the first blank (a
	// parameter list may hold blanks), else up to the first blank.
	CStr Property;
	const int iBlank = s.Find(" ");
	const int iOpen = s.Find("(");
	if (iBlank >= 0 && iOpen >= 0 && iOpen < iBlank)
	{
		const int iClose = s.Find(")");
		if (iClose < 0)
		{
			m_pCompiler->LogError(CStr("Missing right paranthesis in condition '%s' (%s).", s.Str(), _Location.Str()));
			return -1;
		}
		Property = s.Left(iClose + 1);
		s = s.DelLeft(iClose + 1);
	}
	else
		Property = TakeWord(s);

	s.Trim();
	CStr Operator = TakeWord(s);
	s.Trim();
	CStr Constant = s;

	// A property may stand alone, but an operator needs a constant.
	if (!Property.Len() || (Operator.Len() && !Constant.Len()))
	{
		m_pCompiler->LogError(CStr("Invalid syntax in condition '%s' (%s).", _Text.Str(), _Location.Str()));
		m_pCompiler->LogNote("Condition syntax is '[!]Property' or 'Property Operator Constant'.");
		return -1;
	}
	// A lone property is a test against zero: "InAir" becomes "InAir != 0" and "!InAir" becomes
	// "InAir = 0".
	if (!Operator.Len())
	{
		if (Property.GetChar(0) == '!')
		{
			Property = Property.DelLeft(1);
			Operator = "=";
		}
		else
			Operator = "!=";
		Constant = "0";
	}

	CStr Name = Property;
	CStr Params;
	const int iParams = Property.Find("(");
	if (iParams >= 0)
	{
		Name = Property.Left(iParams);
		Params = Property.DelLeft(iParams + 1);
		const int iEnd = Params.Find(")");
		if (iEnd >= 0)
			Params = Params.Left(iEnd);
	}

	CXRAGC_Condition Condition;
	const uint32 iProperty = m_pCompiler->GetPropertyID(Name.Str());
	if (iProperty == XRAG_ID_NONE)
	{
		m_pCompiler->LogError(CStr("Undefined Property '%s' (%s).", Name.Str(), _Location.Str()));
		return -1;
	}
	const uint32 iOperator = m_pCompiler->GetOperatorID(Operator.Str());
	if (iOperator == XRAG_ID_NONE)
	{
		m_pCompiler->LogError(CStr("Undefined operator '%s' (%s).", Operator.Str(), _Location.Str()));
		return -1;
	}
	// The ids are narrowed only after the checks against XRAG_ID_NONE, which need the full 32
	// bits. Constant and parameters are stored as text at this point.
	Condition.m_iProperty = uint8(iProperty);
	Condition.m_iOperator = uint8(iOperator);
	Condition.m_ConstantText = Constant.Str();
	Condition.m_PropertyParamsText = Params.Str();
	Condition.m_iFirstAction = _iAction;
	return m_pCompiler->AddCondition(this, Condition);
}

// ---------------------------------------------------------------------------------
// Condition nodes
// ---------------------------------------------------------------------------------
namespace
{
bool IsNodeBranch(int16 _Branch)
{
	return (uint16(_Branch) & 0xC000) == XRAGC_BRANCH_NODE;
}
} // namespace

// Folds equal nodes into the one with the lower index, so node 0, where the tree starts, keeps its
// place. Redirected branches may make further nodes equal, hence the passes repeat until one
// changes nothing.
void CXRAGC_State::MergeConditionNodes()
{
	TList_Vector<CXRAGC_ConditionNode>& lNodes = m_lConditionNodes;
	for (bool bChanged = true; bChanged;)
	{
		bChanged = false;
		for (int i = 0; i + 1 < lNodes.Len(); i++)
			for (int n = i + 1; n < lNodes.Len();)
			{
				if (!lNodes[i].Equals(lNodes[n]))
				{
					n++;
					continue;
				}
				// Node n goes: references to it lead to node i, and every later node moves
				// down by one.
				for (int k = 0; k < lNodes.Len(); k++)
					for (int16* pBranch : {&lNodes[k].m_Branch0, &lNodes[k].m_Branch1})
					{
						if (!IsNodeBranch(*pBranch))
							continue;
						// With i 2 and n 5, a link to node 5 becomes 2, a link to 7 becomes 6, and
						// a link to 3 stays.
						const int iTarget = uint16(*pBranch) & 0x3FFF;
						if (iTarget == n)
							*pBranch = int16(XRAGC_BRANCH_NODE + i);
						else if (iTarget > n)
							*pBranch = int16(*pBranch - 1);
					}
				// n is not advanced, since the next node has just moved into this slot.
				lNodes.Del(n);
				bChanged = true;
			}
	}
}

// Rewrites a branch from the compiler's tagged form into the graph's form. MergeConditionNodes
// understands only the tagged form, so it has to run before this.
bool CXRAGC_State::ConvertBranch(int16& _Branch)
{
	const uint16 Branch = uint16(_Branch);
	if (Branch == XRAGC_BRANCH_FAIL)
	{
		_Branch = XRAG_BRANCH_FAIL;
		return true;
	}
	if (Branch >= 0x8000 && Branch <= 0xBFFF)
	{
		const int a = Branch & 0xFFF;
		// Readers of the converted code take the index back with & 0x3F, so it must fit six bits.
		// The highest accepted action is 62, the highest node 63.
		if (a >= 63)
		{
			m_pCompiler->LogError(CStr("Internal Error. Action index %d is out of range (%s).", a, m_Name.Str()));
			return false;
		}
		_Branch = int16(XRAG_BRANCH_ACTION + a);
		return true;
	}
	if (Branch >= 0x4000 && Branch <= 0x7FFF)
	{
		const int n = Branch & 0xFFF;
		if (n >= 64)
		{
			m_pCompiler->LogError(CStr("Internal Error. Node index %d is out of range (%s).", n, m_Name.Str()));
			return false;
		}
		_Branch = int16(n);
		return true;
	}
	// A value in none of these forms fails without a message. A node link that was already
	// converted, such as 5, ends up here, so nodes must be converted only once.
	return false;
}

bool CXRAGC_State::ConvertBranches()
{
	for (int i = 0; i < m_lConditionNodes.Len(); i++)
		if (!ConvertBranch(m_lConditionNodes[i].m_Branch0) || !ConvertBranch(m_lConditionNodes[i].m_Branch1))
			return false;
	return true;
}

// ---------------------------------------------------------------------------------
// Text forms
// ---------------------------------------------------------------------------------
CStr GetFloatListText(const TList_Vector<fp32>& _lValues)
{
	CStr Text;
	for (int i = 0; i < _lValues.Len(); i++)
	{
		if (i)
			Text += " ";
		Text += CStr("%.3f", fp64(_lValues[i]));
	}
	return Text;
}

CStr CXRAG_Compiler::GetConditionText(
	uint32 _iProperty, const TList_Vector<fp32>& _lParams, uint32 _iOperator, fp32 _Constant) const
{
	// The find results are used as indices unchecked, so both ids must belong to declared entries.
	const char* pProperty = m_lProperties[FindProperty(_iProperty)].m_Name.Str();
	const char* pOperator = m_lOperators[FindOperator(_iOperator)].m_Name.Str();
	if (!_lParams.Len())
		return CStr("(%s %s %.2f)", pProperty, pOperator, fp64(_Constant));
	CStr Params;
	for (int i = 0; i < _lParams.Len(); i++)
	{
		if (i)
			Params += ", ";
		Params += CStr("%.2f", fp64(_lParams[i]));
	}
	return CStr("(%s(%s) %s %.2f)", pProperty, Params.Str(), pOperator, fp64(_Constant));
}

// Expects a converted branch and gives graph-wide numbers: node base 20 and code 5 print as N025.
// FAIL is tested first, ahead of the action bit.
CStr CXRAG_Compiler::GetBranchText(int _ActionBase, int _NodeBase, int _Branch)
{
	if (_Branch == XRAG_BRANCH_FAIL)
		return "FAIL";
	if (_Branch & XRAG_BRANCH_ACTION)
		return CStr("A%03d", _ActionBase + (_Branch & 0x3F));
	return CStr("N%03d", _NodeBase + (_Branch & 0x3F));
}
