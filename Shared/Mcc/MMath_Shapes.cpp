// Text forms of the small maths shapes.
#include "MMath_Shapes.h"

#include "MRTC_Str.h"

template <class T, class TDesc>
CStr TAxisRot<T, TDesc>::GetString() const
{
	return CStr("Axis (%.3f,%.3f,%.3f), Angle %.3f", fp64(m_Axis.x), fp64(m_Axis.y), fp64(m_Axis.z), fp64(m_Angle));
}

template CStr TAxisRot<fp32>::GetString() const;
template CStr TAxisRot<fp64>::GetString() const;
