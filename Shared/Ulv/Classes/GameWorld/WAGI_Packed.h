// The packed state of an anim-graph instance: what the server replicates to each
// client. CWAGI::CreatePackedState packs the instance (resource indices, overlay, and
// per token its evaluation time, playing state instance and every state instance as a
// CWAGI_SIP). An update carries only the difference to what the receiver holds
// (CreateDiff); the receiver applies it to its copy (UpdateWithDiff) and brings its
// predicted instance into line with it (CWAGI::SyncWithPAGI).
//
// Wire form, little-endian, 64-bit times low word first; a part is present when its
// flag is set:
//   flags (1) | 0x10 refresh count (4) | 0x01 graph and list indices (4 + 4)
//   | 0x02 token count (1) + token records | 0x04 removed-token count (1) + ids (1 each)
//   | 0x08 overlay resource (2), sequence (2), start time (8)
// Token record: id (1), flags (1) | 0x02 playing queue time (8) and enter action (2)
//   | 0x01 evaluation time (8) | 0x04 SIP count (1) + 40-byte SIPs
//   | 0x08 removed-SIID count (1) + 16-byte SIIDs
// SIP: enter action (2), leave action (2), 4 zero bytes, queue, enter, leave and leave
// blend end times (8 each). SIID: queue time (8), enter action (2), 6 zero bytes.
// Every count is 8-bit: a list of more than 255 is refused when written.
//
// The lists keep the storage of their elements when they shrink, so a packed state
// that is cleared and filled again each update allocates nothing once it has grown.
#ifndef WAGI_PACKED_H
#define WAGI_PACKED_H

#include "WAGI.h"

#include <algorithm>
#include <vector>

enum
{
	// Sections of a packed state.
	AGI_PACKED_RESOURCES = 0x01,
	AGI_PACKED_TOKENS = 0x02,
	AGI_PACKED_REMOVEDTOKENS = 0x04,
	AGI_PACKED_OVERLAY = 0x08,
	AGI_PACKED_REFRESHCOUNT = 0x10,
	AGI_PACKED_ALLFLAGS = 0x1F,

	// Sections of a packed token.
	AGI_TOKENPACKED_EVALTIME = 0x01,
	AGI_TOKENPACKED_PLAYING = 0x02,
	AGI_TOKENPACKED_SIPS = 0x04,
	AGI_TOKENPACKED_REMOVEDSIIDS = 0x08,
	AGI_TOKENPACKED_ALLFLAGS = 0x0F,

	// Sizes of the wire records.
	AGI_SIP_WIRESIZE = 40,
	AGI_SIID_WIRESIZE = 16,
	AGI_PACKED_MAXCOUNT = 255,
};

// Resets an element that a packed list hands out again.
template <class T>
inline void AGI_PackedReset(T& _Elem)
{
	_Elem = T();
}

// A list whose elements stay allocated when it shrinks; Add and SetLen hand out reset
// elements.
template <class T>
class TAGI_PackedList
{
	std::vector<T> m_lStorage;
	int m_Len = 0;

public:
	int Len() const { return m_Len; }
	T& operator[](int _i) { return m_lStorage[size_t(_i)]; }
	const T& operator[](int _i) const { return m_lStorage[size_t(_i)]; }
	void Clear() { m_Len = 0; }
	// Exactly _n reset elements.
	void SetLen(int _n)
	{
		if (size_t(_n) > m_lStorage.size())
			m_lStorage.resize(size_t(_n));
		for (int i = 0; i < _n; i++)
			AGI_PackedReset(m_lStorage[size_t(i)]);
		m_Len = _n;
	}
	// A reset element at the end.
	T& Add()
	{
		if (size_t(m_Len) == m_lStorage.size())
			m_lStorage.emplace_back();
		else
			AGI_PackedReset(m_lStorage[size_t(m_Len)]);
		return m_lStorage[size_t(m_Len++)];
	}
	// Deletes element _i, keeping the order of the others.
	void Del(int _i)
	{
		std::rotate(m_lStorage.begin() + _i, m_lStorage.begin() + _i + 1, m_lStorage.begin() + m_Len);
		m_Len--;
	}
};

// ---------------------------------------------------------------------------------
// CWAGI_SIP: the packed form of a state instance. Its identity is (QT, iEA).
// ---------------------------------------------------------------------------------
class CWAGI_SIP
{
public:
	int16 m_iEnterAction;       // iEA
	int16 m_iLeaveAction;       // iLA
	CFixedTime m_QueueTime;     // QT
	CFixedTime m_EnterTime;     // ET
	CFixedTime m_LeaveTime;     // LT
	CFixedTime m_LeaveBlendEnd; // not compared

	// Both actions -1, all four times -1.0 s.
	CWAGI_SIP()
		: m_iEnterAction(-1), m_iLeaveAction(-1), m_QueueTime(AGI_TimeUnset()), m_EnterTime(AGI_TimeUnset()),
		  m_LeaveTime(AGI_TimeUnset()), m_LeaveBlendEnd(AGI_TimeUnset())
	{
	}
	CWAGI_SIID GetSIID() const { return CWAGI_SIID(m_QueueTime, m_iEnterAction); }
	// QT, iEA, ET, iLA and LT equal.
	bool operator==(const CWAGI_SIP& _Other) const
	{
		return m_QueueTime == _Other.m_QueueTime && m_iEnterAction == _Other.m_iEnterAction &&
			   m_EnterTime == _Other.m_EnterTime && m_iLeaveAction == _Other.m_iLeaveAction &&
			   m_LeaveTime == _Other.m_LeaveTime;
	}
	bool operator!=(const CWAGI_SIP& _Other) const { return !(*this == _Other); }
};

