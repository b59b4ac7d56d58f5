// The compiled animation graph: life, record lookups, actions by name and names.
#include "XRAnimGraph.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"

// Answers lookups in the tables of a filled graph: records by index, actions by the hash of their
// name, and names by table position or id. An index outside its table mostly gives null, -1 or an
// empty string, so callers can pass the result of one lookup straight into the next.
// GetExportedActionAnimIndex depends on this when it goes from name to action, state, layer and
// animation. Only Clear changes the tables, and it ends the life of the record pointers handed out
// before.
CXRAG::CXRAG()
{
}

CXRAG::~CXRAG()
{
}

// The action debug messages stay as they are, since the graph file does not store them.
void CXRAG::Clear()
{
	m_Name.Clear();
	m_lFullStates.Destroy();
	m_lSmallStates.Destroy();
	m_lFullAnimLayers.Destroy();
	m_lSmallAnimLayers.Destroy();
	m_liAnimLayersMap.Destroy();
	m_lFullActions.Destroy();
	m_lSmallActions.Destroy();
	m_liActionsMap.Destroy();
	m_lNodes.Destroy();
	m_lEffectInstances.Destroy();
	m_lStateConstants.Destroy();
	m_lCallbackParams.Destroy();
	m_lActionHashEntries.Destroy();
	m_lExportedActionNames.Destroy();
	m_lExportedStateNames.Destroy();
	m_lExportedPropertyNames.Destroy();
	m_lExportedOperatorNames.Destroy();
	m_lExportedEffectNames.Destroy();
	m_lExportedStateConstNames.Destroy();
}

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
const CXRAG_EffectInstance* CXRAG::GetEffectInstance(int16 _iEffectInstance) const
{
	// The index is signed and -1 means none, so the lower bound has to be tested as well.
	return (_iEffectInstance >= 0 && _iEffectInstance < m_lEffectInstances.Len()) ? &m_lEffectInstances[_iEffectInstance]
																					: nullptr;
}

const CXRAG_StateConstant* CXRAG::GetStateConstant(int16 _iStateConstant) const
{
	return (_iStateConstant >= 0 && _iStateConstant < m_lStateConstants.Len()) ? &m_lStateConstants[_iStateConstant]
																				: nullptr;
}

CXRAG_ICallbackParams CXRAG::GetICallbackParams(int16 _iFirst, uint8 _nParams) const
{
	MRTC_ProfileScope Scope("CXRAG::GetICallbackParams");
	// The sum is made in int, so a large first index cannot overflow 16 bits. With 10 parameters,
	// first 8 and count 2 end at 9 and give a view, while count 3 ends at 10 and gives the empty
	// one.
	if (_nParams == 0 || int(_iFirst) + int(_nParams) - 1 >= m_lCallbackParams.Len())
		return CXRAG_ICallbackParams();
	// A negative first index raises the table's index error here.
	return CXRAG_ICallbackParams(&m_lCallbackParams[_iFirst], _nParams);
}

int16 CXRAG::GetNumStates() const
{
	// States have no map, so an index runs through the Full table and on into the Small one; the
	// sum is the end of that range.
	return int16(m_lFullStates.Len() + m_lSmallStates.Len());
}
int16 CXRAG::GetNumActions() const
{
	// This counts stored records, whereas GetAction is bounded by the length of the map. The two
	// agree only while the map has one entry per record.
	return int16(m_lFullActions.Len() + m_lSmallActions.Len());
}
int16 CXRAG::GetNumAnimLayers() const
{
	// Takes the map's length because that is the range GetAnimLayer accepts; several indices may
	// name one stored record.
	return int16(m_liAnimLayersMap.Len());
}
int16 CXRAG::GetNumNodes() const
{
	return int16(m_lNodes.Len());
}
int16 CXRAG::GetNumEffectInstances() const
{
	return int16(m_lEffectInstances.Len());
}
int16 CXRAG::GetNumStateConstants() const
{
	return int16(m_lStateConstants.Len());
}
int16 CXRAG::GetNumCallbackParams() const
{
	return int16(m_lCallbackParams.Len());
}

