// Small helpers beside MMath.h: the largest and smallest of three values, and the box
// growth operations of the models' bounding boxes.
#ifndef MMATHBOX_H
#define MMATHBOX_H

#include "MMath.h"

template <class T>
inline T Max3(T _a, T _b, T _c)
{
	const T m = (_a > _b) ? _a : _b;
	return (m > _c) ? m : _c;
}

template <class T>
inline T Min3(T _a, T _b, T _c)
{
	const T m = (_a < _b) ? _a : _b;
	return (m < _c) ? m : _c;
}

// Per axis a negative component is added to the minimum, any other to the maximum.
template <class T, class TDesc>
inline void ExpandByVector(TBox<T, TDesc>& _Box, const TVector3<T, TDesc>& _v)
{
	for (int i = 0; i < 3; i++)
	{
		if (_v.k[i] < T(0))
			_Box.m_Min.k[i] += _v.k[i];
		else
			_Box.m_Max.k[i] += _v.k[i];
	}
}

// Every minimum decreases by _g and every maximum increases by _g.
template <class T, class TDesc>
inline void GrowUniform(TBox<T, TDesc>& _Box, T _g)
{
	for (int i = 0; i < 3; i++)
	{
		_Box.m_Min.k[i] -= _g;
		_Box.m_Max.k[i] += _g;
	}
}

#endif
