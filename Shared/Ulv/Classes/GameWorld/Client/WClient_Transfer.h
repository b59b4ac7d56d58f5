// Transfer buffers: a byte buffer larger than one net message travels as a numbered
// sequence of pieces and is put together again on the other side; the game frame is
// such a buffer with an 11-byte header in front of its object records.
//
// A piece is the data of one message: a check byte (the piece's position mod 256),
// for the piece at position 0 the buffer's total size (uint16), then the piece's
// bytes; at most 247 bytes follow the check byte, the size field included. A buffer
// of 100 bytes goes as [0, 100, 98 bytes] and [98, 2 bytes]; one of 300 bytes as
// [0, 300, 245 bytes] and [245, 55 bytes].
//
// Received pieces come from a peer: AddPacket checks the check byte, the claimed total
// and every length against what the buffer can hold before it copies, and refuses a
// bad piece with CCException, leaving position and contents as they were.
#ifndef WCLIENT_TRANSFER_H
#define WCLIENT_TRANSFER_H

#include "WNetMsg.h"

#include "MDA_Vector.h"

// Where a transfer stands: the position of the next piece and the size of the last
// piece sent (which NextPacket adds to the position).
class CNetTransferPos
{
public:
	int32 m_Pos;
	int32 m_LastSize;

	CNetTransferPos() : m_Pos(0), m_LastSize(0) {}
	void Clear()
	{
		m_Pos = 0;
		m_LastSize = 0;
	}
};

class CNetTransferBufferBase
{
public:
	enum
	{
		MAX_PIECE = 247,   // bytes after the check byte of one piece
		MAX_TOTAL = 0xFFFF, // the total size field is 16 bits
	};

	TList_Vector<uint8> m_lData; // its length is the capacity
	uint8 m_Flags[2];            // [0] is kept for the owner; [1] may-grow
	int32 m_Size;                // bytes that make up the whole buffer

	CNetTransferBufferBase() : m_Size(0) { m_Flags[0] = m_Flags[1] = 0; }

	bool CanGrow() const { return m_Flags[1] != 0; }
	void SetGrow(bool _bGrow) { m_Flags[1] = _bGrow ? 1 : 0; }
	int GetCapacity() const { return m_lData.Len(); }

	// Sending. Fills _Msg (type _MsgType) with the piece at _Pos.m_Pos and remembers
	// its size in _Pos.m_LastSize; false, with the message untouched, when the position
	// has reached the total size. A total above 65535 or beyond the data cannot be sent
	// and throws "CNetTransferBufferBase::GetPacket".
	bool GetPacket(CNetTransferPos& _Pos, CNetMsg& _Msg, int _MsgType) const;
	// Moves past the piece GetPacket gave (once: the last size becomes 0); true when
	// the whole buffer has been sent.
	bool NextPacket(CNetTransferPos& _Pos) const;

	// Receiving. Appends the piece in _Msg at _Pos.m_Pos, which advances by the piece's
	// bytes; true when the buffer is complete. Throws from
	// "CNetTransferBufferBase::AddPacket", changing nothing:
	// - "Invalid CNetTransferBufferBase packet (Pos %d, Max %d, MsgSize %d, Check %d)"
	//   (position, capacity, message size, check byte or -1 when there is none) for a
	//   wrong check byte, an empty piece, a first piece under 3 bytes, a claimed total
	//   below _MinTotal or (without may-grow) above the capacity, and a piece running
	//   past the total;
	// - "CNetTransferBufferBase overflow. (Pos %d, Max %d, MsgSize %d)" when the piece
	//   does not fit the data and the data may not grow (a growing buffer takes the
	//   larger of twice its capacity and the position plus twice the piece).
	bool AddPacket(CNetTransferPos& _Pos, const CNetMsg& _Msg, int _MinTotal = 0);
};

// The game frame: 11 header bytes (object updates uint16, client simulation ticks
// uint8, last command id uint16 with 0x7FFF none, milliseconds int16, game tick
// uint32), then the object records; at most 4096 bytes in all, the header included.
// A registry frame uses the same form, its bytes past the header being a registry
// delta.
class CWObjectUpdateBuffer : public CReferenceCount, public CNetTransferBufferBase
{
	MRTC_DECLARE;

public:
	enum
	{
		HEADER_SIZE = 11,
		MAX_SIZE = 4096,
		LASTCMD_NONE = 0x7FFF,
	};

	CNetTransferPos m_TransferPos;
	uint16 m_nObjectUpdates;
	uint8 m_nClientSimTicks;
	uint16 m_LastCmdID;
	int16 m_MilliSeconds;
	uint32 m_GameTick;

	// 4096 bytes of data that may not grow, then Clear.
	CWObjectUpdateBuffer();

	// Total size 11 (the header alone), transfer position and header fields 0.
	void Clear();
	// Appends an object record of _Size bytes (_pData may be null only when _Size is
	// 0) and counts it. False, with the frame unchanged, when the total would pass 4096
	// bytes or the count 65535, or for a negative size.
	bool AddData(const void* _pData, int _Size);

	// Where the next record goes and how many bytes may still follow (for writers that
	// fill the frame in place; CommitData then takes what they wrote, without counting a
	// record). CommitData refuses, with false, a size beyond the free part.
	uint8* GetWritePtr() { return m_lData.GetBasePtr() + m_Size; }
	int GetFreeSize() const { return MAX_SIZE - m_Size; }
	bool CommitData(int _Size);

	// The transfer with the frame's own position. At position 0 GetPacket first writes
	// the header fields into the first 11 bytes; AddPacket refuses a claimed total
	// below 11 or above 4096 and decodes the header fields once its 11 bytes are in.
	bool GetPacket(CNetMsg& _Msg, int _MsgType);
	bool NextPacket();
	bool AddPacket(const CNetMsg& _Msg);

	// The header fields into, and from, the first 11 bytes of the data.
	void WriteHeader();
	void ReadHeader();
};

typedef TPtr<CWObjectUpdateBuffer> spCWObjectUpdateBuffer;

#endif
