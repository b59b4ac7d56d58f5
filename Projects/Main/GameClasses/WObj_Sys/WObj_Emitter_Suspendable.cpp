// The suspendable emitter: impulse 0 pauses it for SUSPENSIONTIME seconds, during which
// it refuses impulses and coordinator requests alike.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <algorithm>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Emitter_Suspendable, CWObject_Emitter);

void CWObject_Emitter_Suspendable::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() != "SUSPENSIONTIME")
	{
		CWObject_Emitter::OnEvalKey(_pKey);
		return;
	}
	const fp64 Ticks = _pKey->GetThisValue().Val_fp8() * 20.0;
	// A day of ticks at most, so that the sum with the game tick cannot overflow.
	m_SuspensionTime = std::isfinite(Ticks) ? int32(std::min(1728000.0, std::max(0.0, Ticks))) : 0;
}

mint CWObject_Emitter_Suspendable::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_IMPULSE && _Msg.m_Param0 == 0 && m_pWServer)
	{
		m_SuspendedUntil = m_pWServer->GetGameTick() + m_SuspensionTime;
		return 1;
	}
	return CWObject_Emitter::OnMessage(_Msg);
}

int CWObject_Emitter_Suspendable::Emit(fp32 _Velocity, int _iActivator)
{
	if (!m_pWServer)
		return 0;
	if (m_pWServer->GetGameTick() > m_SuspendedUntil && MinDurationPassed())
		return CWObject_Emitter::Emit(_Velocity, _iActivator);
	return 0;
}
