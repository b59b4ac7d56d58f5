/*
 * Builds small timed commands, packs them into frames of bounded size and queues them in a ring.
 * Inside a frame a command is four header bytes (kind, size, time, id) followed by its payload.
 * The queue keeps separate get, send and predict indices that all run towards the shared put
 * index, so sending or predicting a command does not retire it. AddCmd numbers commands,
 * GetSendFrame copies them out and AckCmd retires them by number, while AddFrame and GetTimedFrame
 * unpack a frame and deal its commands out slice by slice.
 */
#include "WControlFrame.h"

#include <cstring>

// ---------------------------------------------------------------------------------
// CCmd
// ---------------------------------------------------------------------------------
void CCmd::Create(int _Kind, int _Time, const uint8* _pData, int _Size)
{
	// Kind, size and time are each cut to one byte, and _Size must fit m_Data because the copy
	// does not check it.
	m_Cmd = uint8(_Kind);
	m_Size = uint8(_Size);
	m_dTime = uint8(_Time);
	m_ID = 0;
	memcpy(m_Data, _pData, size_t(_Size));
}

void CCmd::CreateVector(int _Kind, const CVec3Dfp32& _v, int _Time)
{
	// Through a scratch message, so the command carries the net message's encoding.
	CNetMsg Scratch;
	Scratch.AddVecInt16(_v);
	Create(_Kind, _Time, Scratch.m_Data, Scratch.m_MsgSize);
}

void CCmd::Create_StateBits(uint32 _Bits, int _Time)
{
	const uint8 Data[4] = {uint8(_Bits), uint8(_Bits >> 8), uint8(_Bits >> 16), uint8(_Bits >> 24)};
	Create(1, _Time, Data, 4);
}

void CCmd::Create_Cmd0(int _Code, int _Time)
{
	// The code travels as the first payload byte of kind 0, so the payload size tells how many
	// parameters follow.
	const uint8 Data[1] = {uint8(_Code)};
	Create(0, _Time, Data, 1);
}

void CCmd::Create_Cmd1(int _Code, int _p1, int _Time)
{
	const uint8 Data[2] = {uint8(_Code), uint8(_p1)};
	Create(0, _Time, Data, 2);
}

void CCmd::Create_Cmd2(int _Code, int _p1, int _p2, int _Time)
{
	const uint8 Data[3] = {uint8(_Code), uint8(_p1), uint8(_p2)};
	Create(0, _Time, Data, 3);
}

void CCmd::Create_Cmd3(int _Code, int _p1, int _p2, int _p3, int _Time)
{
	const uint8 Data[4] = {uint8(_Code), uint8(_p1), uint8(_p2), uint8(_p3)};
	Create(0, _Time, Data, 4);
}

void CCmd::Create_Look(const CVec3Dfp32& _v, int _Time) { CreateVector(2, _v, _Time); }
void CCmd::Create_VectorCmd3(const CVec3Dfp32& _v, int _Time) { CreateVector(3, _v, _Time); }
void CCmd::Create_Move(const CVec3Dfp32& _v, int _Time) { CreateVector(4, _v, _Time); }
void CCmd::Create_VectorCmd5(const CVec3Dfp32& _v, int _Time) { CreateVector(5, _v, _Time); }

// ---------------------------------------------------------------------------------
// CControlFrame
// ---------------------------------------------------------------------------------
namespace
{
uint8 ClampTime(int _Time) { return uint8((_Time < 0) ? 0 : (_Time > 255) ? 255 : _Time); }
} // namespace

bool CControlFrame::AddCmd(const CCmd& _Cmd)
{
	// The four header bytes are not counted here, so MAX_CMDDATA has to leave room for them.
	if (_Cmd.m_Size > CCmd::MAX_DATA || int(m_MsgSize) + _Cmd.m_Size > MAX_CMDDATA)
		return false;
	uint8* p = m_Data + m_MsgSize;
	p[0] = _Cmd.m_Cmd;
	p[1] = _Cmd.m_Size;
	p[2] = _Cmd.m_dTime;
	p[3] = _Cmd.m_ID;
	memcpy(p + 4, _Cmd.m_Data, _Cmd.m_Size);
	m_MsgSize += uint8(_Cmd.m_Size + 4);
	return true;
}

bool CControlFrame::AddCmdHeader(int _Kind, int _Size, int _Time)
{
	// Only the header's room is tested; the caller must append exactly _Size payload bytes next,
	// or readers lose their place.
	if (int(m_MsgSize) + 4 > MAX_DATA)
		return false;
	uint8* p = m_Data + m_MsgSize;
	p[0] = uint8(_Kind);
	p[1] = uint8(_Size);
	p[2] = ClampTime(_Time);
	p[3] = 0;
	m_MsgSize += 4;
	return true;
}

