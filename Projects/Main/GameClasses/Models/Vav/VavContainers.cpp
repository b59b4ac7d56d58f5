/*
 * Maps points of a box to 16-bit integers and back with an origin and two factors per axis, all
 * derived from the bounds and the bit width. The setters end in setBits, which rebuilds the
 * factors. Growing the box with expand moves only the bounds, so resetOrigin must follow before
 * pack and unpack use the new box.
 */
#include "VavContainers.h"
#include "VavConvert.h"

namespace vav
{

CFixedSpace::CFixedSpace()
	: m_Scale(65536.0f), m_InvScale(1.0f / 65536.0f), m_Bits(16), m_Origin{0, 0, 0}, m_Unpack{0, 0, 0},
	  m_Pack{0, 0, 0}, m_Min{0, 0, 0}, m_Max{0, 0, 0}
{
	setBits(16);
}

void CFixedSpace::setBits(uint8 _Bits)
{
	m_Bits = _Bits;
	m_Scale = fp32(1u << (_Bits % 32));
	m_InvScale = 1.0f / m_Scale;
	// Stretches the step so that the top code lands on the maximum: with 8 bits and a box from 0
	// to 1, code 255 unpacks to 256/255 x 1/256 x 255 = 1.
	const fp32 g = m_Scale / (m_Scale - 1.0f);
	for (int i = 0; i < 3; i++)
	{
		m_Unpack[i] = (m_Max[i] - m_Min[i]) * g;
		m_Pack[i] = m_Scale / m_Unpack[i];
	}
}

void CFixedSpace::setBounds(const fp32 _Min[3], const fp32 _Max[3])
{
	for (int i = 0; i < 3; i++)
	{
		m_Origin[i] = m_Min[i] = _Min[i];
		m_Max[i] = _Max[i];
	}
	setBits(m_Bits);
}

void CFixedSpace::set(const fp32 _Min[3], const fp32 _Max[3], uint8 _Bits)
{
	m_Bits = _Bits;
	setBounds(_Min, _Max);
}

void CFixedSpace::resetOrigin()
{
	for (int i = 0; i < 3; i++)
		m_Origin[i] = m_Min[i];
	setBits(m_Bits);
}

void CFixedSpace::init(const fp32 _Min[3], const fp32 _Max[3])
{
	setBounds(_Min, _Max);
	m_Bits = 16;
}

void CFixedSpace::pack(const fp32 _Value[3], uint16 _Out[3]) const
{
	MSCOPE(CFixedSpace::pack, VAV);
	// Adding 0.5 rounds to the nearest code inside the box. Nothing saturates: one step above the
	// maximum gives 65536, which wraps to 0, so hold values in the bounds first.
	for (int i = 0; i < 3; i++)
		_Out[i] = TruncWrap16(fp64((_Value[i] - m_Origin[i]) * m_Pack[i] + 0.5f));
}

void CFixedSpace::unpack(const uint16 _Packed[3], fp32 _Out[3]) const
{
	MSCOPE(CFixedSpace::unpack, VAV);
	for (int i = 0; i < 3; i++)
		_Out[i] = m_Unpack[i] * m_InvScale * fp32(_Packed[i]) + m_Origin[i];
}

bool CFixedSpace::isOutside(const fp32 _Value[3]) const
{
	for (int i = 0; i < 3; i++)
		if (_Value[i] < m_Min[i] || _Value[i] > m_Max[i])
			return true;
	return false;
}

void CFixedSpace::expand(const fp32 _Value[3], uint32 _Margin)
{
	CVec3Dfp32 n(_Value[0], _Value[1], _Value[2]);
	n.Normalize();
	const fp32 Margin = fp32(_Margin);
	for (int i = 0; i < 3; i++)
	{
		// Value (3, 4, 0) with margin 5 has direction (0.6, 0.8, 0) and reaches (6, 8, 0).
		const fp32 q = _Value[i] + Margin * n.k[i];
		if (q < 0.0f)
		{
			if (q <= m_Min[i])
				m_Min[i] = q;
		}
		else if (q >= m_Max[i])
			m_Max[i] = q;
	}
}

void CFixedSpace::clampInside(fp32 _Value[3]) const
{
	for (int i = 0; i < 3; i++)
	{
		if (_Value[i] < m_Min[i])
			_Value[i] = m_Min[i];
		else if (_Value[i] > m_Max[i])
			_Value[i] = m_Max[i];
	}
}

} // namespace vav
