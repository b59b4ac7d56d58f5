// The AI controller's behaviour from its template: the default behaviour.
#include "AICore.h"

spCAI_Behaviour CAI_Core::DefaultBehaviour()
{
	return CAI_Behaviour::CreateBehaviour(CAI_Behaviour::SURVIVE, CAI_BehaviourArgs(this));
}
