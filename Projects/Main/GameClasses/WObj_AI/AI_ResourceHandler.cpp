#include "AI_ResourceHandler.h"

void CAI_ResourceHandler::AddSoundUsage(int _SoundType, int _iObject, int _Tick)
{
	m_iNewestSoundUsage = (m_iNewestSoundUsage + 1) % NUMSOUNDUSAGES;
	CAI_SoundUsage& Usage = m_lSoundUsages[m_iNewestSoundUsage];
	Usage.m_Key = int32((uint32(_iObject) & 0xFFFF) << 16 | (uint32(_SoundType) & 0xFF));
	Usage.m_Tick = _Tick;
	if (m_nSoundUsages < NUMSOUNDUSAGES)
		m_nSoundUsages++;
}

int CAI_ResourceHandler::GetLastSoundTick() const
{
	return (m_iNewestSoundUsage < 0) ? -1 : m_lSoundUsages[m_iNewestSoundUsage].m_Tick;
}

CAI_SoundUsage CAI_ResourceHandler::GetSoundUsage(int _Age) const
{
	// Only the entries written so far: a larger age would wrap round to a slot that
	// holds no sound, or the oldest one a second time.
	if (_Age < 0 || _Age >= m_nSoundUsages)
		return CAI_SoundUsage();
	return m_lSoundUsages[(m_iNewestSoundUsage - _Age + NUMSOUNDUSAGES) % NUMSOUNDUSAGES];
}
