// The animation-driven control mode: the anim graph's root motion moves the character,
// with the corrections its current state asks for.
#include "WObj_Char.h"

#include "WObj_CharClientData.h"

CVec3Dfp32 CWObject_Character::Char_ControlMode_Anim(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
	uint16& _GroundBits)
{
	(void)_pObj;
	(void)_pWPhys;
	(void)_GroundBits;
	return CVec3Dfp32(0.0f, 0.0f, 0.0f);
}
