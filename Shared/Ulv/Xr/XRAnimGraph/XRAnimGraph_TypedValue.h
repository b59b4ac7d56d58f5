// CXRAG_TypedValue: the 32-bit value of a state constant and of the graph compiler's
// constant expressions, either a float ("fp4", type 1) or an unsigned integer
// ("uint32", type 2).
//
// Mixed operations follow one rule: arithmetic promotes to float, bit operations demote
// to integer, comparisons give the integer 1 or 0. Division and negation always give a
// float. An operand counts as a float exactly when its type byte is 1; any other type
// byte counts as an integer.
#ifndef XRANIMGRAPH_TYPEDVALUE_H
#define XRANIMGRAPH_TYPEDVALUE_H

#include "MRTC_Types.h"

enum
{
	XRAG_TYPEDVALUE_FP4 = 1,
	XRAG_TYPEDVALUE_UINT32 = 2,
};

class CXRAG_TypedValue
{
public:
	uint32 m_Value; // the float's bits for type 1, the integer for type 2
	uint8 m_Type;

	// Float 0.0.
	CXRAG_TypedValue() : m_Value(0), m_Type(XRAG_TYPEDVALUE_FP4) {}
	CXRAG_TypedValue(fp32 _Value) { *this = _Value; }
	CXRAG_TypedValue(uint32 _Value) : m_Value(_Value), m_Type(XRAG_TYPEDVALUE_UINT32) {}
	// A signed integer is kept as its 32 bits, type 2.
	CXRAG_TypedValue(int32 _Value) : m_Value(uint32(_Value)), m_Type(XRAG_TYPEDVALUE_UINT32) {}
	// Raw bits and type byte, both taken as they are (any type byte).
	CXRAG_TypedValue(uint32 _Bits, uint8 _Type) : m_Value(_Bits), m_Type(_Type) {}

	CXRAG_TypedValue& operator=(fp32 _Value);
	CXRAG_TypedValue& operator=(uint32 _Value)
	{
		m_Value = _Value;
		m_Type = XRAG_TYPEDVALUE_UINT32;
		return *this;
	}
	CXRAG_TypedValue& operator=(int32 _Value) { return *this = uint32(_Value); }

	bool IsFloat() const { return m_Type == XRAG_TYPEDVALUE_FP4; }
	uint8 GetType() const { return m_Type; }

	// Type 1: the float; type 2: the integer as an unsigned value (0xFFFFFFFF gives
	// 4294967296.0); any other type: -1.0.
	fp32 ToFloat() const;
	// Type 1: the float truncated toward zero to 64 bits, whose low 32 bits are the
	// result (NaN gives 0; infinities and floats beyond the 64-bit range saturate);
	// type 2: the integer; any other type: 0xFFFFFFFF.
	uint32 ToInt() const;

	// The 32 bits read as a float, whatever the type.
	fp32 GetFloatBits() const;
};

// Arithmetic: two integers give an integer (32-bit wrap-around); otherwise a float,
// an integer operand converted first.
CXRAG_TypedValue operator+(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator-(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator*(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
// Always a float: both operands converted to float.
CXRAG_TypedValue operator/(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
// Always a float: minus the value converted to float.
CXRAG_TypedValue operator-(const CXRAG_TypedValue& _a);

// Comparisons give the integer 1 or 0: two integers compare unsigned, otherwise as
// floats after converting an integer operand.
CXRAG_TypedValue operator==(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator!=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator<(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator>(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator<=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator>=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);

// Bit operations give an integer; a float operand is truncated first (ToInt). The
// shift count is the right operand modulo 32; shifting right fills with zeros.
CXRAG_TypedValue operator&(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator|(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator<<(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);
CXRAG_TypedValue operator>>(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b);

#endif
