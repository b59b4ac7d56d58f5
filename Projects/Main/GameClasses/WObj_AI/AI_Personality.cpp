#include "AI_Personality.h"

CStr CAI_Personality::GetDebugString()
{
	static const char* const s_lpNames[] = {"Normal ", "Coward ", "Berserker ", "Sneaker ", "Passive "};
	CStr Text = "Personality: ";
	if (m_PersonalityCode >= NORMAL && m_PersonalityCode <= PASSIVE)
		Text = Text + s_lpNames[m_PersonalityCode - NORMAL];
	return Text;
}
