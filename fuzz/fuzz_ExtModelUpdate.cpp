// Reads arbitrary bytes as the client-data block of an effect model's update (the time
// scale) and of a projectile's (time scale and render offset), repeated while bytes
// remain. Any fault must be a CCException, and a refused block changes nothing.
#include "WObj_Weapons/WObj_Projectile.h"

#include <cstring>
#include <vector>

namespace
{
template <class T>
std::vector<uint8> FullState(T& _CD)
{
	std::vector<uint8> lBuf(64);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	int32 Mask = 0;
	_CD.AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Mask, nullptr);
	_CD.AutoVar_Serialize(AUTOVAR_OP_PACK, Mask, &Cursor, nullptr);
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}

template <class T>
void Run(std::vector<uint8>& _lBytes)
{
	TPtr<T> spCD = new T;
	spCD->SetTimeScale(0.75f);
	CAutoVarCursor Cursor(_lBytes.data(), _lBytes.data() + _lBytes.size());
	while (Cursor.m_pPos < Cursor.m_pEnd)
	{
		const std::vector<uint8> lBefore = FullState(*spCD);
		const uint8* pPos = Cursor.m_pPos;
		try
		{
			spCD->AutoVar_Unpack(Cursor, nullptr);
		}
		catch (CCException&)
		{
			if (FullState(*spCD) != lBefore)
				__builtin_trap();
			break;
		}
		if (Cursor.m_pPos <= pPos)
			__builtin_trap();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	Run<CWObject_Ext_Model::CClientData>(lBytes);
	Run<CWObject_Projectile::CClientData>(lBytes);
	return 0;
}
