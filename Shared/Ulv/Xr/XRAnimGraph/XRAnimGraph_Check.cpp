// The consistency check of a compiled animation graph: every reference that the run
// time follows must land inside its table. The check reports the first problem it
// finds, in this order: the anim-layer and action maps, the start action and its
// state, each state (its condition tree with the actions, effects and parameters it
// reaches, its state constants, its anim layers), then the action hash entries.
//
// A condition tree may share subtrees (the compiler merges equal ones) and, in a file,
// may even loop. The walk marks the nodes of the state being checked: a node met again
// while it is still being walked is a loop and refused; one already walked is not
// walked twice, which gives the same first problem as walking every path would, in
// time bounded by the number of nodes.
#include "XRAnimGraph.h"

#include "MRTC_Exception.h"

#include <vector>

namespace
{
class CXRAG_Checker
{
	const CXRAG& m_Graph;
	CStr& m_Message;
	// Per node, for the state being checked: 0 not reached, 1 being walked, 2 walked.
	std::vector<uint8> m_lNodeMarks;
	std::vector<int> m_liMarked;
	int m_iState;

	bool Fail(const CStr& _Message)
	{
		m_Message = _Message;
		return false;
	}

	// A run of _Count entries from _First on that leaves a table of _n entries.
	static bool RunOutside(int _First, int _Count, int _n)
	{
		const int Last = _First + _Count - 1;
		return _First < 0 || _First >= _n || Last < 0 || Last >= _n;
	}

public:
	CXRAG_Checker(const CXRAG& _Graph, CStr& _Message) :
		m_Graph(_Graph), m_Message(_Message), m_lNodeMarks(size_t(_Graph.m_lNodes.Len()), 0), m_iState(-1)
	{
	}

	// Every entry of both maps names a record of its storages, so no lookup through a
	// map raises later.
	bool CheckMaps()
	{
		const int nLayerRecords = m_Graph.m_lFullAnimLayers.Len() + m_Graph.m_lSmallAnimLayers.Len();
		for (int i = 0; i < m_Graph.m_liAnimLayersMap.Len(); i++)
		{
			const int s = m_Graph.m_liAnimLayersMap[i];
			if (s < 0 || s >= nLayerRecords)
				return Fail(CStr("Invalid anim layer record %d for anim layer %d (range is 0-%d).", s, i, nLayerRecords - 1));
		}
		const int nActionRecords = m_Graph.m_lFullActions.Len() + m_Graph.m_lSmallActions.Len();
		for (int i = 0; i < m_Graph.m_liActionsMap.Len(); i++)
		{
			const int s = m_Graph.m_liActionsMap[i];
			if (s < 0 || s >= nActionRecords)
				return Fail(CStr("Invalid action record %d for action %d (range is 0-%d).", s, i, nActionRecords - 1));
		}
		return true;
	}

	bool CheckGraph()
	{
		if (!CheckMaps())
			return false;

		const CXRAG_Action* pStart = m_Graph.GetAction(0);
		if (!pStart)
			return Fail("Missing start action.");
		if (!m_Graph.GetState(pStart->GetTargetState()))
			return Fail(CStr("Invalid state %d referenced from start action (range is 0-%d).", pStart->GetTargetState(),
				m_Graph.GetNumStates() - 1));

		const int nStates = m_Graph.GetNumStates();
		for (int i = 0; i < nStates; i++)
			if (!CheckState(i, *m_Graph.GetState(int16(i))))
				return false;

		for (int i = 0; i < m_Graph.m_lActionHashEntries.Len(); i++)
		{
			const CXRAG_ActionHashEntry& Entry = m_Graph.m_lActionHashEntries[i];
			if (!m_Graph.GetAction(Entry.m_iAction))
				return Fail(CStr("Invalid action %d for hashkey %X (range is 0-%d).", Entry.m_iAction, Entry.m_Key,
					m_Graph.GetNumActions() - 1));
		}
		return true;
	}

	bool CheckState(int _iState, const CXRAG_State& _State)
	{
		// Forget the marks of the previous state's tree.
		for (int iNode : m_liMarked)
			m_lNodeMarks[size_t(iNode)] = 0;
		m_liMarked.clear();
		m_iState = _iState;

		const int16 iBaseNode = _State.GetBaseNode();
		if (iBaseNode != -1)
		{
			if (!m_Graph.GetNode(iBaseNode))
				return Fail(CStr("Invalid node reference %d (range is 0-%d).", iBaseNode, m_Graph.GetNumNodes() - 1));
			if (!CheckNode(_State, iBaseNode))
				return false;
		}
		if (!CheckStateConstants(_State.GetBaseConstant(), _State.GetNumConstants()))
			return false;

		// The run time reads the state's anim layers from its base on.
		const int nLayers = _State.GetNumAnimLayers();
		if (nLayers)
		{
			const int First = _State.GetBaseAnimLayer(), Last = First + nLayers - 1;
			if (RunOutside(First, nLayers, m_Graph.GetNumAnimLayers()))
				return Fail(CStr("Invalid anim layer references %d-%d (range is 0-%d).", First, Last,
					m_Graph.GetNumAnimLayers() - 1));
		}
		return true;
	}

