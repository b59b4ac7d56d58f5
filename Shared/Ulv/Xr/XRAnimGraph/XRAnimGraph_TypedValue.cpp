// Conversions and operations of the typed state-constant value.
#include "XRAnimGraph_TypedValue.h"

#include <bit>
#include <cmath>

CXRAG_TypedValue& CXRAG_TypedValue::operator=(fp32 _Value)
{
	m_Value = std::bit_cast<uint32>(_Value);
	m_Type = XRAG_TYPEDVALUE_FP4;
	return *this;
}

fp32 CXRAG_TypedValue::GetFloatBits() const
{
	return std::bit_cast<fp32>(m_Value);
}

fp32 CXRAG_TypedValue::ToFloat() const
{
	if (m_Type == XRAG_TYPEDVALUE_FP4)
		return GetFloatBits();
	if (m_Type == XRAG_TYPEDVALUE_UINT32)
		return fp32(m_Value);
	return -1.0f;
}

uint32 CXRAG_TypedValue::ToInt() const
{
	if (m_Type == XRAG_TYPEDVALUE_FP4)
	{
		// Truncation to 64 bits, then the low 32 bits. A float outside the 64-bit range
		// (the infinities included) saturates and NaN gives 0, instead of the undefined
		// conversion: values of this type come from graph files and sources.
		const fp32 f = GetFloatBits();
		if (std::isnan(f))
			return 0;
		if (f >= 9223372036854775808.0f)
			return uint32(uint64(INT64_MAX));
		if (f < -9223372036854775808.0f)
			return uint32(uint64(INT64_MIN));
		return uint32(uint64(int64(f)));
	}
	if (m_Type == XRAG_TYPEDVALUE_UINT32)
		return m_Value;
	return 0xFFFFFFFF;
}

namespace
{
// Both operands integers (type byte other than 1).
bool BothInt(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return !_a.IsFloat() && !_b.IsFloat();
}

// An operand as a float for mixed arithmetic and comparisons: a float as it stands,
// anything else as an unsigned integer converted.
fp32 AsFloat(const CXRAG_TypedValue& _v)
{
	return _v.IsFloat() ? _v.GetFloatBits() : fp32(_v.m_Value);
}

// An operand as an integer for bit operations: a float truncated, anything else as its
// 32 bits.
uint32 AsInt(const CXRAG_TypedValue& _v)
{
	return _v.IsFloat() ? _v.ToInt() : _v.m_Value;
}

CXRAG_TypedValue Truth(bool _b)
{
	return CXRAG_TypedValue(uint32(_b ? 1 : 0));
}
} // namespace

CXRAG_TypedValue operator+(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	if (BothInt(_a, _b))
		return CXRAG_TypedValue(uint32(_a.m_Value + _b.m_Value));
	return CXRAG_TypedValue(AsFloat(_a) + AsFloat(_b));
}

CXRAG_TypedValue operator-(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	if (BothInt(_a, _b))
		return CXRAG_TypedValue(uint32(_a.m_Value - _b.m_Value));
	return CXRAG_TypedValue(AsFloat(_a) - AsFloat(_b));
}

CXRAG_TypedValue operator*(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	if (BothInt(_a, _b))
		return CXRAG_TypedValue(uint32(_a.m_Value * _b.m_Value));
	return CXRAG_TypedValue(AsFloat(_a) * AsFloat(_b));
}

CXRAG_TypedValue operator/(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return CXRAG_TypedValue(AsFloat(_a) / AsFloat(_b));
}

CXRAG_TypedValue operator-(const CXRAG_TypedValue& _a)
{
	return CXRAG_TypedValue(-AsFloat(_a));
}

CXRAG_TypedValue operator==(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value == _b.m_Value : AsFloat(_a) == AsFloat(_b));
}

CXRAG_TypedValue operator!=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value != _b.m_Value : AsFloat(_a) != AsFloat(_b));
}

CXRAG_TypedValue operator<(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value < _b.m_Value : AsFloat(_a) < AsFloat(_b));
}

CXRAG_TypedValue operator>(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value > _b.m_Value : AsFloat(_a) > AsFloat(_b));
}

CXRAG_TypedValue operator<=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value <= _b.m_Value : AsFloat(_a) <= AsFloat(_b));
}

CXRAG_TypedValue operator>=(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return Truth(BothInt(_a, _b) ? _a.m_Value >= _b.m_Value : AsFloat(_a) >= AsFloat(_b));
}

CXRAG_TypedValue operator&(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return CXRAG_TypedValue(uint32(AsInt(_a) & AsInt(_b)));
}

CXRAG_TypedValue operator|(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return CXRAG_TypedValue(uint32(AsInt(_a) | AsInt(_b)));
}

CXRAG_TypedValue operator<<(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return CXRAG_TypedValue(uint32(AsInt(_a) << (AsInt(_b) & 31)));
}

CXRAG_TypedValue operator>>(const CXRAG_TypedValue& _a, const CXRAG_TypedValue& _b)
{
	return CXRAG_TypedValue(uint32(AsInt(_a) >> (AsInt(_b) & 31)));
}
