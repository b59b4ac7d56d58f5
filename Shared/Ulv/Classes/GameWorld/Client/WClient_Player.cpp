/*
 * Keeps the player record and turns it into bytes and back, either whole or as a difference from a
 * reference record. Writers note the message size first and restore it when something does not
 * fit; readers work on local copies and store them only after the last read. Flags of 0 mark an
 * empty record, whose name is neither compared nor sent. Clear and Copy replace the command queue
 * with a new one, so queued commands do not survive either call.
 */
#include "WClient_Player.h"

#include "MRTC_Exception.h"

MRTC_IMPLEMENT_UNREGISTERED(CWC_Player, CReferenceCount);

CWC_Player::CWC_Player() : m_Flags(0), m_LastCmdID(LASTCMD_NONE), m_TimeCarry(0)
{
	// A virtual call in a constructor runs this class's own Clear, not the override of a derived
	// class.
	Clear();
}

void CWC_Player::Clear()
{
	// The queue is made first, so a failed allocation leaves the record as it was.
	TPtr<CCmdQueue> spQueue = new CCmdQueue(CMDQUEUE_LEN);
	if (!spQueue)
		ThrowMemError("Clear");
	m_spCmdQueue = spQueue;
	m_Flags = 0;
	m_TimeCarry = 0;
	m_LastCmdID = LASTCMD_NONE;
}

void CWC_Player::Copy(const CWC_Player& _Other)
{
	// The queue is not taken from _Other, so the two records never share commands.
	TPtr<CCmdQueue> spQueue = new CCmdQueue(CMDQUEUE_LEN);
	if (!spQueue)
		ThrowMemError("Copy");
	m_spCmdQueue = spQueue;
	m_Flags = _Other.m_Flags;
	m_Name = _Other.m_Name;
}

CStr CWC_Player::WireName() const
{
	// Converted before the cut, so the limit applies to the 8-bit text that is sent.
	CStr Name = m_Name.IsUnicode() ? m_Name.Ansi() : m_Name;
	return (Name.Len() > NAME_MAXLEN) ? Name.Left(NAME_MAXLEN) : Name;
}

CStr CWC_Player::ReadName(const CNetMsg& _Msg, int& _Pos, const char* _pFunction) const
{
	int Pos = _Pos;
	const int Len = _Msg.GetInt8(Pos);
	// Has to come before GetData, which writes Len bytes into a buffer with room for 63 and the
	// terminator.
	if (Len > NAME_MAXLEN)
		ThrowError(_pFunction, "Invalid packet.");
	char Buffer[NAME_MAXLEN + 1];
	if (!_Msg.GetData(Pos, Buffer, Len))
		ThrowError_static("CNetMsg::Get", "Read past the end of a net message.");
	Buffer[Len] = 0;
	_Pos = Pos;
	return CStr(Buffer);
}

namespace
{
// Appends an 8-bit name as its length byte and its characters (at most 63).
bool AddName(CNetMsg& _Msg, const CStr& _Name)
{
	const int Len = _Name.Len();
	return _Msg.AddInt8(Len) && (Len == 0 || _Msg.AddData(_Name.Str(), Len));
}
} // namespace

bool CWC_Player::AddToPacket(CNetMsg& _Msg) const
{
	const uint8 Size = _Msg.m_MsgSize;
	// Flags and the name "Bob" take 2 + 1 + 3 = 6 bytes.
	if (_Msg.AddInt16(m_Flags) && AddName(_Msg, WireName()))
		return true;
	_Msg.m_MsgSize = Size;
	return false;
}

void CWC_Player::GetFromPacket(const CNetMsg& _Msg, int& _Pos)
{
	int Pos = _Pos;
	const int16 Flags = int16(_Msg.GetInt16(Pos));
	CStr Name = ReadName(_Msg, Pos, "GetFromPacket");
	m_Flags = Flags;
	m_Name = Name;
	_Pos = Pos;
}

bool CWC_Player::DeltaAddToPacket(CNetMsg& _Msg, const CWC_Player& _Ref) const
{
	int Bits = 0;
	if (m_Flags != _Ref.m_Flags)
		Bits |= DELTA_FLAGS;
	const CStr Name = WireName();
	// Wire names are compared, so a difference that would not survive sending costs nothing. Flags
	// changed and the name now "Bob" gives bits 9 and 7 bytes; no change gives the single byte 0.
	if (m_Flags != 0 && !(Name == _Ref.WireName()))
		Bits |= DELTA_NAME;

	const uint8 Size = _Msg.m_MsgSize;
	bool bFits = _Msg.AddInt8(Bits);
	if (bFits && (Bits & DELTA_FLAGS))
		bFits = _Msg.AddInt16(m_Flags);
	if (bFits && (Bits & DELTA_NAME))
		bFits = AddName(_Msg, Name);
	if (!bFits)
		_Msg.m_MsgSize = Size;
	return bFits;
}

void CWC_Player::DeltaGetFromPacket(const CNetMsg& _Msg, int& _Pos)
{
	int Pos = _Pos;
	const int Bits = _Msg.GetInt8(Pos);
	int16 Flags = m_Flags;
	if (Bits & DELTA_FLAGS)
		Flags = int16(_Msg.GetInt16(Pos));
	CStr Name = m_Name;
	if (Bits & DELTA_NAME)
		Name = ReadName(_Msg, Pos, "DeltaGetFromPacket");

	// Clear must run before the new values are stored, since it resets the flags and is the last
	// step that can fail.
	if (Flags == 0)
		Clear(); // may throw on memory; the record is still unchanged then
	m_Flags = Flags;
	m_Name = Name;
	_Pos = Pos;
}

bool CWC_Player::Equal(const CWC_Player& _Other) const
{
	if (m_Flags != _Other.m_Flags)
		return false;
	return m_Flags == 0 || m_Name == _Other.m_Name;
}

void CWC_Player::SetName(const CStr& _Name)
{
	m_Name = (_Name.Len() > NAME_MAXLEN) ? _Name.Left(NAME_MAXLEN) : _Name;
}

CStr CWC_Player::GetDesc() const { return CStr("(%.24s), Flags %.4d", WireName().Str(), int(m_Flags)); }
