// Network messages: what the world server and its clients send each other, what
// demos and recordings store. A message is a type byte, a size byte and at most 248
// data bytes, filled and read with typed helpers (multi-byte values little-endian and
// unaligned). Packs keep several messages back to back in 250 bytes.
//
// The bytes come from peers and files: every getter checks the read position against
// the used size and raises "Read past the end of a net message." (position unchanged)
// rather than read what was never sent; GetData answers false instead.
#ifndef WNETMSG_H
#define WNETMSG_H

#include "MMath.h"
#include "MRTC_Str.h"

class CCFile;

class CNetMsg
{
public:
	enum
	{
		MAX_DATA = 248, // data bytes of one message
		MAX_SIZE = 250, // stored bytes: type, size and data
	};

	uint8 m_MsgType;
	uint8 m_MsgSize; // data bytes used, 0 to MAX_DATA
	uint8 m_Data[MAX_DATA];

	CNetMsg() : m_MsgType(0), m_MsgSize(0) {}
	explicit CNetMsg(int _Type) : m_MsgType(uint8(_Type)), m_MsgSize(0) {}
	// Copies type, size and the used data bytes only.
	CNetMsg(const CNetMsg& _Other);
	CNetMsg& operator=(const CNetMsg& _Other);

	// The stored length: size + 2.
	int GetSize() const { return m_MsgSize + 2; }

	// Appending: true on success; false with the message unchanged when it does not fit
	// (AddStr then appends a lone 0 length byte when one byte is free).
	bool AddInt8(int _v);
	bool AddInt16(int _v);
	bool AddInt32(int32 _v);
	bool Addfp32(fp32 _v);
	// A length byte n, then n characters (null is the empty text). A text of 256
	// characters or more never fits.
	bool AddStr(const char* _pStr);
	// As above; a 16-bit string throws "String not ANSI.".
	bool AddStr(const CStr& _Str);
	bool AddData(const void* _pData, int _Size);
	// Three signed bytes / int16, each component truncated toward zero.
	bool AddVecInt8(const CVec3Dfp32& _v);
	bool AddVecInt16(const CVec3Dfp32& _v);
	// A length L (the truncated length, at least 1) and the direction in 1/127 (or
	// 1/32767) of L.
	bool AddVecLenDir8(const CVec3Dfp32& _v);
	bool AddVecLenDir16(const CVec3Dfp32& _v);

	// Reading at the caller's position, which advances.
	int GetInt8(int& _Pos) const;   // unsigned byte
	int GetInt16(int& _Pos) const;  // signed
	int32 GetInt32(int& _Pos) const;
	fp32 Getfp32(int& _Pos) const;
	CStr GetStr(int& _Pos) const;
	// The characters into a caller's buffer of at least 256 bytes, terminated.
	void GetStr(int& _Pos, char* _pBuffer) const;
	// _Size raw bytes; false (position unchanged) when they run past the used size.
	bool GetData(int& _Pos, void* _pData, int _Size) const;
	CVec3Dfp32 GetVecInt8(int& _Pos) const;
	CVec3Dfp32 GetVecInt16(int& _Pos) const;
	CVec3Dfp32 GetVecLenDir8(int& _Pos) const;
	CVec3Dfp32 GetVecLenDir16(int& _Pos) const;

	// Stored form: type, size, the used data bytes. Read refuses a size above 248 with
	// "Invalid message size: %d".
	void Write(CCFile* _pFile) const;
	void Read(CCFile* _pFile);

protected:
	bool Fits(int _n) const { return int(m_MsgSize) + _n <= MAX_DATA; }
	// Throws "Read past the end of a net message." when _n bytes at _Pos are not used.
	void CheckRead(int _Pos, int _n) const;
};

class CNetMsgPack
{
public:
	enum
	{
		MAX_DATA = 250,
	};

	int32 m_Len;     // bytes used in m_Data
	int32 m_iRead;   // offset of the next message GetMsg returns
	uint8 m_Data[MAX_DATA];

	CNetMsgPack() : m_Len(0), m_iRead(0) {}
	void Clear()
	{
		m_Len = 0;
		m_iRead = 0;
	}
	// Appends type, size and data when they fit the 250 bytes; false, unchanged, when
	// not.
	bool AddMsg(const CNetMsg& _Msg);
	// The message at the read position, which advances past it; null at the end, and
	// for a stored size above 248 or a message running past the used length. The
	// message is a copy the pack keeps until the next GetMsg.
	const CNetMsg* GetMsg();

private:
	CNetMsg m_Msg;
};

#endif
