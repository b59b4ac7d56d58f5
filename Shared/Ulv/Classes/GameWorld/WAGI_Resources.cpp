// What ties the anim-graph instance to the game: its graph and animation-list
// resources, the state constants game code reads, and the dispatch of the owner's
// callback tables.
#include "WAGI.h"

#include "WMapData.h"
#include "WPhysState.h"

#include <typeinfo>

// ---------------------------------------------------------------------------------
// CWO_ClientData_AnimGraphInterface
// ---------------------------------------------------------------------------------
bool CWO_ClientData_AnimGraphInterface::TestPropertyCondition(const CWAGI_Context* _pContext, int _iProperty,
	const CXRAG_ICallbackParams* _pParams, int _iOperator, fp32 _Constant, fp32& _Fraction)
{
	_Fraction = 0.0f;
	const fp32 Value = GetProperty(_pContext, _iProperty, _pParams);
	return ApplyOperator(_pContext, _iOperator, Value, _Constant);
}

fp32 CWO_ClientData_AnimGraphInterface::GetProperty(const CWAGI_Context* _pContext, int _iProperty,
	const CXRAG_ICallbackParams* _pParams)
{
	if (m_lpfnProperties && _iProperty >= 0 && _iProperty < m_nProperties && m_lpfnProperties[_iProperty])
		return (this->*m_lpfnProperties[_iProperty])(_pContext, _pParams);
	return 0.0f;
}

bool CWO_ClientData_AnimGraphInterface::ApplyOperator(const CWAGI_Context* _pContext, int _iOperator, fp32 _Value,
	fp32 _Constant)
{
	if (m_lpfnOperators && _iOperator >= 0 && _iOperator < m_nOperators && m_lpfnOperators[_iOperator])
		return (this->*m_lpfnOperators[_iOperator])(_pContext, _Value, _Constant);
	return false;
}

void CWO_ClientData_AnimGraphInterface::InvokeEffect(const CWAGI_Context* _pContext, uint8 _iEffect,
	const CXRAG_ICallbackParams* _pParams)
{
	if (m_lpfnEffects && int(_iEffect) < m_nEffects && m_lpfnEffects[_iEffect])
		(this->*m_lpfnEffects[_iEffect])(_pContext, _pParams);
}

// ---------------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------------
namespace
{
// The map data of the world when it has one, else the context's own. Inline: every
// refresh starts with it.
inline CMapData* ContextMapData(const CWAGI_Context& _Context)
{
	if (_Context.m_pWPhysState)
		if (CMapData* pMapData = _Context.m_pWPhysState->GetMapData())
			return pMapData;
	return _Context.m_pMapData;
}
} // namespace

CMapData* CWAGI::GetMapData(const CWAGI_Context& _Context) { return ContextMapData(_Context); }

CWorldData* CWAGI::GetWorldData(const CWAGI_Context& _Context)
{
	CMapData* pMapData = GetMapData(_Context);
	return pMapData ? pMapData->m_spWData.Get() : nullptr;
}

namespace
{
// The resource at map index _iRc when it is exactly of type T, else null (no such
// entry, or one of another type, which the full lookup then judges).
template <class T>
T* ExactResource(CMapData* _pMapData, int32 _iRc)
{
	if (_iRc < 0 || _iRc >= _pMapData->m_lspResources.Len())
		return nullptr;
	CWResource* pRc = _pMapData->m_lspResources.GetBasePtr()[_iRc];
	return (pRc && typeid(*pRc) == typeid(T)) ? static_cast<T*>(pRc) : nullptr;
}

// GetResource_AnimGraph (_iRc)->GetAnimGraph () for a graph resource that was read
// already, without the calls: such a lookup neither waits for nor starts a load, so it
// answers the graph unless the resource failed or is not of the graph class. _bKnown
// is false when the full lookup must answer.
CXRAG* LoadedAnimGraph(CMapData* _pMapData, int32 _iRc, bool& _bKnown)
{
	CWRes_AnimGraph* pRc = ExactResource<CWRes_AnimGraph>(_pMapData, _iRc);
	_bKnown = pRc && pRc->m_spAnimGraph;
	if (!_bKnown || (pRc->m_Flags & WRESOURCE_FAILED) || pRc->m_iClass != WRESOURCE_CLASS_ANIMGRAPH)
		return nullptr;
	return pRc->m_spAnimGraph.Get();
}

// The same for GetResource_AnimList (_iRc)->GetAnimList ().
CXRAG_AnimList* LoadedAnimList(CMapData* _pMapData, int32 _iRc, bool& _bKnown)
{
	CWRes_AGAnimList* pRc = ExactResource<CWRes_AGAnimList>(_pMapData, _iRc);
	_bKnown = pRc && pRc->m_spAnimList;
	if (!_bKnown || (pRc->m_Flags & WRESOURCE_FAILED) || pRc->m_iClass != WRESOURCE_CLASS_AGANIMLIST)
		return nullptr;
	return pRc->m_spAnimList.Get();
}
} // namespace

