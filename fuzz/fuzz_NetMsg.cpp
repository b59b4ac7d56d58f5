// Reads arbitrary bytes as stored net messages (a demo's or a peer's), then runs every
// getter over each message at every position, and reads the bytes as a message pack.
// Any fault must be a CCException; a getter never reads past the used bytes.
#include "WNetMsg.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include <cstring>

namespace
{
void Getters(const CNetMsg& _Msg)
{
	for (int Start = 0; Start <= int(_Msg.m_MsgSize); Start++)
	{
		for (int g = 0; g < 11; g++)
		{
			int Pos = Start;
			try
			{
				char Buffer[256];
				uint8 Data[16];
				switch (g)
				{
				case 0: _Msg.GetInt8(Pos); break;
				case 1: _Msg.GetInt16(Pos); break;
				case 2: _Msg.GetInt32(Pos); break;
				case 3: _Msg.Getfp32(Pos); break;
				case 4: _Msg.GetStr(Pos); break;
				case 5: _Msg.GetStr(Pos, Buffer); break;
				case 6: _Msg.GetData(Pos, Data, 16); break;
				case 7: _Msg.GetVecInt8(Pos); break;
				case 8: _Msg.GetVecInt16(Pos); break;
				case 9: _Msg.GetVecLenDir8(Pos); break;
				default: _Msg.GetVecLenDir16(Pos); break;
				}
			}
			catch (CCException&)
			{
				if (Pos != Start)
					__builtin_trap();
			}
			if (Pos > int(_Msg.m_MsgSize))
				__builtin_trap();
		}
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Size));
	if (_Size)
		memcpy(lBytes.GetBasePtr(), _pData, _Size);
	try
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lBytes, FILEMODE_READ | FILEMODE_BINARY);
		for (int n = 0; n < 64 && spFile->Pos() < spFile->Length(); n++)
		{
			CNetMsg Msg;
			Msg.Read(spFile.Get());
			Getters(Msg);
		}
	}
	catch (CCException&)
	{
	}
	CNetMsgPack Pack;
	Pack.m_Len = int32((_Size < size_t(CNetMsgPack::MAX_DATA)) ? _Size : size_t(CNetMsgPack::MAX_DATA));
	if (Pack.m_Len)
		memcpy(Pack.m_Data, _pData, size_t(Pack.m_Len));
	int nRead = 0;
	while (const CNetMsg* pMsg = Pack.GetMsg())
	{
		if (pMsg->m_MsgSize > CNetMsg::MAX_DATA || Pack.m_iRead > Pack.m_Len || ++nRead > 125)
			__builtin_trap();
	}
	return 0;
}