// ---------------------------------------------------------------------------------
// Actions by name
// ---------------------------------------------------------------------------------
int16 CXRAG::GetActionIndexFromHash(uint32 _Key) const
{
	const int n = m_lActionHashEntries.Len();
	for (int i = 0; i < n; i++)
		if (m_lActionHashEntries[i].m_Key == _Key)
			return m_lActionHashEntries[i].m_iAction;
	return -1;
}

// The reverse of the lookup by key: the result is a position in the hash table, not an action
// index.
int16 CXRAG::GetActionHashEntryIndex(int16 _iAction) const
{
	const int n = m_lActionHashEntries.Len();
	for (int i = 0; i < n; i++)
		if (m_lActionHashEntries[i].m_iAction == _iAction)
			return int16(i);
	return -1;
}

int16 CXRAG::GetExportedActionAnimIndex(int16 _iExported) const
{
	if (_iExported < 0 || _iExported >= m_lExportedActionNames.Len())
		return -1;
	// The action is found through the hash of the exported name, not by using _iExported as an
	// action index, so it depends on the hash entries being filled.
	const int16 iAction = GetActionIndexFromHash(StringToHash(m_lExportedActionNames[_iExported].Str()));
	const CXRAG_Action* pAction = GetAction(iAction);
	if (!pAction)
		return -1;
	// "No move" and TERMINATE are negative and name no state.
	const CXRAG_State* pState = GetState(pAction->GetTargetState());
	if (!pState)
		return -1;
	// Only the state's first layer counts. A state without layers has base -1, which gives a null
	// layer and so -1.
	const CXRAG_AnimLayer* pLayer = GetAnimLayer(pState->GetBaseAnimLayer());
	return pLayer ? pLayer->GetAnimIndex() : int16(-1);
}

// ---------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------
namespace
{
// Takes an int so that the int16 and uint8 indices of the callers both fit without change.
CStr NameAt(const TThinArray<TFStr<252>>& _lNames, int _i)
{
	return (_i >= 0 && _i < _lNames.Len()) ? CStr(_lNames[_i].Str()) : CStr();
}

CStr NameAt(const TThinArray<CXRAG_ExportedName>& _lNames, int _i)
{
	return (_i >= 0 && _i < _lNames.Len()) ? CStr(_lNames[_i].m_Name.Str()) : CStr();
}

CStr NameOfID(const TThinArray<CXRAG_ExportedName>& _lNames, uint8 _ID)
{
	const int n = _lNames.Len();
	for (int i = 0; i < n; i++)
		if (_lNames[i].m_ID == _ID)
			return CStr(_lNames[i].m_Name.Str());
	return CStr();
}
} // namespace

CStr CXRAG::GetExportedActionName(int16 _iAction) const
{
	return NameAt(m_lExportedActionNames, _iAction);
}
CStr CXRAG::GetActionDebugMessage(int16 _iAction) const
{
	return NameAt(m_lActionDebugMessages, _iAction);
}
CStr CXRAG::GetExportedStateName(int16 _iState) const
{
	return NameAt(m_lExportedStateNames, _iState);
}
// This is the place in the table, not the property id. An entry at position 0 with id 12 is found
// here with 0 and in GetPropertyNameFromID with 12.
CStr CXRAG::GetExportedPropertyName(uint8 _iPos) const
{
	return NameAt(m_lExportedPropertyNames, _iPos);
}
CStr CXRAG::GetExportedOperatorName(uint8 _iPos) const
{
	return NameAt(m_lExportedOperatorNames, _iPos);
}
CStr CXRAG::GetExportedEffectName(uint8 _iPos) const
{
	return NameAt(m_lExportedEffectNames, _iPos);
}
CStr CXRAG::GetExportedStateConstName(uint8 _iPos) const
{
	return NameAt(m_lExportedStateConstNames, _iPos);
}
CStr CXRAG::GetPropertyNameFromID(uint8 _ID) const
{
	return NameOfID(m_lExportedPropertyNames, _ID);
}
CStr CXRAG::GetOperatorNameFromID(uint8 _ID) const
{
	return NameOfID(m_lExportedOperatorNames, _ID);
}
CStr CXRAG::GetEffectNameFromID(uint8 _ID) const
{
	return NameOfID(m_lExportedEffectNames, _ID);
}
CStr CXRAG::GetStateConstNameFromID(uint8 _ID) const
{
	return NameOfID(m_lExportedStateConstNames, _ID);
}
