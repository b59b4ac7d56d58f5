// Fixed-point game time and the anim-graph call context.
#include "WAGI_Context.h"

#include "MRTC_Exception.h"

#include "WObjCore.h"
#include "WPhysState.h"

#include <cmath>

// ---------------------------------------------------------------------------------
// CFixedTime
// ---------------------------------------------------------------------------------
CFixedTime CFixedTime::Multiply(const CFixedTime& _Other) const
{
	CFixedTime Out;
	return ::Multiply(*this, _Other, Out);
}

CFixedTime& Add(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out) { return _Out = _A + _B; }

CFixedTime& Subtract(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out) { return _Out = _A - _B; }

// The product is complete before _Out is written, so _Out may be the same object as _A or _B.
CFixedTime& Multiply(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out)
{
	// Two raw values of 2^-32 units multiply to units of 2^-64, and the shift brings them back:
	// 1.5 s by 0.5 gives 0.75 s. It rounds down, not toward zero as Divide does, so raw -1 by 0.5
	// stays -1.
	const __int128 Product = __int128(_A.m_Time) * __int128(_B.m_Time);
	_Out.m_Time = int64(uint64(Product >> 32));
	return _Out;
}

CFixedTime& Divide(const CFixedTime& _A, const CFixedTime& _B, CFixedTime& _Out)
{
	if (_B.m_Time == 0)
		ThrowError_static("Divide", "Division by zero.");
	// |_A| x 2^32 needs at most 96 bits, so the quotient is exact in 128 bits; the
	// division truncates toward zero.
	const __int128 Quotient = (__int128(_A.m_Time) * (__int128(1) << 32)) / __int128(_B.m_Time);
	// A quotient beyond 64 bits wraps rather than saturates: 1 s divided by raw 1 is 2^64, which
	// is stored as 0.
	_Out.m_Time = int64(uint64(Quotient));
	return _Out;
}

// ---------------------------------------------------------------------------------
// CWAGI_Context
// ---------------------------------------------------------------------------------
CWAGI_Context::CWAGI_Context()
	: m_pObj(nullptr), m_pWPhysState(nullptr), m_pMapData(nullptr), m_TimeSpan(0.0f), m_bFlag(1)
{
}

CWAGI_Context::CWAGI_Context(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhysState, const CFixedTime& _GameTime,
	fp32 _TimeSpan, uint8 _bFlag)
	: m_pObj(_pObj), m_pWPhysState(_pWPhysState), m_pMapData(nullptr), m_GameTime(_GameTime), m_TimeSpan(_TimeSpan),
	  m_bFlag(_bFlag)
{
}

CStr CWAGI_Context::DebugText() const
{
	// A null world reads as CLIENT.
	const bool bServer = m_pWPhysState && m_pWPhysState->IsServer();
	const int iObj = m_pObj ? int(m_pObj->m_iObject) : -1;
	return CStr(bServer ? "(SERVER, iObj %d (%lX), GameTime %3.4f)" : "(CLIENT, iObj %d (%lX), GameTime %3.4f)", iObj,
		uint64(mint(m_pObj)), fp64(m_GameTime.GetTime()));
}

CWAGI_Context CWAGI_Context::StartAt(const CFixedTime& _Time, uint8 _bFlag) const
{
	CWAGI_Context C = *this;
	// With a span from 10.0 to 10.5, 10.2 leaves 0.3 s, while 10.5 or later keeps the full 0.5 s.
	if (m_GameTime < _Time && _Time < GetEndTime())
	{
		C.m_GameTime = _Time;
		// Measured from this context's start, because C's has already moved.
		C.m_TimeSpan = m_TimeSpan - (_Time - m_GameTime).GetTime();
	}
	C.m_bFlag = _bFlag;
	return C;
}

CWAGI_Context CWAGI_Context::ExtendTo(const CFixedTime& _Time) const
{
	CWAGI_Context C = *this;
	// A time equal to the start also lands here: the span stays the same but the flag becomes 1.
	if (_Time <= m_GameTime)
	{
		C.m_GameTime = _Time;
		C.m_TimeSpan = (m_GameTime - _Time).GetTime() + m_TimeSpan;
		C.m_bFlag = 1;
	}
	else if (_Time > GetEndTime())
		C.m_TimeSpan = (_Time - m_GameTime).GetTime();
	return C;
}

CWAGI_Context CWAGI_Context::StartFrom(const CFixedTime& _Time) const
{
	// A time past the end does not grow the span here, since StartAt then keeps it whole. The flag
	// ends as 1 on both paths.
	return (_Time >= m_GameTime) ? StartAt(_Time, 1) : ExtendTo(_Time);
}
