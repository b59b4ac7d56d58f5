// The compiled graph's records as the instance reads them on its per-tick path.
//
// CXRAG's lookups (GetState, GetAction, GetAnimLayer, GetNode) give the records through
// their interfaces, whose accessors are virtual. The storages hold records of exactly
// their own types, so the fields can be read straight from them: these helpers find a
// record exactly as the lookups do and answer what its accessors would, without an
// indirect call per field. Used by the instance's own sources only.
#ifndef WAGI_GRAPHRECORDS_H
#define WAGI_GRAPHRECORDS_H

#include "XRAnimGraph.h"

// The state record as GetState finds it, or null. Both storages keep the fields the
// instance reads in their common part.
inline const CXRAG_State_Common* AGI_StateRecord(const CXRAG& _Graph, int16 _iState)
{
	if (_iState < 0)
		return nullptr;
	const int nFull = _Graph.m_lFullStates.Len();
	if (_iState < nFull)
		return &_Graph.m_lFullStates.GetBasePtr()[_iState];
	if (_iState - nFull < _Graph.m_lSmallStates.Len())
		return &_Graph.m_lSmallStates.GetBasePtr()[_iState - nFull];
	return nullptr;
}

// The node record as GetNode finds it, or null.
inline const CXRAG_ConditionNode* AGI_NodeRecord(const CXRAG& _Graph, int16 _iNode)
{
	return (_iNode >= 0 && _iNode < _Graph.m_lNodes.Len()) ? &_Graph.m_lNodes.GetBasePtr()[_iNode] : nullptr;
}

// The animation index of the layer GetAnimLayer finds (GetAnimIndex); false when there
// is no such layer.
inline bool AGI_AnimLayerAnim(const CXRAG& _Graph, int16 _iAnimLayer, int16& _iAnim)
{
	if (_iAnimLayer < 0 || _iAnimLayer >= _Graph.m_liAnimLayersMap.Len())
		return false;
	const int iStorage = _Graph.m_liAnimLayersMap.GetBasePtr()[_iAnimLayer];
	const int nFull = _Graph.m_lFullAnimLayers.Len();
	if (iStorage < 0 || iStorage >= nFull + _Graph.m_lSmallAnimLayers.Len())
	{
		_Graph.GetAnimLayer(_iAnimLayer); // raises the storages' range error, as the lookup does
		return false;
	}
	_iAnim = (iStorage < nFull) ? _Graph.m_lFullAnimLayers.GetBasePtr()[iStorage].m_iAnim
								: _Graph.m_lSmallAnimLayers.GetBasePtr()[iStorage - nFull].m_iAnim;
	return true;
}

// What the accessors of an action answer. A small action keeps only the common fields;
// the others take the defaults of the action interface.
struct CWAGI_ActionRecord
{
	int16 m_iTargetState;   // GetTargetState
	uint8 m_MoveToken;      // GetMoveToken
	uint8 m_TimeOffsetType; // GetAnimTimeOffsetType
	fp32 m_BlendDuration;   // GetAnimBlendDuration
	fp32 m_BlendDelay;      // GetAnimBlendDelay
	fp32 m_TimeOffset;      // GetAnimTimeOffset
	int16 m_iBaseEffect;    // GetBaseEffectInstance
	uint8 m_nEffects;       // GetNumEffectInstances
};

// The action GetAction finds, read into _Action; false when there is none.
inline bool AGI_ActionRecord(const CXRAG& _Graph, int16 _iAction, CWAGI_ActionRecord& _Action)
{
	if (_iAction < 0 || _iAction >= _Graph.m_liActionsMap.Len())
		return false;
	const int iStorage = _Graph.m_liActionsMap.GetBasePtr()[_iAction];
	const int nFull = _Graph.m_lFullActions.Len();
	if (iStorage < 0 || iStorage >= nFull + _Graph.m_lSmallActions.Len())
	{
		_Graph.GetAction(_iAction); // raises the storages' range error, as the lookup does
		return false;
	}
	if (iStorage < nFull)
	{
		const CXRAG_Action_Full& A = _Graph.m_lFullActions.GetBasePtr()[iStorage];
		_Action.m_iTargetState = A.m_iTargetState;
		_Action.m_MoveToken = A.m_MoveToken;
		_Action.m_TimeOffsetType = A.m_AnimTimeOffsetType;
		_Action.m_BlendDuration = A.m_AnimBlendDuration;
		_Action.m_BlendDelay = A.m_AnimBlendDelay;
		_Action.m_TimeOffset = A.m_AnimTimeOffset;
		_Action.m_iBaseEffect = A.m_iBaseEffectInstance;
		_Action.m_nEffects = A.m_nEffectInstances;
	}
	else
	{
		const CXRAG_Action_Small& A = _Graph.m_lSmallActions.GetBasePtr()[iStorage - nFull];
		_Action.m_iTargetState = A.m_iTargetState;
		_Action.m_MoveToken = A.m_MoveToken;
		_Action.m_TimeOffsetType = XRAG_TIMEOFFSET_INDEPENDENT;
		_Action.m_BlendDuration = A.m_AnimBlendDuration;
		_Action.m_BlendDelay = 0.0f;
		_Action.m_TimeOffset = 0.0f;
		_Action.m_iBaseEffect = -1;
		_Action.m_nEffects = 0;
	}
	return true;
}

// An action already read by the caller of a chain of calls on one action (firing it
// reads it, then leaving, entering and setting up the state instance read it again):
// the calls down the chain take it rather than read the graph again, as long as it is
// of their graph and their action and no callback ran since it was read.
struct CWAGI_KnownAction
{
	const CXRAG* m_pGraph;
	int16 m_iAction;
	const CWAGI_ActionRecord* m_pAction; // what AGI_ActionRecord read, null when it found none
};

// The record of action _iAction: _pKnown's when it is of this graph and action, else
// read into _Store; null when the graph has no such action.
inline const CWAGI_ActionRecord* AGI_FindAction(
	const CXRAG& _Graph, int16 _iAction, const CWAGI_KnownAction* _pKnown, CWAGI_ActionRecord& _Store)
{
	if (_pKnown && _pKnown->m_pGraph == &_Graph && _pKnown->m_iAction == _iAction)
		return _pKnown->m_pAction;
	return AGI_ActionRecord(_Graph, _iAction, _Store) ? &_Store : nullptr;
}

#endif
