// Reads arbitrary bytes as the text of a damage description and of a shockwave
// description (CWO_DamageDesc::Parse and CWO_ShockwaveDesc::Parse with the damage-type
// table, and the damage parse without one). Any fault must be a CCException; the
// fields the texts do not reach keep their values.
#include "WDamageMsg.h"

#include "MRTC_Exception.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 4096)
		return 0;
	const std::string Text(reinterpret_cast<const char*>(_pData), _Size);
	try
	{
		CWO_DamageDesc Damage(1, 2, 3);
		Damage.Parse(CStr(Text.c_str()), g_lpDamageTypeNames);
		CWO_DamageDesc NoTable(1, 2, 3);
		NoTable.Parse(CStr(Text.c_str()), nullptr);
		if (NoTable.m_DamageType != 2)
			__builtin_trap();
		CWO_ShockwaveDesc Shock(1.0f, 2.0f, 3, 4, 5, 0.5f);
		Shock.Parse(CStr(Text.c_str()), g_lpDamageTypeNames);
		if (Shock.m_EdgeFactor != 0.5f || Shock.m_liID[0] != -1 || Shock.m_bTrace != 1)
			__builtin_trap();
	}
	catch (CCException&)
	{
	}
	return 0;
}
