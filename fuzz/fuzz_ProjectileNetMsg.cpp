// Reads arbitrary bytes as the projectile's client-model net message (type 68: a
// position, a rotation, three model indices and a lifetime). Any fault must be a
// CCException; an accepted message holds finite values and indices in range.
#include "WNetMsg.h"
#include "WObj_Weapons/WObj_Projectile.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	CNetMsg Msg(NETMSG_PROJECTILE_CLIENTMODEL);
	// The first byte, when odd, picks another type so the type check is fuzzed too.
	size_t Skip = 0;
	if (_Size > 0 && (_pData[0] & 1))
	{
		Msg.m_MsgType = _pData[0];
		Skip = 1;
	}
	const size_t n = std::min<size_t>(_Size - Skip, CNetMsg::MAX_DATA);
	if (n)
		memcpy(Msg.m_Data, _pData + Skip, n);
	Msg.m_MsgSize = uint8(n);
	try
	{
		const CWObject_Projectile::CClientModelMsg Out = CWObject_Projectile::ReadClientModelMsg(Msg);
		for (int i = 0; i < 3; i++)
			if (!std::isfinite(Out.m_Pos.k[i]) || Out.m_liModels[i] < 0 || Out.m_liModels[i] > 0x7FFF)
				__builtin_trap();
		if (Out.m_Lifetime < 0 || Out.m_Lifetime > 0x7FFF)
			__builtin_trap();
	}
	catch (CCException&)
	{
	}
	return 0;
}