bool CControlFrame::AddStateBits(uint32 _Bits, int _Time)
{
	// Header and payload, 4 + 4 bytes, are checked together so that a refusal never leaves a
	// header without its data.
	if (int(m_MsgSize) + 8 > MAX_DATA)
		return false;
	AddCmdHeader(1, 4, _Time);
	AddInt32(int32(_Bits));
	return true;
}

bool CControlFrame::AddLook(const CVec3Dfp32& _v, int _Time)
{
	if (int(m_MsgSize) + 10 > MAX_DATA)
		return false;
	AddCmdHeader(2, 6, _Time);
	AddVecInt16(_v);
	return true;
}

bool CControlFrame::AddMove(const CVec3Dfp32& _v, int _Time)
{
	if (int(m_MsgSize) + 10 > MAX_DATA)
		return false;
	AddCmdHeader(4, 6, _Time);
	AddVecInt16(_v);
	return true;
}

bool CControlFrame::GetCmdHeader(int& _Pos, int& _Kind, int& _Size, int& _Time) const
{
	if (_Pos < 0 || _Pos + 4 > int(m_MsgSize))
		return false;
	_Kind = m_Data[_Pos];
	_Size = m_Data[_Pos + 1];
	_Time = m_Data[_Pos + 2];
	// _Pos now stands on the payload, which the caller must read or skip before asking for the
	// next header.
	_Pos += 4;
	return true;
}

bool CControlFrame::GetCmd(int& _Pos, CCmd& _Cmd) const
{
	if (_Pos < 0 || _Pos + 4 > int(m_MsgSize))
		return false;
	const int Size = m_Data[_Pos + 1];
	// A size running past the message is refused before anything is copied, and _Pos stays where
	// it was.
	if (Size > CCmd::MAX_DATA || _Pos + 4 + Size > int(m_MsgSize))
		return false;
	_Cmd = CCmd();
	_Cmd.m_Cmd = m_Data[_Pos];
	_Cmd.m_Size = uint8(Size);
	_Cmd.m_dTime = m_Data[_Pos + 2];
	_Cmd.m_ID = m_Data[_Pos + 3];
	memcpy(_Cmd.m_Data, m_Data + _Pos + 4, size_t(Size));
	_Pos += Size + 4;
	return true;
}

// ---------------------------------------------------------------------------------
// CCmdQueue
// ---------------------------------------------------------------------------------
CCmdQueue::CCmdQueue(int _Len)
	: TQueue<CCmd>(_Len), m_iSend(0), m_iPredict(0), m_GetTimeLeft(0.0f), m_PredictTimeLeft(0.0f),
	  m_LastSendTime(0.0f), m_iCmdID(0)
{
}

bool CCmdQueue::AddCmd(CCmd _Cmd)
{
	// Tested before numbering, so a refused command uses up no id. Ids wrap as a byte: 255 is
	// followed by 0.
	if (IsFull())
		return false;
	_Cmd.m_ID = uint8(m_iCmdID);
	m_iCmdID++;
	return Put(_Cmd);
}

bool CCmdQueue::AddFrame(const CControlFrame& _Frame)
{
	int Pos = _Frame.GetCmdStartPos();
	while (Pos < int(_Frame.m_MsgSize))
	{
		CCmd Cmd;
		if (!_Frame.GetCmd(Pos, Cmd))
			return false;
		// The id from the frame is kept. Commands queued before a failure stay queued.
		if (!Put(Cmd))
			return false;
	}
	return true;
}

bool CCmdQueue::GetSendFrame(CControlFrame& _Frame)
{
	_Frame.Clear();
	while (m_iSend != m_iPut)
	{
		// A command that does not fit stays at m_iSend and opens the next frame.
		if (!_Frame.AddCmd(m_lQueue[m_iSend]))
			break;
		m_iSend = (m_iSend + 1) % m_Len;
	}
	return _Frame.m_MsgSize > 0;
}

void CCmdQueue::Consume(int _i)
{
	CCmd& Slot = m_lQueue[_i];
	Slot.m_Cmd = CCmd::CONSUMED;
	Slot.m_Size = 0;
	Slot.m_dTime = 255;
}

