/*
 * Holds a demo's recorded messages in memory and walks them with one read position.
 * Demo_ReadMsgStream fills m_lData and rewinds; GetNextTimeStamp then looks at the record at
 * m_iPos without moving, and GetNextMsg takes it, so playback can compare the time before
 * consuming the message. WriteMsg is static and touches none of this state.
 */
#include "WClient_DemoStream.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstring>

MRTC_IMPLEMENT_UNREGISTERED(CDemoMsgStream, CReferenceCount);

namespace
{
// Restores the data file's directory and file position when the read leaves, however
// it leaves.
class CDataFilePositionGuard
{
	CDataFile* m_pDFile;

public:
	explicit CDataFilePositionGuard(CDataFile* _pDFile) : m_pDFile(_pDFile) { m_pDFile->PushPosition(); }
	// A pop after this guard's own push has its level to return to.
	~CDataFilePositionGuard()
	{
		// Leaving a destructor by exception while another one unwinds ends the program, so a
		// CCException stops here.
		try
		{
			m_pDFile->PopPosition();
		}
		catch (CCException&)
		{
		}
	}
	CDataFilePositionGuard(const CDataFilePositionGuard&) = delete;
	CDataFilePositionGuard& operator=(const CDataFilePositionGuard&) = delete;
};
} // namespace

void CDemoMsgStream::Demo_ReadMsgStream(CDataFile* _pDFile)
{
	if (!_pDFile)
		ThrowError("Demo_ReadMsgStream", "No demo-file.");
	// Emptied first, so a read that throws leaves no records of an earlier demo behind.
	Clear();
	TList_Vector<uint8> lData;
	{
		CDataFilePositionGuard Guard(_pDFile);
		if (!_pDFile->GetNext("MESSAGESTREAM"))
			ThrowError("Demo_ReadMsgStream", "Corrupt demo-file.");
		lData = _pDFile->ReadEntry();
	}
	m_lData = lData;
	m_iPos = 0;
}

fp32 CDemoMsgStream::GetNextTimeStamp() const
{
	if (m_iPos < 0 || m_lData.Len() - m_iPos < TIMESTAMP_SIZE)
		ThrowError("GetNextTimeStamp", "Out of messages.");
	// The bits are loaded as an integer and copied, which fits any alignment and host byte order.
	const uint32 Bits = MRTC_LoadLE32(m_lData.GetBasePtr() + m_iPos);
	fp32 Time;
	memcpy(&Time, &Bits, sizeof(Time));
	return Time;
}

CNetMsg CDemoMsgStream::GetNextMsg()
{
	const int Left = m_lData.Len() - m_iPos;
	if (m_iPos < 0 || Left < TIMESTAMP_SIZE + 2)
		ThrowError("GetNextMsg", "Out of messages.");
	const uint8* pRecord = m_lData.GetBasePtr() + m_iPos + TIMESTAMP_SIZE;
	const int Size = pRecord[1];
	if (Size > CNetMsg::MAX_DATA)
		ThrowError("GetNextMsg", CStr("Invalid message size: %d", Size).Str());
	if (Left < TIMESTAMP_SIZE + 2 + Size)
		ThrowError("GetNextMsg", "Out of messages.");
	CNetMsg Msg(pRecord[0]);
	Msg.m_MsgSize = uint8(Size);
	if (Size)
		memcpy(Msg.m_Data, pRecord + 2, size_t(Size));
	// Moved only after every check: a message of 3 data bytes advances by 4 + 2 + 3 = 9.
	m_iPos += TIMESTAMP_SIZE + 2 + Size;
	return Msg;
}

void CDemoMsgStream::Clear()
{
	m_lData.Clear();
	m_iPos = 0;
}

void CDemoMsgStream::WriteMsg(CCFile* _pFile, const CNetMsg& _Msg, fp32 _Time)
{
	uint32 Bits;
	memcpy(&Bits, &_Time, sizeof(Bits));
	_pFile->WriteLE(Bits);
	_Msg.Write(_pFile);
}
