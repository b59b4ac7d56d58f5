// Reads arbitrary bytes as the records a world client and server take from each other
// and from demos. The first byte picks the reader:
//   0: a sequence of transfer pieces, each a length byte and that many bytes, fed to a
//      game frame, a growing buffer and a fixed one of 300 bytes;
//   1: player records in their full form, back to back in one message;
//   2: player records in their delta form, back to back in one message;
//   3: a demo message stream, read record by record, and the same bytes opened as a
//      data file whose "MESSAGESTREAM" entry is loaded.
// Any fault must be a CCException. A complete buffer never exceeds its capacity and
// travels again to the same bytes; a player name never exceeds 63 characters; a read
// position never passes the data.
#include "WClient_DemoStream.h"
#include "WClient_Player.h"
#include "WClient_Transfer.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstring>

namespace
{
CNetMsg MsgOf(const uint8_t* _pData, size_t _Size)
{
	CNetMsg Msg(3);
	Msg.m_MsgSize = uint8((_Size < size_t(CNetMsg::MAX_DATA)) ? _Size : size_t(CNetMsg::MAX_DATA));
	if (Msg.m_MsgSize)
		memcpy(Msg.m_Data, _pData, Msg.m_MsgSize);
	return Msg;
}

// Sends a complete buffer again and checks that the pieces rebuild the same bytes.
void Resend(const CNetTransferBufferBase& _Buffer)
{
	CNetTransferBufferBase Back;
	Back.SetGrow(true);
	CNetTransferPos Send, Receive;
	CNetMsg Msg;
	bool bComplete = _Buffer.m_Size == 0;
	for (int n = 0; n < 300 && _Buffer.GetPacket(Send, Msg, 3); n++)
	{
		bComplete = Back.AddPacket(Receive, Msg);
		if (_Buffer.NextPacket(Send))
			break;
	}
	if (!bComplete || Back.m_Size != _Buffer.m_Size ||
		(_Buffer.m_Size && memcmp(Back.m_lData.GetBasePtr(), _Buffer.m_lData.GetBasePtr(), size_t(_Buffer.m_Size))))
		__builtin_trap();
}

void Pieces(const uint8_t* _pData, size_t _Size)
{
	CWObjectUpdateBuffer Frame;
	CNetTransferBufferBase Growing;
	Growing.SetGrow(true);
	CNetTransferBufferBase Fixed;
	Fixed.m_lData.SetLen(300);
	CNetTransferPos GrowingPos, FixedPos;

	size_t i = 0;
	while (i < _Size)
	{
		const size_t Len = _pData[i++];
		const size_t Take = (Len < _Size - i) ? Len : _Size - i;
		const CNetMsg Msg = MsgOf(_pData + i, Take);
		i += Take;

		// A receiver that refused a piece starts over, as a client does with its next
		// frame.
		try
		{
			if (Frame.AddPacket(Msg))
			{
				if (Frame.m_Size < CWObjectUpdateBuffer::HEADER_SIZE || Frame.m_Size > CWObjectUpdateBuffer::MAX_SIZE)
					__builtin_trap();
				Resend(Frame);
				Frame.Clear();
			}
		}
		catch (CCException&)
		{
			Frame.Clear();
		}
		for (int b = 0; b < 2; b++)
		{
			CNetTransferBufferBase& Buffer = b ? Fixed : Growing;
			CNetTransferPos& Pos = b ? FixedPos : GrowingPos;
			try
			{
				const bool bComplete = Buffer.AddPacket(Pos, Msg);
				if (Pos.m_Pos > Buffer.m_Size || Pos.m_Pos > Buffer.GetCapacity() || Buffer.GetCapacity() > 2 * 65535 + 2 * 247)
					__builtin_trap();
				if (bComplete)
				{
					Resend(Buffer);
					Pos.Clear();
				}
			}
			catch (CCException&)
			{
				Pos.Clear();
			}
		}
	}
}

void Players(const uint8_t* _pData, size_t _Size, bool _bDelta)
{
	const CNetMsg Msg = MsgOf(_pData, _Size);
	CWC_Player Player;
	int Pos = 0;
	try
	{
		while (Pos < int(Msg.m_MsgSize))
		{
			const int Before = Pos;
			if (_bDelta)
				Player.DeltaGetFromPacket(Msg, Pos);
			else
				Player.GetFromPacket(Msg, Pos);
			if (Pos <= Before || Pos > int(Msg.m_MsgSize) || Player.m_Name.Len() > CWC_Player::NAME_MAXLEN ||
				!Player.m_spCmdQueue)
				__builtin_trap();
			// What was read goes out again as it came.
			CNetMsg Out(2);
			if (!Player.AddToPacket(Out))
				__builtin_trap();
			CWC_Player Back;
			int OutPos = 0;
			Back.GetFromPacket(Out, OutPos);
			if (!Back.Equal(Player) || OutPos != int(Out.m_MsgSize))
				__builtin_trap();
		}
	}
	catch (CCException&)
	{
	}
}

void ReadStream(CDemoMsgStream& _Stream)
{
	for (int n = 0; n < 100000 && _Stream.HasMore(); n++)
	{
		const int Before = _Stream.m_iPos;
		try
		{
			_Stream.GetNextTimeStamp();
			const CNetMsg Msg = _Stream.GetNextMsg();
			if (_Stream.m_iPos != Before + 4 + 2 + Msg.m_MsgSize || _Stream.m_iPos > _Stream.m_lData.Len())
				__builtin_trap();
		}
		catch (CCException&)
		{
			if (_Stream.m_iPos != Before)
				__builtin_trap();
			return;
		}
	}
}

void DemoStream(const uint8_t* _pData, size_t _Size)
{
	CDemoMsgStream Stream;
	Stream.m_lData.SetLen(int(_Size));
	if (_Size)
		memcpy(Stream.m_lData.GetBasePtr(), _pData, _Size);
	ReadStream(Stream);

	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Size));
	if (_Size)
		memcpy(lBytes.GetBasePtr(), _pData, _Size);
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		if (DFile.GetNext("DEMO"))
			DFile.GetSubDir();
		CDemoMsgStream FileStream;
		FileStream.Demo_ReadMsgStream(&DFile);
		ReadStream(FileStream);
	}
	catch (CCException&)
	{
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	const uint8_t* pRest = _pData + 1;
	const size_t nRest = _Size - 1;
	switch (_pData[0] & 3)
	{
	case 0: Pieces(pRest, nRest); break;
	case 1: Players(pRest, nRest, false); break;
	case 2: Players(pRest, nRest, true); break;
	default: DemoStream(pRest, nRest); break;
	}
	return 0;
}
