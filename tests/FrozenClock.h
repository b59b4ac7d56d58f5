// The runtime clock frozen for a scope, so time-driven code runs on a clock the test
// moves (no test waits on the real one).
#ifndef FROZENCLOCK_H
#define FROZENCLOCK_H

#include "MRTC_System.h"

namespace NTestSupport
{
// Freezes MRTC_GetTime at _Start for the scope; Set and Advance move it. The clock's
// earlier state comes back afterwards.
class CFrozenClock
{
	fp64 m_OldTime;
	fp32 m_OldSwitch;

public:
	explicit CFrozenClock(fp64 _Start = 1000.0)
	{
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		m_OldTime = Info.m_FrozenTime;
		m_OldSwitch = Info.m_FrozenTimeSwitch;
		Set(_Start);
	}
	~CFrozenClock()
	{
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		Info.m_FrozenTime = m_OldTime;
		Info.m_FrozenTimeSwitch = m_OldSwitch;
	}
	CFrozenClock(const CFrozenClock&) = delete;
	CFrozenClock& operator=(const CFrozenClock&) = delete;

	void Set(fp64 _Time)
	{
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		Info.m_FrozenTime = _Time;
		Info.m_FrozenTimeSwitch = 1.0f;
	}
	void Advance(fp64 _Seconds) { MRTC_GetSystemInfo().m_FrozenTime += _Seconds; }
	fp64 Now() const { return MRTC_GetSystemInfo().m_FrozenTime; }
};
} // namespace NTestSupport

#endif
