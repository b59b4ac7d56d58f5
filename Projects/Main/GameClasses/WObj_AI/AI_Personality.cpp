#include "AI_Personality.h"

#include "MRTC_Exception.h"

namespace
{
constexpr int NUMCODES = CAI_Personality::PASSIVE - CAI_Personality::NORMAL + 1;
constinit PFN_AI_CreatePersonality g_lpfnCreatePersonality[NUMCODES] = {};

bool IsPersonalityCode(int _Code)
{
	return _Code >= CAI_Personality::NORMAL && _Code <= CAI_Personality::PASSIVE;
}
} // namespace

CStr CAI_Personality::GetDebugString()
{
	static const char* const s_lpNames[] = {"Normal ", "Coward ", "Berserker ", "Sneaker ", "Passive "};
	CStr Text = "Personality: ";
	if (m_PersonalityCode >= NORMAL && m_PersonalityCode <= PASSIVE)
		Text = Text + s_lpNames[m_PersonalityCode - NORMAL];
	return Text;
}

spCAI_Personality CAI_Personality::CreatePersonality(int _Code, CAI_Core* _pAI)
{
	if (!IsPersonalityCode(_Code) || !g_lpfnCreatePersonality[_Code - NORMAL])
		return nullptr;
	spCAI_Personality spPersonality = g_lpfnCreatePersonality[_Code - NORMAL](_pAI);
	if (spPersonality)
		spPersonality->SetAI(_pAI);
	return spPersonality;
}

int CAI_Personality::CodeFromName(const CStr& _Name)
{
	static const struct
	{
		const char* m_pName;
		int m_Code;
	} s_lNames[] = {{"NORMAL", NORMAL}, {"BERSERKER", BERSERKER}, {"COWARD", COWARD}, {"SNEAKER", SNEAKER},
		{"PASSIVE", PASSIVE}};
	for (const auto& Entry : s_lNames)
		if (_Name.CompareNoCase(Entry.m_pName) == 0)
			return Entry.m_Code;
	return -1;
}

CAI_PersonalityRegistrar::CAI_PersonalityRegistrar(int _Code, PFN_AI_CreatePersonality _pfnCreate) : m_Code(_Code)
{
	if (!IsPersonalityCode(_Code))
		ThrowError_static("CAI_PersonalityRegistrar",
			CStr("Personality code %d is no personality (96..100); register the class under its own code.", _Code)
				.Str());
	m_pfnPrevious = g_lpfnCreatePersonality[_Code - CAI_Personality::NORMAL];
	g_lpfnCreatePersonality[_Code - CAI_Personality::NORMAL] = _pfnCreate;
}

CAI_PersonalityRegistrar::~CAI_PersonalityRegistrar()
{
	g_lpfnCreatePersonality[m_Code - CAI_Personality::NORMAL] = m_pfnPrevious;
}