bool CCmdQueue::SliceFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID, int32& _iIndex, fp32& _TimeLeft, bool _bConsume)
{
	_Frame.Clear();
	fp32 Acc = _TimeLeft;
	while (_iIndex != m_iPut && Acc < _SliceTime)
	{
		// Works on a copy, since m_dTime is rewritten below while the queued command must keep its
		// milliseconds.
		CCmd Cmd = m_lQueue[_iIndex];
		const fp32 dt = fp32(Cmd.m_dTime) * 0.001f;
		const fp32 t = Acc + dt;
		// A command that does not end before the slice does belongs to a later one.
		if (!(t < _SliceTime - 0.0000001f))
			break;
		// Idle slices drive the carried time below zero; clamping makes a late command start at
		// the slice's beginning.
		Acc = (t < 0.0f) ? 0.0f : t;
		// The command's end within the slice, in 1/128 of it.
		const fp32 End = Acc / _SliceTime * 128.0f;
		// With a 0.05 s slice and three 20 ms commands, the first two get 51 and 102; the third
		// would end at 0.06 and waits. The carry becomes -0.01, so next time it ends at 0.01 and
		// gets 25.
		Cmd.m_dTime = uint8((End >= 255.0f) ? 255 : (End > 0.0f) ? int(End) : 0);
		if (int(Cmd.m_Size) + int(_Frame.m_MsgSize) + 4 > CNetMsg::MAX_DATA)
		{
			// The command stays queued, so its time is taken off again.
			Acc -= dt;
			break;
		}
		_Frame.AddCmd(Cmd);
		if (_bConsume)
			Consume(_iIndex);
		_iIndex = (_iIndex + 1) % m_Len;
		if ((_StopID >= 0 && Cmd.m_ID == uint8(_StopID)) || _iIndex == m_iPut)
			break;
	}
	_TimeLeft = Acc - _SliceTime;
	// True with an empty frame means commands are waiting but none is due yet.
	return _iIndex != m_iPut || _Frame.m_MsgSize > 0;
}

bool CCmdQueue::GetTimedFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID)
{
	int32 iGet = m_iGet;
	const bool bResult = SliceFrame(_Frame, _SliceTime, _StopID, iGet, m_GetTimeLeft, true);
	m_iGet = iGet;
	return bResult;
}

bool CCmdQueue::GetPredictFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID)
{
	return SliceFrame(_Frame, _SliceTime, _StopID, m_iPredict, m_PredictTimeLeft, false);
}

namespace
{
// Whether ring index _i lies in [_iFrom, _iTo] going forward.
bool InRange(int _i, int _iFrom, int _iTo, int _Len)
{
	// Adding _Len keeps the remainder non-negative across the wrap: with length 8, from 6 to 1,
	// the span is 3; index 0 has offset 2 and is inside, index 5 has offset 7 and is outside.
	const int Span = (_iTo - _iFrom + _Len) % _Len;
	const int Off = (_i - _iFrom + _Len) % _Len;
	return Off <= Span;
}
} // namespace

void CCmdQueue::AckCmd(int _ID, int _Millis)
{
	for (int i = m_iGet; i != m_iPut; i = (i + 1) % m_Len)
	{
		if (m_lQueue[i].m_ID != uint8(_ID))
			continue;
		// Acknowledging one id also retires everything older than it.
		while (m_iGet != i)
		{
			Consume(m_iGet);
			m_iGet = (m_iGet + 1) % m_Len;
		}
		Consume(m_iGet);
		m_iGet = (m_iGet + 1) % m_Len;
		// The next timed slice starts from this offset.
		m_GetTimeLeft = fp32(_Millis) * 0.001f;
		// The send and prediction indices never stay behind what was retired: they
		// would walk the ring's consumed slots.
		if (!InRange(m_iSend, m_iGet, m_iPut, m_Len))
			m_iSend = m_iGet;
		if (!InRange(m_iPredict, m_iGet, m_iPut, m_Len))
			m_iPredict = m_iGet;
		return;
	}
	// While there is room, an unknown id, such as one acknowledged before, changes nothing.
	if (!IsFull())
		return;
	// Full and the id unknown: everything sent is given up, and ids jump past those
	// still travelling.
	m_iGet = m_iSend;
	m_iPredict = m_iSend;
	m_GetTimeLeft = 0.0f;
	m_PredictTimeLeft = 0.0f;
	m_iCmdID += m_Len + 10;
}

fp32 CCmdQueue::CmdTimeFrom(int _iFrom) const
{
	int Sum = 0;
	for (int i = _iFrom; i != m_iPut; i = (i + 1) % m_Len)
		Sum += m_lQueue[i].m_dTime;
	// Summed as whole milliseconds and scaled once, so rounding does not build up.
	return fp32(Sum) * 0.001f;
}

// The length test keeps a queue without slots away from the modulo by m_Len.
fp32 CCmdQueue::GetTotalCmdTime() const { return m_Len ? CmdTimeFrom(m_iGet) : 0.0f; }
fp32 CCmdQueue::GetPredictCmdTime() const { return m_Len ? CmdTimeFrom(m_iPredict) : 0.0f; }
