// Control commands, control frames and the command queue: a player's input as small
// commands (kind, payload of up to 32 bytes, time covered, sequence id), packed into
// "Controls" net messages (type 1) from client to server, and kept per player in a
// ring that the client sends from and retires by acknowledgement, the server consumes
// in time slices and the client-side prediction replays.
#ifndef WCONTROLFRAME_H
#define WCONTROLFRAME_H

#include "WNetMsg.h"

#include "MDA_Queue.h"

// One command, 36 bytes, the same layout as on the wire.
class CCmd
{
public:
	enum
	{
		MAX_DATA = 32,
		CONSUMED = 255, // the kind of a queue slot already consumed
	};

	uint8 m_Cmd;    // kind
	uint8 m_Size;   // payload bytes, 0 to 32
	uint8 m_dTime;  // milliseconds covered; after per-tick packing the end within the tick in 1/128
	uint8 m_ID;     // low 8 bits of the queue's id counter; 0 until queued
	uint8 m_Data[MAX_DATA];

	CCmd() : m_Cmd(0), m_Size(0), m_dTime(0), m_ID(0), m_Data{} {}

	// Fillers: kind, size, time (its low 8 bits) and payload; the id becomes 0.
	void Create_StateBits(uint32 _Bits, int _Time);
	void Create_Cmd0(int _Code, int _Time);
	void Create_Cmd1(int _Code, int _p1, int _Time);
	void Create_Cmd2(int _Code, int _p1, int _p2, int _Time);
	void Create_Cmd3(int _Code, int _p1, int _p2, int _p3, int _Time);
	void Create_Look(const CVec3Dfp32& _v, int _Time);
	void Create_VectorCmd3(const CVec3Dfp32& _v, int _Time);
	void Create_Move(const CVec3Dfp32& _v, int _Time);
	void Create_VectorCmd5(const CVec3Dfp32& _v, int _Time);

protected:
	void Create(int _Kind, int _Time, const uint8* _pData, int _Size);
	void CreateVector(int _Kind, const CVec3Dfp32& _v, int _Time);
};

// A "Controls" message: whole commands back to back, each as its 4 header bytes and
// its payload. A command of payload s fits while length + s <= 244.
class CControlFrame : public CNetMsg
{
public:
	enum
	{
		MSG_TYPE = 1,
		MAX_CMDDATA = 244,
	};

	CControlFrame() : CNetMsg(MSG_TYPE) {}
	CControlFrame(const CControlFrame& _Other) : CNetMsg(_Other) {}
	CControlFrame& operator=(const CControlFrame& _Other)
	{
		CNetMsg::operator=(_Other);
		return *this;
	}

	void Clear() { m_MsgSize = 0; }
	// False, and nothing changed, when the command does not fit.
	bool AddCmd(const CCmd& _Cmd);
	// Direct writers: time clamped to 0 .. 255, id 0; false without change when the
	// command does not fit. AddCmdHeader writes only the header (the caller appends
	// the payload).
	bool AddCmdHeader(int _Kind, int _Size, int _Time);
	bool AddStateBits(uint32 _Bits, int _Time);
	bool AddLook(const CVec3Dfp32& _v, int _Time);
	bool AddMove(const CVec3Dfp32& _v, int _Time);

	int GetCmdStartPos() const { return 0; }
	// The header at _Pos (which advances by 4; the id is skipped). False, position
	// unchanged, when no whole header lies there.
	bool GetCmdHeader(int& _Pos, int& _Kind, int& _Size, int& _Time) const;
	// Header and payload into _Cmd, advancing by size + 4. False, position unchanged,
	// when the command runs past the frame or claims more than 32 payload bytes.
	bool GetCmd(int& _Pos, CCmd& _Cmd) const;
};

// The per-player ring of commands.
class CCmdQueue : public TQueue<CCmd>
{
public:
	int32 m_iSend;          // next command not sent yet
	int32 m_iPredict;       // next command the prediction has not replayed
	fp32 m_GetTimeLeft;     // seconds carried between the consumer's slices
	fp32 m_PredictTimeLeft; // the same for the prediction
	fp32 m_LastSendTime;
	int32 m_iCmdID;         // next sequence id; commands take its low 8 bits

	explicit CCmdQueue(int _Len);

	// Stamps the next id and puts the command; false when the queue is full.
	bool AddCmd(CCmd _Cmd);
	// Puts every command of a received frame, keeping its id; false at a command that
	// claims more than 32 bytes, runs past the frame, or does not fit the queue.
	bool AddFrame(const CControlFrame& _Frame);
	// The client's packing of what it has not sent; the slots stay queued. True when
	// the frame holds a command.
	bool GetSendFrame(CControlFrame& _Frame);
	// The server's consumption of one slice of _SliceTime seconds, stopping after the
	// command of id _StopID. True while the queue holds commands or the frame is not
	// empty.
	bool GetTimedFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID = -1);
	// The prediction's replay of one slice; consumes nothing.
	bool GetPredictFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID = -1);
	// Retires the commands up to the one of id _ID (low 8 bits); _Millis is the time
	// the server carried. With a full queue and no such command, gives up on all sent.
	void AckCmd(int _ID, int _Millis);

	fp32 GetTotalCmdTime() const;
	fp32 GetTotalTime() const { return GetTotalCmdTime() + m_GetTimeLeft; }
	fp32 GetPredictCmdTime() const;
	fp32 GetPredictTotalTime() const { return GetPredictCmdTime() + m_PredictTimeLeft; }
	void ResetPrediction()
	{
		m_iPredict = m_iGet;
		m_PredictTimeLeft = m_GetTimeLeft;
	}
	bool HasUnpredicted() const { return m_iPredict != m_iPut; }
	fp32 GetLastSendTime() const { return m_LastSendTime; }
	void SetLastSendTime(fp32 _Time) { m_LastSendTime = _Time; }

	// The slot at a ring index (for readers of the queue's state).
	const CCmd& GetSlot(int _i) const { return m_lQueue[_i]; }

protected:
	// The slice loop shared by the consumer and the prediction.
	bool SliceFrame(CControlFrame& _Frame, fp32 _SliceTime, int _StopID, int32& _iIndex, fp32& _TimeLeft, bool _bConsume);
	void Consume(int _i);
	fp32 CmdTimeFrom(int _iFrom) const;
};

#endif