// ---------------------------------------------------------------------------------
// CWAGI_Token_Packed: one token of a packed state.
// ---------------------------------------------------------------------------------
class CWAGI_Token_Packed
{
public:
	CWAGI_SIID m_PlayingSIID;                      // PSI, flag 0x02
	TAGI_PackedList<CWAGI_SIP> m_lSIPs;            // flag 0x04
	TAGI_PackedList<CWAGI_SIID> m_lRemovedSIIDs;   // flag 0x08; diffs only
	CFixedTime m_EvalTime;                         // flag 0x01
	uint8 m_TokenID;
	uint8 m_Flags;

	CWAGI_Token_Packed() : m_TokenID(0), m_Flags(0) {}
	// A new token of that id: PSI (-1.0 s, -1), no SIPs or removed SIIDs, time 0,
	// flags 0 (list storage is kept).
	void Reset(uint8 _TokenID = 0);

	// Bytes the record takes; raises when a list holds more than 255.
	int GetWriteSize() const;
	// Writes the record into _pData of _Capacity bytes and returns its size; a record
	// that does not fit raises and writes nothing.
	int Write(uint8* _pData, int _Capacity) const;
	// Reads one record from _pData of _Size bytes (untrusted) and returns its size; a
	// truncated record or unknown flag bits raise and leave the token as it was.
	int Read(const uint8* _pData, int _Size);
	// Checks one record and returns its size, changing nothing.
	static int Measure(const uint8* _pData, int _Size);

	// The SIP of that identity, or null; with _bCreate a missing one is appended (its
	// other fields new) and flag 0x04 is set.
	CWAGI_SIP* GetMatchingSIP(const CWAGI_SIID& _SIID);
	const CWAGI_SIP* GetMatchingSIP(const CWAGI_SIID& _SIID) const;
	CWAGI_SIP* GetMatchingSIP(const CWAGI_SIID& _SIID, bool _bCreate);
	// Deletes the first SIP of that identity; false when there is none.
	bool RemoveSIP(const CWAGI_SIID& _SIID);

	// The dump: "Token: ID ..." with its SIPs and removed SIIDs, each line after _Prefix.
	CStr Log(const char* _pPrefix = "") const;
};

template <>
inline void AGI_PackedReset(CWAGI_Token_Packed& _Elem)
{
	_Elem.Reset();
}

// ---------------------------------------------------------------------------------
// CWAGI_Packed
// ---------------------------------------------------------------------------------
class CWAGI_Packed : public CReferenceCount
{
public:
	int32 m_RefreshCount;                        // flag 0x10
	int32 m_iAGRes;                              // flag 0x01
	int32 m_iALRes;
	TAGI_PackedList<CWAGI_Token_Packed> m_lTokens; // flag 0x02
	TAGI_PackedList<uint8> m_lRemovedTokens;     // flag 0x04; diffs only
	CWAGI::COverlayAnim m_OverlayAnim;           // flag 0x08
	uint8 m_Flags;

	CWAGI_Packed() { Clear(); }
	CWAGI_Packed(const CWAGI_Packed&) = delete;
	CWAGI_Packed& operator=(const CWAGI_Packed&) = delete;

	// Flags 0, refresh count and indices 0, overlay (0, -1, -1.0 s), lists empty.
	void Clear();

	// Bytes the state takes; raises when a list holds more than 255.
	int GetWriteSize() const;
	// Writes the state into _pData of _Capacity bytes and returns its size; a state
	// that does not fit raises and writes nothing.
	int Write(uint8* _pData, int _Capacity) const;
	// Reads a state from _pData of _Size bytes, data from a peer: the whole state is
	// checked first (truncation, unknown flag bits, counts past the data), so a bad one
	// raises and changes nothing. Sections not present stay as they were.
	int Read(const uint8* _pData, int _Size);
	// Checks a state and returns its size, changing nothing.
	static int Measure(const uint8* _pData, int _Size);

	CWAGI_Token_Packed* GetTokenFromID(uint8 _TokenID);
	const CWAGI_Token_Packed* GetTokenFromID(uint8 _TokenID) const;
	// With _bCreate a missing token is appended and flag 0x02 set.
	CWAGI_Token_Packed* GetTokenFromID_2(uint8 _TokenID, bool _bCreate);

	// The difference from _Old (what a receiver holds) to this state, into _Diff.
	void CreateDiff(const CWAGI_Packed& _Old, CWAGI_Packed& _Diff) const;
	// Applies a difference; flags only accumulate.
	void UpdateWithDiff(const CWAGI_Packed& _Diff);
	// Raises when applying the difference would give a token more than 255 SIPs, which
	// no server state holds (so a peer cannot grow the state without bound).
	void CheckDiff(const CWAGI_Packed& _Diff) const;

	// The dump: flags, indices, tokens.
	CStr Log() const;
};

typedef TPtr<CWAGI_Packed> spCWAGI_Packed;

// The two working states of one update: the packed instance and the difference.
class CWAGI_PackedScratch
{
public:
	CWAGI_Packed m_State;
	CWAGI_Packed m_Diff;
};

#endif
