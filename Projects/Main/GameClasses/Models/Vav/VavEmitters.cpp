/*
 * Turns envelope values and random draws into start positions and velocities for particles. An
 * update advances the envelopes, and the generate methods then read their current values by
 * parameter index, so update has to run first in each step. Draws are taken in separate
 * statements, which fixes their order and keeps a seeded run repeatable.
 */
#include "VavEmitters.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"

#include <cmath>

namespace vav
{

namespace
{
constexpr fp32 kTwoPi = 6.2831855f;
constexpr fp32 kDegToRad = 0.017453292f;

// One draw of the C library generator in [0, 1].
inline fp32 Rand01()
{
	return fp32(MRTC_Rand()) * 3.0518509e-05f;
}

// The row-vector rotation about one axis by _Turns turns, zero translation.
void RotationMatrix(int _Axis, fp32 _Turns, CMat4Dfp32& _M)
{
	_M.Unit();
	if (_Axis == 0)
		_M.SetRotX3x3(_Turns);
	else if (_Axis == 1)
		_M.SetRotY3x3(_Turns);
	else
		_M.SetZRotation3x3(_Turns);
}
} // namespace

// ---------------------------------------------------------------------------------

CVavPosEmitter::CVavPosEmitter(int32 _Type, int _nParams) : m_Type(_Type)
{
	m_Orientation.Unit();
	m_Params.create(_nParams);
}

void CVavPosEmitter::update(fp32 _T)
{
	MSCOPE(CVavPosEmitter::update, VAV);
	m_Params.update(_T);
}

void CVavPosEmitter::rotate(fp32 _x, fp32 _y, fp32 _z)
{
	MSCOPE(CVavPosEmitter::rotate, VAV);
	// With row vectors the leftmost factor acts first: a point turns about x, then y, then z. Each
	// call replaces the orientation instead of adding to it.
	CMat4Dfp32 Rx, Ry, Rz, RxRy, Result;
	RotationMatrix(0, _x, Rx);
	RotationMatrix(1, _y, Ry);
	RotationMatrix(2, _z, Rz);
	Rx.Multiply3x3(Ry, RxRy);
	RxRy.Multiply3x3(Rz, Result);
	m_Orientation = Result;
}

CVavDirEmitter::CVavDirEmitter(int32 _Type, int _nParams) : m_Type(_Type)
{
	m_Params.create(_nParams);
}

void CVavDirEmitter::update(fp32 _T)
{
	MSCOPE(CVavDirEmitter::update, VAV);
	m_Params.update(_T);
}

// ---------------------------------------------------------------------------------

CVavEmitterPoint::CVavEmitterPoint() : CVavPosEmitter(VAV_EMITTER_POINT, 3) {}

// Names, kinds and ranges follow the parameter indices that generatePosition reads, and their
// number matches the count given to the constructor. Change all of them together; the other
// emitters keep the same rule.
CStr CVavEmitterPoint::getNames() const
{
	return "X-Position,Y-Position,Z-Position";
}

CStr CVavEmitterPoint::getKinds() const
{
	return "e,e,e";
}

CStr CVavEmitterPoint::getRanges() const
{
	return "i,i,i,i,i,i";
}

void CVavEmitterPoint::generatePosition(CVec3Dfp32& _Out)
{
	MSCOPE(CVavEmitterPoint::generatePosition, VAV);
	_Out = CVec3Dfp32(m_Params.value(0), m_Params.value(1), m_Params.value(2));
}

// ---------------------------------------------------------------------------------

CVavEmitterSphere::CVavEmitterSphere()
	: CVavPosEmitter(VAV_EMITTER_SPHERE, 9), m_InnerX(0.0f), m_InnerY(0.0f), m_OuterX(0.0f), m_OuterY(0.0f)
{
}

void CVavEmitterSphere::update(fp32 _T)
{
	MSCOPE(CVavEmitterSphere::update, VAV);
	// This override does not call the base update, so it advances the parameters itself. The
	// angles are converted afterwards to belong to the current step; before the first update they
	// are 0 and every direction is (-1, 0, 0) before rotation.
	m_Params.update(_T);
	m_InnerX = m_Params.value(3) * kDegToRad;
	m_InnerY = m_Params.value(4) * kDegToRad;
	m_OuterX = m_Params.value(6) * kDegToRad;
	m_OuterY = m_Params.value(7) * kDegToRad;
}

CStr CVavEmitterSphere::getNames() const
{
	return "X-Position,Y-Position,Z-Position,Inner X-Angle,Inner Y-Angle,Inner Radius,Outer X-Angle,Outer Y-Angle,Outer "
		   "Radius";
}

CStr CVavEmitterSphere::getKinds() const
{
	return "e,e,e,e,e,e,e,e,e";
}

// Parameter i has its minimum at entry 2i and its maximum at 2i + 1, counted from 0. The inner
// radius, parameter 5, has entries 10 and 11: from 0 with no upper limit.
CStr CVavEmitterSphere::getRanges() const
{
	return "i,i,i,i,i,i,0,360,0,360,0,i,0,360,0,360,0,i";
}

void CVavEmitterSphere::generatePosition(CVec3Dfp32& _Out)
{
	MSCOPE(CVavEmitterSphere::generatePosition, VAV);
	const fp32 a = Rand01() * m_InnerX;
	const fp32 b = Rand01() * m_InnerY;
	const fp32 cb = std::cos(b);
	// A unit vector: a = b = 0 gives (-1, 0, 0), a = 90 degrees with b = 0 gives (0, 0, -1), and b
	// = 90 degrees gives (0, -1, 0).
	const CVec3Dfp32 d(-cb * std::cos(a), -std::sin(b), -cb * std::sin(a));
	const CVec3Dfp32 Inner = d * m_Params.value(5);
	const CVec3Dfp32 Outer = d * m_Params.value(8);
	// Linear in the radius, not in the volume: radii 2 and 6 with t = 0.25 give 3, and points lie
	// denser towards the centre.
	const fp32 t = Rand01();
	CVec3Dfp32 Point = Inner + (Outer - Inner) * t;
	// Rotated before the centre is added, so the orientation turns the shape about its own centre
	// and does not move it.
	Point *= m_Orientation;
	_Out = Point + CVec3Dfp32(m_Params.value(0), m_Params.value(1), m_Params.value(2));
}

// ---------------------------------------------------------------------------------

CVavEmitterCube::CVavEmitterCube() : CVavPosEmitter(VAV_EMITTER_CUBE, 6) {}

CStr CVavEmitterCube::getNames() const
{
	return "X-Position,Y-Position,Z-Position,X-Size,Y-Size,Z-Size";
}

CStr CVavEmitterCube::getKinds() const
{
	return "e,e,e,e,e,e";
}

CStr CVavEmitterCube::getRanges() const
{
	return "i,i,i,i,i,i,i,i,i,i,i,i";
}

void CVavEmitterCube::generatePosition(CVec3Dfp32& _Out)
{
	MSCOPE(CVavEmitterCube::generatePosition, VAV);
	for (int i = 0; i < 3; i++)
	{
		// The size parameter counts to each side of the centre: centre 10 and size 2 give 8 to 12.
		// An axis of size 0 still uses up a draw.
		const fp32 Half = m_Params.value(3 + i);
		_Out.k[i] = m_Params.value(i) + Rand01() * 2.0f * Half - Half;
	}
}

// ---------------------------------------------------------------------------------

CVavEmitterDir::CVavEmitterDir() : CVavDirEmitter(VAV_EMITTER_DIR, 4) {}

CStr CVavEmitterDir::getNames() const
{
	return "X-Direction,Y-Direction,Z-Direction,Magnitude";
}

CStr CVavEmitterDir::getRanges() const
{
	return "-1,1,-1,1,-1,1,0,32";
}

CStr CVavEmitterDir::getKinds() const
{
	return "e,e,e,e";
}

void CVavEmitterDir::generateDirection(CVec3Dfp32& _Out)
{
	MSCOPE(CVavEmitterDir::generateDirection, VAV);
	// The length of the direction counts too: (1, 1, 0) with magnitude 2 gives a speed of about
	// 2.83.
	const fp32 m = m_Params.value(3);
	_Out = CVec3Dfp32(m_Params.value(0) * m, m_Params.value(1) * m, m_Params.value(2) * m);
}

// ---------------------------------------------------------------------------------

CVavEmitterSpray::CVavEmitterSpray() : CVavDirEmitter(VAV_EMITTER_SPRAY, 5) {}

CStr CVavEmitterSpray::getNames() const
{
	return "X-Direction,Y-Direction,Z-Direction,Magnitude,Spread";
}

CStr CVavEmitterSpray::getRanges() const
{
	return "-1,1,-1,1,-1,1,0,32,0,360";
}

CStr CVavEmitterSpray::getKinds() const
{
	return "e,e,e,e,e";
}

void CVavEmitterSpray::generateDirection(CVec3Dfp32& _Out)
{
	MSCOPE(CVavEmitterSpray::generateDirection, VAV);
	CVec3Dfp32 d(m_Params.value(0), m_Params.value(1), m_Params.value(2));
	// An even u along z with an even angle about z spreads directions evenly over the sphere;
	// drawing two angles would crowd the poles. The square root below needs u within [-1, 1].
	const fp32 u = Rand01() * 2.0f - 1.0f;
	const fp32 Phi = Rand01() * kTwoPi;
	const fp32 s = std::sqrt(1.0f - u * u);
	const fp32 k = Rand01();
	const fp32 Spread = m_Params.value(4);
	// The spread is a length set against that of the direction, which is not normalised
	// beforehand. For (1, 0, 0) a spread of 0.5 turns it by at most 30 degrees.
	d += CVec3Dfp32(k * s * std::cos(Phi), k * s * std::sin(Phi), k * u) * Spread;
	// Normalising after the offset leaves the random part to change only the heading, while the
	// speed comes from the magnitude alone.
	d.Normalize();
	_Out = d * m_Params.value(3);
}

} // namespace vav
