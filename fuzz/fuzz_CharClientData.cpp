// Reads arbitrary bytes as a character's client-data update (AutoVar_Unpack, repeated
// while bytes remain) and as an attach model's packed record (Unpack). Any fault must
// be a CCException, and a refused input changes neither.
#include "WObj_CharClientData.h"

#include <cstring>
#include <vector>

namespace
{
// Packs under FULLMASK and trims the buffer to where the cursor stopped, so two states compare as
// byte vectors; a field outside the packed set would go unnoticed.
std::vector<uint8> FullState(CWO_Character_ClientData& _CD)
{
	std::vector<uint8> lBuf(8192);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	_CD.AutoVar_Serialize(AUTOVAR_OP_PACK, CWO_Character_ClientData::FULLMASK, &Cursor, nullptr);
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}

std::vector<uint8> Packed(const CAutoVar_AttachModel& _M)
{
	std::vector<uint8> lBuf(CAutoVar_AttachModel::MAXPACKED);
	CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + lBuf.size());
	_M.Pack(Cursor, nullptr);
	lBuf.resize(size_t(Cursor.m_pPos - lBuf.data()));
	return lBuf;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);

	CWO_Character_ClientData CD;
	CD.m_Name.Edit().Set("Fuzz");
	// A name and target set beforehand give a refused update something to disturb.
	CD.m_iTarget = 1234;
	CAutoVarCursor Cursor(lBytes.data(), lBytes.data() + lBytes.size());
	while (Cursor.m_pPos < Cursor.m_pEnd)
	{
		// Taken anew for each update, since earlier accepted ones rightly stay in CD.
		const std::vector<uint8> lBefore = FullState(CD);
		const uint8* pPos = Cursor.m_pPos;
		try
		{
			CD.AutoVar_Unpack(Cursor, nullptr);
		}
		catch (CCException&)
		{
			if (FullState(CD) != lBefore)
				__builtin_trap();
			// The cursor's place after a throw is not relied on, so the remaining bytes are
			// dropped.
			break;
		}
		// An update that consumed nothing would repeat forever on the same bytes.
		if (Cursor.m_pPos <= pPos)
			__builtin_trap();
	}

	CAutoVar_AttachModel M;
	M.SetMainModel(3, 1, 2, CVec3Dfp32(0.25f, 0.0f, 0.0f));
	const std::vector<uint8> lBefore = Packed(M);
	try
	{
		// Starts again at the first byte; empty input skips the loop above but still reaches this
		// Unpack.
		CAutoVarCursor C2(lBytes.data(), lBytes.data() + lBytes.size());
		M.Unpack(C2, nullptr);
		if (C2.m_pPos > C2.m_pEnd)
			__builtin_trap();
	}
	catch (CCException&)
	{
		if (Packed(M) != lBefore)
			__builtin_trap();
	}
	return 0;
}
