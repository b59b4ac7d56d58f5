// The collision queries of the character: the line-against-box test its line
// intersection uses.
#include "WObj_Char.h"

bool CWObject_Character::IntersectBox(const CBox3Dfp32& _Box, const CVec3Dfp32& _From, const CVec3Dfp32& _To,
	CVec3Dfp32& _HitPos, fp32& _Fraction)
{
	const CVec3Dfp32 d = _To - _From;
	const fp32 L = d.Length();

	// A line of no length is a point: it hits when the point is in the box, at its
	// start. The slab test below would divide by the length.
	if (!(L > 0.0f))
	{
		for (int i = 0; i < 3; i++)
			if (!(_From.k[i] >= _Box.m_Min.k[i] && _From.k[i] <= _Box.m_Max.k[i]))
				return false;
		_HitPos = _From;
		_Fraction = 0.0f;
		return true;
	}

	// The slabs in units of length along the normalised direction.
	const CVec3Dfp32 Dir = d * (1.0f / L);
	fp32 Entry = -3.4028235e38f;
	fp32 Exit = 3.4028235e38f;
	for (int i = 0; i < 3; i++)
	{
		if (Dir.k[i] == 0.0f)
		{
			if (_From.k[i] < _Box.m_Min.k[i] || _From.k[i] > _Box.m_Max.k[i])
				return false;
			continue;
		}
		fp32 t0 = (_Box.m_Min.k[i] - _From.k[i]) / Dir.k[i];
		fp32 t1 = (_Box.m_Max.k[i] - _From.k[i]) / Dir.k[i];
		if (t0 > t1)
		{
			const fp32 t = t0;
			t0 = t1;
			t1 = t;
		}
		if (t0 > Entry)
			Entry = t0;
		if (t1 < Exit)
			Exit = t1;
	}
	if (Entry > Exit || Exit < 0.0f)
		return false;
	if (M_Fabs(Entry) > L)
		return false;
	_HitPos = _From + Dir * Entry;
	_Fraction = M_Fabs(Entry) / L;
	return true;
}
