// Plain forms of the behaviour choice and the clean-up at death, which the impulses and
// messages call. The acting code gives both their full forms (the targets and numbers
// of every behaviour code, the tokens and phenomena given back at death); when it does,
// this file goes.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

bool CAI_Core::SetBehaviour(int _Code, const CStr& _Text, fp32 _a, fp32 _b, int _iActivator)
{
	if (_Code < CAI_Behaviour::SURVIVE || _Code > CAI_Behaviour::LEAD)
		return false;
	CAI_BehaviourArgs Args(this);
	CWObject* pTarget = GetSingleTarget(_iActivator, _Text, GetCharacterIndex());
	Args.m_iTarget = pTarget ? int(pTarget->m_iObject) : 0;
	Args.m_Flag = pTarget ? 1 : 0;
	Args.m_Value = _a;
	Args.m_Value2 = _b;
	if (spCAI_Behaviour spNew = CAI_Behaviour::CreateBehaviour(_Code, Args))
		m_spBehaviour = spNew;
	return true;
}

void CAI_Core::OnDeath(bool _bRaiseEvent)
{
	ReleasePath();
	if (_bRaiseEvent && m_bAlive)
		m_Events.RaiseEvent(CAI_EventHandler::ON_DIE, 0);
	UnregisterAI();
}
