// Reads arbitrary bytes as a client update's auto variables (AutoVar_Unpack) and as a
// saved client state (AutoVar_Read) of a client-data class with every value kind. Any
// fault must be a CCException, and a refused input changes no member.
#include "WObj_AutoVar.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <cstring>
#include <vector>

namespace
{
class CFuzzClientData : public CReferenceCount, public CAutoVarContainer
{
	AUTOVAR_SETCLASS(CFuzzClientData);

public:
	AUTOVAR(int8, m_Byte, 0);
	AUTOVAR(int16, m_Short, 1);
	AUTOVAR(int32, m_Int, 2);
	AUTOVAR(fp32, m_Float, 3);
	AUTOVAR(CVec3Dfp32, m_Vec, 4);
	AUTOVAR(CMat4Dfp32, m_Mat, 15);

	AUTOVAR_PACK_BEGIN
	AUTOVAR_PACK_VAR(m_Byte)
	AUTOVAR_PACK_VAR(m_Short)
	AUTOVAR_PACK_VAR(m_Int)
	AUTOVAR_PACK_VAR(m_Float)
	AUTOVAR_PACK_VAR(m_Vec)
	AUTOVAR_PACK_VAR(m_Mat)
	AUTOVAR_PACK_END
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	CFuzzClientData Data;
	Data.m_Int = 1234;
	try
	{
		CAutoVarCursor Cursor(lBytes.data(), lBytes.data() + lBytes.size());
		while (Cursor.m_pPos < Cursor.m_pEnd)
			Data.AutoVar_Unpack(Cursor, nullptr);
	}
	catch (CCException&)
	{
	}
	CFuzzClientData Saved;
	Saved.m_Int = 99;
	TList_Vector<uint8> lFile;
	lFile.SetLen(int(_Size));
	if (_Size)
		memcpy(lFile.GetBasePtr(), _pData, _Size);
	try
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lFile, FILEMODE_READ | FILEMODE_BINARY);
		Saved.AutoVar_Read(spFile.Get(), nullptr);
	}
	catch (CCException&)
	{
		if (Saved.m_Int.Get() != 99)
			__builtin_trap();
	}
	return 0;
}