void CWAGI::RefreshAllResources(const CWAGI_Context& _Context)
{
	m_bResourcesValid = false;
	// Without a world that has map data the caller must have given the context its map
	// data; without either nothing resolves and the instance stays invalid.
	CMapData* pMapData = ContextMapData(_Context);
	if (!pMapData)
		return;

	// An index that stops resolving keeps what was resolved last. Nearly every refresh
	// resolves what it held already: the references are only exchanged on a change.
	// Resources read already are answered without the lookup's calls.
	bool bKnown = false;
	if (CXRAG* pGraph = LoadedAnimGraph(pMapData, m_iAGRes, bKnown))
	{
		if (pGraph != m_spAnimGraph.Get())
			m_spAnimGraph = pGraph;
	}
	else if (!bKnown)
		if (CWRes_AnimGraph* pGraphRc = pMapData->GetResource_AnimGraph(m_iAGRes))
		{
			CXRAG* pLoaded = pGraphRc->GetAnimGraph();
			if (pLoaded != m_spAnimGraph.Get())
				m_spAnimGraph = pLoaded;
		}

	if (m_spAnimGraph)
	{
		if (CXRAG_AnimList* pList = LoadedAnimList(pMapData, m_iALRes, bKnown))
		{
			if (pList != m_spAnimList.Get())
				m_spAnimList = pList;
		}
		else if (!bKnown)
			if (CWRes_AGAnimList* pListRc = pMapData->GetResource_AnimList(m_iALRes))
			{
				CXRAG_AnimList* pLoaded = pListRc->GetAnimList();
				if (pLoaded != m_spAnimList.Get())
					m_spAnimList = pLoaded;
			}
		if (m_spAnimList)
			m_bResourcesValid = true;
		else
			m_spAnimGraph = nullptr;
	}
	if (!m_spAnimGraph)
		m_spAnimList = nullptr;
}

// ---------------------------------------------------------------------------------
// State constants
// ---------------------------------------------------------------------------------
bool CWAGI::GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, CXRAG_TypedValue& _Value) const
{
	if (!_pState || !m_spAnimGraph)
		return false;
	const int n = _pState->GetNumConstants();
	const int16 iBase = _pState->GetBaseConstant();
	for (int i = 0; i < n; i++)
	{
		const CXRAG_StateConstant* pConst = m_spAnimGraph->GetStateConstant(int16(iBase + i));
		if (pConst && int16(pConst->m_ID) == _ID)
		{
			_Value = pConst->m_Value;
			return true;
		}
	}
	return false;
}

bool CWAGI::GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, fp32& _Value) const
{
	CXRAG_TypedValue Value;
	if (!GetStateConstantValue_2(_pState, _ID, Value))
		return false;
	_Value = Value.ToFloat();
	return true;
}

bool CWAGI::GetStateConstantValue_2(const CXRAG_State* _pState, int16 _ID, int32& _Value) const
{
	CXRAG_TypedValue Value;
	if (!GetStateConstantValue_2(_pState, _ID, Value))
		return false;
	_Value = int32(Value.ToInt());
	return true;
}

fp32 CWAGI::GetStateConstantValueDef(const CXRAG_State* _pState, int16 _ID, fp32 _Default) const
{
	fp32 Value = _Default;
	return GetStateConstantValue_2(_pState, _ID, Value) ? Value : _Default;
}

int32 CWAGI::GetStateConstantValueDef(const CXRAG_State* _pState, int16 _ID, int32 _Default) const
{
	int32 Value = _Default;
	return GetStateConstantValue_2(_pState, _ID, Value) ? Value : _Default;
}

bool CWAGI::GetStateConstantValue(int16 _iState, int16 _ID, CXRAG_TypedValue& _Value) const
{
	return m_spAnimGraph && GetStateConstantValue_2(m_spAnimGraph->GetState(_iState), _ID, _Value);
}

bool CWAGI::GetStateConstantValue(int16 _iState, int16 _ID, fp32& _Value) const
{
	return m_spAnimGraph && GetStateConstantValue_2(m_spAnimGraph->GetState(_iState), _ID, _Value);
}

fp32 CWAGI::GetStateConstantValueDef(int16 _iState, int16 _ID, fp32 _Default) const
{
	return m_spAnimGraph ? GetStateConstantValueDef(m_spAnimGraph->GetState(_iState), _ID, _Default) : _Default;
}

int32 CWAGI::GetStateConstantValueDef(int16 _iState, int16 _ID, int32 _Default) const
{
	return m_spAnimGraph ? GetStateConstantValueDef(m_spAnimGraph->GetState(_iState), _ID, _Default) : _Default;
}

namespace
{
// The current state of the token, -1 when the token, its state or the resources are
// missing (which no state lookup finds).
int16 TokenState(const CWAGI& _AGI, int8 _TokenID)
{
	const CWAGI_Token* pToken = _AGI.GetTokenFromID(_TokenID);
	return (pToken && _AGI.m_bResourcesValid) ? pToken->GetStateIndex() : int16(-1);
}
} // namespace

bool CWAGI::GetTokenStateConstantValue(const CWAGI_Context&, int8 _TokenID, int16 _ID, CXRAG_TypedValue& _Value) const
{
	return GetStateConstantValue(TokenState(*this, _TokenID), _ID, _Value);
}

bool CWAGI::GetTokenStateConstantValue(const CWAGI_Context&, int8 _TokenID, int16 _ID, fp32& _Value) const
{
	return GetStateConstantValue(TokenState(*this, _TokenID), _ID, _Value);
}

bool CWAGI::GetTokenStateConstantValue(const CWAGI_Context&, int8 _TokenID, int16 _ID, int32& _Value) const
{
	CXRAG_TypedValue Value;
	if (!GetStateConstantValue(TokenState(*this, _TokenID), _ID, Value))
		return false;
	_Value = int32(Value.ToInt());
	return true;
}

fp32 CWAGI::GetTokenStateConstantValueDef(const CWAGI_Context&, int8 _TokenID, int16 _ID, fp32 _Default) const
{
	return GetStateConstantValueDef(TokenState(*this, _TokenID), _ID, _Default);
}

int32 CWAGI::GetTokenStateConstantValueDef(const CWAGI_Context&, int8 _TokenID, int16 _ID, int32 _Default) const
{
	return GetStateConstantValueDef(TokenState(*this, _TokenID), _ID, _Default);
}
