// Feeds the input as a compiled animation graph file to CXRAG::ReadFile. A refused file
// must leave the graph empty; an accepted one passed the consistency check, so every
// lookup the run time and the dumps make on it must succeed without raising, and the
// check and the dump run on it once more.
//
// Input: a graph file (seed: a written two-state graph with Small records).
#include "XRAnimGraph.h"

#include "MFile.h"
#include "MMisc.h"
#include "MRTC_Exception.h"

#include <cstdlib>

namespace
{
const char* const g_pGraphFile = "RAM:fuzz_animgraph/graph.xag";

// The tree from one node on (offset _Code from the state's base node), each node once.
void UseNode(const CXRAG& _G, const CXRAG_State& _S, int _Code, uint64& _Visited)
{
	if (_Visited & (uint64(1) << _Code))
		return;
	_Visited |= uint64(1) << _Code;
	const CXRAG_ConditionNode* pNode = _G.GetNode(int16(_S.GetBaseNode() + _Code));
	if (!pNode)
		abort();
	const CXRAG_ICallbackParams Params =
		_G.GetICallbackParams(int16(_S.GetBasePropertyParam() + pNode->GetParamOffset()), pNode->GetNumParams());
	for (int i = 0; i < Params.GetNum(); i++)
		(void)Params.Get(i);
	for (int Branch : {pNode->GetTrueBranch(), pNode->GetFalseBranch()})
	{
		if (Branch == XRAG_BRANCH_FAIL)
			continue;
		if (!(Branch & XRAG_BRANCH_ACTION))
		{
			UseNode(_G, _S, Branch, _Visited);
			continue;
		}
		const CXRAG_Action* pAction = _G.GetAction(int16(_S.GetBaseAction() + (Branch & 0x3F)));
		if (!pAction)
			abort();
		for (int k = 0; k < pAction->GetNumEffectInstances(); k++)
		{
			const CXRAG_EffectInstance* pEffect = _G.GetEffectInstance(int16(pAction->GetBaseEffectInstance() + k));
			if (!pEffect)
				abort();
			(void)_G.GetICallbackParams(pEffect->m_iParams, pEffect->m_nParams).GetStr();
		}
		if (pAction->GetTargetState() != -1 && !_G.GetState(int16(pAction->GetTargetState() & 0x7FFF)))
			abort();
	}
}

// What the run time reads of a state: its records, tree, actions, effects, parameters
// and constants. Everything below is in range once the graph passed its check.
void UseState(const CXRAG& _G, const CXRAG_State& _S)
{
	for (int w = 0; w < 2; w++)
		(void)_S.GetFlags(uint8(w));
	(void)_S.GetPriority();
	(void)_S.GetProceedConstant();
	for (int k = 0; k < _S.GetNumAnimLayers(); k++)
	{
		const CXRAG_AnimLayer* pLayer = _G.GetAnimLayer(int16(_S.GetBaseAnimLayer() + k));
		if (!pLayer)
			abort();
		(void)pLayer->GetAnimIndex();
		(void)pLayer->GetOpacity();
	}
	for (int k = 0; k < _S.GetNumConstants(); k++)
		if (!_G.GetStateConstant(int16(_S.GetBaseConstant() + k)))
			abort();
	if (_S.GetBaseNode() >= 0)
	{
		uint64 Visited = 0;
		UseNode(_G, _S, 0, Visited);
	}
}

void UseGraph(const CXRAG& _G)
{
	for (int i = 0; i < _G.GetNumStates(); i++)
		UseState(_G, *_G.GetState(int16(i)));
	for (int i = 0; i < _G.GetNumActions(); i++)
		if (const CXRAG_Action* pAction = _G.GetAction(int16(i)))
			(void)pAction->GetAnimBlendDuration();
	for (int i = 0; i < _G.m_lExportedActionNames.Len(); i++)
	{
		(void)_G.GetExportedActionAnimIndex(int16(i));
		(void)_G.GetActionIndexFromHash(StringToHash(_G.GetExportedActionName(int16(i)).Str()));
	}
	for (int id = 0; id < 256; id++)
	{
		(void)_G.GetPropertyNameFromID(uint8(id));
		(void)_G.GetOperatorNameFromID(uint8(id));
		(void)_G.GetEffectNameFromID(uint8(id));
		(void)_G.GetStateConstNameFromID(uint8(id));
		(void)_G.GetExportedPropertyName(uint8(id));
	}
	if (_G.CheckConsistency(false).Len())
		abort();
	_G.Dump("RAM:fuzz_animgraph/again.log", XRAG_DUMP_ALL);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size > (1 << 18))
		return 0;
	try
	{
		CCFile File;
		File.Open(g_pGraphFile, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
	}
	catch (CCException&)
	{
		return 0;
	}

	TPtr<CXRAG> spG = new CXRAG;
	if (!spG->ReadFile(g_pGraphFile))
	{
		if (spG->GetNumStates() || spG->GetNumActions() || spG->GetNumAnimLayers() || spG->GetNumNodes() ||
			spG->m_lExportedActionNames.Len() || spG->m_Name.Len())
			abort();
		return 0;
	}
	try
	{
		UseGraph(*spG);
	}
	catch (CCException&)
	{
		abort(); // a lookup raised on a graph that passed its check
	}
	return 0;
}