	bool CheckNode(const CXRAG_State& _State, int16 _iNode)
	{
		uint8& Mark = m_lNodeMarks[size_t(_iNode)];
		if (Mark == 2)
			return true;
		if (Mark == 1)
			return Fail(CStr("Condition node %d of state %d leads back into itself.", _iNode, m_iState));
		Mark = 1;
		m_liMarked.push_back(_iNode);

		const CXRAG_ConditionNode& Node = m_Graph.m_lNodes[_iNode];
		const int First = int16(_State.GetBasePropertyParam() + Node.GetParamOffset());
		const int Last = First + Node.GetNumParams() - 1;
		// A negative first parameter would raise when the run time reads the parameters.
		if (First < 0 || Last >= m_Graph.GetNumCallbackParams())
			return Fail(CStr("Invalid property param references %d-%d (range is 0-%d).", First, Last,
				m_Graph.GetNumCallbackParams() - 1));
		if (!CheckBranch(_State, Node.GetTrueBranch()) || !CheckBranch(_State, Node.GetFalseBranch()))
			return false;
		m_lNodeMarks[size_t(_iNode)] = 2;
		return true;
	}

	bool CheckBranch(const CXRAG_State& _State, int _Code)
	{
		if (_Code == XRAG_BRANCH_FAIL)
			return true;
		if (_Code & XRAG_BRANCH_ACTION)
		{
			const int16 iAction = int16(_State.GetBaseAction() + (_Code & 0x3F));
			const CXRAG_Action* pAction = m_Graph.GetAction(iAction);
			if (!pAction)
				return Fail(CStr("Invalid action reference %d (range is 0-%d).", iAction, m_Graph.m_liActionsMap.Len() - 1));
			if (!CheckEffectInstances(pAction->GetBaseEffectInstance(), pAction->GetNumEffectInstances()))
				return false;
			const int16 iTarget = pAction->GetTargetState();
			if (iTarget == -1)
				return true;
			// TERMINATE is tested as state 0.
			const int16 iMasked = int16(iTarget & 0x7FFF);
			if (!m_Graph.GetState(iMasked))
				return Fail(CStr("Invalid state reference %d (range is 0-%d).", iMasked, m_Graph.GetNumStates() - 1));
			return true;
		}
		// A node beyond the table raises the table's own index error, in both forms.
		const int16 iNode = int16(_State.GetBaseNode() + _Code);
		(void)m_Graph.m_lNodes[iNode];
		return CheckNode(_State, iNode);
	}

	bool CheckStateConstants(int _First, int _Count)
	{
		if (!_Count)
			return true;
		const int n = m_Graph.GetNumStateConstants(), Last = _First + _Count - 1;
		if (RunOutside(_First, _Count, n))
			return Fail(CStr("Invalid StateConstant references %d-%d (range is 0-%d).", _First, Last, n - 1));
		return true;
	}

	bool CheckEffectInstances(int _First, int _Count)
	{
		if (!_Count)
			return true;
		const int n = m_Graph.GetNumEffectInstances(), Last = _First + _Count - 1;
		if (RunOutside(_First, _Count, n))
			return Fail(CStr("Invalid effect references %d-%d (range is 0-%d).", _First, Last, n - 1));
		const int nParams = m_Graph.GetNumCallbackParams();
		for (int i = _First; i <= Last; i++)
		{
			const CXRAG_EffectInstance& Effect = m_Graph.m_lEffectInstances[i];
			const int p = Effect.m_iParams, pLast = p + Effect.m_nParams - 1;
			if (p < 0 || pLast >= nParams)
				return Fail(CStr("Invalid effect param references %d-%d (range is 0-%d).", p, pLast, nParams - 1));
		}
		return true;
	}
};
} // namespace

CStr CXRAG::CheckConsistency(bool _bRaise) const
{
	CStr Message;
	CXRAG_Checker Checker(*this, Message);
	if (!Checker.CheckGraph() && _bRaise)
		ThrowError("AnimGraph::CheckConsistency()", (CStr("Inconsistent AnimGraph data. ") + Message).Str());
	return Message;
}
