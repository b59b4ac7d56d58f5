// A state's condition node tree: for every combination of condition outcomes it leads
// to the first action whose required conditions all hold, or to failure.
//
// The tree is built depth by depth in the conditions' order without walking the 2^n
// outcome combinations. With the outcomes fixed so far (the conditions held, True, and
// failed, False), action a is the action of some remaining combination exactly when it
// needs no failed condition and no earlier action's conditions lie within True plus
// a's own: the least combination that satisfies a is then chosen by nothing before it.
// So a condition matters when such an action needs it, and a leaf gets the first action
// whose conditions lie within True. A subtree depends only on the depth and on what the
// still reachable actions still need, which keys a memo of finished subtrees.
//
// Nodes are numbered in the order they are started (a node before its subtrees), and a
// finished node equal to an earlier one is dropped for it. That gives the same nodes in
// the same order as building the full tree and then merging equal nodes, without ever
// holding more nodes than the graph can keep: the 65th distinct node stops the build.
#include "XRAnimGraphCompiler.h"

#include <map>
#include <vector>

namespace
{
// Past this many subtrees looked at, a state's tree counts as too complex to build.
const int g_MaxTreeSteps = 1 << 20;
}

class CXRAGC_TreeBuild
{
public:
	int m_nConditions;
	std::vector<uint32> m_lMasks;       // per action
	std::vector<int> m_liConditionOfPlace; // per place: index into m_lConditions, or -1
	std::map<std::vector<uint32>, int16> m_Memo;
	int m_nSteps;
	bool m_bStopped; // the node limit or the step limit was reached; its error is printed

	CXRAGC_TreeBuild() : m_nConditions(0), m_nSteps(0), m_bStopped(false) {}
};

int16 CXRAGC_State::BuildNodeTree_r(int _Depth, uint32 _True, uint32 _False, CXRAGC_TreeBuild& _Build)
{
	if (_Build.m_bStopped)
		return int16(XRAGC_BRANCH_FAIL);
	if (++_Build.m_nSteps > g_MaxTreeSteps)
	{
		_Build.m_bStopped = true;
		m_pCompiler->LogError(CStr("The condition node tree of state '%s' is too complex to build.", m_Name.Str()));
		return int16(XRAGC_BRANCH_FAIL);
	}

	const int n = _Build.m_nConditions;
	const std::vector<uint32>& lMasks = _Build.m_lMasks;
	const int nActions = int(lMasks.size());

	if (_Depth >= n)
	{
		for (int a = 0; a < nActions; a++)
			if ((lMasks[a] & _True) == lMasks[a])
			{
				if (a < 4096)
					return int16(XRAGC_BRANCH_ACTION + a);
				m_pCompiler->LogError(
					CStr("Internal Error. Action index %d is out of range (%s).", a, m_Name.Str()));
				return int16(XRAGC_BRANCH_FAIL);
			}
		return int16(XRAGC_BRANCH_FAIL);
	}

	// The memo key: the depth, then each still reachable action with what it still
	// needs, up to the first that needs nothing more (it takes every remaining leaf).
	std::vector<uint32> Key;
	Key.push_back(uint32(_Depth));
	for (int a = 0; a < nActions; a++)
	{
		if (lMasks[a] & _False)
			continue;
		const uint32 Rest = lMasks[a] & ~_True;
		Key.push_back(uint32(a));
		Key.push_back(Rest);
		if (!Rest)
			break;
	}
	auto It = _Build.m_Memo.find(Key);
	if (It != _Build.m_Memo.end())
		return It->second;

	const uint32 Bit = uint32(1) << (n - 1 - _Depth);
	bool bMatters = false;
	for (int a = 0; a < nActions && !bMatters; a++)
	{
		if (!(lMasks[a] & Bit) || (lMasks[a] & _False))
			continue;
		const uint32 Least = _True | lMasks[a];
		bool bShadowed = false;
		for (int e = 0; e < a && !bShadowed; e++)
			bShadowed = (lMasks[e] & Least) == lMasks[e];
		bMatters = !bShadowed;
	}

	int16 Link;
	if (!bMatters)
		Link = BuildNodeTree_r(_Depth + 1, _True | Bit, _False, _Build);
	else
	{
		const int iCondition = _Build.m_liConditionOfPlace[_Depth];
		if (iCondition < 0)
		{
			m_pCompiler->LogError(CStr("Internal Error. Invalid condition %d'.", _Depth));
			return int16(XRAGC_BRANCH_FAIL);
		}
		const int j = m_lConditionNodes.Add(CXRAGC_ConditionNode());
		const int16 True = BuildNodeTree_r(_Depth + 1, _True | Bit, _False, _Build);
		const int16 False = BuildNodeTree_r(_Depth + 1, _True, _False | Bit, _Build);
		if (_Build.m_bStopped)
			return int16(XRAGC_BRANCH_FAIL);
		const CXRAGC_Condition& Condition = m_lConditions[iCondition];
		CXRAGC_ConditionNode& Node = m_lConditionNodes[j];
		Node.m_iProperty = Condition.m_iProperty;
		Node.m_iOperator = Condition.m_iOperator;
		Node.m_lPropertyParams = Condition.m_lPropertyParams;
		Node.m_Constant = Condition.m_Constant;
		Node.m_Branch0 = True;
		Node.m_Branch1 = False;
		Link = int16(XRAGC_BRANCH_NODE + j);
		// An equal node leads to equal subtrees, so this one's branches lead to nodes that
		// were there before it and nothing was added after it.
		for (int k = 0; k < j; k++)
			if (m_lConditionNodes[k].Equals(Node))
			{
				m_lConditionNodes.Del(j);
				Link = int16(XRAGC_BRANCH_NODE + k);
				break;
			}
		if (Link == int16(XRAGC_BRANCH_NODE + j) && j >= 64)
		{
			// A 65th distinct node: the graph's 7-bit branches cannot reach it.
			_Build.m_bStopped = true;
			// Nodes are numbered without gaps, so index 64 is the first that does not fit.
			m_pCompiler->LogError(CStr("Internal Error. Node index %d is out of range (%s).", 64, m_Name.Str()));
			return int16(XRAGC_BRANCH_FAIL);
		}
	}
	_Build.m_Memo[Key] = Link;
	return Link;
}

bool CXRAGC_State::CreateNodeTree()
{
	const int n = m_lConditions.Len();
	m_lConditionNodes.Clear();
	if (!n)
		return true;
	if (n > 30)
	{
		m_pCompiler->LogError(
			CStr("State '%s' has %d conditions, more than the 30 a state's node tree can test.", m_Name.Str(), n));
		return false;
	}

	CXRAGC_TreeBuild Build;
	Build.m_nConditions = n;
	Build.m_liConditionOfPlace.assign(n, -1);
	for (int c = 0; c < n; c++)
	{
		const int16 Order = m_lConditions[c].m_Order;
		const int Place = Order & 0x7FFF;
		if ((Order & 0x8000) && Place < n && Build.m_liConditionOfPlace[Place] < 0)
			Build.m_liConditionOfPlace[Place] = c;
	}
	Build.m_lMasks.resize(m_lActions.Len());
	for (int a = 0; a < m_lActions.Len(); a++)
		Build.m_lMasks[a] = m_lActions[a].m_ConditionMask;

	BuildNodeTree_r(0, 0, 0, Build);
	if (Build.m_bStopped)
		return false;
	return ConvertBranches();
}
