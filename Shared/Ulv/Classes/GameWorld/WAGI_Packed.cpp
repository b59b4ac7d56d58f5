// The packed state of an anim-graph instance: its wire form, the packing of an
// instance, the difference of two packed states and its application, and the server's
// end of a client update.
#include "WAGI_Packed.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

namespace
{
// Raises the packed state's error: what was wrong and where.
[[noreturn]] void PackFail(const char* _pFunction, const CStr& _Message)
{
	// Because this does not return, the checks that call it need no exit path of their own, and
	// the code after a check may rely on it having passed.
	ThrowError_static(_pFunction, _Message.Str());
}

// Writes field by field into a buffer whose size was checked beforehand.
class CPackWriter
{
public:
	// Next byte to write. The writer holds no end pointer, so the buffer must already have passed
	// CheckFits with the size from GetWriteSize.
	uint8* m_pPos;
	explicit CPackWriter(uint8* _p) : m_pPos(_p) {}
	// Keeps the low 8 bits only, so a count of 256 would go out as 0. CheckCount guards the list
	// lengths before they get here.
	void U8(uint32 _v) { *m_pPos++ = uint8(_v); }
	void I16(int _v)
	{
		// The cast to uint16 keeps the two's complement bits: -1 goes out as FF FF and I16 of the
		// reader casts it back to -1.
		MRTC_StoreLE16(m_pPos, uint16(_v));
		m_pPos += 2;
	}
	void I32(int32 _v)
	{
		MRTC_StoreLE32(m_pPos, uint32(_v));
		m_pPos += 4;
	}
	void Time(const CFixedTime& _t)
	{
		// The raw 64-bit value goes out as two 32-bit halves, low half first. That is plain
		// little-endian order, so the reader can take it with a single 64-bit load.
		const uint64 v = uint64(_t.GetRaw());
		MRTC_StoreLE32(m_pPos, uint32(v));
		MRTC_StoreLE32(m_pPos + 4, uint32(v >> 32));
		m_pPos += 8;
	}
	void Zero(int _n)
	{
		for (int i = 0; i < _n; i++)
			*m_pPos++ = 0;
	}
};

// Reads from bytes of a peer; every read is checked against the end first.
class CPackReader
{
public:
	// Kept so that Offset can say in an error message where in the data the reading stopped.
	const uint8* m_pStart;
	const uint8* m_pPos;
	const uint8* m_pEnd;
	// A negative size is taken as zero, which puts the end at the start and lets the first Need
	// raise an error instead of reading backwards.
	CPackReader(const uint8* _p, int _n) : m_pStart(_p), m_pPos(_p), m_pEnd(_p + ((_n > 0) ? _n : 0)) {}
	int Offset() const { return int(m_pPos - m_pStart); }
	void Need(int _n, const char* _pWhat)
	{
		// Compares the bytes left with the bytes wanted, without first moving a pointer past the
		// end of the buffer.
		if (m_pEnd - m_pPos < _n)
			PackFail("CWAGI_Packed::Read", CStr("Packed anim-graph state cut short: %s needs %d bytes at offset %d, %d left.",
				_pWhat, _n, Offset(), int(m_pEnd - m_pPos)));
	}
	uint8 U8(const char* _pWhat)
	{
		// U8 checks for itself. I16, I32, Time and Skip do not, so they may be used only after a
		// Need for their bytes or on data that a Measure pass has accepted.
		Need(1, _pWhat);
		return *m_pPos++;
	}
	int16 I16()
	{
		const int16 v = int16(MRTC_LoadLE16(m_pPos));
		m_pPos += 2;
		return v;
	}
	int32 I32()
	{
		const int32 v = int32(MRTC_LoadLE32(m_pPos));
		m_pPos += 4;
		return v;
	}
	CFixedTime Time()
	{
		const uint64 v = MRTC_LoadLE64(m_pPos);
		m_pPos += 8;
		return CFixedTime::FromRaw(int64(v));
	}
	void Skip(int _n) { m_pPos += _n; }
};

// Called from the GetWriteSize methods, so a list that is too long raises before the first byte is
// written. Without it the count byte would wrap while the records after it were still written in
// full.
void CheckCount(int _n, const char* _pWhat)
{
	if (_n > AGI_PACKED_MAXCOUNT)
		PackFail("CWAGI_Packed::Write", CStr("%d %s do not fit the 8-bit count of the packed state (at most %d).", _n,
			_pWhat, int(AGI_PACKED_MAXCOUNT)));
}

// Runs before a writer is made, so a buffer that is too small is left untouched.
void CheckFits(int _Size, int _Capacity, const char* _pFunction)
{
	if (_Size > _Capacity)
		PackFail(_pFunction, CStr("The packed anim-graph state takes %d bytes; the buffer holds %d.", _Size, _Capacity));
}

// Puts out 2 + 2 + 4 + 4 * 8 = 40 bytes. AGI_SIP_WIRESIZE must match this, since the size sums and
// the measuring pass use the constant and not this function.
void WriteSIP(CPackWriter& _W, const CWAGI_SIP& _SIP)
{
	_W.I16(_SIP.m_iEnterAction);
	_W.I16(_SIP.m_iLeaveAction);
	// Four zero bytes of padding after the two 16-bit actions, which bring the times to offset 8
	// of the record.
	_W.Zero(4);
	_W.Time(_SIP.m_QueueTime);
	_W.Time(_SIP.m_EnterTime);
	_W.Time(_SIP.m_LeaveTime);
	_W.Time(_SIP.m_LeaveBlendEnd);
}

void ReadSIP(CPackReader& _R, CWAGI_SIP& _SIP)
{
	_SIP.m_iEnterAction = _R.I16();
	_SIP.m_iLeaveAction = _R.I16();
	// The padding is stepped over and its content is not looked at.
	_R.Skip(4);
	_SIP.m_QueueTime = _R.Time();
	_SIP.m_EnterTime = _R.Time();
	_SIP.m_LeaveTime = _R.Time();
	_SIP.m_LeaveBlendEnd = _R.Time();
}

// Puts out 8 + 2 + 6 = 16 bytes, to be matched by AGI_SIID_WIRESIZE. The playing state instance of
// a token has the same two fields but is written without the padding, in 10 bytes.
void WriteSIID(CPackWriter& _W, const CWAGI_SIID& _SIID)
{
	_W.Time(_SIID.m_QueueTime);
	_W.I16(_SIID.m_iEnterAction);
	_W.Zero(6);
}

void ReadSIID(CPackReader& _R, CWAGI_SIID& _SIID)
{
	_SIID.m_QueueTime = _R.Time();
	_SIID.m_iEnterAction = _R.I16();
	_R.Skip(6);
}

// Checks one token record at the reader and moves past it.
void MeasureToken(CPackReader& _R)
{
	_R.U8("the token id");
	const uint8 Flags = _R.U8("the token flags");
	// Each flag decides which bytes follow, so with an unknown bit set the place of the next
	// record could not be worked out. The offset is reduced by one because U8 has already stepped
	// past the flags byte.
	if (Flags & ~AGI_TOKENPACKED_ALLFLAGS)
		PackFail("CWAGI_Packed::Read", CStr("Packed anim-graph token has unknown flags 0x%.2x at offset %d.",
			int(Flags), _R.Offset() - 1));
	if (Flags & AGI_TOKENPACKED_PLAYING)
	{
		// 8 bytes of queue time and 2 of enter action, without the padding of a removed
		// state-instance record.
		_R.Need(10, "the playing state instance");
		_R.Skip(10);
	}
	if (Flags & AGI_TOKENPACKED_EVALTIME)
	{
		_R.Need(8, "the evaluation time");
		_R.Skip(8);
	}
	if (Flags & AGI_TOKENPACKED_SIPS)
	{
		// The count is a single byte, so the product below stays small: at most 255 records of 40
		// bytes, or 10200. A count of zero is accepted.
		const int n = _R.U8("the state-instance count");
		_R.Need(n * AGI_SIP_WIRESIZE, "the state instances");
		_R.Skip(n * AGI_SIP_WIRESIZE);
	}
	if (Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
	{
		const int n = _R.U8("the removed state-instance count");
		_R.Need(n * AGI_SIID_WIRESIZE, "the removed state instances");
		_R.Skip(n * AGI_SIID_WIRESIZE);
	}
}

// Reads one token record already checked by MeasureToken.
void ReadToken(CPackReader& _R, CWAGI_Token_Packed& _Token)
{
	// Reads straight from the position without a check, since MeasureToken has been over the same
	// bytes. The order of the fields here, in MeasureToken and in WriteToken must stay the same.
	_Token.m_TokenID = *_R.m_pPos++;
	_Token.m_Flags = *_R.m_pPos++;
	if (_Token.m_Flags & AGI_TOKENPACKED_PLAYING)
	{
		_Token.m_PlayingSIID.m_QueueTime = _R.Time();
		_Token.m_PlayingSIID.m_iEnterAction = _R.I16();
	}
	if (_Token.m_Flags & AGI_TOKENPACKED_EVALTIME)
		_Token.m_EvalTime = _R.Time();
	if (_Token.m_Flags & AGI_TOKENPACKED_SIPS)
	{
		const int n = *_R.m_pPos++;
		// The list takes the length from the wire, so entries from an earlier use do not stay
		// behind the new ones.
		_Token.m_lSIPs.SetLen(n);
		for (int i = 0; i < n; i++)
			ReadSIP(_R, _Token.m_lSIPs[i]);
	}
	if (_Token.m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
	{
		const int n = *_R.m_pPos++;
		_Token.m_lRemovedSIIDs.SetLen(n);
		for (int i = 0; i < n; i++)
			ReadSIID(_R, _Token.m_lRemovedSIIDs[i]);
	}
}

// The flags alone decide what goes out. A filled list whose flag is clear is left out, and a set
// flag with an empty list writes a count of 0.
void WriteToken(CPackWriter& _W, const CWAGI_Token_Packed& _Token)
{
	_W.U8(_Token.m_TokenID);
	_W.U8(_Token.m_Flags);
	if (_Token.m_Flags & AGI_TOKENPACKED_PLAYING)
	{
		_W.Time(_Token.m_PlayingSIID.m_QueueTime);
		_W.I16(_Token.m_PlayingSIID.m_iEnterAction);
	}
	if (_Token.m_Flags & AGI_TOKENPACKED_EVALTIME)
		_W.Time(_Token.m_EvalTime);
	if (_Token.m_Flags & AGI_TOKENPACKED_SIPS)
	{
		_W.U8(uint32(_Token.m_lSIPs.Len()));
		for (int i = 0; i < _Token.m_lSIPs.Len(); i++)
			WriteSIP(_W, _Token.m_lSIPs[i]);
	}
	if (_Token.m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
	{
		_W.U8(uint32(_Token.m_lRemovedSIIDs.Len()));
		for (int i = 0; i < _Token.m_lRemovedSIIDs.Len(); i++)
			WriteSIID(_W, _Token.m_lRemovedSIIDs[i]);
	}
}

// Walks the data in the order Write puts it out: flags, refresh count, resources, tokens, removed
// tokens, overlay. Nothing is stored, and bytes after the last part are not looked at; the
// reader's offset tells how many were used.
void MeasureState(CPackReader& _R)
{
	const uint8 Flags = _R.U8("the flags");
	if (Flags & ~AGI_PACKED_ALLFLAGS)
		PackFail("CWAGI_Packed::Read", CStr("Packed anim-graph state has unknown flags 0x%.2x.", int(Flags)));
	if (Flags & AGI_PACKED_REFRESHCOUNT)
	{
		_R.Need(4, "the refresh count");
		_R.Skip(4);
	}
	if (Flags & AGI_PACKED_RESOURCES)
	{
		_R.Need(8, "the resource indices");
		_R.Skip(8);
	}
	if (Flags & AGI_PACKED_TOKENS)
	{
		const int n = _R.U8("the token count");
		// Tokens vary in length, so they must be walked one by one. The removed tokens below are
		// one byte each and can be checked in one go.
		for (int i = 0; i < n; i++)
			MeasureToken(_R);
	}
	if (Flags & AGI_PACKED_REMOVEDTOKENS)
	{
		const int n = _R.U8("the removed-token count");
		_R.Need(n, "the removed tokens");
		_R.Skip(n);
	}
	if (Flags & AGI_PACKED_OVERLAY)
	{
		// Two 16-bit indices and an 8-byte start time.
		_R.Need(12, "the overlay animation");
		_R.Skip(12);
	}
}

bool SameOverlay(const CWAGI::COverlayAnim& _A, const CWAGI::COverlayAnim& _B)
{
	// The start time counts as well, so the same sequence started again is a different overlay and
	// is sent again.
	return _A.m_iAnimContainerResource == _B.m_iAnimContainerResource && _A.m_iAnimSeq == _B.m_iAnimSeq &&
		   _A.m_StartTime == _B.m_StartTime;
}

// For log and warning text only; the wire form carries the raw time.
fp64 Seconds(const CFixedTime& _t) { return fp64(_t.GetTime()); }
} // namespace

// ---------------------------------------------------------------------------------
// CWAGI_Token_Packed
// ---------------------------------------------------------------------------------
void CWAGI_Token_Packed::Reset(uint8 _TokenID)
{
	// With the flags at 0 a reset token takes just two bytes on the wire, its ID and its flags.
	// Whoever fills in a field must also set its flag.
	m_PlayingSIID = CWAGI_SIID();
	m_lSIPs.Clear();
	m_lRemovedSIIDs.Clear();
	m_EvalTime = CFixedTime();
	m_TokenID = _TokenID;
	m_Flags = 0;
}

int CWAGI_Token_Packed::GetWriteSize() const
{
	// Must add up exactly what WriteToken puts out, because the buffer check rests on it. With
	// both times and two state instances the sum is 2 + 10 + 8 + 1 + 2 * 40 = 101, taking the 40
	// bytes of WriteSIP.
	int Size = 2;
	if (m_Flags & AGI_TOKENPACKED_PLAYING)
		Size += 10;
	if (m_Flags & AGI_TOKENPACKED_EVALTIME)
		Size += 8;
	if (m_Flags & AGI_TOKENPACKED_SIPS)
	{
		CheckCount(m_lSIPs.Len(), "state instances of a token");
		Size += 1 + AGI_SIP_WIRESIZE * m_lSIPs.Len();
	}
	if (m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
	{
		CheckCount(m_lRemovedSIIDs.Len(), "removed state instances of a token");
		Size += 1 + AGI_SIID_WIRESIZE * m_lRemovedSIIDs.Len();
	}
	return Size;
}

int CWAGI_Token_Packed::Write(uint8* _pData, int _Capacity) const
{
	const int Size = GetWriteSize();
	CheckFits(Size, _Capacity, "CWAGI_Token_Packed::Write");
	CPackWriter W(_pData);
	WriteToken(W, *this);
	return Size;
}

int CWAGI_Token_Packed::Measure(const uint8* _pData, int _Size)
{
	CPackReader R(_pData, _Size);
	MeasureToken(R);
	return R.Offset();
}

int CWAGI_Token_Packed::Read(const uint8* _pData, int _Size)
{
	// Measuring first means a record that is cut short or has unknown flags raises while this
	// token still has its old content.
	const int Size = Measure(_pData, _Size);
	CPackReader R(_pData, Size);
	ReadToken(R, *this);
	return Size;
}

CWAGI_SIP* CWAGI_Token_Packed::GetMatchingSIP(const CWAGI_SIID& _SIID)
{
	// A state instance is identified by its queue time and enter action. The result points into
	// the list itself, so changes made through it change the token; it is null when nothing
	// matches.
	for (int i = 0; i < m_lSIPs.Len(); i++)
		if (m_lSIPs[i].GetSIID() == _SIID)
			return &m_lSIPs[i];
	return nullptr;
}

const CWAGI_SIP* CWAGI_Token_Packed::GetMatchingSIP(const CWAGI_SIID& _SIID) const
{
	for (int i = 0; i < m_lSIPs.Len(); i++)
		if (m_lSIPs[i].GetSIID() == _SIID)
			return &m_lSIPs[i];
	return nullptr;
}

CWAGI_SIP* CWAGI_Token_Packed::GetMatchingSIP(const CWAGI_SIID& _SIID, bool _bCreate)
{
	if (CWAGI_SIP* pSIP = GetMatchingSIP(_SIID))
		return pSIP;
	if (!_bCreate)
		return nullptr;
	CWAGI_SIP& SIP = m_lSIPs.Add();
	// Only the two identifying fields are set here. CreateDiff and UpdateWithDiff then assign a
	// whole record over the new entry.
	SIP.m_QueueTime = _SIID.m_QueueTime;
	SIP.m_iEnterAction = _SIID.m_iEnterAction;
	// Without the flag the new entry would be left out when the token is written.
	m_Flags |= AGI_TOKENPACKED_SIPS;
	return &SIP;
}

bool CWAGI_Token_Packed::RemoveSIP(const CWAGI_SIID& _SIID)
{
	for (int i = 0; i < m_lSIPs.Len(); i++)
		if (m_lSIPs[i].GetSIID() == _SIID)
		{
			// Returning right after the deletion avoids going on with indices that have shifted.
			// The flag for the list stays set, so a token that loses its last entry is written
			// with a count of 0.
			m_lSIPs.Del(i);
			return true;
		}
	return false;
}

CStr CWAGI_Token_Packed::Log(const char* _pPrefix) const
{
	CStr Text = CStr("%sToken: ID %d", _pPrefix, int(m_TokenID));
	// A capital letter marks a flag that is set, a small one a flag that is clear.
	Text += CStr(", Flags [%s%s%s]", (m_Flags & AGI_TOKENPACKED_PLAYING) ? "P" : "p",
		(m_Flags & AGI_TOKENPACKED_SIPS) ? "S" : "s", (m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS) ? "R" : "r");
	Text += CStr(", PSI <%3.2f, %d>", Seconds(m_PlayingSIID.m_QueueTime), int(m_PlayingSIID.m_iEnterAction));
	Text += CStr(", nSIPs %d", m_lSIPs.Len());
	Text += CStr(", nRemSIIDs %d", m_lRemovedSIIDs.Len());
	for (int i = 0; i < m_lSIPs.Len(); i++)
	{
		const CWAGI_SIP& SIP = m_lSIPs[i];
		Text += CStr("\n%s  SIP %d: <QT %3.3f, iEA %d, ET %3.3f, iLA %d, LT %3.3f>", _pPrefix, i, Seconds(SIP.m_QueueTime),
			int(SIP.m_iEnterAction), Seconds(SIP.m_EnterTime), int(SIP.m_iLeaveAction), Seconds(SIP.m_LeaveTime));
	}
	if (m_lRemovedSIIDs.Len())
	{
		Text += CStr("\n%s  RemSIIDs: ", _pPrefix);
		for (int i = 0; i < m_lRemovedSIIDs.Len(); i++)
			Text += CStr("  <QT %3.3f, iEA %d>", Seconds(m_lRemovedSIIDs[i].m_QueueTime), int(m_lRemovedSIIDs[i].m_iEnterAction));
	}
	return Text;
}

// ---------------------------------------------------------------------------------
// CWAGI_Packed
// ---------------------------------------------------------------------------------
void CWAGI_Packed::Clear()
{
	// A cleared state writes as a single zero byte. The values are reset along with the flags
	// because CreateDiff compares values and does not look at flags.
	m_RefreshCount = 0;
	m_iAGRes = 0;
	m_iALRes = 0;
	m_lTokens.Clear();
	m_lRemovedTokens.Clear();
	m_OverlayAnim = CWAGI::COverlayAnim();
	m_Flags = 0;
}

int CWAGI_Packed::GetWriteSize() const
{
	// The flags byte is there in any case, so an update in which nothing changed still takes one
	// byte.
	int Size = 1;
	if (m_Flags & AGI_PACKED_REFRESHCOUNT)
		Size += 4;
	if (m_Flags & AGI_PACKED_RESOURCES)
		Size += 8;
	if (m_Flags & AGI_PACKED_TOKENS)
	{
		CheckCount(m_lTokens.Len(), "tokens");
		Size += 1;
		for (int i = 0; i < m_lTokens.Len(); i++)
			Size += m_lTokens[i].GetWriteSize();
	}
	if (m_Flags & AGI_PACKED_REMOVEDTOKENS)
	{
		CheckCount(m_lRemovedTokens.Len(), "removed tokens");
		Size += 1 + m_lRemovedTokens.Len();
	}
	if (m_Flags & AGI_PACKED_OVERLAY)
		Size += 12;
	return Size;
}

int CWAGI_Packed::Write(uint8* _pData, int _Capacity) const
{
	// Also checks the list counts, down to those inside each token. The tokens can therefore go
	// through WriteToken below without further checks.
	const int Size = GetWriteSize();
	CheckFits(Size, _Capacity, "CWAGI_Packed::Write");
	CPackWriter W(_pData);
	W.U8(m_Flags);
	if (m_Flags & AGI_PACKED_REFRESHCOUNT)
		W.I32(m_RefreshCount);
	if (m_Flags & AGI_PACKED_RESOURCES)
	{
		W.I32(m_iAGRes);
		W.I32(m_iALRes);
	}
	if (m_Flags & AGI_PACKED_TOKENS)
	{
		W.U8(uint32(m_lTokens.Len()));
		for (int i = 0; i < m_lTokens.Len(); i++)
			WriteToken(W, m_lTokens[i]);
	}
	if (m_Flags & AGI_PACKED_REMOVEDTOKENS)
	{
		W.U8(uint32(m_lRemovedTokens.Len()));
		for (int i = 0; i < m_lRemovedTokens.Len(); i++)
			W.U8(m_lRemovedTokens[i]);
	}
	if (m_Flags & AGI_PACKED_OVERLAY)
	{
		W.I16(m_OverlayAnim.m_iAnimContainerResource);
		W.I16(m_OverlayAnim.m_iAnimSeq);
		W.Time(m_OverlayAnim.m_StartTime);
	}
	return Size;
}

int CWAGI_Packed::Measure(const uint8* _pData, int _Size)
{
	// Null data with a size is reported on its own. Null data with size 0 goes on and fails below
	// as data cut short.
	if (!_pData && _Size > 0)
		PackFail("CWAGI_Packed::Read", "No data given for the packed anim-graph state.");
	CPackReader R(_pData, _Size);
	MeasureState(R);
	return R.Offset();
}

int CWAGI_Packed::Read(const uint8* _pData, int _Size)
{
	// The whole state is checked before anything is stored.
	const int Size = Measure(_pData, _Size);
	CPackReader R(_pData, Size);
	// Parts whose flag is clear keep the value they had, so a state that is read into again should
	// be cleared first, as OnClientUpdate does.
	m_Flags = *R.m_pPos++;
	if (m_Flags & AGI_PACKED_REFRESHCOUNT)
		m_RefreshCount = R.I32();
	if (m_Flags & AGI_PACKED_RESOURCES)
	{
		m_iAGRes = R.I32();
		m_iALRes = R.I32();
	}
	if (m_Flags & AGI_PACKED_TOKENS)
	{
		const int n = *R.m_pPos++;
		m_lTokens.SetLen(n);
		for (int i = 0; i < n; i++)
			ReadToken(R, m_lTokens[i]);
	}
	if (m_Flags & AGI_PACKED_REMOVEDTOKENS)
	{
		const int n = *R.m_pPos++;
		m_lRemovedTokens.SetLen(n);
		for (int i = 0; i < n; i++)
			m_lRemovedTokens[i] = *R.m_pPos++;
	}
	if (m_Flags & AGI_PACKED_OVERLAY)
	{
		m_OverlayAnim.m_iAnimContainerResource = R.I16();
		m_OverlayAnim.m_iAnimSeq = R.I16();
		m_OverlayAnim.m_StartTime = R.Time();
	}
	return Size;
}

CWAGI_Token_Packed* CWAGI_Packed::GetTokenFromID(uint8 _TokenID)
{
	// Gives the first token with the ID, so IDs have to be unique within a state.
	for (int i = 0; i < m_lTokens.Len(); i++)
		if (m_lTokens[i].m_TokenID == _TokenID)
			return &m_lTokens[i];
	return nullptr;
}

const CWAGI_Token_Packed* CWAGI_Packed::GetTokenFromID(uint8 _TokenID) const
{
	for (int i = 0; i < m_lTokens.Len(); i++)
		if (m_lTokens[i].m_TokenID == _TokenID)
			return &m_lTokens[i];
	return nullptr;
}

CWAGI_Token_Packed* CWAGI_Packed::GetTokenFromID_2(uint8 _TokenID, bool _bCreate)
{
	if (CWAGI_Token_Packed* pToken = GetTokenFromID(_TokenID))
		return pToken;
	if (!_bCreate)
		return nullptr;
	CWAGI_Token_Packed& Token = m_lTokens.Add();
	// Reset gives the new entry its ID and clears the rest, so it starts without flags, times or
	// state instances.
	Token.Reset(_TokenID);
	m_Flags |= AGI_PACKED_TOKENS;
	return &Token;
}

void CWAGI_Packed::CreateDiff(const CWAGI_Packed& _Old, CWAGI_Packed& _Diff) const
{
	MSCOPESHORT(CWAGI_Packed::CreateDiff);
	// The output is usually a reused working state, and what an earlier update left in it would
	// otherwise be sent again.
	_Diff.Clear();
	if (m_RefreshCount != _Old.m_RefreshCount)
	{
		_Diff.m_Flags |= AGI_PACKED_REFRESHCOUNT;
		_Diff.m_RefreshCount = m_RefreshCount;
	}
	// One flag covers both indices, so a change of either sends both.
	if (m_iAGRes != _Old.m_iAGRes || m_iALRes != _Old.m_iALRes)
	{
		_Diff.m_Flags |= AGI_PACKED_RESOURCES;
		_Diff.m_iAGRes = m_iAGRes;
		_Diff.m_iALRes = m_iALRes;
	}
	// The end of an overlay is sent this way too: CreatePackedState leaves a default overlay in
	// the new state, which differs from the one the receiver still has.
	if (!SameOverlay(m_OverlayAnim, _Old.m_OverlayAnim))
	{
		_Diff.m_Flags |= AGI_PACKED_OVERLAY;
		_Diff.m_OverlayAnim = m_OverlayAnim;
	}

	for (int iToken = 0; iToken < m_lTokens.Len(); iToken++)
	{
		const CWAGI_Token_Packed& T = m_lTokens[iToken];
		const CWAGI_Token_Packed* pOld = _Old.GetTokenFromID(T.m_TokenID);
		if (!pOld)
		{
			// A token the receiver does not have goes whole.
			CWAGI_Token_Packed* pD = _Diff.GetTokenFromID_2(T.m_TokenID, true);
			// Both values go out even if they are defaults. The flag for the state instances is
			// set by GetMatchingSIP, and so only if the token has some.
			pD->m_Flags |= AGI_TOKENPACKED_PLAYING | AGI_TOKENPACKED_EVALTIME;
			pD->m_PlayingSIID = T.m_PlayingSIID;
			pD->m_EvalTime = T.m_EvalTime;
			for (int i = 0; i < T.m_lSIPs.Len(); i++)
				*pD->GetMatchingSIP(T.m_lSIPs[i].GetSIID(), true) = T.m_lSIPs[i];
			continue;
		}

		// Otherwise a record only when something differs.
		CWAGI_Token_Packed* pD = nullptr;
		// Makes the record in the diff on first use and sets pD. In the blocks below DiffToken
		// must therefore be called before pD is used directly. A token without differences gets no
		// record.
		auto DiffToken = [&]() {
			if (!pD)
				pD = _Diff.GetTokenFromID_2(T.m_TokenID, true);
			return pD;
		};
		if (T.m_PlayingSIID != pOld->m_PlayingSIID)
		{
			DiffToken()->m_Flags |= AGI_TOKENPACKED_PLAYING;
			pD->m_PlayingSIID = T.m_PlayingSIID;
		}
		if (T.m_EvalTime != pOld->m_EvalTime)
		{
			DiffToken()->m_Flags |= AGI_TOKENPACKED_EVALTIME;
			pD->m_EvalTime = T.m_EvalTime;
		}
		for (int i = 0; i < T.m_lSIPs.Len(); i++)
		{
			// A changed state instance is sent whole, not field by field. If the receiver has A
			// and B and the new state has A with a leave time and C, then A and C are sent and B
			// goes to the removed list.
			const CWAGI_SIP& SIP = T.m_lSIPs[i];
			const CWAGI_SIP* pOldSIP = pOld->GetMatchingSIP(SIP.GetSIID());
			if (!pOldSIP || *pOldSIP != SIP)
				*DiffToken()->GetMatchingSIP(SIP.GetSIID(), true) = SIP;
		}
		// The reverse pass: what the receiver has and the new state lacks is sent by identity
		// only.
		for (int i = 0; i < pOld->m_lSIPs.Len(); i++)
		{
			const CWAGI_SIID SIID = pOld->m_lSIPs[i].GetSIID();
			if (!T.GetMatchingSIP(SIID))
			{
				DiffToken()->m_Flags |= AGI_TOKENPACKED_REMOVEDSIIDS;
				pD->m_lRemovedSIIDs.Add() = SIID;
			}
		}
	}

	// Tokens that are gone are named by their ID alone; their state instances are not listed.
	for (int i = 0; i < _Old.m_lTokens.Len(); i++)
		if (!GetTokenFromID(_Old.m_lTokens[i].m_TokenID))
		{
			_Diff.m_Flags |= AGI_PACKED_REMOVEDTOKENS;
			_Diff.m_lRemovedTokens.Add() = _Old.m_lTokens[i].m_TokenID;
		}
}

void CWAGI_Packed::UpdateWithDiff(const CWAGI_Packed& _Diff)
{
	MSCOPESHORT(CWAGI_Packed::UpdateWithDiff);
	if (_Diff.m_Flags & AGI_PACKED_REFRESHCOUNT)
	{
		// The flag is carried over with the value, so that the updated state stays complete when
		// it is written itself.
		m_Flags |= AGI_PACKED_REFRESHCOUNT;
		m_RefreshCount = _Diff.m_RefreshCount;
	}
	if (_Diff.m_Flags & AGI_PACKED_RESOURCES)
	{
		m_Flags |= AGI_PACKED_RESOURCES;
		m_iAGRes = _Diff.m_iAGRes;
		m_iALRes = _Diff.m_iALRes;
	}
	if (_Diff.m_Flags & AGI_PACKED_TOKENS)
		for (int iToken = 0; iToken < _Diff.m_lTokens.Len(); iToken++)
		{
			const CWAGI_Token_Packed& D = _Diff.m_lTokens[iToken];
			// A token not known yet is created here, which is how a token sent whole arrives.
			CWAGI_Token_Packed* pS = GetTokenFromID_2(D.m_TokenID, true);
			// Known state instances are overwritten and new ones appended. This runs before the
			// removals, and CheckDiff counts on that order.
			if (D.m_Flags & AGI_TOKENPACKED_SIPS)
				for (int i = 0; i < D.m_lSIPs.Len(); i++)
					*pS->GetMatchingSIP(D.m_lSIPs[i].GetSIID(), true) = D.m_lSIPs[i];
			if (D.m_Flags & AGI_TOKENPACKED_REMOVEDSIIDS)
				for (int i = 0; i < D.m_lRemovedSIIDs.Len(); i++)
				{
					const CWAGI_SIID& SIID = D.m_lRemovedSIIDs[i];
					// An unknown state instance gives a warning and the rest of the update is
					// still applied. The removed list is acted on here and not stored in the
					// token.
					if (!pS->RemoveSIP(SIID))
						ConsoleWriteL(CStr("WARNING: CWAGI_Packed::UpdateWithDiff() - RemSIID <%3.3f, %d> not found!!!",
							Seconds(SIID.m_QueueTime), int(SIID.m_iEnterAction)));
				}
			if (D.m_Flags & AGI_TOKENPACKED_PLAYING)
			{
				pS->m_Flags |= AGI_TOKENPACKED_PLAYING;
				pS->m_PlayingSIID = D.m_PlayingSIID;
			}
			if (D.m_Flags & AGI_TOKENPACKED_EVALTIME)
			{
				pS->m_Flags |= AGI_TOKENPACKED_EVALTIME;
				pS->m_EvalTime = D.m_EvalTime;
			}
		}
	if (_Diff.m_Flags & AGI_PACKED_REMOVEDTOKENS)
		for (int i = 0; i < _Diff.m_lRemovedTokens.Len(); i++)
			for (int j = 0; j < m_lTokens.Len(); j++)
				if (m_lTokens[j].m_TokenID == _Diff.m_lRemovedTokens[i])
				{
					m_lTokens.Del(j);
					break;
				}
	if (_Diff.m_Flags & AGI_PACKED_OVERLAY)
	{
		m_Flags |= AGI_PACKED_OVERLAY;
		m_OverlayAnim = _Diff.m_OverlayAnim;
	}
}

// Has to run before UpdateWithDiff, while the state is still unchanged: it raises for an update
// that would give a token more state instances than its count byte can carry.
void CWAGI_Packed::CheckDiff(const CWAGI_Packed& _Diff) const
{
	if (!(_Diff.m_Flags & AGI_PACKED_TOKENS))
		return;
	for (int iToken = 0; iToken < _Diff.m_lTokens.Len(); iToken++)
	{
		const CWAGI_Token_Packed& D = _Diff.m_lTokens[iToken];
		if (!(D.m_Flags & AGI_TOKENPACKED_SIPS))
			continue;
		// SIPs are added before removed ones go, so the count in between is what must fit.
		const CWAGI_Token_Packed* pS = GetTokenFromID(D.m_TokenID);
		// The count starts from what the token holds now, or from 0 for a token that the update
		// will create. A token at the limit that gets one new state instance and loses another is
		// refused, since it would hold one too many in between.
		int n = pS ? pS->m_lSIPs.Len() : 0;
		for (int i = 0; i < D.m_lSIPs.Len(); i++)
		{
			const CWAGI_SIID SIID = D.m_lSIPs[i].GetSIID();
			// Counts only entries that UpdateWithDiff would append. One the token has already is
			// overwritten, and one that came earlier in the same list is found again, so with 10
			// held and records A (held), B and B the result is 11.
			bool bKnown = pS && pS->GetMatchingSIP(SIID);
			for (int j = 0; j < i && !bKnown; j++)
				bKnown = D.m_lSIPs[j].GetSIID() == SIID;
			if (!bKnown)
				n++;
		}
		if (n > AGI_PACKED_MAXCOUNT)
			PackFail("CWAGI_Packed::UpdateWithDiff", CStr("Packed anim-graph update gives token %d %d state instances (at most %d).",
				int(D.m_TokenID), n, int(AGI_PACKED_MAXCOUNT)));
	}
}

CStr CWAGI_Packed::Log() const
{
	// The text begins with a comma, so it is meant to follow something the caller has already put
	// on the line.
	CStr Text = CStr(", Flags [%s%s]", (m_Flags & AGI_PACKED_RESOURCES) ? "R" : "r", (m_Flags & AGI_PACKED_TOKENS) ? "T" : "t");
	Text += CStr(", iAGRes %d, iALRes %d", int(m_iAGRes), int(m_iALRes));
	Text += CStr(", nTokens %d", m_lTokens.Len());
	for (int i = 0; i < m_lTokens.Len(); i++)
		Text += CStr("\n") + m_lTokens[i].Log("  ");
	return Text;
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
void CWAGI::CreatePackedState(CWAGI_Packed& _Packed) const
{
	MSCOPESHORT(CWAGI::CreatePackedState);
	_Packed.Clear();
	// Refresh count and resources are marked as present in any case, whatever their values.
	_Packed.m_Flags = AGI_PACKED_REFRESHCOUNT | AGI_PACKED_RESOURCES;
	_Packed.m_RefreshCount = m_RefreshCount;
	_Packed.m_iAGRes = m_iAGRes;
	_Packed.m_iALRes = m_iALRes;
	// Without an active overlay the default from Clear stays in place, which CreateDiff needs in
	// order to notice that an overlay has ended.
	if (IsOverlayAnimActive())
	{
		_Packed.m_Flags |= AGI_PACKED_OVERLAY;
		_Packed.m_OverlayAnim = m_OverlayAnim;
	}
	if (m_lTokens.empty())
		return;
	_Packed.m_Flags |= AGI_PACKED_TOKENS;
	for (const std::unique_ptr<CWAGI_Token>& spToken : m_lTokens)
	{
		CWAGI_Token_Packed& PT = _Packed.m_lTokens.Add();
		// The ID is narrowed to 8 bits, so token IDs have to stay distinct within that range.
		PT.Reset(uint8(spToken->m_TokenID));
		PT.m_Flags = AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING;
		PT.m_EvalTime = spToken->m_EvalTime;
		PT.m_PlayingSIID = spToken->m_PlayingSIID;
		if (spToken->m_lStateInstances.empty())
			continue;
		PT.m_Flags |= AGI_TOKENPACKED_SIPS;
		// The order of the instance's list is kept. PackSIP fills the new entry in place.
		for (const std::unique_ptr<CWAGI_StateInstance>& spSI : spToken->m_lStateInstances)
			spSI->PackSIP(PT.m_lSIPs.Add());
	}
}

CWAGI_PackedScratch& CWAGI::GetPackedScratch()
{
	// Made on first use and then kept by the instance, so later updates reuse the same two states.
	// Their content lasts only until the next update that uses them.
	if (!m_spPackedScratch)
		m_spPackedScratch = std::make_unique<CWAGI_PackedScratch>();
	return *m_spPackedScratch;
}

int CWAGI::OnCreateClientUpdate(uint8* _pData, int _Capacity, const CWAGI_Packed* _pReceiver)
{
	MSCOPESHORT(CWAGI::OnCreateClientUpdate);
	// A real update has at least its flags byte, so a result of 0 stands for a missing argument
	// and not for an update without changes.
	if (!_pData || !_pReceiver)
		return 0;
	// The working states belong to this instance: two worlds in one process, or two
	// instances, never share them.
	CWAGI_PackedScratch& Scratch = GetPackedScratch();
	CreatePackedState(Scratch.m_State);
	// The receiver's state is only read here. Until the caller brings it up to date, later calls
	// will send the same differences again.
	Scratch.m_State.CreateDiff(*_pReceiver, Scratch.m_Diff);
	return Scratch.m_Diff.Write(_pData, _Capacity);
}

int CWAGI::OnClientUpdate(const CWAGI_Context& _Context, const uint8* _pData, int _Size, CWAGI_Packed* _pPacked,
	CWAGI* _pAGI, CWAGI_PackedScratch* _pScratch)
{
	MSCOPESHORT(CWAGI::OnClientUpdate);
	if (!_pData || !_pPacked)
		return 0;
	// Declared outside the block below so that the temporary working state lives until the
	// function returns; Diff refers into it.
	std::unique_ptr<CWAGI_PackedScratch> spOwn;
	if (!_pScratch)
	{
		// Working states are taken in this order: the caller's own, those of the instance, and
		// with neither a pair made for this call.
		if (_pAGI)
			_pScratch = &_pAGI->GetPackedScratch();
		else
		{
			spOwn = std::make_unique<CWAGI_PackedScratch>();
			_pScratch = spOwn.get();
		}
	}
	CWAGI_Packed& Diff = _pScratch->m_Diff;
	// Read leaves alone what the update does not mention, so values from an earlier update have to
	// go first.
	Diff.Clear();
	// Read checks the whole update before it stores anything; a bad one raises here,
	// before the packed state or the instance change.
	const int Size = Diff.Read(_pData, _Size);
	// Read checks the form of the data; this checks it against the state it is meant for. It must
	// come before the next line, which changes that state step by step.
	_pPacked->CheckDiff(Diff);
	_pPacked->UpdateWithDiff(Diff);
	// The instance is synchronised last, from the complete updated state and not from the diff.
	// Without an instance only the packed state is brought up to date.
	if (_pAGI)
		_pAGI->SyncWithPAGI(_Context, *_pPacked);
	// The number of bytes the update took, which lets the caller find what follows it in the data.
	return Size;
}
