/*
 * Supplies the default behaviour operations and a table of factories indexed by type code. A
 * registrar puts its factory in the table, and CreateBehaviour looks it up, calls it and binds the
 * result to the core. At run time most calls pass down a chain of nested sub-behaviours, skipping
 * one that is no longer valid.
 */
#include "AI_Behaviour.h"

#include "AICore.h"

#include "MRTC_Exception.h"

#include <cmath>

namespace
{
// Indexed by code minus FIRSTTYPE, so the order must follow the enum: 66 gives entry 2, "Guard ".
const char* const g_lpDebugNames[CAI_Behaviour::LASTTYPE - CAI_Behaviour::FIRSTTYPE + 1] = {
	"Survive ", "Patrol ", "Guard ", "Follow ", "Explore ", "Hold ", "Escape ", "Ambush ", "Engage ", "Avoid ",
	"Lead ", "SearchAndDestroy ",
};

// Constant initialisation empties the table before any dynamic initialiser runs, so static
// registrars in other source files can't have their entries wiped.
constinit PFN_AI_CreateBehaviour g_lpfnCreateBehaviour[CAI_Behaviour::LASTTYPE - CAI_Behaviour::FIRSTTYPE + 1] = {};

bool IsBehaviourType(int _Type)
{
	return _Type >= CAI_Behaviour::FIRSTTYPE && _Type <= CAI_Behaviour::LASTTYPE;
}
} // namespace

CAI_Behaviour::CAI_Behaviour() : m_pAI(nullptr), m_Type(0) {}

CAI_Behaviour::CAI_Behaviour(CAI_Core* _pAI, int _Type) : m_pAI(_pAI), m_Type(_Type) {}

void CAI_Behaviour::Reset()
{
	m_spSubBehaviour = nullptr;
}

bool CAI_Behaviour::IsValid()
{
	return m_pAI != nullptr;
}

CAI_Behaviour* CAI_Behaviour::GetValidSubBehaviour()
{
	return (m_spSubBehaviour && m_spSubBehaviour->IsValid()) ? m_spSubBehaviour.Get() : nullptr;
}

void CAI_Behaviour::SetMode(int _Mode)
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
		pSub->SetMode(_Mode);
	// Mode 0 starts the way anew.
	if (_Mode == 0)
		m_pAI->ResetPathSearch(true);
}

void CAI_Behaviour::SetAI(CAI_Core* _pAI)
{
	m_pAI = _pAI;
	// Tests the pointer, not validity: a sub-behaviour without an AI counts as invalid and would
	// otherwise never be bound.
	if (m_spSubBehaviour)
		m_spSubBehaviour->SetAI(_pAI);
}

void CAI_Behaviour::SetParameters(int, int, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
}

bool CAI_Behaviour::Query(int) { return false; }

int CAI_Behaviour::GetPathPrio(fp32 _Closeness)
{
	if (!m_pAI)
		return 0;
	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
		return pSub->GetPathPrio(_Closeness);
	// Limited before the conversion: the closeness is a sum over players and the core
	// clamps the result to a byte afterwards.
	const fp32 v = std::trunc(_Closeness * 128.0f);
	// NaN and values beyond int are caught first because converting them is undefined; a closeness
	// of 0.5 gives 64.
	return (v != v) ? 0 : (v >= 1e9f) ? 1000000000 : (v <= -1e9f) ? -1000000000 : int(v);
}

CStr CAI_Behaviour::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = CStr("Behaviour: ") + GetDebugName(m_Type);
	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
		Text = Text + "(SubBehaviour: " + pSub->GetDebugString() + ")";
	return Text;
}

const char* CAI_Behaviour::GetDebugName(int _Type)
{
	return IsBehaviourType(_Type) ? g_lpDebugNames[_Type - FIRSTTYPE] : "";
}

spCAI_Behaviour CAI_Behaviour::CreateBehaviour(int _Type, const CAI_BehaviourArgs& _Args)
{
	if (!IsBehaviourType(_Type) || !g_lpfnCreateBehaviour[_Type - FIRSTTYPE])
		return nullptr;
	spCAI_Behaviour spBehaviour = g_lpfnCreateBehaviour[_Type - FIRSTTYPE](_Args);
	if (spBehaviour)
		spBehaviour->SetAI(_Args.m_pAI);
	return spBehaviour;
}

CAI_BehaviourRegistrar::CAI_BehaviourRegistrar(int _Type, PFN_AI_CreateBehaviour _pfnCreate) : m_Type(_Type)
{
	// Throwing here means the destructor never runs for a bad code, so it can index unchecked.
	if (!IsBehaviourType(_Type))
		ThrowError_static("CAI_BehaviourRegistrar",
			CStr("Behaviour code %d is no behaviour type (64..75); register the class under its own code.", _Type).Str());
	m_pfnPrevious = g_lpfnCreateBehaviour[_Type - CAI_Behaviour::FIRSTTYPE];
	g_lpfnCreateBehaviour[_Type - CAI_Behaviour::FIRSTTYPE] = _pfnCreate;
}

CAI_BehaviourRegistrar::~CAI_BehaviourRegistrar()
{
	// Registrars sharing a code must end in reverse order of construction, as each writes back the
	// pointer it found.
	g_lpfnCreateBehaviour[m_Type - CAI_Behaviour::FIRSTTYPE] = m_pfnPrevious;
}
