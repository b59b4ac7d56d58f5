// Fixed-point game time and the call context of the anim-graph instance.
//
// CFixedTime is the game-time type of the anim graph and of the game code that drives
// it: one signed 64-bit count of 2^-32 seconds (high word: whole seconds, signed; low
// word: the fraction), so times add and compare exactly over long sessions. -1.0 s is
// the "unset" marker and -2.0 s the "never" marker of the instance's records.
//
// CWAGI_Context names what one anim-graph operation works on: the animated object, the
// world it runs in (or null), the map data to resolve resources with when there is no
// world, and the span of game time the call covers. The instance splits a context at
// the moment an action fires and goes on with the rest of the span.
//
// Value types: nothing here allocates except the debug text, and nothing is shared.
#ifndef WAGI_CONTEXT_H
#define WAGI_CONTEXT_H

#include "MRTC_Str.h"

#include <cmath>
#include <cstdint>

class CWObject_CoreData;
class CWorld_PhysState;
class CMapData;

class CFixedTime
{
public:
	int64 m_Time; // units of 2^-32 seconds

	CFixedTime() : m_Time(0) {}
	// Seconds, truncated toward zero at full precision. Seconds at or beyond +-2^31
	// saturate to the largest or smallest time; NaN gives 0.
	explicit CFixedTime(fp32 _Seconds)
	{
		// A float times 2^32 is exact in a double; only the range needs care. Inline:
		// every span end and blend time of a refresh passes through here.
		// The range test comes first (NaN fails it), so an ordinary time costs one pair
		// of comparisons.
		const fp64 Raw = fp64(_Seconds) * 4294967296.0;
		if (Raw < 9223372036854775808.0 && Raw >= -9223372036854775808.0) [[likely]]
			m_Time = int64(Raw);
		else
			m_Time = std::isnan(Raw) ? 0 : (Raw > 0.0 ? INT64_MAX : INT64_MIN);
	}
	// Whole seconds and fraction words.
	CFixedTime(int32 _Seconds, uint32 _Fraction) : m_Time(int64((uint64(uint32(_Seconds)) << 32) | _Fraction)) {}

	static CFixedTime FromRaw(int64 _Raw)
	{
		CFixedTime T;
		T.m_Time = _Raw;
		return T;
	}
	int64 GetRaw() const { return m_Time; }
	int32 GetSeconds() const { return int32(uint64(m_Time) >> 32); }
	uint32 GetFraction() const { return uint32(uint64(m_Time)); }

	// Float seconds (one rounding of the exact value).
	fp32 GetTime() const { return fp32(m_Time) * (1.0f / 4294967296.0f); }

	// Two's-complement sums and differences (they wrap, as 64-bit words do).
	CFixedTime operator+(const CFixedTime& _Other) const { return FromRaw(int64(uint64(m_Time) + uint64(_Other.m_Time))); }
	CFixedTime operator-(const CFixedTime& _Other) const { return FromRaw(int64(uint64(m_Time) - uint64(_Other.m_Time))); }
	CFixedTime& operator+=(const CFixedTime& _Other) { return *this = *this + _Other; }
	CFixedTime& operator-=(const CFixedTime& _Other) { return *this = *this - _Other; }
	// The fixed-point product (see the free Multiply).
	CFixedTime Multiply(const CFixedTime& _Other) const;

	bool operator==(const CFixedTime& _Other) const { return m_Time == _Other.m_Time; }
	bool operator!=(const CFixedTime& _Other) const { return m_Time != _Other.m_Time; }
	bool operator<(const CFixedTime& _Other) const { return m_Time < _Other.m_Time; }
	bool operator>(const CFixedTime& _Other) const { return m_Time > _Other.m_Time; }
	bool operator<=(const CFixedTime& _Other) const { return m_Time <= _Other.m_Time; }
	bool operator>=(const CFixedTime& _Other) const { return m_Time >= _Other.m_Time; }
};

// The markers: -1.0 s "unset", -2.0 s "never".
inline CFixedTime AGI_TimeUnset() { return CFixedTime::FromRaw(-(int64(1) << 32)); }
inline CFixedTime AGI_TimeNever() { return CFixedTime::FromRaw(-(int64(2) << 32)); }

// Free forms: each writes _Out and returns it.
CFixedTime& Add(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out);
CFixedTime& Subtract(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out);
// The exact 128-bit product _A x _B shifted right by 32, kept to 64 bits: scales a time
// by a fixed-point factor.
CFixedTime& Multiply(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out);
// The exact quotient _A x 2^32 / _B, truncated toward zero and kept to 64 bits. A zero
// divisor raises "Division by zero." under "Divide".
CFixedTime& Divide(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out);

class CWAGI_Context
{
public:
	CWObject_CoreData* m_pObj;       // the animated object; not owned, may be null
	CWorld_PhysState* m_pWPhysState; // the world of the call; not owned, may be null
	CMapData* m_pMapData;            // resources without a world (set by the caller); not owned
	CFixedTime m_GameTime;           // start of the span
	fp32 m_TimeSpan;                 // length of the span, seconds
	uint8 m_bFlag;                   // carried with the span; read by the owners only

	// No object, world or map data; time 0, span 0, flag 1.
	CWAGI_Context();
	// Map data null.
	CWAGI_Context(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhysState, const CFixedTime& _GameTime,
		fp32 _TimeSpan, uint8 _bFlag = 1);

	// The start plus the span.
	CFixedTime GetEndTime() const { return m_GameTime + CFixedTime(m_TimeSpan); }
	// "(SERVER, iObj %d (%X), GameTime %3.4f)" (CLIENT unless the world is a server),
	// the object's address printed in full.
	CStr DebugText() const;

	// Each returns the derived context; object, world and map data are kept.
	// The rest of the span after _Fraction of it (0..1). With _bFlag 0 at least 1 ms
	// (or the whole span when shorter) is consumed.
	CWAGI_Context StartAtFraction(fp32 _Fraction, uint8 _bFlag) const;
	// *this = StartAtFraction (_Fraction, _bFlag), written field by field: a context
	// copied whole right after its fields were written would be read back before the
	// writes could be forwarded.
	void AdvanceToFraction(fp32 _Fraction, uint8 _bFlag);
	// The rest of the span after _Time when it lies strictly inside the span; else the
	// same span. The flag becomes _bFlag either way.
	CWAGI_Context StartAt(const CFixedTime& _Time, uint8 _bFlag) const;
	// The span grown to contain _Time: back to it (end kept, flag 1) or forward to it.
	CWAGI_Context ExtendTo(const CFixedTime& _Time) const;
	// StartAt (_Time, 1) when _Time is at or after the start, else ExtendTo (_Time).
	CWAGI_Context StartFrom(const CFixedTime& _Time) const;
};

// Inline: every action fired and every proceed step splits its context here.
inline void CWAGI_Context::AdvanceToFraction(fp32 _Fraction, uint8 _bFlag)
{
	fp32 Consumed = _Fraction * m_TimeSpan;
	if (!_bFlag && Consumed < 0.001f)
		Consumed = (m_TimeSpan < 0.001f) ? m_TimeSpan : 0.001f;
	const CFixedTime Step(Consumed);
	m_GameTime = m_GameTime + Step;
	m_TimeSpan = m_TimeSpan - Step.GetTime();
	m_bFlag = _bFlag;
}

inline CWAGI_Context CWAGI_Context::StartAtFraction(fp32 _Fraction, uint8 _bFlag) const
{
	CWAGI_Context C = *this;
	C.AdvanceToFraction(_Fraction, _bFlag);
	return C;
}

#endif
